// The surface-interval column in the page: the form, the cards and their readouts from the
// real WebAssembly kit, reordering, the conservatism switch and a kit that fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DECO_MISSING, loadPlanPage } from './surface-plan-page.mjs';

if (DECO_MISSING) console.log('# skipped: ' + DECO_MISSING);
const skip = DECO_MISSING || false;

const DISCLAIMER = 'Planning estimate — your dive computer is the authority. Not a substitute for proper training, tables, or a computer.';

// Types a dive into the open form and presses ✓; resolves when the recalculation is done.
async function addDive(page, { depth = '', time = '', entry = '', gas = 'Air' }) {
  const root = page.surface();
  if (!root.querySelector('.si-form')) root.querySelector('[data-act="add"]').click();
  const form = root.querySelector('.si-form');
  form.elements.depth.value = String(depth);
  form.elements.time.value = String(time);
  form.elements.entry.value = entry;
  form.elements.gas.value = gas;
  form.querySelector('button[type="submit"]').click();
  await settle(page);
}

const settle = async (page) => { for (let i = 0; i < 5; i++) await page.tick(0); };
const texts = (page, sel) => [...page.surface().querySelectorAll(sel)].map((e) => e.textContent);
const profiles = (page) => [...page.eval('_planDives')].map((d) => [d.depth, d.time, d.gas, d.entryTime].join(' '));

test('an empty plan shows the add button and the disclaimer and calculates nothing', { skip }, async () => {
  const page = await loadPlanPage();
  let loads = 0;
  const real = page.window._decoKit;
  page.window._decoKit = (o) => { loads++; return real(o); };
  assert.equal(await page.window.planRecalcSurface(), null);
  assert.equal(loads, 0);
  const root = page.surface();
  assert.equal(root.querySelector('h2').textContent, 'Surface intervals');
  assert.deepEqual(texts(page, 'button.si-add'), ['+ Add dive']);
  assert.deepEqual(texts(page, '.si-disclaimer'), [DISCLAIMER]);
  assert.equal(root.querySelectorAll('.si-card, .si-gap, .si-next').length, 0);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('dives added through the form get their badges, intervals and the next-dive hint', { skip }, async () => {
  const page = await loadPlanPage();
  await addDive(page, { depth: '0', time: '30' });        // not above 0: ✓ does nothing
  await addDive(page, { depth: '18', time: 'soon' });
  assert.equal(page.eval('_planDives').length, 0);
  assert.ok(page.surface().querySelector('.si-form'), 'the form stays open with what was typed');
  assert.equal(page.surface().querySelector('.si-form').elements.time.value, '');  // a number field drops text

  page.surface().querySelector('.si-form').elements.depth.value = '18';
  page.surface().querySelector('.si-form').elements.time.value = '50';
  page.surface().querySelector('.si-form').elements.entry.value = '09:00';
  page.surface().querySelector('.si-form button[type="submit"]').click();
  assert.equal(page.surface().querySelector('.si-status').textContent, 'Calculating…');
  assert.equal(page.document.activeElement, page.surface().querySelector('.si-add'), 'focus returns to + Add dive');
  await settle(page);
  await addDive(page, { depth: '18', time: '40', entry: '10:20', gas: 'Nitrox 32' });
  assert.deepEqual(profiles(page), ['18 50 Air 09:00', '18 40 Nitrox 32 10:20']);
  const root = page.surface();
  assert.equal(root.querySelector('.si-status').textContent, '');
  assert.equal(root.querySelector('.si-sub').textContent,
    'Entry times are fixed anchors. ▲▼ or drag moves the depth·time·gas profile between slots — intervals recompute. Use ✎ to change a slot’s entry time.');
  const badges = texts(page, '.si-badge');
  assert.equal(badges.length, 2);
  assert.equal(badges[0], 'within 58 min NDL');
  assert.match(badges[1], /^within \d+ min NDL$/);
  const gap = root.querySelector('.si-gap');
  assert.match(gap.textContent, /^↕ You planned 30 min · ~\d+% off-gassed$/);
  assert.ok(gap.classList.contains('is-warn'), 'a gap shorter than the recommendation is a warning');
  assert.match(gap.title, /^Rest to ~90% off-gassed: \d+ h( \d+ min)?$/);
  assert.match(root.querySelector('.si-next').textContent, /^Next dive ↕ Re-entry \d\d:\d\d · ~90% off-gassed$/);
  assert.deepEqual(texts(page, '.si-when'), ['09:00 → 09:50', '10:20 → 11:00']);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('a redraw from the panel keeps the half-typed form and its focus', { skip }, async () => {
  const page = await loadPlanPage();
  page.surface().querySelector('[data-act="add"]').click();
  const form = page.surface().querySelector('.si-form');
  form.elements.depth.value = '22';
  form.elements.gas.value = 'Nitrox 30';
  form.elements.time.focus();
  form.elements.time.value = '3';
  page.window._renderSurfacePlan();
  const again = page.surface().querySelector('.si-form');
  assert.notEqual(again, form);
  assert.deepEqual([again.elements.depth.value, again.elements.time.value, again.elements.gas.value], ['22', '3', 'Nitrox 30']);
  assert.equal(page.document.activeElement, again.elements.time);
  // The panel may replace the whole section; the new one works as well.
  const fresh = page.document.createElement('section');
  fresh.id = 'plan-surface';
  page.surface().replaceWith(fresh);
  page.window._renderSurfacePlan();
  fresh.querySelector('button[type="submit"]').click();
  await settle(page);
  assert.deepEqual(profiles(page), ['22 3 Nitrox 30 ']);
  assert.equal(fresh.querySelectorAll('.si-card .si-badge').length, 1);
  // Escape drops an open form and hands focus back to where it was opened.
  fresh.querySelector('[data-act="edit"]').click();
  const field = fresh.querySelector('.si-form').elements.depth;
  assert.equal(page.document.activeElement, field);
  field.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  assert.equal(fresh.querySelector('.si-form'), null);
  assert.equal(page.document.activeElement, fresh.querySelector('[data-act="edit"]'));
  page.close();
});

test('▲▼, drag and drop move profiles between slots; entry times stay; ✎ edits and ✕ removes', { skip }, async () => {
  const page = await loadPlanPage();
  await addDive(page, { depth: '30', time: '20', entry: '08:00' });
  await addDive(page, { depth: '12', time: '45', entry: '11:00', gas: 'Nitrox 32' });
  await addDive(page, { depth: '9', time: '60', entry: '15:00' });
  const button = (i, act) => page.surface().querySelector(`.si-card[data-index="${i}"] [data-act="${act}"]`);
  assert.equal(button(0, 'up').disabled, true);
  assert.equal(button(2, 'down').disabled, true);

  const before = page.surface().querySelector('.si-gap').textContent;
  button(1, 'up').click();
  assert.equal(page.document.activeElement, button(0, 'down'), 'focus follows the profile to the first slot');
  await settle(page);
  assert.deepEqual(profiles(page), ['12 45 Nitrox 32 08:00', '30 20 Air 11:00', '9 60 Air 15:00']);
  assert.notEqual(page.surface().querySelector('.si-gap').textContent, before, 'the intervals were recalculated');
  button(1, 'down').click();
  await settle(page);
  assert.deepEqual(profiles(page), ['12 45 Nitrox 32 08:00', '9 60 Air 11:00', '30 20 Air 15:00']);

  // Drag the first card onto the last: the others shift up.
  const card = (i) => page.surface().querySelector(`.si-card[data-index="${i}"]`);
  const drag = (type, target) => target.dispatchEvent(new page.window.Event(type, { bubbles: true, cancelable: true }));
  drag('dragstart', card(0));
  drag('dragover', card(2));
  assert.ok(card(2).classList.contains('is-drop-target'));
  drag('drop', card(2));
  await settle(page);
  assert.deepEqual(profiles(page), ['9 60 Air 08:00', '30 20 Air 11:00', '12 45 Nitrox 32 15:00']);

  button(1, 'edit').click();
  const form = page.surface().querySelector('.si-card .si-form');
  assert.equal(form.elements.entry.value, '11:00');
  form.elements.time.value = '25';
  form.elements.entry.value = '12:30';
  form.querySelector('button[type="submit"]').click();
  await settle(page);
  assert.deepEqual(profiles(page)[1], '30 25 Air 12:30');

  const seqs = [...page.eval('_planDives')].map((d) => d.seq);
  button(0, 'remove').click();
  await settle(page);
  assert.deepEqual([...page.eval('_planDives')].map((d) => d.seq), seqs.slice(1));
  assert.equal(page.surface().querySelectorAll('.si-card').length, 2);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('the conservatism switch is stored and shortens the limit', { skip }, async () => {
  const page = await loadPlanPage({ localStorage: { 'orvane-conservatism': 'whatever' } });
  const pressed = () => [...page.surface().querySelectorAll('.si-gf button')]
    .map((b) => [b.textContent, b.title, b.getAttribute('aria-pressed')].join(' '));
  assert.deepEqual(pressed(), ['Standard GF 100/100 true', 'Conservative GF 40/85 false']);
  await addDive(page, { depth: '18', time: '20' });
  assert.deepEqual(texts(page, '.si-badge'), ['within 58 min NDL']);
  page.surface().querySelector('[data-level="extra"]').click();
  await settle(page);
  assert.equal(page.window.localStorage.getItem('orvane-conservatism'), 'extra');
  assert.deepEqual(pressed(), ['Standard GF 100/100 false', 'Conservative GF 40/85 true']);
  assert.deepEqual(texts(page, '.si-badge'), ['within 42 min NDL']);
  page.close();
});

test('cards are marked by what the dive needs; a plan that can\'t be made says so under the list', { skip }, async () => {
  const page = await loadPlanPage();
  await addDive(page, { depth: '40', time: '25' });
  await addDive(page, { depth: '40', time: '9' });
  await addDive(page, { depth: '40', time: '20', gas: 'Nitrox 36' });
  await addDive(page, { depth: '10', time: '20' });
  const cards = [...page.surface().querySelectorAll('.si-card')];
  assert.ok(cards[0].classList.contains('is-warn'));
  assert.match(cards[0].querySelector('.si-hint').textContent, /^Not blocked — /);
  assert.ok(cards[1].classList.contains('is-danger'));
  assert.equal(cards[2].querySelector('.si-badge').textContent, "can't be planned · NDL 0 min");
  assert.equal(cards[3].querySelector('.si-badge'), null, 'later dives are not evaluated');
  assert.deepEqual(texts(page, '.si-blocked'),
    ["Later dives can't be planned until this is resolved — check the gas is appropriate for this depth, or reduce depth/bottom time."]);
  assert.equal(page.surface().querySelector('.si-next'), null);
  page.close();
});

test('an entry before the previous exit is flagged on its card and earns no rest', { skip }, async () => {
  const page = await loadPlanPage();
  await addDive(page, { depth: '18', time: '45', entry: '10:00' });
  await addDive(page, { depth: '12', time: '30', entry: '09:30' });
  const second = page.surface().querySelector('.si-card[data-index="1"]');
  assert.equal(second.querySelector('.si-overlap').textContent, "Entry time is before the previous dive's exit.");
  assert.match(page.surface().querySelector('.si-gap').textContent, /^↕ You planned 0 min · ~0% off-gassed$/);
  assert.equal(page.surface().querySelector('.si-card[data-index="0"] .si-overlap'), null);
  page.close();
});

test('a kit that fails to load leaves cards without badges and a console warning', { skip }, async () => {
  const page = await loadPlanPage();
  const warnings = [];
  page.window.console.warn = (...args) => warnings.push(args.join(' '));
  await addDive(page, { depth: '18', time: '30' });
  assert.equal(page.surface().querySelectorAll('.si-badge').length, 1);
  page.window._decoKit = () => Promise.reject(new Error('decompression kit could not be loaded'));
  await addDive(page, { depth: '12', time: '30' });
  assert.equal(page.eval('_planResult'), null);
  assert.equal(page.surface().querySelectorAll('.si-card').length, 2);
  assert.equal(page.surface().querySelectorAll('.si-badge, .si-gap, .si-next').length, 0);
  assert.equal(page.surface().querySelector('.si-status').textContent, '');
  assert.equal(warnings.length, 1);
  assert.match(warnings[0], /could not be loaded/);
  page.close();
});
