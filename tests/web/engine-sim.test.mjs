// Downloads from the simulated Shearwater computer through the WebAssembly engine, as the
// page runs it, and through the native engine: every configured dive, newest first; only
// those newer than a fingerprint; and what came through before the computer went silent.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { ShearwaterSimulator } from '../fakes/shearwater-sim.mjs';
import {
  ENGINE_MISSING, NATIVE_MISSING, runEngine, runNativeEngine, closeEngineHost,
} from './engine-runner.mjs';

after(closeEngineHost);
const ENGINES = [
  { name: 'WebAssembly', run: runEngine, missing: ENGINE_MISSING },
  { name: 'native', run: runNativeEngine, missing: NATIVE_MISSING },
];
for (const e of ENGINES) if (e.missing) console.log('# skipped: ' + e.missing);

// Five dives a day apart, each with its own gas, depths, NDLs and one stop sample.
function configuredDives() {
  return [0, 1, 2, 3, 4].map((k) => ({
    start: new Date(Date.UTC(2024, 2, 1 + k, 9 + k, 30, k)),
    gas: { o2: [0.21, 0.32, 0.36, 0.28, 0.30][k], he: k === 3 ? 0.2 : 0 },
    samples: [
      { t: 10, depth: 4.5 + k, temp: 26, ndl: 99 },
      { t: 20, depth: 12.3 + k, temp: 24 - k, ndl: 40 - k },
      { t: 30, depth: 18.7 + k, temp: 22, ndl: 15 },
      { t: 40, depth: 5.0, temp: 23, stop: { depth: 5, time: 3 } },
    ],
  }));
}

const newestFirst = (dives) => [...dives].sort((a, b) => b.start - a.start);
const fingerprintOf = (dive) => Math.floor(dive.start.getTime() / 1000).toString(16).padStart(8, '0');
const close = (actual, expected, message) => assert.ok(Math.abs(actual - expected) < 1e-9,
  `${message}: ${actual} vs ${expected}`);

// The records grouped per dive: its dive_start, waypoints and deco events, and whether
// its dive_end came.
function divesOf(records) {
  const dives = [];
  for (const r of records) {
    if (r.type === 'dive_start') dives.push({ start: r, waypoints: [], stops: [], ended: false });
    else if (r.type === 'waypoint') dives.at(-1).waypoints.push(r);
    else if (r.type === 'deco_event') dives.at(-1).stops.push(r);
    else if (r.type === 'dive_end') dives.at(-1).ended = true;
  }
  return dives;
}

function assertDives(records, expected) {
  const got = divesOf(records);
  assert.equal(got.length, expected.length);
  got.forEach((dive, i) => {
    const want = expected[i];
    assert.ok(dive.ended);
    assert.equal(dive.start.datetime, want.start.toISOString().slice(0, 19));
    assert.equal(dive.start.divetime, want.samples.at(-1).t);
    close(dive.start.maxdepth, Math.max(...want.samples.map((s) => s.depth)), 'maxdepth');
    close(dive.start.o2, want.gas.o2, 'o2');
    close(dive.start.he, want.gas.he, 'he');
    assert.equal(dive.waypoints.length, want.samples.length);
    dive.waypoints.forEach((w, j) => {
      const s = want.samples[j];
      assert.equal(w.t, s.t);
      close(w.d, s.depth, 'depth');
      close(w.temp, s.temp, 'temp');
      if (s.stop) assert.equal(w.ndl, undefined);
      else close(w.ndl, s.ndl, 'ndl');
    });
    const stops = want.samples.filter((s) => s.stop);
    assert.deepEqual(dive.stops, stops.map((s) => ({ type: 'deco_event', t: s.t, kind: 'decostop', depth: s.stop.depth })));
  });
}

function simulator(options = {}) {
  return new ShearwaterSimulator({ serial: 0x0a1b2c3d, firmware: 92, model: 'Peregrine',
    dives: configuredDives(), readTimeoutMs: 300, ...options });
}

for (const engine of ENGINES) {
  test(engine.name + ': a full download gives exactly the configured dives, newest first, after the identity', { skip: engine.missing || false }, async () => {
    const sim = simulator();
    const run = await engine.run({ vendor: 'Shearwater', product: 'Peregrine', transport: sim.transport() });
    assert.equal(run.abort, undefined);
    assert.equal(run.exit, 0);
    assert.deepEqual(run.records[0], { type: 'devinfo', model: sim.device.modelNumber, firmware: 92, serial: 0x0a1b2c3d });
    const expected = newestFirst(configuredDives());
    assert.deepEqual(run.records.filter((r) => r.type === 'newest_fingerprint'),
      [{ type: 'newest_fingerprint', hex: fingerprintOf(expected[0]) }]);
    assertDives(run.records, expected);
    assert.deepEqual(run.records.at(-1), { type: 'end', status: 'ok', dives: 5, errors: 0 });
  });

  test(engine.name + ': the fingerprint of the third-newest dive gives the two newer ones', { skip: engine.missing || false }, async () => {
    const expected = newestFirst(configuredDives());
    const run = await engine.run({ vendor: 'Shearwater', product: 'Peregrine',
      fingerprint: fingerprintOf(expected[2]), transport: simulator().transport() });
    assert.equal(run.exit, 0);
    assertDives(run.records, expected.slice(0, 2));
    assert.deepEqual(run.records.at(-1), { type: 'end', status: 'ok', dives: 2, errors: 0 });
  });

  test(engine.name + ': a computer silent after two dives: two dives, a time-out end record, the exit hook', { skip: engine.missing || false }, async () => {
    const run = await engine.run({ vendor: 'Shearwater', product: 'Peregrine',
      transport: simulator({ silentAfterDives: 2 }).transport() });
    assert.equal(run.abort, undefined);
    assert.equal(run.exit, 0);
    assertDives(run.records, newestFirst(configuredDives()).slice(0, 2));
    assert.deepEqual(run.records.at(-1), { type: 'end', status: 'timeout', dives: 2, errors: 0 });
    assert.equal(run.records[0].type, 'devinfo');
  });
}
