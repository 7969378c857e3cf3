// Downloads from the simulated Shearwater computer through the WebAssembly engine, as the
// page runs it, and through the native engine: every configured dive, newest first; only
// those newer than a fingerprint; and what came through before the computer went silent.
// Then the firmware ages: the model number read or refused, deleted dives, the older log
// layout, freedives.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { ShearwaterSimulator, freediveDepth } from '../fakes/shearwater-sim.mjs';
import { ENGINES, closeEngineHost, divesOf } from './engine-runner.mjs';

after(closeEngineHost);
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

// older: the older log layout, whose totals are whole minutes and whole metres.
function assertDives(records, expected, { older = false } = {}) {
  const got = divesOf(records);
  assert.equal(got.length, expected.length);
  got.forEach((dive, i) => {
    const want = expected[i];
    const maxdepth = Math.max(...want.samples.map((s) => s.depth));
    assert.ok(dive.ended);
    assert.equal(dive.start.datetime, want.start.toISOString().slice(0, 19));
    assert.equal(dive.start.divetime, older ? Math.round(want.samples.at(-1).t / 60) * 60 : want.samples.at(-1).t);
    close(dive.start.maxdepth, older ? Math.round(maxdepth) : maxdepth, 'maxdepth');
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

const ID_READS = (sim) => sim.requests.filter((r) => r[0] === 0x22).map((r) => ((r[1] << 8) | r[2]).toString(16));

for (const engine of ENGINES) {
  const skip = engine.missing || false;

  test(engine.name + ': the model number is read under 8060, and from the hardware table when earlier firmware refuses it', { skip }, async () => {
    const cases = [
      { name: 'answered', options: {}, reads: ['8010', '8011', '8060', '8021'] },
      { name: 'refused', options: { modelId: false }, reads: ['8010', '8011', '8060', '8050', '8021'] },
    ];
    for (const c of cases) {
      // A Petrel 3 reports 10 under 8060; its hardware B407 maps to the same number.
      const sim = simulator({ model: 'Petrel 3', ...c.options });
      const run = await engine.run({ vendor: 'Shearwater', product: 'Petrel 3', transport: sim.transport() });
      assert.deepEqual(run.records[0], { type: 'devinfo', model: 10, firmware: 92, serial: 0x0a1b2c3d }, c.name);
      assert.deepEqual(ID_READS(sim), c.reads, c.name);
      assertDives(run.records, newestFirst(configuredDives()));
      assert.deepEqual(run.records.at(-1), { type: 'end', status: 'ok', dives: 5, errors: 0 }, c.name);
    }
  });

  test(engine.name + ': deleted dives between live ones are skipped and the live ones all land', { skip }, async () => {
    const dives = configuredDives().map((d, k) => ({ ...d, deleted: k === 1 || k === 3 }));
    const run = await engine.run({ vendor: 'Shearwater', product: 'Peregrine', transport: simulator({ dives }).transport() });
    const live = newestFirst(dives.filter((d) => !d.deleted));
    assertDives(run.records, live);
    assert.deepEqual(run.records.filter((r) => r.type === 'newest_fingerprint'),
      [{ type: 'newest_fingerprint', hex: fingerprintOf(live[0]) }]);
    assert.deepEqual(run.records.at(-1), { type: 'end', status: 'ok', dives: 3, errors: 0 });
  });

  test(engine.name + ': the older log layout downloads under each of its bases', { skip }, async () => {
    for (const logBase of [0xc0000000, 0x90000000, 0xdd000000]) {
      const sim = simulator({ model: 'Petrel', logBase });
      const run = await engine.run({ vendor: 'Shearwater', product: 'Petrel', transport: sim.transport() });
      const name = logBase.toString(16);
      assert.deepEqual(run.records[0], { type: 'devinfo', model: 3, firmware: 92, serial: 0x0a1b2c3d }, name);
      assertDives(run.records, newestFirst(configuredDives()), { older: true });
      assert.deepEqual(run.records.at(-1), { type: 'end', status: 'ok', dives: 5, errors: 0 }, name);
    }
  });

  test(engine.name + ': a freedive gives its samples and no gas', { skip }, async () => {
    const dive = { start: new Date(Date.UTC(2024, 5, 2, 11, 0, 0)), freedive: true,
      samples: [1.2, 6.5, 14.8, 21.3, 9.9, 0.4].map((depth, i) => ({ depth, temp: 24.5 - i * 0.5 })) };
    const run = await engine.run({ vendor: 'Shearwater', product: 'Peregrine',
      transport: simulator({ dives: [dive] }).transport() });
    const [got] = divesOf(run.records);
    assert.ok(got.ended);
    assert.equal(got.start.o2, undefined);
    assert.equal(got.start.he, undefined);
    assert.deepEqual(got.waypoints.map((w) => w.t), [10, 20, 30, 40, 50, 60]);
    got.waypoints.forEach((w, i) => {
      // The records carry centimetres and tenths of a degree.
      assert.ok(Math.abs(w.d - freediveDepth(dive.samples[i].depth)) <= 0.005, `depth ${w.d}`);
      close(w.temp, dive.samples[i].temp, 'temp');
      assert.equal(w.ndl, undefined);
    });
    assert.deepEqual(run.records.at(-1), { type: 'end', status: 'ok', dives: 1, errors: 0 });
  });
}
