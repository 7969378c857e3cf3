// How long the start-up read of a large Obsidian vault takes, against the
// plain cost of fetching the same bytes as one file from the same server.
//
//   node bench/vault-read.mjs [--notes 3000] [--runs 5]
//
// Serves a vault folder of generated dive notes from the Local REST API fake
// (tests/fakes/obsidian.mjs) on 127.0.0.1, in a child process of its own so
// that the page's work never delays the server's answers, and times, in the real page
// scripts under jsdom with Node's fetch, syncFromObsidian(false) into an
// empty log: the listing, every note read (a bounded number in flight), the
// merge, the sidecar listings, saving and redrawing. The baseline is one GET
// of a single file holding all the notes' bytes from the same fake, measured
// in the same run. Also shown against the same baseline: the note reads
// alone as the read makes them (one search of the folder), and the single
// reads a plugin without the search route gets (one GET per note, a few in
// flight). Medians, alternated after a warm-up; the goal of 3 is for reading
// the notes.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { loadPage } from '../tests/web/harness.mjs';
import { startObsidianFake, OBS_FAKE_KEY } from '../tests/fakes/obsidian.mjs';
import { diveNote } from '../tests/support/vault-notes.mjs';
import { arg } from './support/window.mjs';

const NOTES = arg('notes', 3000);
const RUNS = arg('runs', 5);
const GOAL = 3;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';

const SPECIES = '  - common: "Green turtle"\n    scientific: "Chelonia mydas"\n    abundance: "O"\n' +
  '  - common: "Blue-green chromis"\n    scientific: "Chromis viridis"\n    abundance: "A"\n';

const files = {};
let all = '';
for (let i = 1; i <= NOTES; i++) {
  const date = new Date(Date.UTC(2015, 0, 1) + i * 86400000).toISOString().slice(0, 10);
  const text = diveNote(i, `Site ${i % 400}`, { date, extra: 'max_depth: 18\nbottom_time: 52\nspecies:\n' + SPECIES }) +
    '\n## Notes\n\nDrifted along the wall with a mild current; good visibility and plenty of fish life.\n';
  files[`Dives/dive-${String(i).padStart(4, '0')}-site.md`] = text;
  all += text;
}
files['Whole/all.md'] = all;

// The child: serve the vault, say where, and stay until stdin closes.
if (process.argv.includes('--serve')) {
  const served = await startObsidianFake({ files });
  process.stdout.write(served.url + '\n');
  process.stdin.resume();
  process.stdin.on('end', () => served.close().then(() => process.exit(0)));
} else {
  await main();
}

async function main() {
const child = spawn(process.execPath, [fileURLToPath(import.meta.url), '--serve', '--notes', String(NOTES)],
  { stdio: ['pipe', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let out = '';
  child.stdout.on('data', (c) => { out += c; if (out.includes('\n')) resolve(out.trim()); });
  child.on('exit', () => reject(new Error('the vault server stopped')));
});
const vault = { url, close: () => new Promise((r) => { child.once('exit', r); child.stdin.end(); }) };
const auth = { Authorization: 'Bearer ' + OBS_FAKE_KEY, Accept: 'application/json' };
const page = await loadPage({
  endpoints: { obsidian: vault.url },
  fetch: (u, i) => fetch(u, i),
  localStorage: { 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives', apikey: OBS_FAKE_KEY }, 'orvane-welcome-seen': '1' },
});
const w = page.window;
await w._obsReadChain;
const names = Object.keys(files).filter((n) => n.startsWith('Dives/'));

async function baseline() {
  const t0 = performance.now();
  const r = await fetch(vault.url + '/vault/' + encodeURIComponent('Whole/all.md'), { headers: auth, cache: 'no-store' });
  const text = await r.text();
  const t = performance.now() - t0;
  if (text.length !== all.length) throw new Error('baseline read short');
  return t;
}

async function readNotes(read) {
  const t0 = performance.now();
  const texts = await read(names.map((n) => n.slice('Dives/'.length)));
  const t = performance.now() - t0;
  if (texts.length !== names.length || texts.some((x) => typeof x !== 'string')) throw new Error('a note was not read');
  return t;
}
const searched = () => readNotes((ns) => w._obsReadNotes(ns));
const single = () => readNotes((ns) => w._obsReadBounded(ns, w.OBS_READS_IN_FLIGHT, w._obsReadNote));

async function vaultRead() {
  w.dives.length = 0;
  w.localStorage.removeItem('orvane-dives');
  const t0 = performance.now();
  const ok = await w.syncFromObsidian(false);
  const t = performance.now() - t0;
  if (!ok || w.dives.length !== NOTES) throw new Error(`vault read gave ${w.dives.length} dives`);
  // The timeline draws the rest of a long log on idle time; an empty log
  // stops that, so it cannot slow the next measurement down.
  w.dives.length = 0;
  w.renderHistory();
  await new Promise((r) => setTimeout(r, 50));
  return t;
}

await baseline();
await searched();
await single();
await vaultRead();
const base = [];
const reads = [];
const singles = [];
const whole = [];
for (let r = 0; r < RUNS; r++) {
  base.push(await baseline());
  reads.push(await searched());
  singles.push(await single());
  whole.push(await vaultRead());
}
page.close();
await vault.close();

const b = median(base);
console.log(`vault-read: ${NOTES} notes, ${(all.length / 1048576).toFixed(2)} MiB, ${RUNS} runs, at most ${8} reads in flight`);
console.log(`  baseline (one GET of the same bytes):   ${ms(b)}`);
console.log(`  note reads (one search of the folder):  ${ms(median(reads))}   ratio ${(median(reads) / b).toFixed(2)} (goal ${GOAL})`);
console.log(`  note reads without search (per note):  ${ms(median(singles))}   ratio ${(median(singles) / b).toFixed(2)}`);
console.log(`  syncFromObsidian (read, merge, draw):   ${ms(median(whole))}   ratio ${(median(whole) / b).toFixed(2)}`);
}
