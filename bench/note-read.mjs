// Whether reading one dive note grows in step with its number of sightings.
//
//   node bench/note-read.mjs [--small 1000] [--large 10000] [--runs 9] [--markdown FILE]
//
// Loads the species table and the note format into a plain V8 context (no
// page, no DOM: readDiveNote needs neither), writes a note of --small and one
// of --large sightings with the real writer, and times readDiveNote on each.
// Half the sightings are reference species, repeated once the table runs out;
// half are custom species with custom ids, so every row joins its
// frontmatter entry. A second pair of notes has its first table row deleted,
// as a hand edit would, so no row joins by position and every one goes by
// name. The figure is time(large) / ((large / small) x time(small)): 1.0 when
// reading is linear, growing with the size for anything worse. Medians of the
// runs; a small note is read several times per run to rise above timer noise.
// --markdown reads another copy of the format, e.g. an older revision taken
// with `git show <rev>:web/scripts/markdown.js` (the single file the note
// format was before it was split).
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const SMALL = Number(arg('small', 1000));
const LARGE = Number(arg('large', 10000));
const RUNS = Number(arg('runs', 9));
// The note format: by default the files of order.json's "note format" slot,
// run as one script in their order; --markdown FILE runs that one file.
const NOTE_FILES = process.argv.includes('--markdown') ? [path.resolve(arg('markdown'))]
  : JSON.parse(fs.readFileSync(path.join(ROOT, 'web/scripts/order.json'), 'utf8'))
    .slots.find((s) => s.slot === 'note format').files.map((f) => path.join(ROOT, 'web', f));
const NOTE_FORMAT = NOTE_FILES.map((f) => fs.readFileSync(f, 'utf8')).join('\n');

const ctx = vm.createContext({ crypto: webcrypto, dives: [] });
const SPECIES = path.join(ROOT, 'web/data/species-db.js');
vm.runInContext(fs.readFileSync(SPECIES, 'utf8'), ctx, { filename: SPECIES });
vm.runInContext(NOTE_FORMAT, ctx, { filename: NOTE_FILES.length === 1 ? NOTE_FILES[0] : 'note format' });
const db = ctx.SPECIES_DB;

function dive(n) {
  const marine = [];
  for (let i = 0; i < n; i++) {
    if (i % 2) {
      const [common, sci, aphia, group] = db[(i >> 1) % db.length];
      marine.push({ scientificName: sci, commonName: common, aphiaId: aphia, group, abundance: 'ROC'[i % 3], validated: true });
    } else {
      marine.push({ scientificName: 'Unknown sp. ' + i, commonName: 'Odd thing ' + (i % 97), aphiaId: null, group: '',
        abundance: '', validated: false, customId: 'cs_' + i.toString(36).padStart(4, '0') });
    }
  }
  return { uid: 'dl_bench01', divenum: 1, date: '2024-03-09', site: 'Manta Point', notes: 'Busy reef.', marine };
}

function notes(n) {
  const d = dive(n);
  const written = ctx.generateFrontmatter(d) + '\n' + ctx.generateMD(d);
  const rows = written.split('\n');
  const first = rows.indexOf('|---|---|---|---|---|') + 1;
  const edited = rows.filter((_, i) => i !== first).join('\n');
  for (const [text, want] of [[written, n], [edited, n - 1]]) {
    const got = ctx.readDiveNote(text, 'bench.md').marine;
    const ids = got.filter((s) => s.customId).length;
    if (got.length !== want || ids !== (want === n ? Math.ceil(n / 2) : Math.ceil(n / 2) - 1)) {
      throw new Error(`note of ${n} sightings read back ${got.length} sightings with ${ids} custom ids`);
    }
  }
  return { written, edited };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function time(text, reps) {
  const start = process.hrtime.bigint();
  for (let r = 0; r < reps; r++) ctx.readDiveNote(text, 'bench.md');
  return Number(process.hrtime.bigint() - start) / 1e6 / reps;
}

const small = notes(SMALL);
const large = notes(LARGE);
const scale = LARGE / SMALL;
const reps = Math.max(1, Math.round(scale));
console.log(`note-read: ${NOTE_FILES.map((f) => path.relative(ROOT, f)).join(' + ')}, ${SMALL} against ${LARGE} sightings, median of ${RUNS} runs`);
for (const kind of ['written', 'edited']) {
  const ts = [];
  const tl = [];
  time(small[kind], reps); // warm up
  time(large[kind], 1);
  for (let r = 0; r < RUNS; r++) {
    ts.push(time(small[kind], reps));
    tl.push(time(large[kind], 1));
  }
  const a = median(ts);
  const b = median(tl);
  const label = kind === 'written' ? 'as written (rows join by position)' : 'first row deleted (rows join by name)';
  console.log(`  ${label.padEnd(38)} ${a.toFixed(2)} ms / ${b.toFixed(2)} ms   ratio ${(b / (scale * a)).toFixed(2)}`);
}
