import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

// A page with the given log, History drawn. `before` runs ahead of the page's
// scripts (used to take the browser offline).
async function historyPage(dives, { storage = {}, before } = {}) {
  const page = await loadPage({
    localStorage: { 'orvane-welcome-seen': '1', 'orvane-dives': dives, ...storage },
    beforeScripts: before,
  });
  page.window.renderHistory();
  return page;
}

const $ = (page, sel) => page.document.querySelector(sel);
const $$ = (page, sel) => [...page.document.querySelectorAll(sel)];
const cardNums = (page) => $$(page, '.tl-card .tl-num').map((n) => /^#(\S+)/.exec(n.textContent)[1]);
const groupTitles = (page) => $$(page, '.tl-group-title').map((h) => h.textContent);
// Page values as plain data of this realm.
const data = (page, expr) => JSON.parse(page.eval('JSON.stringify(' + expr + ')'));
const click = (el) => el.dispatchEvent(new el.ownerDocument.defaultView.MouseEvent('click', { bubbles: true }));

test('sorting: dive number down at first, then each button with its own direction', async () => {
  const page = await historyPage([
    { id: 1, divenum: 2, depth: 12, location: 'Palau', date: '2025-01-02' },
    { id: 2, divenum: 10, depth: '31.5', location: 'Egypt', date: '2025-01-10' },
    { id: 3, divenum: 1, depth: 40, location: 'Mexico', date: '2025-01-01' },
    { id: 4, divenum: '', depth: '', location: '', date: '2025-01-03' },
  ]);
  const arrows = () => ['num', 'depth', 'country'].map((k) => $(page, '#arr-' + k).textContent).join('');
  const pressed = () => ['num', 'depth', 'country'].filter((k) => $(page, '#sort-' + k).classList.contains('active')
    && $(page, '#sort-' + k).getAttribute('aria-pressed') === 'true');
  const steps = [
    // [button pressed, card numbers as drawn, arrows, active button, group titles]
    [null, ['10', '2', '1', '—'], '↓↓↓', 'num'],
    ['num', ['—', '1', '2', '10'], '↑↓↓', 'num'],
    ['depth', ['1', '10', '2', '—'], '↓↓↓', 'depth', []],
    ['country', ['—', '10', '1', '2'], '↓↓↑', 'country', ['Unknown', 'Egypt', 'Mexico', 'Palau']],
    ['country', ['2', '1', '10', '—'], '↓↓↓', 'country', ['Palau', 'Mexico', 'Egypt', 'Unknown']],
    ['num', ['—', '1', '2', '10'], '↑↓↓', 'num'],
  ];
  for (const [button, nums, arr, active, titles] of steps) {
    if (button) click($(page, '#sort-' + button));
    assert.deepEqual(cardNums(page), nums, 'after ' + button);
    assert.equal(arrows(), arr, 'arrows after ' + button);
    assert.deepEqual(pressed(), [active]);
    if (titles) assert.deepEqual(groupTitles(page), titles);
  }
  // The sorted copy leaves the log itself alone.
  assert.deepEqual(data(page, 'dives.map((d) => d.id)'), [1, 2, 3, 4]);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('trip groups: keys, where-and-when lines, month ranges, day spans and rename titles', async () => {
  const page = await historyPage([
    { id: 1, divenum: 12, date: '2026-05-13', marine: [] },
    { id: 2, divenum: 11, date: '2026-05-02', marine: [{ scientificName: 'Octopus cyanea', commonName: 'Day octopus' }] },
    { id: 3, divenum: 10, date: '', trip: '  ', region: '', location: '' },
    { id: 4, divenum: 9, date: '2026-01-02', trip: 'Red Sea NYE', liveaboard: 'MY Blue', region: 'Sinai', location: 'Egypt',
      marine: [{ scientificName: 'Sphyrna lewini', commonName: 'Scalloped hammerhead' }, 'Yellow blob'] },
    { id: 5, divenum: 8, date: '2025-12-30', trip: 'Red Sea NYE', region: 'Brothers', location: 'Egypt',
      marine: [{ scientificName: 'Sphyrna lewini', commonName: 'Hammerhead' }, { scientificName: '', commonName: 'Yellow blob' }] },
    { id: 6, divenum: 7, date: '2025-11-20', region: ' Tulamben ', location: 'Indonesia' },
    { id: 7, divenum: 6, date: '2025-10-28', region: 'Tulamben', location: 'Indonesia' },
    { id: 8, divenum: 5, date: '2025-03-11', trip: 'Palau', region: 'Koror', location: 'Palau' },
    { id: 9, divenum: 4, date: '2025-03-11', trip: 'Palau', location: 'Palau' },
    { id: 10, divenum: 3, date: '2024-07-01', location: 'Malta' },
  ]);
  const heads = $$(page, '.tl-group-head').map((h) => [
    h.querySelector('.tl-group-title').textContent,
    h.querySelector('.tl-group-when')?.textContent ?? '',
    h.querySelector('.tl-group-stats').textContent,
    h.querySelector('.tl-rename').title,
  ]);
  assert.deepEqual(heads, [
    ['Ungrouped', 'May 2026', '3 dives · 1 sp. · 12 days', 'Name this trip'],
    ['Red Sea NYE', 'MY Blue, Egypt · Dec 2025–Jan 2026', '2 dives · 2 sp. · 4 days', 'Rename trip'],
    ['Tulamben', 'Oct–Nov 2025', '2 dives · 24 days', 'Name this trip'],
    ['Palau', 'Koror, Palau · Mar 2025', '2 dives', 'Rename trip'],
    ['Malta', 'Jul 2024', '1 dive', 'Name this trip'],
  ]);
  // Every group header is the one the dive file climbs to from a card.
  assert.equal($(page, '#wrap-4').closest('.tl-group').querySelector('.tl-group-head .tl-group-title').textContent, 'Red Sea NYE');
  assert.equal($(page, '#hist-pager-top').hidden && $(page, '#hist-pager-bottom').hidden, true);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('cards: date, number, sightings, videos, facts, pin, pending dot and type spine', async () => {
  const dives = [
    { id: 1, divenum: 7, date: '2026-05-13', site: 'Blue Corner', entry: 'Wreck 2!', depth: 30, time: '50', vis: 20,
      gps_lat: 7.1, gps_lng: 134.2, _pendingSync: true, videos: [{ file: 'a.mp4' }, { file: 'b.mp4' }, { file: 'c.mp4' }],
      marine: [{ scientificName: 'A a', clips: [{ video: 'a.mp4' }, { video: 'b.mp4' }] },
        { scientificName: 'B b', video: 'a.mp4', time: '0:10' }] },
    { id: 2, divenum: '', date: '13/05/2026', site: '', entry: ['x'], gps_lat: 0, gps_lng: 134, depth: '', marine: [] },
  ];
  const summary = (page) => $$(page, '.tl-card').map((c) => ({
    site: c.querySelector('.tl-open').textContent,
    meta: c.querySelector('.tl-meta').textContent,
    facts: c.querySelector('.tl-facts')?.textContent ?? '',
    spine: c.querySelector('.tl-spine').className,
    type: c.querySelector('.tl-type').textContent,
    pending: c.querySelector('.tl-pending')?.title ?? null,
    footage: c.querySelector('.tl-footage').title,
    thumb: c.querySelector('.tl-thumb').textContent,
  }));
  for (const [mode, pending] of [['folder', null], ['obsidian', 'Not yet synced to the vault']]) {
    const page = await historyPage(dives, { storage: { 'orvane-sync-mode': mode } });
    assert.deepEqual(summary(page), [
      { site: 'Blue Corner 📍', meta: 'Wed 13 May 2026#7 · 2 sp.▶ 2', facts: '↓ 30 m⏱ 50 min👁 20 m',
        spine: 'tl-spine t-Wreck', type: 'Wreck', pending, footage: 'Footage', thumb: '🐟' },
      { site: 'Unknown site', meta: '13/05/2026#— · 0 sp.', facts: '', spine: 'tl-spine t-x', type: 'x',
        pending: null, footage: 'No footage yet — link video clips to this dive', thumb: '🤿' },
    ]);
    assert.ok($(page, '#wrap-2 .tl-footage').classList.contains('no-footage'));
    page.close();
  }
  // Labelled textures put the type's pattern on the spine; a solid type gets none.
  const tex = await historyPage([{ id: 1, entry: 'Wreck' }, { id: 2, entry: 'Boat' }],
    { storage: { 'orvane-tex-types': '1', 'orvane-tex-labels': '1' } });
  assert.deepEqual($$(tex, '.tl-spine').map((s) => s.className), ['tl-spine t-Wreck tex-diagR', 'tl-spine t-Boat']);
  tex.close();
});

test('the glimpse line: title first, else the opening of the notes', async () => {
  const long = Array.from({ length: 40 }, (_, i) => 'word' + i).join(' '); // ~270 characters, no sentence end
  const unbroken = 'x'.repeat(120);
  const cases = [
    // [title, notes, kind, text or a check]
    ['Hooked in at Blue Corner', 'Mantas. Lots.', 'title', 'Hooked in at Blue Corner'],
    ['   ', '## Mantas at the cleaning station. Three circled for twenty minutes.', 'snippet', 'Mantas at the cleaning station.'],
    ['', '> Quiet dive, nothing to report', 'snippet', 'Quiet dive, nothing to report'],
    ['', 'Version 2.0 of the wreck tour! Then home.', 'snippet', 'Version 2.0 of the wreck tour!'],
    ['', 'Line one\nline two. Three.', 'snippet', 'Line one\nline two. Three.'],
    ['', long, 'snippet', (t) => {
      assert.ok(t.endsWith('…') && t.length <= 71, t);
      const head = t.slice(0, -1);
      assert.ok(long.startsWith(head) && long[head.length] === ' ', 'cut at a word boundary: ' + t);
      assert.ok(long.lastIndexOf(' ', 70) === head.length);
    }],
    ['', 'ab ' + unbroken, 'snippet', 'ab ' + unbroken.slice(0, 67) + '…'],
    ['', '', null, null],
  ];
  const page = await historyPage(cases.map(([title, notes], i) => ({ id: i + 1, divenum: 100 - i, title, notes })));
  cases.forEach(([, , kind, expect], i) => {
    const g = $(page, '#wrap-' + (i + 1) + ' .tl-glimpse');
    if (kind === null) return assert.equal(g, null);
    assert.ok(g.classList.contains('tl-glimpse-' + kind), 'case ' + i);
    if (typeof expect === 'function') expect(g.textContent);
    else assert.equal(g.textContent, expect, 'case ' + i);
  });
  page.close();
});

test('rarest sighting: highest threat first, ties by common name, none without sightings', async () => {
  const page = await loadPage();
  const { SP_IUCN_MAP, rarestSighting } = page.window;
  const pick = (status) => Object.keys(SP_IUCN_MAP).filter((k) => SP_IUCN_MAP[k] === status);
  const [cr1, cr2] = pick('CR');
  const [lc] = pick('LC');
  const [vu] = pick('VU');
  const s = (sci, commonName) => ({ scientificName: sci, commonName });
  const cases = [
    [[s(lc, 'Aa'), s('Nobody knows', 'Aa'), s(vu, 'Zz')], 'Zz'],
    [[s(cr2, 'Beta'), s(lc, 'Alpha'), s(cr1, 'Alpha')], 'Alpha'],
    [[s('Unlisted one', 'Mango'), s('Unlisted two', 'apple')], 'apple'],
  ];
  for (const [marine, expected] of cases) {
    const r = rarestSighting({ marine });
    assert.equal(r.commonName, expected);
    if (expected === 'Alpha') assert.equal(r.scientificName, cr1);
  }
  assert.equal(rarestSighting({ marine: [] }), null);
  assert.equal(rarestSighting({}), null);
  page.close();
});

test('range selection follows the cards as drawn and only restyles them', async () => {
  const page = await historyPage([1, 2, 3, 4, 5, 6].map((n) => ({ id: n, divenum: 7 - n, trip: n < 4 ? 'A' : 'B', date: '2025-01-0' + n })));
  page.window.toggleSelectMode(true, 'trip');
  const order = $$(page, '.tl-card').map((c) => c.id);
  const card = (i) => page.document.getElementById(order[i - 1]); // the i-th card as drawn
  const nodes = $$(page, '.tl-card');
  const selected = () => $$(page, '.tl-card').filter((c) => c.classList.contains('selected')
    && c.querySelector('.tl-check').classList.contains('checked')).map((c) => order.indexOf(c.id) + 1);
  const anchor = () => page.eval('_selectAnchorId');
  assert.equal($(page, '#hist-sel-count').textContent, 'Tap a dive, then tap another to select the range between');
  const steps = [
    [2, [2], 2], [5, [2, 3, 4, 5], 2], [3, [2, 4, 5], 2], [2, [4, 5], null], [6, [6], 6], [1, [1, 2, 3, 4, 5, 6], 6],
  ];
  for (const [tap, want, anchorAt] of steps) {
    click(card(tap).querySelector('.tl-site'));
    assert.deepEqual(selected(), want, 'after tapping card ' + tap);
    assert.equal(anchor(), anchorAt === null ? null : Number(order[anchorAt - 1].slice(5)));
  }
  assert.equal($(page, '#hist-sel-count').textContent, '6 selected');
  assert.ok($$(page, '.tl-card').every((c, i) => c === nodes[i]), 'taps never redraw the list');
  // Leaving selection mode clears everything and brings the rows back.
  page.window.toggleSelectMode(false);
  assert.deepEqual([selected(), anchor(), $(page, '#hist-select-bar').hidden, $(page, '#hist-sort-row').hidden], [[], null, true, false]);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('bulk trip: autocomplete takes Enter first, then Enter applies to the selection', async () => {
  const page = await historyPage([
    { id: 1, divenum: 1, site: 'A' }, { id: 2, divenum: 2, site: 'B' }, { id: 3, divenum: 3, site: 'C' },
  ], { storage: { 'orvane-ac-cache': { trip: ['Palau 2025'] } } });
  const { window } = page;
  window.toggleSelectMode(true, 'trip');
  assert.equal($(page, '#hist-sel-num').hidden, true);
  click($(page, '#wrap-3 .tl-site'));
  click($(page, '#wrap-2 .tl-site'));
  const field = $(page, '#bulk-trip');
  field.value = 'Pal';
  field.dispatchEvent(new window.Event('input', { bubbles: true }));
  assert.equal($(page, '#bulk-trip-apply').disabled, false);
  const key = (k) => field.dispatchEvent(new window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  key('ArrowDown');
  key('Enter');
  assert.equal(field.value, 'Palau 2025');
  assert.deepEqual(data(page, 'dives.map((d) => d.trip || "")'), ['', '', ''], 'the suggestion was taken, nothing applied');
  key('Enter');
  assert.deepEqual(data(page, 'dives.map((d) => [d.trip || "", !!d._pendingSync])'),
    [['', false], ['Palau 2025', true], ['Palau 2025', true]]);
  const stored = JSON.parse(window.localStorage.getItem('orvane-dives'));
  assert.deepEqual(stored.map((d) => d.trip || ''), ['', 'Palau 2025', 'Palau 2025']);
  assert.deepEqual([field.value, $(page, '#hist-sel-count').textContent, page.eval('_selectMode')],
    ['', 'Tap a dive, then tap another to select the range between', true]);
  assert.equal($(page, '#bulk-trip-apply').disabled, true);
  assert.deepEqual(groupTitles(page), ['Palau 2025', 'Ungrouped']);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('renumber: collisions are listed and block Apply; a dive without a number keeps it empty', async () => {
  const page = await historyPage([
    { id: 1, divenum: 1 }, { id: 2, divenum: 2 }, { id: 3, divenum: '3' }, { id: 4, divenum: 5 }, { id: 5, divenum: '' },
  ]);
  const { window } = page;
  window.toggleSelectMode(true, 'divenum');
  assert.equal($(page, '#hist-sel-trip').hidden, true);
  const select = (ids) => ids.forEach((id) => window._toggleDiveSelect(id));
  const shift = (v) => {
    $(page, '#bulk-shift').value = v;
    $(page, '#bulk-shift').dispatchEvent(new window.Event('input', { bubbles: true }));
    return [$(page, '#bulk-shift-err').textContent, $(page, '#bulk-num-apply').disabled];
  };
  select([1]);
  window._toggleDiveSelect(2); // a second tap without an anchor-free state selects the range 1..2
  assert.deepEqual([...data(page, '[..._selectedDiveIds]')].sort(), [1, 2]);
  const cases = [
    ['-1', ['Would collide: #1→0', true]],
    ['1', ['Would collide: #2→3', true]],
    ['0', ['', true]],
    ['1.5', ['', true]],
    ['', ['', true]],
    ['-3', ['Would collide: #1→-2, #2→-1', true]],
  ];
  for (const [v, want] of cases) assert.deepEqual(shift(v), want, 'shift ' + v);
  // #5, #3 and the dive without a number: the whole range, then two taps off.
  window.toggleSelectMode(true, 'divenum');
  [4, 5, 2, 1].forEach((id) => window._toggleDiveSelect(id));
  assert.deepEqual([...data(page, '[..._selectedDiveIds]')].sort(), [3, 4, 5]);
  assert.deepEqual(shift('10'), ['', false]);
  const apply = $(page, '#bulk-num-apply');
  click(apply);
  assert.equal(apply.textContent, 'Confirm shift');
  assert.deepEqual(data(page, 'dives.map((d) => d.divenum)'), [1, 2, '3', 5, ''], 'one tap only arms');
  click(apply);
  await page.tick(0);
  assert.deepEqual(data(page, 'dives.map((d) => d.divenum)'), [1, 2, 13, 15, '']);
  assert.deepEqual(data(page, 'dives.map((d) => !!d._pendingSync)'), [false, false, true, true, false]);
  assert.deepEqual(JSON.parse(window.localStorage.getItem('orvane-dives')).map((d) => d.divenum), [1, 2, 13, 15, '']);
  assert.deepEqual([$(page, '#bulk-shift').value, page.eval('_selectedDiveIds.size'), page.eval('_selectMode')], ['', 0, true]);
  assert.deepEqual(cardNums(page), ['15', '13', '2', '1', '—']);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('trip rename: Enter renames every dive of the group key, Escape and blur cancel', async () => {
  const page = await historyPage([
    { id: 1, divenum: 4, region: 'Sinai', location: 'Egypt' },
    { id: 2, divenum: 5, trip: 'Sinai', location: 'Egypt' },
    { id: 3, divenum: 2, region: 'Hurghada', location: 'Egypt' },
    { id: 4, divenum: 1, region: ' Sinai', location: 'Egypt' },
  ]);
  const { window } = page;
  const head = () => $$(page, '.tl-group-head').find((h) => h.getAttribute('data-key') === 'Sinai');
  const open = () => {
    click(head().querySelector('.tl-rename'));
    return head().querySelector('.tl-rename-field');
  };
  const key = (el, k) => el.dispatchEvent(new window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));

  // Dive 4 (a region with a stray space) joins the group of the first.
  assert.deepEqual(groupTitles(page), ['Sinai', 'Hurghada']);
  let field = open();
  assert.equal(field.placeholder, 'Trip name'); // the first dive of the group carries a trip
  assert.equal(field.value, 'Sinai');
  assert.equal(page.document.activeElement, field);
  const ok = head().querySelector('.tl-rename-ok');
  const down = new window.MouseEvent('mousedown', { bubbles: true, cancelable: true });
  ok.dispatchEvent(down);
  assert.equal(down.defaultPrevented, true, 'pressing ✓ keeps the focus in the field');
  assert.deepEqual([ok.title, head().querySelector('.tl-rename-cancel').title], ['Save (Enter)', 'Cancel (Esc)']);
  field.value = 'Changed';
  key(field, 'Escape');
  assert.equal(head().querySelector('.tl-rename-field'), null);
  assert.equal(head().querySelector('.tl-group-title').textContent, 'Sinai');

  field = open();
  assert.equal(field.value, 'Sinai');
  field.value = 'Lost';
  field.dispatchEvent(new window.FocusEvent('blur'));
  assert.equal(head().querySelector('.tl-rename-field'), null);

  field = open();
  field.value = '  Red Sea 2025 ';
  key(field, 'Enter');
  await page.tick(0);
  assert.deepEqual(data(page, 'dives.map((d) => d.trip || "")'), ['Red Sea 2025', 'Red Sea 2025', '', 'Red Sea 2025']);
  assert.deepEqual(groupTitles(page), ['Red Sea 2025', 'Hurghada']);
  assert.deepEqual(JSON.parse(window.localStorage.getItem('orvane-ac-cache')).trip[0], 'Red Sea 2025');

  // An ungrouped dive named from an empty field.
  const hurghada = $$(page, '.tl-group-head').find((h) => h.getAttribute('data-key') === 'Hurghada');
  click(hurghada.querySelector('.tl-rename'));
  const f2 = hurghada.querySelector('.tl-rename-field');
  assert.deepEqual([f2.value, f2.placeholder], ['', 'Name this trip…']);
  f2.value = 'Hurghada';
  click(hurghada.querySelector('.tl-rename-ok'));
  assert.equal(page.eval('dives[2].trip || ""'), '', 'the same name as the key changes nothing');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('hostile note values render as text, and only letters of the type reach a class', async () => {
  const evil = '<img src=x onerror="window.__owned=1">"\'&';
  const page = await historyPage([{ id: 1, divenum: evil, site: evil, notes: evil, trip: evil, location: evil,
    entry: '"><img src=x>', date: evil, depth: evil, uid: evil, gps_lat: 1, gps_lng: 2,
    marine: [{ scientificName: evil, commonName: evil, group: evil }] }]);
  assert.equal($$(page, '#history-list img').length, 0);
  assert.equal(page.window.__owned, undefined);
  assert.equal($(page, '.tl-site').textContent, evil);
  assert.equal($(page, '.tl-glimpse').textContent, evil);
  assert.equal($(page, '.tl-group-title').textContent, evil);
  assert.equal($(page, '.tl-spine').className, 'tl-spine t-imgsrcx');
  assert.deepEqual(JSON.parse($(page, '.tl-map').getAttribute('data-uids')), [evil]);
  assert.equal($(page, '.tl-map').getAttribute('data-title'), evil);
  page.close();
});

test('a type keeps its letters, accented ones too, the same on the card, the file and the map', async () => {
  const page = await historyPage([{ id: 1, divenum: 1, site: 'Arrecife', entry: 'Récif 2', date: '2025-01-02', gps_lat: 1, gps_lng: 2, marine: [] },
    { id: 2, divenum: 2, site: 'Bare', entry: '', date: '2025-01-03', marine: [] }]);
  const w = page.window;
  assert.equal($(page, '#wrap-1 .tl-spine').className, 'tl-spine t-Récif');
  w.openDiveFile(1);
  assert.equal(page.document.querySelector('#dive-file-view .df-pill').textContent.trim(), 'Récif');
  await w.loadLeaflet();
  assert.equal(w._typePinIcon('Récif 2', false).options.className, 'dv-pin t-Récif');
  w.closeDiveFileDirect();
  // No type: a dash, never an invented word.
  w.openDiveFile(2);
  assert.equal(page.document.querySelector('#dive-file-view .df-pill').textContent.trim(), '\u2014');
  page.close();
});

test('group maps: one container per group with coordinates, hidden while offline', async () => {
  const dives = [
    { id: 1, uid: 'dl_a', trip: 'T', gps_lat: 7.1, gps_lng: '134.2' },
    { id: 2, uid: 'dl_b', trip: 'T', gps_lat: 'x', gps_lng: 1 },
    { id: 3, uid: 'dl_c', trip: 'T', gps_lat: -8.25, gps_lng: 115.5 },
    { id: 4, uid: 'dl_d', trip: 'U' },
  ];
  const online = await historyPage(dives);
  const maps = $$(online, '.tl-map');
  assert.equal(maps.length, 1, 'a group without coordinates gets no map');
  assert.deepEqual(JSON.parse(maps[0].getAttribute('data-coords')), [[7.1, 134.2], [-8.25, 115.5]]);
  assert.deepEqual(JSON.parse(maps[0].getAttribute('data-uids')), ['dl_a', 'dl_c']);
  assert.deepEqual([maps[0].getAttribute('data-title'), maps[0].hidden, maps[0].textContent], ['T', false, '⤢']);
  online.close();

  const offline = await historyPage(dives, {
    before: (w) => Object.defineProperty(w.navigator, 'onLine', { get: () => false, configurable: true }),
  });
  assert.deepEqual($$(offline, '.tl-map').map((m) => m.hidden), [true]);
  offline.close();
});

test('an empty log shows the invitation to log a first dive', async () => {
  const page = await historyPage([{ id: 1, divenum: 1 }]);
  page.set('dives', []);
  page.window.renderHistory();
  assert.equal($(page, '#history-list h2').textContent, 'No dives logged yet');
  assert.equal($(page, '#history-list p').textContent, 'Log your first dive to see it here.');
  assert.equal($$(page, '.tl-card').length, 0);
  page.close();
});

test('a long log comes in pieces; _hsRenderAll finishes it, and a redraw or the empty state drops the rest', async () => {
  const N = 450;
  const page = await historyPage(Array.from({ length: N }, (_, i) => ({ id: i + 1, divenum: i + 1, trip: 'T' + Math.floor(i / 9) })));
  const ids = () => $$(page, '.tl-card').map((c) => c.id);
  const n = ids().length;
  assert.ok(n > 0 && n < N && page.eval('_hsRenderPending()'), String(n));
  assert.equal($$(page, '.tl-rest').length, 1);
  page.window.renderHistory();
  assert.equal(ids().length, n, 'a redraw starts again from the top');
  page.eval('_hsRenderAll()');
  assert.deepEqual(ids(), Array.from({ length: N }, (_, i) => 'wrap-' + (N - i)));
  assert.deepEqual([$$(page, '.tl-rest').length, $$(page, '.tl-group-head').length, page.eval('_hsRenderPending()')], [0, N / 9, false]);
  // Redrawn as empty halfway: nothing comes after.
  page.window.renderHistory();
  page.set('dives', []);
  page.window.renderHistory();
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual([$$(page, '.tl-card').length, $(page, '#history-list h2').textContent], [0, 'No dives logged yet']);
  assert.deepEqual(page.errors, []);
  page.close();
});
