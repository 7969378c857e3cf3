// How long a download of 200 dives takes through the WebAssembly engine in node, against
// the same download through the native engine (velmora-engine, over its line protocol),
// both from the simulated Shearwater or Suunto EON Steel-family computer.
//
//   node bench/engine-download.mjs [--family shearwater|suunto] [--dives 200] [--runs 5]
//
// Needs a build (build/wasm/engine.js and build/engine/velmora-engine). Each run makes a
// fresh simulator and engine; the two engines alternate and the medians are compared.
import { ShearwaterSimulator } from '../tests/fakes/shearwater-sim.mjs';
import { SuuntoSimulator } from '../tests/fakes/suunto-sim.mjs';
import {
  ENGINE_MISSING, NATIVE_MISSING, runEngine, runNativeEngine, closeEngineHost,
} from '../tests/web/engine-runner.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const DIVES = arg('dives', 200);
const RUNS = arg('runs', 5);
const familyAt = process.argv.indexOf('--family');
const SUUNTO = familyAt > 0 && process.argv[familyAt + 1] === 'suunto';

if (ENGINE_MISSING || NATIVE_MISSING) {
  console.log('engine-download: build first (' + (ENGINE_MISSING || NATIVE_MISSING) + ')');
  process.exit(1);
}

// Forty-minute dives sampled every 10 s: descent, a bottom, a safety stop, the ascent.
function dives() {
  return Array.from({ length: DIVES }, (_, n) => {
    const samples = [];
    for (let i = 0; i < 240; i++) {
      const depth = i < 12 ? i * 1.5 : i < 200 ? 18 + 2 * Math.sin(i / 9) : i < 228 ? 5 : (240 - i) * 0.4;
      samples.push(i >= 200 && i < 228
        ? { depth, temp: 22, stop: { depth: 5, time: 3 } }
        : { depth: Math.round(depth * 10) / 10, temp: 24 - (i % 3), ndl: 60 - (i % 40) });
    }
    return { start: new Date(Date.UTC(2020, 0, 1) + n * 86400000), gas: { o2: 0.32, he: 0 }, samples };
  });
}

// The same dives for the Suunto unit: its samples carry their time, a stop is a ceiling.
const suuntoDive = (d) => ({
  start: d.start, gases: [d.gas],
  samples: d.samples.map((x, i) => ({ t: 10 * (i + 1), depth: x.depth, temp: x.temp,
    ...(x.stop ? { ceiling: x.stop.depth, tts: 60 * x.stop.time } : { ndl: x.ndl }) })),
});
const simulator = () => (SUUNTO
  ? new SuuntoSimulator({ dives: dives().map(suuntoDive), readTimeoutMs: 2000, mtu: 244 })
  : new ShearwaterSimulator({ dives: dives(), readTimeoutMs: 2000 }));
const target = SUUNTO ? { vendor: 'Suunto', product: 'EON Steel' } : { vendor: 'Shearwater', product: 'Peregrine' };

async function wasmRun() {
  const run = await runEngine({ ...target, transport: simulator().transport() });
  return run.records.filter((r) => r.type === 'dive_end').length;
}

async function nativeRun() {
  const run = await runNativeEngine({ ...target, transport: simulator().transport() });
  return run.records.filter((r) => r.type === 'dive_end').length;
}

async function timed(fn) {
  const t0 = performance.now();
  const count = await fn();
  if (count !== DIVES) throw new Error(`expected ${DIVES} dives, got ${count}`);
  return performance.now() - t0;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const wasm = [], native = [];
await timed(wasmRun); // warm-up: loading and compiling the module
for (let i = 0; i < RUNS; i++) {
  wasm.push(await timed(wasmRun));
  native.push(await timed(nativeRun));
}
closeEngineHost();
const w = median(wasm), n = median(native);
console.log(`engine-download: ${target.vendor} ${target.product}, ${DIVES} dives, median of ${RUNS}`);
console.log(`  WebAssembly engine in node  ${w.toFixed(0)} ms`);
console.log(`  native velmora-engine       ${n.toFixed(0)} ms`);
console.log(`  ratio WebAssembly / native  ${(w / n).toFixed(2)}x (goal <= 3x)`);
