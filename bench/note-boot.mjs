// How fast a log's dive notes are read at start-up, against gray-matter
// reading only their frontmatter.
//
//   node bench/note-boot.mjs [--notes 3000] [--runs 9] [--markdown FILE] [--contextified]
//
// Loads the species table and the note format into a plain V8 context (no
// page, no DOM: readDiveNote needs neither) and writes --notes typical notes
// with the real writer: every field the log form fills, 3 to 12 sightings
// drawn from the species table with now and then a custom one, and notes of a
// few lines. A fixed seed makes every run write the same notes. Each run
// reads all of them with readDiveNote (frontmatter, tables and notes) and
// parses all of them with gray-matter, the frontmatter parser a developer
// would reach for. gray-matter keeps a cache keyed by the note's text and
// consults it only when called without options, so it is called with an
// empty options object (its defaults) and its cache is emptied before every
// run: each call parses. The figure is gray-matter's time over ours; medians of the
// runs after a warm-up. --markdown reads another copy of the format, e.g. an
// older revision taken with `git show <rev>:web/scripts/markdown.js` (the
// single file the note format was before it was split).
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import matter from 'gray-matter';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const NOTES = Number(arg('notes', 3000));
const RUNS = Number(arg('runs', 9));
// The note format: by default the files of order.json's "note format" slot,
// run as one script in their order; --markdown FILE runs that one file.
const NOTE_FILES = process.argv.includes('--markdown') ? [path.resolve(arg('markdown'))]
  : JSON.parse(fs.readFileSync(path.join(ROOT, 'web/scripts/order.json'), 'utf8'))
    .slots.find((s) => s.slot === 'note format').files.map((f) => path.join(ROOT, 'web', f));
const NOTE_FORMAT = NOTE_FILES.map((f) => fs.readFileSync(f, 'utf8')).join('\n');

// The window's global is an ordinary object, and so is this context's:
// vm's default context routes every global name through interceptors that
// cost a few hundred nanoseconds a look-up, which no page pays and which would
// swamp the reading itself. --contextified measures that default anyway.
const CONTEXTIFIED = process.argv.includes('--contextified');
const ctx = vm.createContext(CONTEXTIFIED ? {} : vm.constants.DONT_CONTEXTIFY);
Object.assign(ctx, { crypto: webcrypto, dives: [] });
const SPECIES = path.join(ROOT, 'web/data/species-db.js');
vm.runInContext(fs.readFileSync(SPECIES, 'utf8'), ctx, { filename: SPECIES });
vm.runInContext(NOTE_FORMAT, ctx, { filename: NOTE_FILES.length === 1 ? NOTE_FILES[0] : 'note format' });
const db = ctx.SPECIES_DB;

// mulberry32: small, seedable, good enough to vary the notes.
let seed = 20240309;
function rand() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
const pick = (xs) => xs[Math.floor(rand() * xs.length)];
const pad = (n) => String(n).padStart(2, '0');

const SITES = [['Manta Point', 'Indonesia', 'Nusa Penida'], ['Blue Corner', 'Palau', 'Koror'],
  ['Thistlegorm', 'Egypt', 'Red Sea'], ['Barracuda Point', 'Malaysia', 'Sipadan'],
  ['Shark Reef', 'Fiji', 'Beqa Lagoon'], ['Cathedral', 'Philippines', 'Moalboal'],
  ['Richelieu Rock', 'Thailand', 'Surin Islands'], ['El Bajo', 'Mexico', 'La Paz']];
const LINES = ['Good vis on the drop-off, mild current from the north.',
  'Turtle resting under the overhang at 18 m.', 'Surge in the shallows made the safety stop busy.',
  'Lots of schooling fusiliers; a reef shark passed at the end.', 'Checked the new camera housing: no leaks.',
  'Thermocline at 20 m, much colder below.', 'Buddy spotted a nudibranch on the rope.'];

function typicalDive(n) {
  const [site, country, region] = pick(SITES);
  const gas = pick(['Air', 'Nitrox 32', 'Nitrox 30']);
  const depth = int(8, 35);
  const hour = int(7, 16);
  const minute = int(0, 59);
  const time = int(30, 70);
  const pstart = int(190, 220);
  const marine = [];
  for (let i = int(3, 12); i > 0; i--) {
    if (rand() < 0.9) {
      const [common, sci, aphia, group] = pick(db);
      marine.push({ scientificName: sci, commonName: common, aphiaId: aphia, group,
        abundance: pick(['R', 'O', 'C']), validated: true });
    } else {
      marine.push({ scientificName: '', commonName: 'Small white goby ' + int(1, 9), aphiaId: null, group: '',
        abundance: pick(['', 'R']), validated: false, customId: 'cs_' + int(0, 1679615).toString(36).padStart(4, '0') });
    }
  }
  const notes = [];
  for (let i = int(1, 4); i > 0; i--) notes.push(pick(LINES));
  const exit = hour * 60 + minute + time;
  return {
    uid: 'dl_' + n.toString(36).padStart(7, '0'), divenum: n, date: `20${pad(int(15, 24))}-${pad(int(1, 12))}-${pad(int(1, 28))}`,
    site, location: country, region, depth, avgdepth: Math.round(depth * 0.6 * 10) / 10, time,
    entrytime: `${pad(hour)}:${pad(minute)}`, exittime: `${pad(Math.floor(exit / 60) % 24)}:${pad(exit % 60)}`,
    entry: pick(['Boat', 'Shore', 'Drift', 'Reef', 'Wall']), vis: int(5, 30), temp: int(18, 30),
    current: pick(['', 'Slight', 'Moderate', 'Strong']), gas, pstart, pend: pstart - int(90, 150),
    suit: pick(['3mm', '5mm', '7mm']), weight: int(2, 10), tanktype: pick(['Aluminium', 'Steel']), tanksize: pick([11, 12, 15]),
    buddy: pick(['Ana', 'Ben', 'Chen', 'Dara']), liveaboard: pick(['', 'MV Ocean Spirit']), trip: pick(['', 'Spring 2024']),
    signoff: pick(['', 'DM Ketut']), certnum: pick(['', 'PADI 1234567']),
    gps_lat: Math.round((rand() * 60 - 30) * 1e5) / 1e5, gps_lng: Math.round((rand() * 360 - 180) * 1e5) / 1e5,
    watertype: pick(['Salt', 'Salt', 'Salt', 'Brackish']), weather: pick(['Sunny', 'Cloudy', 'Rain', '']),
    notes: notes.join('\n'), marine,
  };
}

const texts = [];
for (let n = 1; n <= NOTES; n++) {
  const d = typicalDive(n);
  // Decoded from bytes as a note read from disk is, rather than kept as the
  // pieces the writer's concatenation leaves, which every reader would first
  // have to join.
  const text = Buffer.from(ctx.generateFrontmatter(d) + '\n' + ctx.generateMD(d), 'utf8').toString('utf8');
  const back = ctx.readDiveNote(text, 'bench.md');
  const parsed = matter(text, {}).data;
  if (back.marine.length !== d.marine.length || back.notes !== d.notes || back.weather !== d.weather ||
      parsed.species.length !== d.marine.length || parsed.site !== d.site) {
    throw new Error(`note ${n} did not read back as written`);
  }
  texts.push(text);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Results are kept so that neither reader's work can be optimised away.
let sink = 0;
function timeOurs() {
  const start = process.hrtime.bigint();
  for (let i = 0; i < texts.length; i++) sink += ctx.readDiveNote(texts[i], 'bench.md').marine.length;
  return Number(process.hrtime.bigint() - start) / 1e6;
}
function timeGrayMatter() {
  matter.clearCache();
  const start = process.hrtime.bigint();
  for (let i = 0; i < texts.length; i++) sink += matter(texts[i], {}).data.species.length;
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const bytes = texts.reduce((a, t) => a + t.length, 0);
console.log(`note-boot: ${NOTE_FILES.map((f) => path.relative(ROOT, f)).join(' + ')}, ${NOTES} notes (${(bytes / 1e6).toFixed(1)} MB), median of ${RUNS} runs`);
for (let r = 0; r < 3; r++) { timeOurs(); timeGrayMatter(); } // warm up
const ours = [];
const theirs = [];
for (let r = 0; r < RUNS; r++) {
  ours.push(timeOurs());
  theirs.push(timeGrayMatter());
}
const a = median(ours);
const b = median(theirs);
console.log(`  readDiveNote, whole note         ${a.toFixed(1)} ms`);
console.log(`  gray-matter, frontmatter only    ${b.toFixed(1)} ms`);
console.log(`  ratio (gray-matter / ours)       ${(b / a).toFixed(2)}   [sink ${sink % 10}]`);
