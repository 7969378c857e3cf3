// The merge of notes into the log, loaded alone with the note format and the
// shared helpers: no page, no storage, no drawing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { loadScripts, WEB } from './harness.mjs';

// The note format's files, in the order the page loads them.
const NOTE_FORMAT = JSON.parse(readFileSync(path.join(WEB, 'scripts', 'order.json'), 'utf8'))
  .slots.find((s) => s.slot === 'note format').files;
const w = await loadScripts(['scripts/helpers.js', 'scripts/helpers/plausible.js', ...NOTE_FORMAT, 'scripts/app/note-merge.js']);
after(() => w.close());
const plain = (x) => JSON.parse(JSON.stringify(x));

function note(fields, body = '') {
  const lines = ['---'];
  for (const [k, v] of Object.entries(fields)) lines.push(`${k}: ${v}`);
  lines.push('---', '', body);
  return lines.join('\n');
}
const dive = (fields, body) => note({ type: 'dive', ...fields }, body);

test('the log given is left as it was; the answer is a new log sorted by number, and what happened', () => {
  const log = [
    { id: 1, uid: 'dl_five0001', divenum: 5, date: '2025-01-05', site: 'Five', _filename: 'dive-005-five.md', marine: [] },
    { id: 2, uid: 'dl_two00001', divenum: 2, date: '2025-01-02', site: 'Two old', _filename: 'dive-002-two.md', marine: [] },
  ];
  const before = JSON.stringify(log);
  const r = w.mergeNotes(log, [
    { name: 'dive-002-two.md', text: dive({ uid: 'dl_two00001', dive_number: 2, date: '2025-01-02', site: 'Two new' }) },
    { name: 'dive-003-three.md', text: dive({ uid: 'dl_three001', dive_number: 3, date: '2025-01-03', site: 'Three' }) },
  ]);
  assert.equal(JSON.stringify(log), before, 'neither the list nor a record changed');
  assert.notEqual(r.dives, log);
  assert.deepEqual(r.dives.map((d) => d.site), ['Two new', 'Three', 'Five']);
  assert.equal(r.dives[2], log[0], 'a record no note touched is the same object');
  assert.deepEqual(plain(r.counts), { added: 1, updated: 1, unchanged: 0, skipped: 0, unreadable: 0 });
  assert.deepEqual(plain(r.changed.map((d) => d.site)), ['Two new', 'Three']);
  assert.deepEqual(plain(r.readNames), ['dive-002-two.md', 'dive-003-three.md']);
  assert.equal(r.dives[1]._filename, 'dive-003-three.md');
});

test('the note wins over the stored dive, except an unwritten change and what a note cannot carry', () => {
  const name = 'dive-007-reef.md';
  const base = { id: 12, uid: 'dl_reef001', divenum: 7, date: '2025-05-01', site: 'Reef', _filename: name };
  const chromis = { scientificName: 'Chromis viridis', commonName: 'Blue-green chromis', abundance: 'C', clips: [{ video: 'a.mp4', time: 3 }] };
  const table = (abundance) => '## Marine life\n\n| Species | Common name | Abundance | AphiaID | Validated |\n|---|---|---|---|---|\n' +
    `| *chromis VIRIDIS* | Blue-green chromis | ${abundance} | — | Unvalidated |\n`;
  const cases = [
    ['the note\'s fields and uid win; the page id stays',
      { ...base, marine: [] }, dive({ uid: 'dl_reef002', dive_number: 7, date: '2025-05-01', site: 'Reef North' }),
      (d) => [d.site, d.uid, d.id], ['Reef North', 'dl_reef002', 12]],
    ['a note without a uid keeps the stored one',
      { ...base, marine: [] }, dive({ dive_number: 7, date: '2025-05-01', site: 'Reef' }),
      (d) => d.uid, 'dl_reef001'],
    ['footage stays when the note names none',
      { ...base, videos: [{ file: 'a.mp4' }], marine: [] }, dive({ dive_number: 7, date: '2025-05-01', site: 'Reef' }),
      (d) => plain(d.videos), [{ file: 'a.mp4' }]],
    ['a sighting keeps its abundance and clips when the note has none',
      { ...base, marine: [chromis] }, dive({ dive_number: 7, date: '2025-05-01', site: 'Reef' }, table('—')),
      (d) => plain([d.marine[0].abundance, d.marine[0].clips]), ['C', [{ video: 'a.mp4', time: 3 }]]],
    ['the note\'s own abundance wins over the stored one',
      { ...base, marine: [chromis] }, dive({ dive_number: 7, date: '2025-05-01', site: 'Reef' }, table('R')),
      (d) => d.marine[0].abundance, 'R'],
  ];
  for (const [what, local, text, pick, want] of cases) {
    const r = w.mergeNotes([local], [{ name, text }]);
    assert.deepEqual(pick(r.dives[0]), want, what);
    assert.deepEqual(plain(r.counts), { added: 0, updated: 1, unchanged: 0, skipped: 0, unreadable: 0 }, what);
  }

  const pending = { ...base, site: 'Edited here', _pendingSync: true, marine: [] };
  const r = w.mergeNotes([pending], [{ name, text: dive({ dive_number: 7, date: '2025-05-01', site: 'Older' }) }]);
  assert.equal(r.dives[0], pending, 'an unwritten change is kept as it is');
  assert.deepEqual([r.changed.length, r.counts.updated, plain(r.readNames)], [0, 0, [name]]);
});

test('a note finds its dive by file name, else by number and date, never taking a dive whose own file is read too', () => {
  const a = { id: 1, uid: 'dl_aaaa0001', divenum: 7, date: '2025-05-01', site: 'A', _filename: 'dive-007-a.md', marine: [] };
  const b = { id: 2, uid: 'dl_bbbb0001', divenum: '007', date: '2025-05-01', site: 'B', marine: [] };
  const moved = { id: 3, uid: 'dl_move0001', divenum: 10, date: '2025-05-02', site: 'Moved', _filename: 'dive-010-new.md', marine: [] };
  const r = w.mergeNotes([a, b, moved], [
    { name: 'dive-007-b.md', text: dive({ dive_number: 7, date: '2025-05-01', site: 'B note' }) },
    { name: 'dive-007-a.md', text: dive({ dive_number: 7, date: '2025-05-01', site: 'A note' }) },
    { name: 'dive-010-new.md', text: dive({ uid: 'dl_move0001', dive_number: 10, date: '2025-05-02', site: 'Moved' }) },
    // The old copy of a renamed note whose delete failed.
    { name: 'dive-010-old.md', text: dive({ uid: 'dl_move0001', dive_number: 10, date: '2025-05-02', site: 'Stale' }) },
  ]);
  assert.deepEqual(r.dives.map((d) => [d.id, d.site, d._filename]),
    [[1, 'A note', 'dive-007-a.md'], [2, 'B note', 'dive-007-b.md'], [3, 'Moved', 'dive-010-new.md']]);
  assert.deepEqual(plain(r.counts), { added: 0, updated: 3, unchanged: 0, skipped: 0, unreadable: 0 });
  assert.ok(r.readNames.includes('dive-010-old.md'), 'the stale copy counts as read, so nothing writes it back');
});

test('unreadable, nameless and non-dive notes are counted; shared notes are set aside with their frontmatter', () => {
  const r = w.mergeNotes([], [
    { name: 'latin1.md', text: null },
    { name: '', text: dive({ dive_number: 1, date: '2025-02-01', site: 'No name' }) },
    { name: 'README.md', text: 'Just my dive notes.\n' },
    { name: 'trip.md', text: note({ type: 'trip', title: 'Komodo' }) },
    { name: 'shared.md', text: dive({ shared_intent: 'copy', dive_number: 8, site: 'From Ana' }) },
    { name: 'crlf.md', text: dive({ dive_number: 5, date: '2025-02-05', site: 'Windows' }).replace(/\n/g, '\r\n') },
    { name: 'untyped.md', text: note({ dive_number: 6, date: '2025-02-06', site: 'No type' }) },
  ]);
  assert.deepEqual(plain(r.counts), { added: 2, updated: 0, unchanged: 0, skipped: 2, unreadable: 2 });
  assert.deepEqual(r.dives.map((d) => [d.site, d.date]), [['Windows', '2025-02-05'], ['No type', '2025-02-06']]);
  assert.deepEqual(plain(r.shared.map((s) => [s.filename, s.fm.site, s.fm.shared_intent])), [['shared.md', 'From Ana', 'copy']]);
  assert.deepEqual(plain(r.readNames), ['crlf.md', 'untyped.md']);
});
