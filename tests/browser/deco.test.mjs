// The decompression kit in Chromium, loaded the way the page loads it (a script tag, then
// the module fetching deco.wasm beside it): its answers, and a missing binary that rejects
// each call and is fetched afresh by the next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { openApp, ROOT } from './support.mjs';

const skip = existsSync(path.join(ROOT, 'build', 'wasm', 'deco.wasm'))
  ? false : 'the WebAssembly decompression kit is not built (build/wasm/deco.wasm): run the CMake build';

test('the page loads the kit once and plans with it', { skip }, async () => {
  const app = await openApp({ storage: { 'orvane-welcome-seen': '1' } });
  try {
    const wasmFetches = [];
    app.page.on('request', (r) => { if (r.url().endsWith('/wasm/deco.wasm')) wasmFetches.push(r.url()); });
    const out = await app.page.evaluate(async () => {
      const gf = { low: 0.4, high: 0.85 };
      const [kit, again] = await Promise.all([_decoKit(), _decoKit()]);
      const plan = kit.decompress([{ startDepth: 0, endDepth: 40, seconds: 133 }, { startDepth: 40, endDepth: 40, seconds: 1500 }], 0.209, gf, null);
      return {
        same: kit === again,
        ndl: kit.ndl(30, 0.209, gf, null),
        lastStop: plan.segments.filter((s) => s.startDepth === s.endDepth).at(-1),
        errors: plan.errors,
        nitrogen: plan.tissues.nitrogen.length,
      };
    });
    assert.equal(out.same, true);
    assert.deepEqual(out.ndl, { status: 'limited', minutes: 12 });
    assert.equal(out.lastStop.startDepth, 3);
    assert.deepEqual(out.errors, []);
    assert.equal(out.nitrogen, 16);
    assert.equal(wasmFetches.length, 1);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('without its binary the kit rejects, and the next call fetches it again', { skip }, async () => {
  const app = await openApp({ storage: { 'orvane-welcome-seen': '1' }, missing: ['/wasm/deco.wasm'] });
  try {
    let wasmFetches = 0;
    app.page.on('request', (r) => { if (r.url().endsWith('/wasm/deco.wasm')) wasmFetches++; });
    const attempt = () => app.page.evaluate(() => _decoKit().then(() => 'loaded', (e) => 'rejected: ' + (e && e.message)));
    assert.match(await attempt(), /^rejected/);
    const firstFetches = wasmFetches;
    assert.ok(firstFetches > 0);
    assert.match(await attempt(), /^rejected/);
    assert.ok(wasmFetches > firstFetches, 'the second call asked for the binary again');
  } finally {
    await app.close();
  }
});
