// The decompression kit built to WebAssembly, reached through the page's loader: the
// published air table, the no-limit and invalid cases, the shape of a schedule with stops,
// the tissue state across the boundary, agreement with the native build, and the loader's
// failure path.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  DECO_MISSING, NATIVE_MISSING, loadDecoKit, decoHostWindow, decoBinary, askKit, askNative,
} from './deco-runner.mjs';

if (DECO_MISSING) console.log('# skipped: ' + DECO_MISSING);
const skip = DECO_MISSING || false;

const AIR = 0.209;
const EAN32 = 0.32;
const STANDARD = { low: 1, high: 1 };
const CONSERVATIVE = { low: 0.4, high: 0.85 };
// A square dive as the planner sends it: the descent at 18 m/min, then the bottom.
const square = (depth, minutes) => [
  { startDepth: 0, endDepth: depth, seconds: (depth / 18) * 60 },
  { startDepth: depth, endDepth: depth, seconds: minutes * 60 },
];

let kit, window;
before(async () => { if (!skip) ({ kit, window } = await loadDecoKit()); });
after(() => { if (window) window.close(); });

test('no-stop limits match the published air table under both factor sets', { skip }, () => {
  const table = [
    [STANDARD, 12, 173], [STANDARD, 15, 87], [STANDARD, 18, 58], [STANDARD, 21, 40],
    [STANDARD, 24, 28], [STANDARD, 30, 16], [STANDARD, 40, 9],
    [CONSERVATIVE, 18, 42], [CONSERVATIVE, 30, 12],
  ];
  for (const [gf, depth, minutes] of table) {
    assert.deepEqual(askKit(kit, { op: 'ndl', depth, oxygen: AIR, gf, prior: null }),
      { status: 'limited', minutes }, `${depth} m at GF ${gf.low}/${gf.high}`);
  }
});

test('a shallow dive has no limit; a gas too rich for the depth is no plan at all', { skip }, () => {
  assert.deepEqual(askKit(kit, { op: 'ndl', depth: 6, oxygen: AIR, gf: STANDARD, prior: null }),
    { status: 'unlimited', minutes: 0 });
  assert.deepEqual(askKit(kit, { op: 'ndl', depth: 40, oxygen: 0.36, gf: STANDARD, prior: null }),
    { status: 'invalid', minutes: 0 });
  const plan = askKit(kit, { op: 'decompress', segments: square(40, 10), oxygen: 0.36, gf: STANDARD, prior: null });
  assert.deepEqual(plan.segments, []);
  assert.deepEqual(plan.errors, ['The gas is too rich in oxygen for the depth.']);
});

test('a dive past its limit keeps the plan and climbs through stops 3 m apart, the last at 3 m', { skip }, () => {
  const segments = square(40, 25);
  const { segments: out, errors } = askKit(kit, { op: 'decompress', segments, oxygen: AIR, gf: CONSERVATIVE, prior: null });
  assert.deepEqual(errors, []);
  assert.deepEqual(out.slice(0, 2), segments);
  const stops = out.slice(2).filter((s) => s.startDepth === s.endDepth);
  assert.ok(stops.length >= 3, `stops: ${JSON.stringify(stops)}`);
  const depths = stops.map((s) => s.startDepth);
  assert.ok(depths.every((d) => d % 3 === 0), `stop depths ${depths}`);
  assert.ok(depths.every((d, i) => i === 0 || d < depths[i - 1]), `stop depths ${depths}`);
  assert.equal(depths.at(-1), 3);
  assert.ok(stops.every((s) => s.seconds > 0 && Number.isInteger(s.seconds)));
  // The whole ascent is continuous and ends at the surface.
  out.forEach((s, i) => { if (i) assert.equal(s.startDepth, out[i - 1].endDepth); });
  assert.equal(out.at(-1).endDepth, 0);
});

test('a tissue state crosses the boundary compartment by compartment, gas by gas', { skip }, () => {
  // Every pressure distinct, so a reversed order or swapped gases cannot come back equal.
  const tissues = {
    nitrogen: Array.from({ length: 16 }, (_, i) => 0.9 + 0.031 * i),
    helium: Array.from({ length: 16 }, (_, i) => 0.013 * (i + 1)),
  };
  // A plan with errors leaves the prior state after its rest alone: here no rest at all.
  const held = askKit(kit, { op: 'decompress', segments: [], oxygen: AIR, gf: STANDARD, prior: { tissues, seconds: 0 } });
  assert.ok(held.errors.length > 0);
  assert.deepEqual(held.tissues, tissues);
  const out = kit.decompress(square(18, 30), AIR, STANDARD, { tissues, seconds: 600 });
  assert.ok(Array.isArray(out.tissues.nitrogen) && Array.isArray(out.segments), 'plain arrays, no typed views');
  // The model breathes no helium: what came in goes out unchanged.
  assert.deepEqual(Array.from(out.tissues.helium), tissues.helium);
  // Off-gassing at the surface lowers every loaded compartment; the fastest the most.
  const rested = askKit(kit, { op: 'decompress', segments: [], oxygen: AIR, gf: STANDARD, prior: { tissues, seconds: 3600 } });
  const drop = rested.tissues.nitrogen.map((p, i) => tissues.nitrogen[i] - p);
  assert.ok(drop.every((d) => d > 0) && drop[0] > drop[15], `drops ${drop}`);
});

test('the WebAssembly kit answers exactly as the native build', { skip: skip || NATIVE_MISSING || false }, async () => {
  const [dived] = await askNative([{ op: 'decompress', segments: square(30, 20), oxygen: AIR, gf: STANDARD, prior: null }]);
  const withHelium = { nitrogen: dived.tissues.nitrogen, helium: dived.tissues.nitrogen.map((p) => p / 10) };
  const sawtooth = [{ startDepth: 0, endDepth: 36, seconds: 120 }, ...Array.from({ length: 70 }, (_, i) => (
    { startDepth: i % 2 ? 30 : 36, endDepth: i % 2 ? 36 : 30, seconds: 40 }))];
  const priors = [null, { tissues: dived.tissues, seconds: 45 * 60 }, { tissues: withHelium, seconds: 3 * 3600 }];
  const requests = [];
  for (const prior of priors) {
    for (const [depth, oxygen, gf] of [[12, AIR, STANDARD], [24, AIR, CONSERVATIVE], [30, EAN32, STANDARD], [40, AIR, STANDARD], [6, AIR, STANDARD], [40, 0.36, STANDARD]]) {
      requests.push({ op: 'ndl', depth, oxygen, gf, prior });
    }
    for (const [depth, minutes, oxygen, gf] of [[18, 45, AIR, STANDARD], [30, 35, AIR, CONSERVATIVE], [24, 50, EAN32, STANDARD], [45, 20, AIR, CONSERVATIVE], [40, 10, 0.36, STANDARD]]) {
      requests.push({ op: 'decompress', segments: square(depth, minutes), oxygen, gf, prior });
    }
    // A long sawtooth plan whose schedule outgrows the loader's first scratch area.
    requests.push({ op: 'decompress', segments: sawtooth, oxygen: AIR, gf: CONSERVATIVE, prior });
  }
  const native = await askNative(requests);
  assert.ok(native.some((a) => a.segments && a.segments.length > 6), 'some case owes stops');
  assert.ok(native.some((a) => a.segments && a.segments.length > 80), 'some schedule is long');
  requests.forEach((r, i) => {
    const wasm = askKit(kit, r);
    const label = `${r.op} ${JSON.stringify(r.segments || r.depth)} O2 ${r.oxygen} prior ${Math.floor(i / 12)}`;
    if (r.op === 'ndl') return assert.deepEqual(wasm, native[i], label);
    assert.deepEqual(wasm.segments, native[i].segments, label);
    assert.deepEqual(wasm.errors, native[i].errors, label);
    for (const gas of ['nitrogen', 'helium']) {
      wasm.tissues[gas].forEach((p, c) => {
        assert.ok(Math.abs(p - native[i].tissues[gas][c]) <= 1e-9, `${label}: ${gas} ${c + 1}: ${p} vs ${native[i].tissues[gas][c]}`);
      });
    }
  });
});

test('a kit that cannot load rejects, and the next call tries again', { skip }, async () => {
  const w = await decoHostWindow({ factory: false });
  try {
    const scripts = () => [...w.document.querySelectorAll('script')].filter((s) => s.getAttribute('src') === w.DECO_HOST_SCRIPT).length;
    // No deco.js beside the page's scripts here: the script tag fails.
    await assert.rejects(w._decoKit(), /could not be loaded/);
    await assert.rejects(w._decoKit(), /could not be loaded/);
    assert.equal(scripts(), 0, 'each failed tag is removed, so the second call added its own');
    // The script is there but the binary is not a module.
    w.createDecoKit = (await import('./deco-runner.mjs')).decoFactory();
    await assert.rejects(w._decoKit({ wasmBinary: new Uint8Array([0, 97, 115, 109, 9, 9]) }));
    const loaded = await w._decoKit({ wasmBinary: decoBinary() });
    assert.deepEqual(JSON.parse(JSON.stringify(loaded.ndl(30, AIR, STANDARD, null))), { status: 'limited', minutes: 16 });
    assert.equal(await w._decoKit(), loaded, 'once loaded, the same kit');
  } finally {
    w.close();
  }
});
