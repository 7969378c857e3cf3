// What Export all's zip costs over handing the same notes out unzipped.
//
//   node bench/zip-export.mjs [--dives 3000] [--runs 15]
//
// Writes --dives typical notes with the real note writer (every field the log
// form fills, 3 to 12 sightings from the species table, a few lines of
// notes; a fixed seed, so every run writes the same notes) and loads the
// page's zip module with the vendored fflate into a plain V8 context. Each
// run builds the archive with buildZip (names made safe and unique, UTF-8
// encoding, CRC-32, headers, the Blob) against building one Blob of the same
// notes' text, the least any hand-over costs. Medians after a warm-up,
// alternated. Goal: at most 2.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { arg } from './support/window.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const DIVES = arg('dives', 3000);
const RUNS = arg('runs', 15);

const order = JSON.parse(fs.readFileSync(path.join(ROOT, 'web/scripts/order.json'), 'utf8')).slots;
const slot = (name) => order.find((s) => s.slot === name).files;
const FILES = [...slot('species reference table'), ...slot('note format'), 'scripts/share/zip.js'];

// A plain global object, as a page's window is (vm's default context would
// route every global look-up through interceptors no page pays for).
const ctx = vm.createContext(vm.constants.DONT_CONTEXTIFY);
Object.assign(ctx, { crypto: webcrypto, dives: [], Blob, TextEncoder, TextDecoder });
ctx.window = ctx;
for (const f of FILES) {
  const file = path.join(ROOT, 'web', f);
  vm.runInContext(fs.readFileSync(file, 'utf8'), ctx, { filename: file });
}
const FFLATE = path.join(ROOT, 'node_modules/fflate/umd/index.js');
vm.runInContext(fs.readFileSync(FFLATE, 'utf8'), ctx, { filename: FFLATE });
if (!vm.runInContext('_zipReady()', ctx)) throw new Error('the zip library did not load');

// A small fixed-seed generator, so every run writes the same log.
let seed = 0x2f6a91c3;
const rand = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32);
const pick = (xs) => xs[Math.floor(rand() * xs.length)];
const species = vm.runInContext('SPECIES_DB', ctx);
const SITES = ['Blue Corner', 'Blåvand Øst', 'Manta Point', 'Jetty', 'Crystal Bay', 'Shark Reef', 'Ras Mohammed'];
const NOTES = ['Strong current on the wall.', 'Turtle at the safety stop, then a long drift over the plateau.',
  'Visibility dropped after 20 minutes; stayed shallow.\nCleaning station busy.'];

const entries = [];
for (let n = 1; n <= DIVES; n++) {
  const marine = [];
  for (let k = 3 + Math.floor(rand() * 10); k > 0; k--) {
    const sp = pick(species);
    marine.push({ commonName: sp[0], scientificName: sp[1], aphiaId: sp[2], group: sp[3], abundance: pick(['R', 'O', 'C']), validated: true });
  }
  const dive = {
    divenum: n, date: `20${20 + (n % 6)}-0${1 + (n % 9)}-1${n % 10}`, site: pick(SITES), region: 'Koror', location: 'Palau',
    watertype: 'Salt', vis: 15 + (n % 20), temp: 26 + (n % 4), current: pick(['None', 'Mild', 'Strong']), weather: 'Sunny',
    depth: 10 + (n % 30), avgdepth: 8 + (n % 12), time: 40 + (n % 25), entrytime: '09:1' + (n % 10), exittime: '10:0' + (n % 10),
    entry: pick(['Boat', 'Shore', 'Drift']), liveaboard: '', trip: 'Palau 2026', pstart: 200, pend: 50 + (n % 40), gas: 'EAN32',
    suit: '3mm', weight: 4, tanktype: 'Aluminium', tanksize: 11, buddy: 'Ana', signoff: '', certnum: '',
    gps_lat: 7.13, gps_lng: 134.22, safety_stop_depth: 5, safety_stop_time: 3, notes: pick(NOTES), marine,
  };
  ctx.__dive = dive;
  entries.push({
    name: vm.runInContext('canonicalFilename(__dive)', ctx),
    data: vm.runInContext('generateFrontmatter(__dive) + "\\n" + generateMD(__dive)', ctx),
  });
}
delete ctx.__dive;
const chars = entries.reduce((s, e) => s + e.data.length, 0);

const buildZip = ctx.buildZip;
function timeZip() {
  const t0 = performance.now();
  const blob = buildZip(entries);
  const t = performance.now() - t0;
  if (!(blob.size > chars)) throw new Error('the archive is smaller than its notes');
  return t;
}
function timeBlob() {
  const t0 = performance.now();
  const blob = new Blob(entries.map((e) => e.data), { type: 'text/markdown' });
  const t = performance.now() - t0;
  if (!(blob.size >= chars)) throw new Error('the blob is smaller than its notes');
  return t;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (let r = 0; r < 3; r++) { timeZip(); timeBlob(); }
const zip = [];
const blob = [];
for (let r = 0; r < RUNS; r++) {
  if (r % 2) { zip.push(timeZip()); blob.push(timeBlob()); } else { blob.push(timeBlob()); zip.push(timeZip()); }
}
const z = median(zip);
const b = median(blob);
console.log(`zip-export: ${DIVES} notes (${(chars / 1e6).toFixed(1)} M characters), buildZip ${z.toFixed(1)} ms, ` +
  `one Blob of the same text ${b.toFixed(1)} ms, ratio ${(z / b).toFixed(2)} (goal <= 2)`);
