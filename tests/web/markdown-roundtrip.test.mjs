// Record → note → record over generated dives. The seed is fixed so a run in
// CI is repeatable; VELMORA_PROPERTY_SEED and VELMORA_PROPERTY_RUNS explore
// further. A failure prints the shrunk record and the seed to replay it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { loadPage } from './harness.mjs';

const SEED = Number(process.env.VELMORA_PROPERTY_SEED || 20240309);
const RUNS = Number(process.env.VELMORA_PROPERTY_RUNS || 3000);

const REFERENCE = [
  ['Manta ray', 'Mobula birostris', 1026118, 'Ray'],
  ['Clownfish', 'Amphiprion ocellaris', 278400, 'Fish'],
  ['Humphead wrasse', 'Cheilinus undulatus', 219000, 'Fish'],
  ['Napoleon wrasse', 'Cheilinus undulatus', 219000, 'Fish'],
];

let page;
let w;
before(async () => {
  page = await loadPage();
  w = page.window;
  page.set('SPECIES_DB', REFERENCE);
  page.set('dives', []);
});
after(() => page.close());

// ---------------------------------------------------------------- generators

// Characters that have broken notes or sit close to the format's own syntax.
const NASTY = ['\u2028', '\u2029', '\u0085', '\v', '\f', '\r', '\n', '\r\n', '\t', '\x1c', '\u00a0', '\ufeff', ' ', '  ',
  '"', "'", '|', '*', '\\', '#', '## ', '---', '\u2014', '\u2713', ':', '[', '- ', '\u{1F419}', '\u{1D11E}', '\ud83d', '\udc19'];
const unit = fc.oneof(
  { weight: 3, arbitrary: fc.constantFrom(...NASTY) },
  { weight: 3, arbitrary: fc.constantFrom(...'abAB09 .') },
  { weight: 1, arbitrary: fc.string({ unit: 'binary', minLength: 1, maxLength: 1 }) },
);
const text = fc.string({ unit, maxLength: 10 });
// Names that collide: twins by case or by quoting, reference names in any case.
const name = fc.oneof(
  { weight: 4, arbitrary: text },
  { weight: 1, arbitrary: fc.constantFrom('Same', 'same', 'Bob "x"', "Bob 'x'", 'Manta ray', 'mobula BIROSTRIS',
    'Clownfish', 'Cheilinus undulatus', 'Napoleon wrasse', '\u2014', '') },
);
const number = fc.oneof(fc.constant(''), fc.constant(null), fc.integer({ min: -1000, max: 100000 }),
  fc.double({ noNaN: true, noDefaultInfinity: true }));
const date = fc.oneof(fc.constant(''), fc.date({ min: new Date(Date.UTC(1900, 0, 1)), max: new Date(Date.UTC(2099, 11, 31)),
  noInvalidDate: true }).map((d) => d.toISOString().slice(0, 10)));
const clock = fc.oneof(fc.constant(''), fc.tuple(fc.integer({ min: 0, max: 23 }), fc.integer({ min: 0, max: 59 }), fc.boolean())
  .map(([h, m, pad]) => String(h).padStart(pad ? 2 : 1, '0') + ':' + String(m).padStart(2, '0')));
const sighting = fc.record({
  scientificName: name,
  commonName: name,
  aphiaId: fc.oneof(fc.constant(null), fc.integer({ min: 1, max: 2147483647 })),
  group: text,
  // The log form sets R, O or C; blanks and stray line ends come from imports.
  abundance: fc.constantFrom('', 'R', 'O', 'C', ' ', '\u00a0', '\ufeff', ' R ', '\u2028O', 'C\t'),
  validated: fc.boolean(),
  customId: fc.stringMatching(/^cs_[0-9a-z]{4}$/),
}, { requiredKeys: ['scientificName', 'commonName', 'aphiaId', 'group', 'abundance', 'validated'] });

const TEXT_FIELDS = ['site', 'location', 'region', 'current', 'entry', 'liveaboard', 'trip', 'gas', 'suit', 'tanktype',
  'buddy', 'signoff', 'certnum'];
const NUMBER_FIELDS = ['divenum', 'vis', 'temp', 'depth', 'avgdepth', 'time', 'pstart', 'pend', 'weight', 'tanksize'];
const POSITION_FIELDS = ['gps_lat', 'gps_lng', 'safety_stop_depth', 'safety_stop_time', 'deco_stop_depth', 'deco_stop_time'];

const dive = fc.record({
  uid: fc.stringMatching(/^dl_[0-9a-z]{7}$/),
  title: text,
  date,
  entrytime: clock,
  exittime: clock,
  watertype: text,
  weather: text,
  notes: fc.string({ unit, maxLength: 40 }),
  shared_intent: fc.constantFrom('', 'view', 'copy'),
  marine: fc.array(fc.oneof({ weight: 9, arbitrary: sighting }, { weight: 1, arbitrary: name }), { maxLength: 6 }),
  ...Object.fromEntries(TEXT_FIELDS.map((k) => [k, text])),
  ...Object.fromEntries([...NUMBER_FIELDS, ...POSITION_FIELDS].map((k) => [k, number])),
});

// ---------------------------------------------------------------- model of the format

// Single-line places turn each run of line ends (and tabs) into one space.
const flat = (v) => String(v).replace(/[\t\n\v\f\r\x1c-\x1e\x85\u2028\u2029]+/g, ' ');
// Frontmatter values are written with double quotes as single ones and read trimmed.
const fmText = (v) => flat(v).replace(/"/g, "'").trim();
// Table cells keep every character and read trimmed; the dash stands for no value.
const cellText = (v) => flat(v).trim();
const cellValue = (v) => (cellText(v) === '\u2014' ? '' : cellText(v));
const numberOf = (v) => (v === '' || v === null ? '' : v + 0);

// The earliest reference row any of the names hits, in any case.
function referenceOf(sci, com) {
  let best = -1;
  const hit = (col, n) => {
    const i = REFERENCE.findIndex((r) => n.trim() !== '' && r[col].toLowerCase() === n.toLowerCase().trim());
    if (i >= 0 && (best < 0 || i < best)) best = i;
  };
  hit(1, sci);
  hit(0, com);
  hit(0, sci);
  return best < 0 ? null : REFERENCE[best];
}

function expectedSighting(s) {
  const obj = typeof s === 'object';
  let sci = cellText(obj ? s.scientificName : s);
  const com = obj ? cellValue(s.commonName) : '';
  // No scientific name reads as the empty name when a common name is there,
  // else as the dash.
  if (sci === '') sci = '\u2014';
  if (sci === '\u2014' && com) sci = '';
  const abundance = obj ? cellText(s.abundance) : '';
  const aphiaId = obj ? s.aphiaId : null;
  const ref = referenceOf(sci, com);
  const out = ref
    ? { scientificName: ref[1], commonName: ref[0], aphiaId: aphiaId || ref[2], group: ref[3], abundance, validated: true }
    : { scientificName: sci, commonName: com || sci, aphiaId, group: '', abundance, validated: obj && s.validated };
  if (obj && s.customId) out.customId = s.customId;
  return out;
}

function expectedDive(d, got, filename) {
  const notes = d.notes.replace(/\r\n?/g, '\n').trim();
  const want = {
    id: got.id, uid: d.uid, title: fmText(d.title), date: d.date, entrytime: d.entrytime, exittime: d.exittime,
    watertype: cellValue(d.watertype) || 'Salt', weather: cellValue(d.weather),
    notes: notes === '*No notes recorded.*' ? '' : notes, shared_intent: d.shared_intent,
    marine: d.marine.map(expectedSighting), videos: [], _filename: filename,
  };
  for (const k of TEXT_FIELDS) want[k] = fmText(d[k]);
  for (const k of NUMBER_FIELDS) want[k] = numberOf(d[k]);
  for (const k of POSITION_FIELDS) want[k] = d[k] === '' || d[k] === null ? null : d[k] + 0;
  return want;
}

// ---------------------------------------------------------------- properties

const readBack = (d, filename) =>
  JSON.parse(JSON.stringify(w.readDiveNote(w.generateFrontmatter(d) + '\n' + w.generateMD(d), filename)));

test('every field the format keeps survives a write and a read', () => {
  fc.assert(fc.property(dive, (d) => {
    const got = readBack(d, 'dive.md');
    assert.deepEqual(got, JSON.parse(JSON.stringify(expectedDive(d, got, 'dive.md'))));
  }), { seed: SEED, numRuns: RUNS });
});
