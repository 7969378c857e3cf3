// Tagging in the footage view, in the real page scripts under jsdom: a
// desktop-shell page in folder mode over a real temporary folder that a
// stand-in of the shell's bridge reads and writes. The player's metadata is
// played in by hand (jsdom has no media stack), everything else is the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadPage, makeBridge } from './harness.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const HOSTILE = '<img src=x onerror=alert(1)>';
const REMOVE_TEXT = 'Remove this tagged moment? The sighting stays on the dive — only the video tag is removed.';

const video = (file) => ({ file, modified: 1, size: 1, reviewed: false });
const MANTA = { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', aphiaId: 1042871, group: 'Ray', abundance: '', validated: true };
const TURTLE = { scientificName: 'Chelonia mydas', commonName: 'Green sea turtle', aphiaId: 137206, group: 'Reptile', abundance: '', validated: true };

function dive(n, extra) {
  return {
    id: 'd' + n, uid: 'dl_tagdiv' + n, divenum: String(n), date: '2026-03-0' + n, site: 'Site ' + n,
    videos: [video('GX01.MP4'), video('GX02.MP4')], marine: [], ...extra,
  };
}

// The page with the given dives in memory; every footage save is counted as
// it passes the view's save-and-push, and the writes reach the folder.
async function tagPage(records) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-tag-'));
  const inside = (p) => {
    const abs = path.resolve(p);
    if (path.dirname(abs) !== dir) throw 'Refused: path is outside the authorised dive folders';
    return abs;
  };
  const writes = [];
  const bridge = makeBridge({
    list_md_files: () => [],
    read_text_file: ({ path: p }) => {
      try { return fs.readFileSync(inside(p), 'utf8'); } catch (e) { throw 'No such file or directory (os error 2)'; }
    },
    write_text_file: ({ path: p, content }) => { writes.push(path.basename(p)); fs.writeFileSync(inside(p), content); return null; },
  });
  const page = await loadPage({
    bridge,
    localStorage: { 'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': dir },
  });
  const w = page.window;
  await w._folderReadChain;
  for (const r of records) w.dives.push(w.JSON.parse(JSON.stringify(r)));
  const saves = [];
  const real = w._fvSaveAndPush;
  w._fvSaveAndPush = (d) => { const p = real(d); saves.push(p); return p; };
  const $ = (sel) => w.document.querySelector(sel);
  const $$ = (sel) => [...w.document.querySelectorAll(sel)];
  const t = {
    page, w, dir, writes, saves, $, $$,
    find: (id) => w.dives.find((d) => d.id === id),
    read: (name) => JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8')),
    settled: async () => { await Promise.all(saves); await page.tick(0); },
    // The player learns its duration and sits at `at` seconds.
    metadata(duration, at) {
      const el = $('#fv-video');
      let now = at;
      Object.defineProperty(el, 'duration', { configurable: true, get: () => duration });
      Object.defineProperty(el, 'currentTime', { configurable: true, get: () => now, set: (v) => { now = v; } });
      el.dispatchEvent(new w.Event('loadedmetadata'));
    },
    type(sel, text) {
      const el = $(sel);
      el.value = text;
      el.dispatchEvent(new w.Event('input', { bubbles: true }));
    },
    rows: () => $$('#fv-right .tag-moment').map((li) =>
      [...li.querySelectorAll('.tag-jump, .tag-m-name, .tag-m-note, .tag-m-edit')].map((e) => e.textContent).join(' ')),
    cell: (name) => $$('#tag-grid .tag-cell').find((c) => c.querySelector('.tag-cell-name').textContent === name),
    close() {
      assert.deepEqual(page.errors, []);
      page.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  return t;
}

test('tagging appends to the sighting the dive has, keeps a legacy single clip, and adds a new species as a sighting', async () => {
  const legacyTurtle = { ...TURTLE, video: 'GX01.MP4', time: '00:10' };
  const t = await tagPage([dive(1, { marine: [{ ...MANTA, clips: [{ video: 'GX01.MP4', time: '00:30' }] }, legacyTurtle] })]);
  const { w, $ } = t;
  w.openFootage('d1');
  t.metadata(90, 75);
  assert.equal($('#fv-right').textContent, 'Tagged in this video 2▶ 00:10Green sea turtle✎▶ 00:30Reef manta ray✎');

  $('#fv-tag-here').click();
  assert.equal(w._fv.pinned, true);
  assert.deepEqual(t.$$('#fv-right .tag-chip').map((c) => c.textContent), ['🐟 Reef manta ray', '🐢 Green sea turtle']);
  assert.match($('#tag-footer').textContent, /@ 01:15/);
  t.type('#tag-search', 'reef manta');
  t.cell('Reef manta ray').click();
  assert.equal($('#tag-chosen .tag-chosen-name').textContent, '✓ Reef manta ray');
  assert.equal($('#tag-search').value, 'reef manta', 'picking redraws only the selection');
  t.type('#tag-search', 'reef mant');
  assert.equal(t.cell('Reef manta ray').getAttribute('aria-pressed'), 'true', 'still marked after the grid is redrawn');
  $('#tag-note').value = '  left wingtip notch ';
  $('#tag-chosen [data-code="O"]').click();
  $('#tag-chosen [data-tag="save"]').click();
  await t.settled();

  let d = t.find('d1');
  assert.equal(d.marine.length, 2);
  assert.deepEqual(plain(d.marine[0].clips).map(({ video, time, note }) => ({ video, time, note })), [
    { video: 'GX01.MP4', time: '00:30', note: undefined },
    { video: 'GX01.MP4', time: '01:15', note: 'left wingtip notch' },
  ]);
  assert.equal(d.marine[0].abundance, 'O');
  assert.equal(w._fv.pinned, true, 'the panel stays pinned after a save');
  assert.deepEqual(t.rows(), ['▶ 00:10 Green sea turtle ✎', '▶ 00:30 Reef manta ray ✎', '▶ 01:15 Reef manta ray left wingtip notch ✎']);

  // The legacy clip becomes the first of the list; the quick link adds one after it.
  $('#fv-tag-here').click();
  t.$$('#fv-right .tag-chip')[1].click();
  await t.settled();
  d = t.find('d1');
  assert.deepEqual(plain(d.marine[1]), { ...TURTLE, clips: [{ video: 'GX01.MP4', time: '00:10' }, { video: 'GX01.MP4', time: '01:15' }] });

  // A species the dive lacks: a new sighting with the one clip, and its abundance.
  w.seekToTime(5);
  $('#fv-tag-here').click();
  t.type('#tag-search', 'whale shark');
  t.cell('Whale shark').click();
  $('#tag-chosen [data-code="C"]').click();
  $('#tag-chosen [data-code="C"]').click(); // pressed again: no abundance
  $('#tag-chosen [data-tag="save"]').click();
  await t.settled();
  assert.deepEqual(plain(t.find('d1').marine[2]), { scientificName: 'Rhincodon typus', commonName: 'Whale shark', aphiaId: 105847,
    group: 'Shark', validated: true, abundance: '', clips: [{ video: 'GX01.MP4', time: '00:05' }] });

  // Every save went through the view's save-and-push, sidecar before note, and the sidecar holds them all.
  assert.equal(t.saves.length, 3);
  const base = t.writes[0].replace(/\.footage\.json$/, '');
  assert.deepEqual(t.writes, Array(3).fill([base + '.footage.json', base + '.md']).flat());
  const sidecar = t.read(base + '.footage.json');
  const src = { role: 'original', kind: 'local', ref: 'GX01.MP4' };
  assert.deepEqual(sidecar.clips, {
    'Mobula alfredi': [{ sources: [src], time: '00:30' }, { sources: [src], time: '01:15', note: 'left wingtip notch' }],
    'Chelonia mydas': [{ sources: [src], time: '00:10' }, { sources: [src], time: '01:15' }],
    'Rhincodon typus': [{ sources: [src], time: '00:05' }],
  });
  t.close();
});

test('a save without a species marks the search field; without a duration the clip has no time and lists last', async () => {
  const t = await tagPage([dive(1, { marine: [{ ...MANTA, clips: [{ video: 'GX01.MP4', time: '00:30' }, { video: 'GX02.MP4', time: '00:01' }] }] })]);
  const { w, $ } = t;
  w.openFootage('d1');
  $('#fv-tag-here').click();
  assert.doesNotMatch($('#tag-footer').textContent, /@/, 'no time is shown while the duration is unknown');
  t.metadata(90, 61);
  assert.equal($('#tag-at').textContent, '@ 01:01', 'the footer follows the player');
  t.metadata(0, 0);
  w.saveTagSighting();
  assert.ok($('#tag-search').classList.contains('is-warning'));
  assert.equal(w.document.activeElement, $('#tag-search'));
  assert.equal(t.saves.length, 0);

  t.type('#tag-search', 'Reef manta');
  assert.equal($('#tag-search').classList.contains('is-warning'), false);
  // Watch mode discards the open form; back in tag mode the list shows.
  w.setFootageMode('watch');
  w.setFootageMode('tag');
  assert.equal($('#tag-form'), null);
  $('#fv-tag-here').click();
  t.type('#tag-search', 'Reef manta');
  t.cell('Reef manta ray').click();
  $('#tag-chosen [data-tag="save"]').click();
  await t.settled();
  assert.deepEqual(plain(t.find('d1').marine[0].clips[2]), { video: 'GX01.MP4' });
  assert.deepEqual(t.rows(), ['▶ 00:30 Reef manta ray ✎', '— Reef manta ray ✎']);
  t.close();
});

test('free text: the same name in two dives gets one custom id, and typed text stays text everywhere', async () => {
  const t = await tagPage([dive(1), dive(2)]);
  const { w, $ } = t;
  for (const id of ['d1', 'd2']) {
    w.openFootage(id);
    t.metadata(90, 12);
    $('#fv-tag-here').click();
    if (id === 'd1') {
      t.type('#tag-search', '  ' + HOSTILE + ' ');
      const free = $('#tag-grid .tag-cell-free');
      assert.equal(free.textContent, 'Add “' + HOSTILE + '” as a new sighting' + 'Not in the species database — tap to log it as free text');
      free.click();
      assert.ok(free.classList.contains('is-selected'));
    } else {
      // Typed again in another case, the name is offered as the diver's own species.
      t.type('#tag-search', HOSTILE.toUpperCase());
      assert.deepEqual(t.$$('#tag-grid .tag-cell').map((c) => c.textContent), ['🐟' + HOSTILE + '✓']);
      $('#tag-grid .tag-cell').click();
    }
    $('#tag-note').value = '<b onmouseover=alert(2)>scar</b>';
    $('#tag-chosen [data-tag="save"]').click();
    await t.settled();
    assert.equal(t.rows()[0], '▶ 00:12 ' + HOSTILE + ' <b onmouseover=alert(2)>scar</b> ✎');
    $('#fv-tag-here').click(); // the quick-link chip and the marker's hover text carry the name too
    assert.equal($('#fv-right .tag-chip').textContent, '🐟 ' + HOSTILE);
    assert.equal($('#fv-scrub .fv-mark').title, HOSTILE + ' · 00:12');
    assert.equal(t.$$('#footage-overlay img, #footage-overlay b, #footage-overlay [onerror], #footage-overlay [onmouseover]').length, 0);
    w.closeFootageDirect();
  }
  const [a, b] = ['d1', 'd2'].map((id) => t.find(id).marine[0]);
  assert.match(a.customId, /\S/);
  assert.equal(a.customId, b.customId);
  assert.deepEqual([a.scientificName, a.commonName, a.validated, a.aphiaId, a.group], [HOSTILE, HOSTILE, false, null, '']);
  assert.deepEqual([b.commonName, b.validated], [HOSTILE, false]);
  t.close();
});

test('the region filter follows the opened dive, "Show all" lifts it, and the browse tab is kept', async () => {
  const t = await tagPage([dive(1, { location: 'Indonesia' }), dive(2, { location: 'Italy' }), dive(3, { location: 'Egypt' }),
    dive(4, { location: 'Atlantis' })]);
  const { w, $ } = t;
  w.openFootage('d1');
  $('#fv-tag-here').click();
  assert.equal($('#tag-region span').textContent, '📍 Near Indonesia');
  assert.equal($('#tag-tabs .is-on').textContent, '🦈 Shark');
  assert.deepEqual(t.$$('#tag-tabs .tag-tab').map((b) => b.textContent.split(' ')[1]), [...w.BROWSE_GROUPS]);
  assert.ok(t.cell('Whale shark'));
  assert.equal(t.cell('Caribbean reef shark'), undefined);

  t.type('#tag-search', 'caribbean reef');
  assert.equal($('#tag-tabs').hidden, true);
  assert.equal($('#tag-grid').textContent, 'No match recorded near Indonesia, but this one is in the database.Show all species');
  assert.equal($('#tag-grid .tag-cell-free'), null, 'no free-text offer for a species the table has');
  $('#tag-grid [data-tag="show-all"]').click();
  assert.equal($('#tag-region'), null);
  assert.ok(t.cell('Caribbean reef shark'));

  // A tab clears the query and shows the tabs again, at the top of the grid.
  $('#tag-tabs [data-group="Ray"]').click();
  assert.deepEqual([$('#tag-search').value, $('#tag-tabs').hidden, $('#tag-grid').scrollTop], ['', false, 0]);
  assert.ok(t.cell('Reef manta ray'));
  w.closeFootageDirect();

  w.openFootage('d2');
  $('#fv-tag-here').click();
  assert.equal($('#tag-region span').textContent, '📍 Near Italy');
  assert.equal($('#tag-tabs .is-on').textContent, '🐟 Ray');
  assert.equal(t.cell('Reef manta ray'), undefined);
  w.closeFootageDirect();

  // No mammal is recorded in the Red Sea: the group's note, then every mammal.
  w.openFootage('d3');
  $('#fv-tag-here').click();
  $('#tag-tabs [data-group="Mammal"]').click();
  assert.equal($('#tag-grid').textContent, 'Nothing in this group recorded near Egypt.Show all species');
  $('#tag-grid [data-tag="show-all"]').click();
  assert.equal($('#tag-region'), null);
  assert.ok(t.cell('Bottlenose dolphin'));
  w.closeFootageDirect();

  w.openFootage('d4');
  $('#fv-tag-here').click();
  assert.equal($('#tag-region'), null, 'a country without a region list has no filter');
  assert.equal($('#tag-tabs .is-on').textContent, '🐬 Mammal');
  $('#tag-tabs [data-group="Fish"]').click();
  const names = t.$$('#tag-grid .tag-cell-name').map((n) => n.textContent);
  assert.equal(names.length, 40, 'a browse grid stops at 40 cells');
  assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));
  t.close();
});

test('editing a moment: time, note, abundance and moving it to another animal', async () => {
  const clips = () => [{ video: 'GX01.MP4', time: '00:30', note: 'first' }, { video: 'GX01.MP4', time: '00:40' }];
  const t = await tagPage([dive(1, { marine: [{ ...MANTA, abundance: 'R', clips: clips() }, { ...TURTLE }] })]);
  const { w, $ } = t;
  w.openFootage('d1');
  const edit = (key, i) => t.$$('#fv-right .tag-m-edit').find((b) => b.dataset.key === key && b.dataset.index === String(i)).click();
  const cases = [
    { time: '1:12', stored: '01:12' },
    { time: ' 75:00 ', stored: '1:15:00' },
    { time: '', stored: undefined },
    { time: '1:75', refused: true },
    { time: 'abc', refused: true },
    { time: '-1', refused: true },
  ];
  for (const c of cases) {
    const before = plain(t.find('d1'));
    const saves = t.saves.length;
    edit(MANTA.scientificName, 0);
    const field = $('#tag-edit-time');
    assert.equal(field.placeholder, 'mm:ss');
    field.value = c.time;
    $('#fv-right [data-tag="edit-save"]').click();
    await t.settled();
    if (c.refused) {
      assert.ok(field.isConnected && field.classList.contains('is-warning'), c.time);
      assert.equal(w.document.activeElement, field, c.time);
      assert.deepEqual(plain(t.find('d1')), before, c.time + ': nothing changed');
      assert.equal(t.saves.length, saves, c.time + ': nothing saved');
      $('#fv-right [data-tag="edit-cancel"]').click();
    } else {
      const moved = t.find('d1').marine[0].clips.find((x) => x.note === 'first');
      assert.equal(moved.time, c.stored, c.time);
      assert.equal('time' in moved, c.stored !== undefined, c.time);
      assert.equal(t.saves.length, saves + 1);
      moved.time = '00:30';
    }
  }

  // Empty note removes it; an abundance is set on the moment's own sighting, before the move.
  edit(MANTA.scientificName, 0);
  $('#tag-edit-note').value = ' ';
  t.type('#tag-edit-swap', 'green sea tur');
  assert.deepEqual(t.$$('#tag-edit-swaps .tag-swap-row').map((r) => r.textContent), ['Green sea turtleChelonia mydas']);
  $('#tag-edit-swaps .tag-swap-row').click();
  assert.equal($('#tag-edit-to').textContent, '→ Green sea turtle');
  t.type('#tag-edit-swap', 'green sea turt');
  assert.equal($('#tag-edit-to').textContent, '', 'typing again clears the pick');
  $('#tag-edit-swaps .tag-swap-row').click();
  $('#fv-right .tag-edit [data-code="C"]').click();
  $('#fv-right [data-tag="edit-save"]').click();
  await t.settled();
  let d = t.find('d1');
  assert.deepEqual(plain(d.marine[0]), { ...MANTA, abundance: 'C', clips: [{ video: 'GX01.MP4', time: '00:40' }] });
  assert.deepEqual(plain(d.marine[1].clips), [{ video: 'GX01.MP4', time: '00:30' }]);

  // The last clip moved to a species the dive lacks: the old sighting stays, empty.
  edit(MANTA.scientificName, 0);
  t.type('#tag-edit-swap', 'whale shark');
  $('#tag-edit-swaps .tag-swap-row').click();
  $('#fv-right [data-tag="edit-save"]').click();
  await t.settled();
  d = t.find('d1');
  assert.deepEqual(plain(d.marine.map((s) => [s.commonName, s.clips.length])), [['Reef manta ray', 0], ['Green sea turtle', 1], ['Whale shark', 1]]);
  assert.equal(d.marine[2].abundance, '', 'an empty choice sets no abundance');
  assert.deepEqual(t.rows(), ['▶ 00:30 Green sea turtle ✎', '▶ 00:40 Whale shark ✎']);
  t.close();
});

test('removing a moment asks first and keeps the sighting', async () => {
  const t = await tagPage([dive(1, { marine: [{ ...MANTA, clips: [{ video: 'GX01.MP4', time: '00:30' }, { video: 'GX02.MP4', time: '00:40' }] }] })]);
  const { w, $ } = t;
  w.openFootage('d1');
  const ask = async () => {
    if (!$('#fv-right .tag-edit')) t.$$('#fv-right .tag-m-edit')[0].click();
    $('#fv-right [data-tag="edit-delete"]').click();
    assert.equal($('#confirm-message').textContent, REMOVE_TEXT);
    return [...w.document.querySelectorAll('#confirm-overlay .dialog-actions button')];
  };
  let [cancel, remove] = await ask();
  assert.deepEqual([remove.textContent, remove.classList.contains('btn-danger')], ['Remove', true]);
  const popped = () => new Promise((resolve) => w.addEventListener('popstate', resolve, { once: true }));
  let closed = popped();
  cancel.click();
  await closed;
  assert.equal(t.find('d1').marine[0].clips.length, 2);
  assert.equal(t.saves.length, 0);

  [cancel, remove] = await ask();
  closed = popped();
  remove.click();
  await closed;
  await t.settled();
  assert.deepEqual(plain(t.find('d1').marine[0].clips), [{ video: 'GX02.MP4', time: '00:40' }]);
  assert.equal(t.saves.length, 1);
  assert.equal($('#fv-right').textContent, 'Tagged in this video 0No sightings tagged yet.Use ＋ Tag here to start.');
  t.close();
});
