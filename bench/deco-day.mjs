// How long the surface-interval calculator takes to recalculate a planned day of six dives
// with the WebAssembly decompression kit, against the same kit calls in the native build.
//
//   node bench/deco-day.mjs [--reps 50] [--runs 15] [--warmup 200] [--jsdom]
//
// The WebAssembly side is the page's own planCalculateSurfacePlan (surface-plan.js, with its
// loader deco-host.js and the real kit) in node (see calculatorScope); the native side (deco-day.cpp, built here
// against build/deco/libvelmora_deco.a into build/bench/) replays its calls: the clean
// baseline, before each dive after the first a 26-halving search for the rest that clears
// 90 % of the inert gas left over (a rest of a negligible dive per step), the dive's
// no-stop limit and its decompression from the rested state, and one more search after the
// last dive. The baseline is cleared before each page recalculation so both do it every
// time. Both must report the same rests, limits and stops. Each run times --reps
// recalculations per side, alternated, after --warmup recalculations (the page's code
// needs them to reach its optimised tiers); the figure is the ratio of the medians (goal 2
// or less), with each side's time per recalculation, as wall-clock time and as processor
// time (the node process's, garbage collection included, and the native program's), which
// a busy machine disturbs less.
// Needs a build (build/wasm/deco.wasm, build/deco/libvelmora_deco.a) and a C++ compiler.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import vm from 'node:vm';
import { ROOT, loadScripts } from '../tests/web/harness.mjs';
import { DECO_MISSING, decoBinary, decoFactory } from '../tests/web/deco-runner.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const REPS = arg('reps', 50);
const RUNS = arg('runs', 15);
const WARMUP = arg('warmup', 200);
const JSDOM = process.argv.includes('--jsdom');

const LIB = path.join(ROOT, 'build', 'deco', 'libvelmora_deco.a');
const PROGRAM = path.join(ROOT, 'build', 'bench', 'deco-day');

const DAY = [
  { depth: 30, time: 20, gas: 'Air' },
  { depth: 18, time: 45, gas: 'Nitrox 32' },
  { depth: 24, time: 30, gas: 'Air' },
  { depth: 12, time: 60, gas: 'Nitrox 32' },
  { depth: 21, time: 35, gas: 'Air' },
  { depth: 15, time: 50, gas: 'Nitrox 32' },
];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function fail(text) {
  console.error('deco-day: ' + text);
  process.exit(1);
}

function buildNative() {
  mkdirSync(path.dirname(PROGRAM), { recursive: true });
  const r = spawnSync('c++', ['-std=c++17', '-O2', `-I${path.join(ROOT, 'deco', 'src')}`,
    path.join(ROOT, 'bench', 'deco-day.cpp'), LIB, '-o', PROGRAM], { encoding: 'utf8' });
  if (r.status !== 0) fail('could not build the native side:\n' + r.stderr);
}

function runNative(reps, warmup) {
  const input = DAY.map((d) => `${d.depth} ${d.time} ${d.gas === 'Air' ? 0.209 : 0.32}`).join('\n') + '\n';
  const r = spawnSync(PROGRAM, [String(reps), String(warmup)], { input, encoding: 'utf8' });
  if (r.status !== 0) fail('the native side failed:\n' + r.stderr);
  return JSON.parse(r.stdout);
}

const SCRIPTS = ['scripts/helpers.js', 'scripts/app/state.js', 'scripts/planner/deco-host.js',
  'scripts/planner/surface-plan.js'];

// The calculator's scripts in one global scope. By default a plain V8 context: a page's
// global is an ordinary object, while vm's default context (and so jsdom's window) routes
// every global name through interceptors that cost a few hundred nanoseconds a look-up,
// which no page pays. --jsdom runs them in the test harness's window anyway.
async function calculatorScope() {
  if (JSDOM) return loadScripts(SCRIPTS);
  const scope = vm.createContext(vm.constants.DONT_CONTEXTIFY);
  const stored = new Map();
  scope.window = scope;
  scope.localStorage = {
    getItem: (k) => (stored.has(k) ? stored.get(k) : null),
    setItem: (k, v) => { stored.set(k, String(v)); },
  };
  for (const f of SCRIPTS) vm.runInContext(readFileSync(path.join(ROOT, 'web', f), 'utf8'), scope, { filename: f });
  scope.close = () => {};
  return scope;
}

async function pageCalculator() {
  const window = await calculatorScope();
  window.createDecoKit = decoFactory();
  await window._decoKit({ wasmBinary: decoBinary() });
  window.localStorage.setItem('orvane-conservatism', 'standard');
  window.eval('_planDives').splice(0, Infinity,
    ...DAY.map((d, i) => ({ seq: i + 1, entryTime: '', ...d })));
  const recalculate = () => {
    window._planBaseline = null;
    return window.planCalculateSurfacePlan();
  };
  // The figures the native side reports, read from the page's result.
  const summary = (r) => JSON.parse(JSON.stringify({
    offgas: [...r.intervals.slice(1).map((iv) => iv.offgas), r.next.offgas],
    ndl: r.dives.map((d) => d.ndl),
    stops: r.dives.map((d) => d.stops),
  }));
  return { window, recalculate, summary };
}

async function main() {
  if (DECO_MISSING) fail(DECO_MISSING);
  buildNative();
  const page = await pageCalculator();
  if (typeof page.window.planCalculateSurfacePlan !== 'function') fail('surface-plan.js has no planCalculateSurfacePlan');
  let pageResult;
  for (let i = 0; i < WARMUP; i++) pageResult = await page.recalculate();
  const native0 = runNative(1, 0).result;
  const ours = page.summary(pageResult);
  if (JSON.stringify(ours) !== JSON.stringify(native0)) {
    fail('the page and the native replay disagree:\n  page   ' + JSON.stringify(ours) + '\n  native ' + JSON.stringify(native0));
  }

  const wall = { wasm: [], native: [] };
  const cpu = { wasm: [], native: [] };
  for (let run = 0; run < RUNS; run++) {
    const cpuStart = process.cpuUsage();
    const start = performance.now();
    for (let i = 0; i < REPS; i++) await page.recalculate();
    wall.wasm.push((performance.now() - start) / REPS);
    const used = process.cpuUsage(cpuStart);
    cpu.wasm.push((used.user + used.system) / 1000 / REPS);
    const native = runNative(REPS, WARMUP);
    wall.native.push(native.msPerRecalc);
    cpu.native.push(native.cpuMsPerRecalc);
  }
  page.window.close();

  const line = (label, figures) => {
    const w = median(figures.wasm);
    const n = median(figures.native);
    console.log(`  ${label.padEnd(15)} WebAssembly ${w.toFixed(3)} ms, native ${n.toFixed(3)} ms per recalculation;` +
      ` ratio ${(w / n).toFixed(2)}`);
  };
  console.log(`deco-day: a day of ${DAY.length} dives, ${REPS} recalculations a run after ${WARMUP}, ${RUNS} runs alternated, medians${JSDOM ? ', in jsdom' : ''}`);
  console.log(`  rests found (min): ${ours.offgas.join(', ')}`);
  line('wall clock', wall);
  line('processor time', cpu);
  console.log('  goal: ratio 2 or less');
}

main().catch((e) => fail(e && e.stack ? e.stack : String(e)));
