// The note reader reads a note written by the writer through quicker paths
// (keys in the writer's order, rows without backslashes read from pipe to
// pipe, species looked up where their names stand, short decimals read in
// place). These notes leave those paths part way, and must read as the rules
// of the note format say all the same.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const REFERENCE = [
  ['Grey reef shark', 'Carcharhinus amblyrhynchos', 217337, 'Shark', '', 'EN', 'ip|sea|rs|au'],
  ['Manta ray', 'Mobula birostris', 1026118, 'Ray', '', 'EN', 'ip|sea'],
  ['Clownfish', 'Amphiprion ocellaris', 278400, 'Fish', '', 'LC', 'ip'],
  ['Épaulette shark', 'Hemiscyllium ocellatum', 271525, 'Shark', '', 'LC', 'au'],
];

let page;
let w;
before(async () => {
  page = await loadPage();
  w = page.window;
});
after(() => page.close());
beforeEach(() => {
  page.set('SPECIES_DB', REFERENCE);
  page.set('dives', []);
});

const read = (text) => plain(w.readDiveNote(text, 'dive-001-x.md'));
const note = (fm, body) => '---\n' + fm.join('\n') + '\n---\n\n' + body.join('\n');
const TABLE = ['## Marine life', '', '| Species | Common name | Abundance | AphiaID | Validated |', '|---|---|---|---|---|'];

test('keys out of the writer order, repeated or unknown read as the rules say', () => {
  const d = read(note(['type: dive', 'site: "B"', 'uid: dl_abc1234', 'foo: [1, 2]', 'dive_number: 7',
    'site: "C"', 'avg_depth: -0.0', 'max_depth: 1.', 'visibility: .5', 'water_temp: 12345678901234567',
    'gps_lat: -8.123456', 'bottom_time: 1e2', 'entry_time: "9:05"', 'exit_time: "09:5"', 'date: 2024-03-09'], []));
  assert.equal(d.uid, 'dl_abc1234');
  assert.equal(d.site, 'C');
  assert.equal(d.divenum, 7);
  assert.ok(Object.is(d.avgdepth, 0));
  assert.equal(d.depth, 1);
  assert.equal(d.vis, 0.5);
  assert.equal(d.temp, 12345678901234567);
  assert.equal(d.gps_lat, -8.123456);
  assert.equal(d.time, 100);
  assert.equal(d.entrytime, '9:05');
  assert.equal(d.exittime, '');
  assert.equal(d.date, '2024-03-09');
});

test('species entries with fields in any order keep their custom id and clips', () => {
  const d = read(note(['type: dive', 'species:', '  - scientific: "Odd thing"', '    custom_id: cs_ab12',
    '    common: "Odd"', '    clips:', '      - video: "a.mp4"', '        time: "0:03"',
    '  - common: "Manta ray"', '    scientific: "Mobula birostris"', '    validated: true'],
  [...TABLE, '| *Odd thing* | Odd | R | — | Unvalidated |', '| *Mobula birostris* | Manta ray | C | — | ✓ |']));
  assert.equal(d.marine.length, 2);
  assert.equal(d.marine[0].customId, 'cs_ab12');
  assert.deepEqual(d.marine[0].clips, [{ video: 'a.mp4', time: '0:03' }]);
  assert.equal(d.marine[1].group, 'Ray');
  assert.equal(d.marine[1].aphiaId, 1026118);
});

test('rows after a backslash, and names that are not plain ASCII, read as written', () => {
  const d = read(note(['type: dive'], [...TABLE,
    '| *mobula BIROSTRIS* | x | O | 5 | ✓ |',
    '| *Pipe\\|fish* | Odd \\* one | R | — | Unvalidated |',
    '| *Hemiscyllium ocellatum* | ÉPAULETTE SHARK | — | — | true |',
    '| *Clown fish* | clownfish | 3 | — | TRUE |']));
  assert.deepEqual(d.marine.map((s) => [s.scientificName, s.commonName, s.group, s.abundance, s.validated]), [
    ['Mobula birostris', 'Manta ray', 'Ray', 'O', true],
    ['Pipe|fish', 'Odd * one', '', 'R', false],
    ['Hemiscyllium ocellatum', 'Épaulette shark', 'Shark', '', true],
    ['Amphiprion ocellaris', 'Clownfish', 'Fish', '', true],
  ]);
  assert.equal(d.marine[0].aphiaId, 5);
  assert.equal(d.marine[3].count, 3);
});

test('the Water type and Weather rows are found wherever their rows stand', () => {
  const d = read(note(['type: dive'], ['# Dive 1 — Wall', '', 'We saw | Weather | nothing |',
    '  |  Weather / surface \\| x | Rain |', '| Water temperature | 20 |', '\t| Water type | Fresh |']));
  assert.equal(d.weather, 'Rain');
  assert.equal(d.watertype, 'Fresh');
});
