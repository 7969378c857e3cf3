// Landing imported dives in the real page scripts under jsdom, over an
// in-memory dive folder behind a stand-in bridge: what attaches, what goes
// to review, what becomes a new dive, and what the status lines say. The
// real window and Chromium run the same flows over real files elsewhere.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';
import { folderPage } from './memory-folder.mjs';
import { uddf } from './uddf-builder.mjs';
import { fixClock } from './fixed-clock.mjs';
import { inZone } from './in-zone.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const plain = (x) => JSON.parse(JSON.stringify(x));

const logged = (id, num, depth, time, date, extra = {}) => ({
  id, uid: 'dl_t' + String(id).padStart(6, '0'), divenum: String(num), depth: String(depth), time: String(time), date,
  entrytime: '09:00', site: 'Site ' + num, marine: [], videos: [], _filename: `dive-${String(num).padStart(3, '0')}-site-${num}.md`, ...extra,
});

// A desktop-shell page in folder mode over an in-memory folder.
function shellPage({ dives = [], files = {}, failWrites, today = null } = {}) {
  return folderPage({ files, failWrite: failWrites, seed: { 'orvane-dives': dives },
    beforeScripts: today === null ? undefined : (win) => fixClock(win, today) });
}

const fileOf = (w, name, text) => new w.File([text], name, { type: 'application/xml' });
const text = (doc, id) => doc.getElementById(id).textContent;

test('a Settings import attaches clear matches, lists uncertain ones, counts the rest, and a second import changes nothing', async () => {
  const log = [
    logged(3, 3, 18, 45, '2024-05-03'),
    logged(2, 2, 25, 50, '2024-05-02'), logged(1, 1, 25, 51, '2024-05-01'),
  ];
  const { w, doc, folder, writes, page } = await shellPage({ dives: log });
  const file = uddf([
    { start: '2024-05-03T09:00:00', depth: 18.0, secs: 2700 },  // exact, dated
    { depth: 25.2, secs: 3030 },                                // two undated near-equals
    { depth: 40, secs: 4000 },                                  // nothing like it
  ]);
  await w.importUddfFile([fileOf(w, 'trip.uddf', file)]);
  assert.equal(text(doc, 'profile-import-status'), '1 attached · 1 need review below · ' +
    '1 no match in your logged dives — log it first, or import from the Log a dive page to start a new entry');

  const side = folder['dive-003-site-3.profile.json'];
  assert.ok(side, 'the sidecar sits beside the note');
  const obj = JSON.parse(side);
  assert.deepEqual(Object.keys(obj), ['diveUid', 'source', 'computer', 'startedAt', 'waypoints', 'events', 'imported']);
  assert.equal(side, JSON.stringify(obj, null, 2), 'pretty-printed with two spaces');
  assert.equal(obj.diveUid, 'dl_t000003');
  assert.equal(obj.computer, 'TestLog 2');
  assert.equal(obj.startedAt, new Date(2024, 4, 3, 9, 0).toISOString());
  assert.equal(plain(w._profiles.get('dl_t000003')).waypoints.length, obj.waypoints.length);

  const cards = doc.querySelectorAll('#profile-review-list .pr-card');
  assert.equal(cards.length, 1);
  assert.match(cards[0].textContent, /Unmatched dive — 25\.2m · 51min/);
  assert.deepEqual([...cards[0].querySelectorAll('.pr-cand')].map((b) => b.textContent),
    ['#2 — Site 2 · 25m · 50min · 2024-05-02', '#1 — Site 1 · 25m · 51min · 2024-05-01'], 'equal scores keep the log order');
  assert.equal(cards[0].querySelector('.pr-new'), null, 'Settings offers no new dive');

  // Picking a candidate attaches to it and clears the card.
  await w._reviewPick(w._pendingProfileReview[0].key, 0);
  assert.ok(folder['dive-002-site-2.profile.json']);
  assert.equal(doc.getElementById('profile-review-list').hidden, true);

  // The same file again: every dive matches as before and no file is rewritten.
  const before = writes.length;
  const snapshot = { ...folder };
  await w.importUddfFile([fileOf(w, 'trip.uddf', file)]);
  assert.match(text(doc, 'profile-import-status'), /^1 attached · 1 need review below/);
  assert.equal(writes.length, before);
  assert.deepEqual(folder, snapshot);
  page.close();
});

test('an attach that fails is counted as failed, and a dive holding another profile goes to review', async () => {
  const log = [logged(3, 3, 18, 45, '2024-05-03'), logged(4, 4, 30, 40, '2024-05-04')];
  const { w, doc, folder, page } = await shellPage({ dives: log, failWrites: (n) => n === 'dive-003-site-3.profile.json' });
  w._profiles.set('dl_t000004', { startedAt: '2020-01-01T00:00:00.000Z', waypoints: [{ t: 0, d: 0 }, { t: 60, d: 5 }], events: [] });
  await w.importUddfFile([fileOf(w, 'a.uddf', uddf([
    { start: '2024-05-03T09:00:00', depth: 18, secs: 2700 },
    { start: '2024-05-04T09:00:00', depth: 30, secs: 2400 },
  ]))]);
  assert.equal(text(doc, 'profile-import-status'), '1 need review below · 1 failed');
  assert.equal(w._profiles.has('dl_t000003'), false, 'a failed write leaves the cache alone');
  assert.equal(folder['dive-004-site-4.profile.json'], undefined, 'the other profile is not replaced');
  assert.equal(plain(w._profiles.get('dl_t000004')).startedAt, '2020-01-01T00:00:00.000Z');
  assert.equal(doc.querySelectorAll('#profile-review-list .pr-card').length, 1);
  page.close();
});

test('bad files are named and counted, and nothing logged changes', async () => {
  const log = [logged(3, 3, 18, 45, '2024-05-03')];
  const { w, doc, page } = await shellPage({ dives: log });
  const toasts = [];
  w.showToast = (m) => toasts.push(m);
  const huge = { name: 'huge.uddf', size: 200 * 1024 * 1024, text: () => { throw new Error('read whole'); } };
  await w.importUddfFile([
    fileOf(w, 'empty.uddf', ''), fileOf(w, 'notes.uddf', 'just some text'), fileOf(w, 'cut.uddf', '<uddf><profiledata>'),
    fileOf(w, 'other.uddf', '<?xml version="1.0"?><gpx/>'), huge,
    fileOf(w, 'nodives.uddf', '<uddf><profiledata><repetitiongroup><dive><samples/></dive></repetitiongroup></profiledata></uddf>'),
  ]);
  assert.equal(text(doc, 'profile-import-status'), '6 failed');
  assert.deepEqual(toasts, [
    'empty.uddf: File is empty or too large to be a dive export', 'notes.uddf: Not a valid XML file',
    'cut.uddf: Not a valid XML file', 'other.uddf: Not a UDDF file',
    'huge.uddf: File is empty or too large to be a dive export', 'nodives.uddf: No dive profiles found in this file',
  ]);
  assert.deepEqual(plain(w.dives), plain(log));
  page.close();
});

test('one new dive from the log page is pre-filled, and saving it attaches its profile beside the new note', async () => {
  const { w, doc, folder, page } = await shellPage({ dives: [logged(1, 1, 12, 30, '2024-01-01')] });
  await w.importUddfForNewDive([fileOf(w, 'one.uddf', uddf([{ start: '2024-06-01T10:15:00', depth: 22.4, secs: 3000, site: 's1' }],
    { sites: [{ id: 's1', name: 'Blue Corner', lat: 7.14, lng: 134.22 }] }))]);
  assert.equal(text(doc, 'lf-uddf-status'), 'Pre-filled below — dropped the pin near "Blue Corner" from your dive computer\'s site data' +
    ' — add the site, buddy and any sightings, then save.');
  const val = (id) => doc.getElementById(id).value;
  assert.deepEqual([val('f-date'), val('f-entrytime'), val('f-depth'), val('f-time'), val('f-exittime')],
    ['2024-06-01', '10:15', '22.4', '50', '11:05']);
  assert.equal(Number(val('f-gps-lat')), 7.14);
  assert.equal(val('f-site'), '', 'the site is the diver\'s to write');
  assert.equal(doc.activeElement, doc.getElementById('f-site'));

  w.saveDive();
  const saved = w.dives[0];
  await w._lastSaveWrite;
  const name = saved._filename.replace(/\.md$/, '.profile.json');
  for (let i = 0; i < 50 && !folder[name]; i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(folder[saved._filename], 'the note was written');
  assert.equal(JSON.parse(folder[name]).diveUid, saved.uid);
  page.close();
});

test('several new dives: numbered to end at the most recent, in date order, with clashes refused', async () => {
  const { w, doc, folder, page } = await shellPage({ dives: [logged(1, 97, 45, 80, '2023-01-01')] });
  await w.importUddfForNewDive([fileOf(w, 'three.uddf', uddf([
    { start: '2024-06-02T10:00:00', depth: 20, secs: 2400 },
    { depth: 15, secs: 1800 },
    { start: '2024-06-01T10:00:00', depth: 25, secs: 3000 },
  ]))]);
  assert.equal(text(doc, 'lf-uddf-status'), '3 new dives found — pick one below to start logging.');
  const field = doc.getElementById('lf-bulk-mostrecent');
  assert.equal(field.value, '100', 'after the highest logged number');
  field.value = '99';
  field.dispatchEvent(new w.Event('input'));
  assert.equal(doc.getElementById('lf-bulk-preview').textContent, '→ #97–#99');
  await w._bulkAddNewDives();
  assert.equal(text(doc, 'lf-uddf-status'), 'Dive #97 is already used in your log — pick a different number above and try again.');
  assert.equal(w.dives.length, 1, 'nothing created');

  doc.getElementById('lf-bulk-mostrecent').value = '100';
  await w._bulkAddNewDives();
  assert.equal(text(doc, 'lf-uddf-status'), 'Added 3 dives, numbered #98–#100 · 3 depth profiles attached' +
    ' — they\'re in History; open one and ✎ to add site, buddy and sightings.');
  const added = w.dives.slice(0, 3).map((d) => [d.divenum, d.date, d.depth, d.time]);
  assert.deepEqual(plain(added), [['100', '', '15', '30'], ['99', '2024-06-02', '20', '40'], ['98', '2024-06-01', '25', '50']]);
  for (const d of w.dives.slice(0, 3)) {
    assert.ok(folder[d._filename], 'note written');
    assert.ok(folder[d._filename.replace(/\.md$/, '.profile.json')], 'profile written');
    assert.ok(!d._pendingSync, 'written, so no longer pending');
  }
  page.close();
});

test('a batch older than the whole log is numbered below it when it fits', async () => {
  const log = [logged(1, 45, 12, 30, '2024-01-01'), logged(2, 46, 12, 30, '2024-01-02')];
  const { w, doc, page } = await shellPage({ dives: log });
  const older = uddf([1, 2, 3].map((d) => ({ start: `2023-03-0${d}T10:00:00`, depth: 20 + d * 3, secs: 2400 + d * 600 })));
  await w.importUddfForNewDive([fileOf(w, 'old.uddf', older)]);
  assert.equal(doc.getElementById('lf-bulk-mostrecent').type, 'hidden');
  assert.match(doc.getElementById('lf-uddf-picker').textContent, /Will be numbered #42–#44/);
  assert.match(doc.getElementById('lf-uddf-picker').textContent,
    /⚠ These dives are older than dives already in your log — numbered below your current #45 so date order and dive order stay in step\./);
  page.close();

  const low = await shellPage({ dives: [logged(1, 3, 12, 30, '2024-01-01')] });
  await low.w.importUddfForNewDive([fileOf(low.w, 'old.uddf', older)]);
  assert.equal(low.doc.getElementById('lf-bulk-mostrecent').type, 'number');
  assert.match(low.doc.getElementById('lf-uddf-picker').textContent,
    /⚠ These dives are older than dives already in your log — numbering from #4 would put dive numbers out of date order\./);
  low.page.close();
});

test('a log kept only in the browser has nowhere for a profile, and the diver is told where to keep one', async () => {
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': [logged(3, 3, 18, 45, '2024-05-03')] } });
  const w = page.window;
  const toasts = [];
  w.showToast = (m) => toasts.push(m);
  await w.importUddfFile([fileOf(w, 'a.uddf', uddf([{ start: '2024-05-03T09:00:00', depth: 18, secs: 2700 }]))]);
  assert.equal(text(page.document, 'profile-import-status'), '1 failed');
  assert.equal(w._profiles.size, 0);
  assert.deepEqual(toasts, ['Depth profiles are kept beside your dive notes — choose a dive folder in Settings to keep them.']);
  page.close();
});

test('a dive of the right depth and time but another year goes to review with both dates, on either import page', async () => {
  const today = new Date(2025, 10, 3, 12, 0).getTime();
  // Settings: a 2025 export against a 2019 dive of the same shape.
  let s = await shellPage({ dives: [logged(1, 1, 18, 45, '2019-05-01')], today });
  await s.w.importUddfFile([fileOf(s.w, 'later.uddf', uddf([{ start: '2025-09-20T10:00:00', depth: 18.2, secs: 2730 }]))]);
  assert.equal(text(s.doc, 'profile-import-status'), '1 need review below');
  assert.equal(s.folder['dive-001-site-1.profile.json'], undefined, 'nothing attached to the 2019 dive');
  const card = s.doc.querySelector('#profile-review-list .pr-card');
  assert.match(card.querySelector('.pr-head').textContent, /2025-09-20/);
  assert.match(card.querySelector('.pr-cand').textContent, /2019-05-01/);
  s.page.close();

  // Log page: a brand-new dive is offered as new instead of landing on an old one.
  s = await shellPage({ dives: [logged(1, 1, 12, 60, '2024-06-01')], today });
  await s.w.importUddfForNewDive([fileOf(s.w, 'new.uddf', uddf([{ start: '2025-11-02T08:30:00', depth: 12.4, secs: 3660 }]))]);
  assert.equal(text(s.doc, 'lf-uddf-status'), '1 need review below');
  assert.equal(s.folder['dive-001-site-1.profile.json'], undefined);
  s.doc.querySelector('#lf-uddf-review .pr-new').click();
  assert.equal(s.doc.getElementById('f-date').value, '2025-11-02', 'the diver gets to log it');
  s.page.close();
});

test('the review card and the new-dive numbering read the computer\'s own calendar day, east of Greenwich too', async () => {
  await inZone('Pacific/Auckland', async () => {
    // 10:00 on 20 September in Auckland is still the 19th in UTC.
    const s = await shellPage({ dives: [logged(1, 1, 18, 45, '2019-05-01')], today: new Date(2025, 10, 3, 12, 0).getTime() });
    await s.w.importUddfFile([fileOf(s.w, 'nz.uddf', uddf([{ start: '2025-09-20T10:00:00', depth: 18.2, secs: 2730 }]))]);
    assert.equal(s.doc.querySelector('#profile-review-list .pr-head').textContent,
      'Unmatched dive \u2014 18.2m \u00b7 46min \u00b7 2025-09-20');
    // A morning dive on the day of the newest logged dive is not "older than the log".
    s.w.dives = [logged(1, 1, 18, 45, '2025-09-20')];
    const plan = s.w._newDiveNumbering([{ parsed: { startedAt: new Date(2025, 8, 20, 8, 0).toISOString() } }]);
    assert.equal(plan.warning, '');
    s.page.close();
  });
});
