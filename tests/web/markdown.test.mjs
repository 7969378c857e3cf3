import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadPage } from './harness.mjs';

const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures');
const fixture = (name) => readFileSync(path.join(FIXTURES, name), 'utf8');
// Values made in the page's realm compare by shape, not by prototype.
const plain = (x) => JSON.parse(JSON.stringify(x));

const REFERENCE = [
  ['Grey reef shark', 'Carcharhinus amblyrhynchos', 217337, 'Shark', '', 'EN', 'ip|sea|rs|au'],
  ['Manta ray', 'Mobula birostris', 1026118, 'Ray', '', 'EN', 'ip|sea'],
  ['Clownfish', 'Amphiprion ocellaris', 278400, 'Fish', '', 'LC', 'ip'],
  ['Humphead wrasse', 'Cheilinus undulatus', 219000, 'Fish', '', 'EN', 'ip'],
  ['Napoleon wrasse', 'Cheilinus undulatus', 219000, 'Fish', '', 'EN', 'ip'],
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

const write = (dive) => w.generateFrontmatter(dive) + '\n' + w.generateMD(dive);
const read = (text, name = 'dive-001-test.md') => plain(w.readDiveNote(text, name));

function fullDive() {
  return {
    id: 1, uid: 'dl_full001', title: 'Mantas at dawn', divenum: 57, date: '2024-03-09',
    site: 'Manta Point', region: 'Nusa Penida', location: 'Indonesia', watertype: 'Fresh',
    vis: 20, temp: 27.5, current: 'Strong', weather: 'Cloudy', depth: 18.4, avgdepth: 11.2,
    time: 52, entrytime: '08:05', exittime: '9:01', entry: 'Drift', liveaboard: 'MV Seahorse',
    trip: 'Bali 2024', pstart: 210, pend: 60, gas: 'Nitrox 32', suit: '5mm', weight: 6,
    tanktype: 'Aluminium', tanksize: 11.1, gps_lat: -8.795123, gps_lng: 115.525456,
    safety_stop_depth: 5, safety_stop_time: 3, deco_stop_depth: 6, deco_stop_time: 2,
    marine: [
      { scientificName: 'Mobula birostris', commonName: 'Manta ray', aphiaId: 1026118, group: 'Ray',
        abundance: 'O', validated: true, clips: [{ video: 'a.mp4', time: '0:10', note: '' }] },
      { scientificName: 'Stripy thing', commonName: 'Stripy thing', aphiaId: null, group: '',
        abundance: 'R', validated: false, customId: 'cs_ab12' },
      // validated by an earlier look-up but not in the reference table
      { scientificName: 'Hippocampus bargibanti', commonName: 'Pygmy seahorse', aphiaId: 212233,
        group: 'Fish', abundance: 'C', validated: true },
    ],
    buddy: 'Sam', notes: 'Three mantas.\n\nCleaning station busy.', signoff: 'Ana Ruiz',
    certnum: 'PADI-123', videos: [{ file: 'a.mp4' }], shared_intent: 'copy',
    _filename: 'old-name.md', _pendingSync: true,
  };
}

test('a written note reads back every field of the dive', () => {
  const dive = fullDive();
  const name = 'dive-057-manta-point.md';
  const got = read(write(dive), name);
  const want = plain({ ...dive, id: got.id, videos: [], _filename: name });
  delete want._pendingSync;
  want.marine = dive.marine.map(({ clips, ...s }) => s);
  want.marine[2].group = ''; // groups come from the reference table only
  assert.deepEqual(got, want);
  assert.equal(got.id, w.readDiveNote(write(dive), name).id, 'same file name, same id');
});

test('the writer produces the exact note layout', () => {
  const dive = {
    uid: 'dl_k3v9q2m', title: 'Mantas at "dawn"', divenum: 57, date: '2024-03-09', site: 'Manta Point',
    region: 'Nusa Penida', location: 'Indonesia', watertype: 'Salt', vis: 0, temp: 27.5, current: '',
    weather: 'Sunny', depth: 18.4, avgdepth: '', time: 52, entrytime: '8:05', exittime: '', entry: 'Drift',
    liveaboard: '', trip: 'Bali 2024', pstart: '210', pend: 60, gas: 'Nitrox 32', suit: '5mm', weight: 0,
    tanktype: 'Aluminium', tanksize: 11.1, gps_lat: -8.795123, gps_lng: 115.525456, safety_stop_depth: 5,
    safety_stop_time: 3, deco_stop_depth: null, deco_stop_time: null,
    marine: [
      { scientificName: 'Mobula birostris', commonName: 'Manta ray', aphiaId: 1026118, group: 'Ray', abundance: 'O',
        validated: true, clips: [{ video: 'b.mp4', time: '0:30', note: 'barrel roll' }, { video: 'a.mp4', time: '1:05', note: '' }] },
      { scientificName: 'Stripy thing', commonName: 'Stripy thing', aphiaId: null, group: '', abundance: '',
        validated: false, customId: 'cs_ab12', video: 'a.mp4', time: '0:10' },
      'Clownfish',
    ],
    buddy: 'Sam', notes: 'Three mantas.\n\nCleaning station busy.', signoff: 'Ana Ruiz', certnum: '007', shared_intent: '',
  };
  const today = new Date().toLocaleDateString('en-GB', { day: 'numeric', month: 'long', year: 'numeric' });
  assert.equal(write(dive), fixture('written-note.md').replace('{{today}}', today));
  // Without a title the headline is a single line.
  const untitled = w.generateMD({ divenum: 3, site: '' });
  assert.match(untitled, /^# Dive 3 — Unknown site\n\n\*\*Date:\*\* —  \n\*\*Location:\*\* —  \n/);
  assert.doesNotMatch(untitled + w.generateFrontmatter({}), /Marine life|species:|## Footage/);
});

test('round trips of awkward values', () => {
  const cases = [
    { name: 'double quotes become single quotes', set: { site: 'Bob\'s "Reef"' }, want: { site: "Bob's 'Reef'" } },
    { name: 'a title over two lines reads as one', set: { title: 'Night\ndive\r\n\tat the pier' }, want: { title: 'Night dive at the pier' } },
    { name: 'zero values stay zero', set: { vis: 0, temp: 0, weight: 0, gps_lat: 0 }, want: { vis: 0, temp: 0, weight: 0, gps_lat: 0 } },
    { name: 'a quoted 007 stays text', set: { certnum: '007', divenum: 42 }, want: { certnum: '007', divenum: 42 } },
    { name: 'typed number text reads as a number', set: { depth: '18.50', pstart: '200' }, want: { depth: 18.5, pstart: 200 } },
    { name: 'pipes, stars and backslashes in species names', set: {
      marine: [{ scientificName: 'Genus | sp. *A*', commonName: 'Odd \\| one\\', aphiaId: null, group: '', abundance: 'R', validated: false }],
    }, want: {
      marine: [{ scientificName: 'Genus | sp. *A*', commonName: 'Odd \\| one\\', aphiaId: null, group: '', abundance: 'R', validated: false }],
    } },
    { name: 'a custom species with no scientific name', set: {
      marine: [{ scientificName: '', commonName: 'Blue thing', aphiaId: null, group: '', abundance: '', validated: false, customId: 'cs_zz99' }],
    }, want: {
      marine: [{ scientificName: '', commonName: 'Blue thing', aphiaId: null, group: '', abundance: '', validated: false, customId: 'cs_zz99' }],
    } },
    { name: 'a sighting held as plain text', set: { marine: ['Clownfish', 'Weird worm'] }, want: {
      marine: [
        { scientificName: 'Amphiprion ocellaris', commonName: 'Clownfish', aphiaId: 278400, group: 'Fish', abundance: '', validated: true },
        { scientificName: 'Weird worm', commonName: 'Weird worm', aphiaId: null, group: '', abundance: '', validated: false },
      ],
    } },
    { name: 'heading-like lines and table rows in the notes', set: {
      notes: '## Notes\n## Sign-off\n\\## kept\n\\\\##x\n###\n---\n| Weather | Rain |\n| a | b |',
      weather: 'Sunny', marine: [{ scientificName: 'X', commonName: 'X', aphiaId: null, group: '', abundance: '', validated: false }],
    }, want: { notes: '## Notes\n## Sign-off\n\\## kept\n\\\\##x\n###\n---\n| Weather | Rain |\n| a | b |', weather: 'Sunny' } },
    { name: 'a pipe in the weather and water type cells', set: { weather: 'Sun | haze', watertype: 'Brackish' }, want: { weather: 'Sun | haze', watertype: 'Brackish' } },
    { name: 'no sightings, empty notes, empty site', set: { notes: '', site: '' }, want: { notes: '', site: '', marine: [] } },
    { name: 'CRLF notes come back with line feeds', set: { notes: 'a\r\nb' }, want: { notes: 'a\nb' } },
  ];
  for (const c of cases) {
    const dive = { ...fullDive(), marine: [], ...c.set };
    const got = read(write(dive));
    for (const [k, v] of Object.entries(c.want)) assert.deepEqual(got[k], v, c.name + ': ' + k);
  }
});

const seen = (sci, com, more = {}) =>
  ({ scientificName: sci, commonName: com, aphiaId: null, group: '', abundance: '', validated: false, ...more });

test('no value can lose, cut or rewrite another field on a round trip', () => {
  const real = seen('Real one', 'Real one', { customId: 'cs_real' });
  const evilRow = '| *Evil* | Evil | R | 1 | ✓ |';
  const cases = [
    { name: 'line and paragraph separators in text fields', set: { site: 'Blue\u2028Hole', buddy: 'A\u2029\u2029B' },
      want: { site: 'Blue Hole', buddy: 'A B' } },
    { name: 'every other line end, in runs', set: { trip: 'a\u0085b\vc\fd\r\n\te\x1ef', weather: 'Sun\u2028\u0085rain' },
      want: { trip: 'a b c d e f', weather: 'Sun rain' } },
    { name: 'a separator in a species name keeps that and every later custom id',
      set: { marine: [seen('A\u2028B', 'C\u2029', { customId: 'cs_aaaa' }), real] },
      want: { marine: [seen('A B', 'C', { customId: 'cs_aaaa' }), real] } },
    { name: 'a title cannot replace the sightings', set: { title: 'x\u2028## Marine life\u2028' + evilRow },
      want: { marine: [real], title: 'x ## Marine life ' + evilRow } },
    { name: 'a site cannot replace the notes', set: { site: 'x\u2028## Notes\u2028' }, want: { notes: 'Real notes.' } },
    { name: 'notes keep a separator and cannot add sightings', set: { marine: [], notes: 'n\u2028## Marine life\u2028' + evilRow },
      want: { marine: [], notes: 'n\u2028## Marine life\u2028' + evilRow } },
    { name: 'notes starting with blanks and an escaped heading', set: { notes: ' \\## typed' }, want: { notes: '\\## typed' } },
    { name: 'blank common names and abundances keep their sightings',
      set: { marine: [seen('A', ' '), seen('B', '\u00a0', { abundance: '\ufeff' }), real, seen('C', 'C', { abundance: ' ' })] },
      want: { marine: [seen('A', 'A'), seen('B', 'B'), real, seen('C', 'C')] } },
    { name: 'blank scientific names keep their sightings',
      set: { marine: [seen(' ', 'Blue thing', { customId: 'cs_blue' }), seen('\u00a0', ''), real] },
      want: { marine: [seen('', 'Blue thing', { customId: 'cs_blue' }), seen('—', '—'), real] } },
    { name: 'a double quote in a name keeps the custom id', set: { marine: [seen('Bob "x"', 'Bob "x"', { customId: 'cs_bob1' })] },
      want: { marine: [seen('Bob "x"', 'Bob "x"', { customId: 'cs_bob1' })] } },
    { name: 'names differing only in case keep their own ids',
      set: { marine: [seen('Same', 'Same', { customId: 'cs_up11' }), seen('same', 'same', { customId: 'cs_lo22' }), seen('Same', 'Same')] },
      want: { marine: [seen('Same', 'Same', { customId: 'cs_up11' }), seen('same', 'same', { customId: 'cs_lo22' }), seen('Same', 'Same')] } },
  ];
  for (const c of cases) {
    const dive = { ...fullDive(), marine: [real], notes: 'Real notes.', ...c.set };
    const text = write(dive);
    const got = read(text);
    for (const [k, v] of Object.entries(c.want)) assert.deepEqual(got[k], v, c.name + ': ' + k);
    assert.doesNotMatch(w.generateFrontmatter(dive) + w.generateMD({ ...dive, notes: '' }), /[\v\f\r\x1c-\x1e\x85\u2028\u2029]/,
      c.name + ': no line end but LF in single-line places');
  }
});

test('notes from other tools: only a line feed ends a line', () => {
  const head = '---\ntype: dive\nsite: "Blue\u2028Hole"\nspecies:\n  - common: "A\u2029B"\n    scientific: "A\u2029B"\n    custom_id: cs_ab\n' +
    '  - common: "C"\n    custom_id: cs_c\n---\n# Dive\u2028## Marine life\u2028| *Evil* | Evil | R | 1 | ✓ |\n';
  const table = '## Marine life\n\n| Species | Common name | Abundance | AphiaID | Validated |\n|---|---|---|---|---|\n' +
    '| *A\u2029B* | — | — | — | Unvalidated |\n| *C* | — | — | — | Unvalidated |\n';
  const got = read(head + table + '\n## Notes\n\nn\u2028## Sign-off\u2028x\n');
  assert.equal(got.site, 'Blue\u2028Hole');
  assert.deepEqual(got.marine.map((s) => [s.scientificName, s.customId]), [['A\u2029B', 'cs_ab'], ['C', 'cs_c']]);
  assert.equal(got.notes, 'n\u2028## Sign-off\u2028x');
  // With no table, a heading hidden behind a separator adds no sightings.
  assert.deepEqual(read('---\ntype: dive\n---\n## Notes\n\nn\u2028## Marine life\u2028| *Evil* | Evil | R | 1 | ✓ |\n').marine, []);
});

test('table rows of a known width are read by position, others drop their empty cells', () => {
  const table = (rows) => '---\ntype: dive\n---\n## Marine life\n\n| Species | Common name | Abundance | AphiaID | Validated |\n' +
    '|---|---|---|---|---|\n' + rows.join('\n') + '\n';
  const cases = [
    ['| *A* |   | R | 123 | ✓ |', ['A', 'A', 'R', 123, true, undefined]],
    ['| *A* | B | \u00a0 | — | Unvalidated |', ['A', 'B', '', null, false, undefined]],
    ['| *A* | B | | 4 | 123 | ✓ |', ['A', 'B', '', 123, true, 4]],
    ['| *A* | B | O | 2 | 9 | ✓ |  | 0:07 |', ['A', 'B', 'O', 9, true, 2]],
    // seven cells is no layout: the blanks go and five cells remain
    ['| *A* | B | | R | 77 | ✓ | |', ['A', 'B', 'R', 77, true, undefined]],
    ['|  | B | R | 1 | ✓ |', null],
  ];
  for (const [row, want] of cases) {
    const got = read(table(['| *Keep* | Keep | C | — | ✓ |', row])).marine;
    assert.deepEqual(got[0].commonName, 'Keep', row);
    const s = got[1];
    assert.deepEqual(s ? [s.scientificName, s.commonName, s.abundance, s.aphiaId, s.validated, s.count] : null, want, row);
  }
});

test('custom ids of hand-edited notes join by exact names, then by any case', () => {
  const note = '---\ntype: dive\nspecies:\n' + [['Same', 'cs_up11'], ['same', 'cs_lo22'], ['Gone', 'cs_gone'], ['Odd fish', 'cs_odd1']]
    .map(([n, id]) => '  - common: "' + n + '"\n    scientific: "' + n + '"\n    custom_id: ' + id).join('\n') +
    '\n---\n## Marine life\n\n| Species | Common name | Abundance | AphiaID | Validated |\n|---|---|---|---|---|\n' +
    '| *same* | — | — | — | — |\n| *Same* | — | — | — | — |\n| *ODD FISH* | — | — | — | — |\n| *New* | — | — | — | — |\n';
  assert.deepEqual(read(note).marine.map((s) => [s.scientificName, s.customId]),
    [['same', 'cs_lo22'], ['Same', 'cs_up11'], ['ODD FISH', 'cs_odd1'], ['New', undefined]]);
});

test('frontmatter values are cleaned at the import boundary', () => {
  const note = (lines) => '---\ntype: dive\n' + lines + '\n---\n';
  const cases = [
    ['max_depth:', 'depth', ''],
    ['max_depth: deep', 'depth', ''],
    ['max_depth: 18m', 'depth', 18],
    ['max_depth: ' + '9'.repeat(400), 'depth', ''],
    ['cert_number: "007"', 'certnum', '007'],
    ['dive_number: 42', 'divenum', 42],
    ['dive_number: "12b"', 'divenum', 12],
    ['entry_time: 9:05', 'entrytime', '9:05'],
    ['entry_time: "09:5"', 'entrytime', ''],
    ['entry_time: 9.05', 'entrytime', ''],
    ['date: 2024-5-1', 'date', ''],
    ['date: 2024-05-01T10:00', 'date', ''],
    ['date: " 2024-05-01 "', 'date', '2024-05-01'],
    ['shared_intent: "  copy  "', 'shared_intent', 'copy'],
    ['shared_intent: edit', 'shared_intent', ''],
    ['title: 42', 'title', ''],
    ['title: "  Wreck day  "', 'title', 'Wreck day'],
    ['buddy: 42', 'buddy', '42'],
    ['buddy: false', 'buddy', ''],
    ['gps_lat: north', 'gps_lat', null],
    ['gps_lat: -8.123456', 'gps_lat', -8.123456],
    ['uid: dl_AbC9', 'uid', 'dl_AbC9'],
  ];
  for (const [line, field, want] of cases) {
    assert.deepEqual(read(note(line))[field], want, line);
  }
  for (const bad of ['uid: 12345', 'uid: dl_', 'uid: dl_a-b', 'uid: "dl_x y"', '']) {
    const got = read(note(bad));
    assert.match(got.uid, /^dl_[0-9a-z]{7}$/, bad + ' mints a fresh uid');
  }
});

test('the frontmatter parser reads the dialect and nothing more', () => {
  assert.equal(w.parseFrontmatter('# just markdown\n'), null);
  assert.equal(w.parseFrontmatter('---\ntype: dive\nno closing line'), null);
  assert.equal(w.parseFrontmatter(''), null);
  const fm = w.parseFrontmatter(fixture('obsidian-edited.md'));
  assert.deepEqual(plain(fm.aliases), ['jetty night']);
  assert.deepEqual(plain(fm.cssclasses), ['log', 'wide']);
  assert.equal(fm.dive_number, 42);
  assert.equal(fm.visibility, null);
  assert.equal(fm.weight, true);
  assert.equal(Object.getPrototypeOf(fm), w.Object.prototype, 'a __proto__ key stays a plain field');
  assert.equal(fm.__proto__, 'polluted'); // eslint-disable-line no-proto
  assert.equal(w.eval('({}).polluted'), undefined);

  const dive = read(fixture('obsidian-edited.md'), 'jetty.md');
  assert.deepEqual(
    [dive.uid, dive.title, dive.divenum, dive.date, dive.site, dive.depth, dive.time, dive.vis, dive.temp, dive.weight,
      dive.entrytime, dive.exittime, dive.tanksize, dive.gps_lat, dive.gps_lng, dive.weather, dive.watertype, dive.notes],
    ['dl_HandEd1t', 'Night dive: octopus!', 42, '2024-11-02', 'Jetty', 14, 55, '', '', '',
      '21:15', '22:10', 12, -8.123456, 115.5, 'Rain', 'Salt', ''],
  );

  const sub = w.parseFrontmatter([
    '---', 'species:', '  - common: "A"', '    clips: []', '      - video: v1.mp4', '        time: "0:01"',
    '      - stray text', '      - video: v2.mp4', '    validated: true', '  - plain', 'after: 1', '---', '',
  ].join('\n'));
  assert.deepEqual(plain(sub.species), [
    { common: 'A', clips: [{ video: 'v1.mp4', time: '0:01' }, { video: 'v2.mp4' }], validated: true }, 'plain',
  ]);
  assert.equal(sub.after, 1);
});

test('marine tables of every layout', () => {
  const six = read(fixture('older-six-column.md'));
  assert.deepEqual(six.marine, [
    { scientificName: 'Carcharhinus amblyrhynchos', commonName: 'Grey reef shark', aphiaId: 217337, group: 'Shark',
      abundance: 'O', validated: true, count: 4,
      clips: [{ video: 'GX010001.MP4', time: '0:42', note: 'close pass' }, { video: 'GX010002.MP4' }] },
    { scientificName: 'Mystery slug', commonName: 'Mystery slug', aphiaId: null, group: '', abundance: '',
      validated: false, customId: 'cs_q7x2' },
  ]);
  assert.equal(six.notes, 'Two sharks on the plateau.');

  const eight = read(fixture('older-eight-column.md'));
  assert.deepEqual(eight.marine, [
    { scientificName: 'Amphiprion ocellaris', commonName: 'Clownfish', aphiaId: 278400, group: 'Fish', abundance: 'C',
      validated: true, count: 12, video: 'reef.mp4', time: '1:05' },
    { scientificName: 'Chromodoris sp.', commonName: 'Nudibranch', aphiaId: null, group: '', abundance: '', validated: false },
  ]);

  const five = read(fixture('five-column-count.md'));
  assert.deepEqual(five.marine.map((s) => [s.scientificName, s.abundance, s.count, s.aphiaId, s.validated]), [
    ['Mobula birostris', '', 2, 1026118, true],
    ['Sepia officinalis', 'R', undefined, null, false],
  ]);

  // Scientific names shared by two reference rows resolve to the first row;
  // a common name typed in the species cell still finds its row.
  const table = (row) => '---\ntype: dive\n---\n## Marine life\n\n| Species | Common name | Abundance | AphiaID | Validated |\n|---|---|---|---|---|\n' + row + '\n';
  assert.equal(read(table('| *Cheilinus undulatus* | — | — | — | Unvalidated |')).marine[0].commonName, 'Humphead wrasse');
  assert.deepEqual(read(table('| *manta RAY* | — | — | — | — |')).marine[0],
    { scientificName: 'Mobula birostris', commonName: 'Manta ray', aphiaId: 1026118, group: 'Ray', abundance: '', validated: true });
  assert.deepEqual(read(table('| *A* | b | c | d |')).marine, [], 'rows with fewer than five cells are skipped');
});

test('the oldest notes list species as text', () => {
  const inBlock = read(fixture('oldest-text-species.md'));
  assert.deepEqual(inBlock.marine, [
    { scientificName: 'Mobula birostris', commonName: 'Manta ray', aphiaId: 1026118, group: 'Ray', abundance: '', count: 1, validated: true },
    { scientificName: 'Lionfish', commonName: 'Lionfish', aphiaId: null, group: '', abundance: '', count: 1, validated: false },
  ]);
  assert.equal(inBlock.notes, 'First open-water dive.');
  const afterBlock = read(fixture('oldest-species-after-block.md'));
  assert.deepEqual(afterBlock.marine.map((s) => [s.commonName, s.count, s.validated]),
    [['Clownfish', 1, true], ['Blue dragon', 1, false]]);
  // frontmatterToDive alone reads a text list without counts
  const fm = w.parseFrontmatter(fixture('oldest-text-species.md'));
  assert.equal(plain(w.frontmatterToDive(fm, 'x.md')).marine[1].count, undefined);
});

test('older videos lists become video entries', () => {
  const fm = w.parseFrontmatter([
    '---', 'videos:', '  - file: a.mp4', '    modified: 1700000000000', '    size: 1234', '    reviewed: true',
    '  - file: b.mp4', '    modified: "2024-01-02T03:04:05Z"', '  - just-a-name.mp4', '  - modified: soon', '---', '',
  ].join('\n'));
  assert.deepEqual(plain(w.frontmatterToDive(fm, 'x.md').videos), [
    { file: 'a.mp4', modified: 1700000000000, size: 1234, reviewed: true },
    { file: 'b.mp4', modified: Date.parse('2024-01-02T03:04:05Z'), size: 0, reviewed: false },
    { file: '', modified: 0, size: 0, reviewed: false },
  ]);
});

test('file names: slug, padding and collisions', () => {
  for (const [text, want] of [
    ['Blue Corner', 'blue-corner'],
    ['  --Shark & Yolanda Reef!! ', 'shark-yolanda-reef'],
    ['Ras Mohammed: Shark Observatory wall', 'ras-mohammed-shark-observatory'],
    ['Ras Mohammed: Shark Observatory-wall', 'ras-mohammed-shark-observatory'],
    ['Tōkyō Bay', 't-ky-bay'],
    ['', ''],
  ]) assert.equal(w.slugify(text), want, text);
  assert.equal(w.slugify('Aaaaaaaaa bbbbbbbbb ccccccccc d'), 'aaaaaaaaa-bbbbbbbbb-ccccccccc-', 'the cut may leave a dash');

  assert.equal(w.canonicalFilename({ divenum: 7, site: 'Blue Corner' }), 'dive-007-blue-corner.md');
  assert.equal(w.canonicalFilename({ divenum: 7, site: '' }), 'dive-007-unknown.md');
  assert.equal(w.canonicalFilename({ divenum: '', site: 'X' }), 'dive-000-x.md');
  assert.equal(w.canonicalFilename({ divenum: 1234, site: 'X' }), 'dive-1234-x.md');

  const first = { uid: 'dl_aaaaaaa', divenum: 7, site: 'Blue Corner', _filename: 'dive-007-blue-corner.md' };
  const second = { uid: 'dl_bbbbbbb', divenum: 7, site: 'Blue Corner' };
  page.set('dives', [first, second]);
  assert.equal(w.canonicalFilename(second), 'dive-007-blue-corner-dl_bbbbbbb.md');
  assert.equal(w.canonicalFilename(first), 'dive-007-blue-corner.md', 'its own name is no collision');
  assert.equal(w.canonicalFilename({ ...first }), 'dive-007-blue-corner.md', 'an edited copy keeps the name');

  // id is the 31-hash of the file name, the same on every read
  assert.equal(read('---\ntype: dive\n---\n', 'ab').id, 97 * 31 + 98);
});

test('minted ids have the right shape and use every character', () => {
  const uids = new Set();
  let chars = '';
  for (let i = 0; i < 2000; i++) {
    const u = w.mintUid();
    assert.match(u, /^dl_[0-9a-z]{7}$/);
    uids.add(u);
    chars += u.slice(3);
  }
  assert.equal(uids.size, 2000);
  assert.equal(new Set(chars).size, 36);
  assert.match(w.mintCustomId(), /^cs_[0-9a-z]{4}$/);
});

test('_sightingClips reads both clip forms', () => {
  const clips = [{ video: 'a.mp4', time: '1', note: 'n' }];
  assert.equal(w._sightingClips({ clips, video: 'ignored.mp4' }), clips);
  assert.deepEqual(plain(w._sightingClips({ video: 'v.mp4' })), [{ video: 'v.mp4', time: '', note: '' }]);
  assert.deepEqual(plain(w._sightingClips({ video: 'v.mp4', time: '0:03', note: 'x' })), [{ video: 'v.mp4', time: '0:03', note: 'x' }]);
  assert.deepEqual(plain(w._sightingClips({})), []);
  assert.deepEqual(plain(w._sightingClips('Clownfish')), []);
});

const HOSTILE = '<img src=x onerror="window.__pwned=1">" \'';

test('a hostile note reads as plain text and cannot inject lines', () => {
  const keys = ['title', 'site', 'country', 'region', 'current', 'gas', 'suit', 'tank_type', 'buddy', 'liveaboard', 'trip',
    'instructor', 'cert_number', 'dive_type', 'entry_time', 'date', 'uid', 'shared_intent', 'max_depth', 'gps_lat'];
  const lines = keys.map((k, i) => k + ': ' + (i % 2 ? '"' + HOSTILE + '"' : HOSTILE));
  const text = '---\ntype: dive\n' + lines.join('\n') + '\nspecies:\n  - common: "' + HOSTILE + '"\n    scientific: ' + HOSTILE +
    '\n---\n## Marine life\n\n| *' + HOSTILE + '* | ' + HOSTILE + ' | R | 1 | ✓ |\n\n## Notes\n\n' + HOSTILE +
    '\n| Weather | ' + HOSTILE + ' |\n';
  const dive = read(text, HOSTILE + '.md');
  assert.equal(w.__pwned, undefined);
  assert.equal(w.document.querySelector('img'), null);
  assert.ok(dive.site.includes('<img src=x onerror='), 'kept as written, to be escaped where shown');
  assert.equal(dive.date, '');
  assert.equal(dive.entrytime, '');
  assert.match(dive.uid, /^dl_[0-9a-z]{7}$/);
  assert.equal(dive.shared_intent, '');
  assert.equal(dive.depth, '');
  assert.equal(dive.gps_lat, null);
  assert.equal(dive.notes.split('\n')[0], HOSTILE);
  // Written back, the block has exactly the lines a benign dive gets, and
  // every value reads back (double quotes turned single).
  const benign = Object.fromEntries(Object.entries(dive).map(([k, v]) => [k, typeof v === 'string' && v ? 'x' : v]));
  assert.equal(w.generateFrontmatter(dive).split('\n').length, w.generateFrontmatter(benign).split('\n').length);
  const again = read(write(dive), 'x.md');
  for (const k of ['title', 'site', 'location', 'buddy']) assert.equal(again[k], dive[k].replace(/"/g, "'"), k);
  assert.equal(again.notes, dive.notes);
  assert.deepEqual(again.marine.map((s) => s.commonName), [dive.marine[0].commonName]);
});

test('any bytes read without an exception', () => {
  let seed = 20240309;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const real = write(fullDive());
  const inputs = [
    '\ufeff' + real.replace(/\n/g, '\r\n'),
    '---\n', '---\n---', '---\nspecies:\n      - video: x\n        time: 1\n---\n',
    '---\ntype: dive\ntitle: "' + 'x'.repeat(200000) + '\nsite: ' + '9'.repeat(100000) + 'x\n---\n## Notes\n\n' + '\n'.repeat(100000) + 'y',
    '---\n' + '\\'.repeat(50000) + '\n---\n## Marine life\n' + '|'.repeat(50000) + '\n' + ('| ' + '\\'.repeat(9) + ' ').repeat(6) + '|',
    null, undefined, 42, {},
  ];
  for (let cut = 0; cut < real.length; cut += 7) inputs.push(real.slice(0, cut));
  for (let i = 0; i < 200; i++) {
    let s = '';
    const n = Math.floor(rand() * 400);
    const alphabet = '-|*#:\n\r "\'[]\\ ~dl_0123456789abc\u2014\u2713\t\ufeff';
    for (let j = 0; j < n; j++) s += rand() < 0.7 ? alphabet[Math.floor(rand() * alphabet.length)] : String.fromCharCode(Math.floor(rand() * 65536));
    inputs.push(rand() < 0.5 ? '---\n' + s : s);
  }
  for (const text of inputs) {
    const dive = w.readDiveNote(text, 'fuzz.md');
    assert.match(dive.uid, /^dl_[0-9A-Za-z]+$/);
    assert.ok(Array.isArray(dive.marine));
    w.generateFrontmatter(dive);
    w.generateMD(dive);
  }
  // CRLF and a byte-order mark do not change what a note says.
  const lf = read(real);
  const crlf = read(inputs[0]);
  assert.deepEqual(crlf, lf);
});
