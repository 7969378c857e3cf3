// How fast a batch of imported dives is ranked against a large log, against
// a bare loop over the same numbers already in typed arrays.
//
//   node bench/match-rank.mjs [--parsed 1000] [--logged 3000] [--runs 9]
//
// Loads the matching module into a plain V8 context (it needs no page), makes
// a log of --logged dives as the log form stores them (depth and bottom time
// as text, a date and an entry time) and --parsed downloaded dives, half of
// them close to some logged dive. Ours: one batch as an import runs it, the
// log's numbers read once and every parsed dive matched (ranking, sorting
// and the auto-attach decision) in turn. Baseline, same run: the same score
// formula over Float64Arrays prepared before the clock starts, keeping each
// parsed dive's best three scores (what a review shows). Figures are medians
// after a warm-up.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const PARSED = arg('parsed', 1000);
const LOGGED = arg('logged', 3000);
const RUNS = arg('runs', 9);

const ctx = vm.createContext(vm.constants.DONT_CONTEXTIFY);
const FILE = path.join(ROOT, 'web/scripts/profile/matching.js');
vm.runInContext(fs.readFileSync(FILE, 'utf8'), ctx, { filename: FILE });

let seed = 7;
function rand() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
const pad = (n) => String(n).padStart(2, '0');

const log = [];
for (let i = 0; i < LOGGED; i++) {
  const day = new Date(2012, 0, 1 + Math.floor(i / 2));
  log.push({
    id: 1700000000000 + i, depth: String(int(8, 40)), time: String(int(30, 75)),
    date: `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`,
    entrytime: i % 2 ? '14:10' : '09:05',
  });
}
const parsed = [];
for (let i = 0; i < PARSED; i++) {
  const near = log[int(0, LOGGED - 1)];
  const close = i % 2 === 0;
  const depth = close ? Number(near.depth) + int(-5, 5) / 10 : int(8, 40) + 0.3;
  const duration = close ? Number(near.time) * 60 + int(-60, 60) : int(30, 75) * 60 + 17;
  const [y, m, d] = near.date.split('-').map(Number);
  parsed.push({ maxDepth: depth, duration, startedAt: new Date(y, m - 1, d, close ? 9 : 12, 7).toISOString() });
}

function ours() {
  const index = ctx._matchIndex(log);
  const claimed = new Set();
  let autos = 0, best = 0;
  for (const p of parsed) {
    const m = ctx._matchIndexed(p, index, claimed);
    if (m.ranked.length) best += m.ranked[0].score;
    if (m.auto) autos++;
  }
  return [best, autos];
}

// The same numbers, read into typed arrays before timing starts.
const depth = new Float64Array(LOGGED), secs = new Float64Array(LOGGED), moment = new Float64Array(LOGGED);
log.forEach((d, i) => {
  depth[i] = Number(d.depth);
  secs[i] = Number(d.time) * 60;
  const [y, m, dd] = d.date.split('-').map(Number);
  const [hh, mm] = d.entrytime.split(':').map(Number);
  moment[i] = new Date(y, m - 1, dd, hh, mm).getTime();
});
const pDepth = Float64Array.from(parsed, (p) => p.maxDepth);
const pDur = Float64Array.from(parsed, (p) => p.duration);
const pMoment = Float64Array.from(parsed, (p) => Date.parse(p.startedAt));
const DAY = 864e5;

// Keeps the best three per parsed dive, as a review needs, in a typed array.
function bare() {
  let best = 0;
  const top = new Float64Array(3);
  for (let j = 0; j < PARSED; j++) {
    top.fill(0);
    for (let i = 0; i < LOGGED; i++) {
      const dd = Math.abs(pDepth[j] - depth[i]);
      const td = Math.abs(pDur[j] - secs[i]);
      if (dd >= 6 || td >= 540) continue;
      let s = 0.4 * (1 - dd / 6) + 0.4 * (1 - td / 540);
      const apart = Math.abs(pMoment[j] - moment[i]);
      if (apart <= DAY) s += 0.2 * (1 - apart / DAY);
      if (s <= top[2]) continue;
      if (s > top[0]) { top[2] = top[1]; top[1] = top[0]; top[0] = s; } else if (s > top[1]) { top[2] = top[1]; top[1] = s; } else top[2] = s;
    }
    best += top[0];
  }
  return [best];
}

function time(fn) {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, out];
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

ours(); bare(); ours(); bare();
const a = [], b = [];
let mine = null, theirs = null;
for (let r = 0; r < RUNS; r++) {
  const [ta, oa] = time(ours);
  const [tb, ob] = time(bare);
  a.push(ta); b.push(tb);
  mine = oa; theirs = ob;
}
// Without the claims of a real import the two must find the same best matches.
if (Math.abs(mine[0] - theirs[0]) > 1e-6) throw new Error(`the two loops disagree: ${mine[0]} vs ${theirs[0]}`);
console.log(`ranking ${PARSED} parsed dives against ${LOGGED} logged (${mine[1]} would attach on their own; medians of ${RUNS}):`);
console.log(`  ours ${median(a).toFixed(1)} ms, bare loop over typed arrays ${median(b).toFixed(1)} ms: ` +
  `${(median(a) / median(b)).toFixed(2)}x`);
