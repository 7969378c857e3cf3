// How long the start-up read of a large dive folder takes in the real window,
// against the plain cost of reading the same bytes with `cat`.
//
//   node bench/folder-read.mjs [--notes 3000] [--runs 5]
//
// Builds a temporary folder of dive notes written by Velmora's note writer,
// authorises it through a scripted folder pick, and times in the velmora
// window (WebKitGTK, driven by WebKitWebDriver), each run in a freshly loaded
// page: one list_md_files round trip, then importDivesFromFiles over its answer
// into an empty log. The baseline is `cat` of every note to /dev/null, measured
// in the same run with a warm page cache. Figures are the median of the runs.
// Needs the built binary (VELMORA_BIN, default build/velmora) and a display;
// without one it re-runs itself under xvfb-run.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { loadScripts } from '../tests/web/harness.mjs';
import { arg, ensureDisplay, windowSupport } from './support/window.mjs';

ensureDisplay(import.meta.url);
const { startShell } = await windowSupport('folder-read');
const NOTES = arg('notes', 3000);
const RUNS = arg('runs', 5);

const SPECIES = [['Chromis viridis', 'Blue-green chromis'], ['Chelonia mydas', 'Green turtle'],
  ['Carcharhinus amblyrhynchos', 'Grey reef shark'], ['Pterois volitans', 'Red lionfish'],
  ['Amphiprion ocellaris', 'Clown anemonefish']];

// Notes as Velmora writes them: its own note writer, run outside the window.
const NOTE_FORMAT = JSON.parse(fs.readFileSync(new URL('../web/scripts/order.json', import.meta.url), 'utf8'))
  .slots.find((s) => s.slot === 'note format').files;
const writer = await loadScripts(['scripts/helpers.js', 'data/species-db.js', ...NOTE_FORMAT]);
function noteText(i) {
  const num = i + 1;
  const date = new Date(Date.UTC(2015, 0, 1) + i * 86400000).toISOString().slice(0, 10);
  const dive = {
    uid: `dl_b${String(num).padStart(6, '0')}`, divenum: num, date, site: `Site ${num % 400}`,
    location: 'Indonesia', region: 'Komodo', depth: 12 + (i % 25), time: 52, temp: 27, vis: 20,
    gas: 'Nitrox 32', entry: 'Boat', buddy: 'Sam',
    notes: 'Drifted along the wall with a mild current; good visibility and plenty of fish life.',
    marine: SPECIES.slice(0, 1 + (i % SPECIES.length)).map(([scientificName, commonName]) =>
      ({ scientificName, commonName, abundance: 'O', validated: true })),
  };
  return writer.generateFrontmatter(dive) + '\n' + writer.generateMD(dive);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-')));
const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
try {
  const dir = path.join(root, 'Dives');
  fs.mkdirSync(dir);
  const names = [];
  let bytes = 0;
  for (let i = 0; i < NOTES; i++) {
    const name = `dive-${String(i + 1).padStart(4, '0')}-site.md`;
    const text = noteText(i);
    fs.writeFileSync(path.join(dir, name), text);
    names.push(name);
    bytes += Buffer.byteLength(text);
  }
  writer.close();

  // Baseline: the bytes alone, read by cat.
  const cat = () => new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const p = spawn('cat', names, { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
    p.on('error', reject);
    p.on('exit', (code) => (code === 0 ? resolve(Number(process.hrtime.bigint() - start) / 1e6) : reject(new Error('cat failed'))));
  });
  await cat(); // warm the page cache for both sides
  const catTimes = [];
  for (let r = 0; r < RUNS; r++) catTimes.push(await cat());

  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: dir }]));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--scripted-dialogs', dialogs],
  });
  await shell.eval((d) => velmoraBridge.invoke('pick_folder', { title: 'Select dive vault folder', defaultPath: d }), dir);

  // Where the import's time goes: the steps it calls, each timed in place.
  const timeSteps = () => shell.eval(() => {
    window.__steps = {};
    for (const fn of ['mergeNotes', 'readDiveNote', '_persistDives', 'acBootstrap', 'renderHistory', 'applyAllSidecars', '_backfillRegistry']) {
      const orig = window[fn];
      if (typeof orig !== 'function') continue;
      window[fn] = function () {
        const s = performance.now();
        try { return orig.apply(this, arguments); } finally { window.__steps[fn] = (window.__steps[fn] || 0) + performance.now() - s; }
      };
    }
  });
  // Each run in a freshly loaded page with an empty log, as a diver opening
  // Velmora meets it: a page that has just let go of the previous run's 3,000
  // dives would time its own garbage collection too.
  const appUrl = await shell.url();
  const freshPage = async () => {
    await shell.eval(() => { localStorage.removeItem('orvane-dives'); });
    await shell.navigate(appUrl);
    await shell.waitFor(() => document.readyState === 'complete' && !!window.velmoraBridge && typeof importDivesFromFiles === 'function');
    await shell.eval(() => new Promise((r) => setTimeout(r, 500)));
    await timeSteps();
  };
  const steps = [];
  const list = [];
  const parse = [];
  const reads = [];
  let summary = '';
  for (let r = 0; r < RUNS; r++) {
    await freshPage();
    const m = await shell.eval(async (d) => {
      dives = [];
      window.__steps = {};
      const t0 = performance.now();
      const entries = await velmoraBridge.invoke('list_md_files', { folder: d });
      const t1 = performance.now();
      const result = await importDivesFromFiles(entries);
      const t2 = performance.now();
      const during = { ...window.__steps };
      // The note reader alone, to show what of the import is parsing.
      for (const e of entries) readDiveNote(e.content, e.name);
      const t3 = performance.now();
      return { list: t1 - t0, parse: t2 - t1, read: t3 - t2, steps: during, summary: result.summary, count: dives.length };
    }, dir);
    if (m.count !== NOTES) throw new Error(`imported ${m.count} of ${NOTES} notes (${m.summary})`);
    list.push(m.list);
    parse.push(m.parse);
    reads.push(m.read);
    steps.push(m.steps);
    summary = m.summary;
  }
  await shell.quit();

  const base = median(catTimes);
  const l = median(list);
  const p = median(parse);
  console.log(`folder-read: ${NOTES} notes, ${(bytes / 1048576).toFixed(2)} MiB, median of ${RUNS} runs`);
  console.log(`  cat (baseline)          ${ms(base)}`);
  console.log(`  list_md_files           ${ms(l)}   (${(l / base).toFixed(1)}x cat, goal 1.5x)`);
  console.log(`  importDivesFromFiles    ${ms(p)}   (${(p / base).toFixed(1)}x cat)   ${summary}`);
  console.log(`    of which note reading ${ms(median(reads))} when warm`);
  console.log(`  list + import           ${ms(l + p)}   ratio to cat: ${((l + p) / base).toFixed(1)}x (goal 4x)`);
  const stepNames = Object.keys(steps[0] || {});
  console.log('  inside the import (medians; the merge includes the note reading): ' +
    stepNames.map((n) => `${n} ${ms(median(steps.map((s) => s[n] || 0)))}`).join(', '));
} finally {
  for (const fn of cleanups.reverse()) await fn();
  fs.rmSync(root, { recursive: true, force: true });
}
