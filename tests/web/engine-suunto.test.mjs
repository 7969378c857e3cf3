// Downloads from the simulated Suunto EON Steel-family computer through the WebAssembly
// engine, as the page runs it, and through the native engine: every configured dive,
// newest first; only those newer than a fingerprint; what came before the computer went
// silent; and the hostile answers a unit (or the air between) can give.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { SuuntoSimulator, toWallSeconds, wallClockText } from '../fakes/suunto-sim.mjs';
import { ENGINES, closeEngineHost, divesOf } from './engine-runner.mjs';

after(closeEngineHost);
for (const e of ENGINES) if (e.missing) console.log('# skipped: ' + e.missing);

// Four dives a day apart: their own gases, depths, NDLs; the newest goes past its
// no-stop limit (a ceiling), switches gas and makes a safety stop.
function configuredDives() {
  return [0, 1, 2, 3].map((k) => ({
    start: `2027-03-${String(11 + k).padStart(2, '0')}T${String(8 + k).padStart(2, '0')}:30:0${k}`,
    gases: k === 3 ? [{ o2: 0.21, he: 0.35 }, { o2: 0.5, he: 0 }] : [{ o2: [0.21, 0.32, 0.36][k], he: 0 }],
    samples: [
      { t: 10, depth: 4.5 + k, temp: 26, ndl: 99 },
      { t: 20, depth: 12.3 + k, temp: 24 - k, ndl: 40 - k },
      { t: 40, depth: 18.7 + k, temp: 22.5, ...(k === 3 ? { ceiling: 3, tts: 240 } : { ndl: 15 }) },
      { t: 60, depth: 5.0, temp: 23, ndl: 60 },
    ],
    events: k === 3 ? [{ t: 20, type: 'gasswitch', gas: 2 }, { t: 60, type: 'safetystop', active: true }] : [],
    extras: k % 2 === 1,
  }));
}

const newestFirst = (dives) => [...dives].sort((a, b) => toWallSeconds(b.start) - toWallSeconds(a.start));
// The dive's stamp, as the unit's file name gives it, in the engine's byte order.
const fingerprintOf = (dive) => {
  const s = toWallSeconds(dive.start);
  return [0, 8, 16, 24].map((b) => ((s >>> b) & 0xff).toString(16).padStart(2, '0')).join('');
};
const close = (actual, expected, message) => assert.ok(Math.abs(actual - expected) < 1e-9,
  `${message}: ${actual} vs ${expected}`);

function assertDives(records, expected) {
  const got = divesOf(records);
  assert.equal(got.length, expected.length);
  got.forEach((dive, i) => {
    const want = expected[i];
    assert.ok(dive.ended);
    assert.equal(dive.start.datetime, wallClockText(toWallSeconds(want.start)));
    assert.equal(dive.start.divetime, want.samples.at(-1).t);
    close(dive.start.maxdepth, Math.max(...want.samples.map((s) => s.depth)), 'maxdepth');
    close(dive.start.o2, want.gases[0].o2, 'o2');
    close(dive.start.he, want.gases[0].he, 'he');
    assert.equal(dive.waypoints.length, want.samples.length);
    dive.waypoints.forEach((w, j) => {
      const s = want.samples[j];
      assert.equal(w.t, s.t);
      close(w.d, s.depth, 'depth');
      close(w.temp, s.temp, 'temp');
      if (s.ndl === undefined) assert.equal(w.ndl, undefined);
      else close(w.ndl, s.ndl, 'ndl');
    });
    // A ceiling is a stop to make; the safety-stop notification is not a deco sample.
    const stops = want.samples.filter((s) => s.ceiling);
    assert.deepEqual(dive.stops, stops.map((s) => ({ type: 'deco_event', t: s.t, kind: 'decostop', depth: s.ceiling })));
  });
}

function simulator(options = {}) {
  return new SuuntoSimulator({ serial: '2011100117', firmware: '2.4.6', model: 'EON Core',
    dives: configuredDives(), readTimeoutMs: 300, ...options });
}

const DEVINFO = { type: 'devinfo', model: 1, firmware: 0x02040600, serial: 2011100117 };
const run = (engine, sim, fingerprint) =>
  engine.run({ vendor: 'Suunto', product: 'EON Steel', fingerprint, transport: sim.transport() });

for (const engine of ENGINES) {
  const skip = engine.missing || false;

  test(engine.name + ': a full download gives exactly the configured dives, newest first, after the identity', { skip }, async () => {
    const r = await run(engine, simulator({ subdirectory: true }));
    assert.equal(r.abort, undefined);
    assert.equal(r.exit, 0);
    assert.deepEqual(r.records[0], DEVINFO);
    const expected = newestFirst(configuredDives());
    assert.deepEqual(r.records.filter((x) => x.type === 'newest_fingerprint'),
      [{ type: 'newest_fingerprint', hex: fingerprintOf(expected[0]) }]);
    assertDives(r.records, expected);
    assert.deepEqual(r.records.at(-1), { type: 'end', status: 'ok', dives: 4, errors: 0 });
  });

  test(engine.name + ': the model comes from the unit, and a fingerprint fetches only the newer dives', { skip }, async () => {
    const expected = newestFirst(configuredDives());
    const cases = [
      { model: 'EON Steel', fingerprint: fingerprintOf(expected[2]), dives: 2 },
      { model: 'EON Steel Black', fingerprint: fingerprintOf(expected[0]), dives: 0 },
      { model: 'D5', fingerprint: '0badf00d', dives: 4 },
    ];
    const MODEL = { 'EON Steel': 0, 'EON Core': 1, D5: 2, 'EON Steel Black': 3 };
    for (const c of cases) {
      const sim = simulator({ model: c.model });
      const r = await run(engine, sim, c.fingerprint);
      assert.deepEqual(r.records[0], { ...DEVINFO, model: MODEL[c.model] }, c.model);
      assertDives(r.records, expected.slice(0, c.dives));
      assert.equal(sim.divesRequested(), c.dives, c.model);
      assert.deepEqual(r.records.at(-1), { type: 'end', status: 'ok', dives: c.dives, errors: 0 }, c.model);
    }
  });

  test(engine.name + ': notifications cut small, in large pieces or late, and long listings, still download', { skip }, async () => {
    const many = Array.from({ length: 100 }, (_, i) => ({
      start: new Date(Date.UTC(2026, 0, 1) + i * 3600e3), gases: [{ o2: 0.32, he: 0 }],
      samples: [{ t: 10, depth: 3 + (i % 20), temp: 20, ndl: 50 }, { t: 20, depth: 1, temp: 20, ndl: 99 }],
    }));
    const cases = [
      { name: 'three-byte notifications', options: { splitNotifications: true } },
      { name: 'a large MTU', options: { mtu: 244 } },
      { name: 'late answers', options: { delayMs: 30 } },
      { name: 'a listing in two answers', options: { dives: many } },
    ];
    for (const c of cases) {
      const sim = simulator(c.options);
      const r = await run(engine, sim);
      assertDives(r.records, newestFirst(c.options.dives || configuredDives()));
      assert.equal(r.records.at(-1).status, 'ok', c.name);
    }
  });

  test(engine.name + ': hostile answers end the run with what came and an honest status', { skip }, async () => {
    const cases = [
      { name: 'silent after two dives', options: { silentAfterDives: 2 }, dives: 2, status: 'timeout' },
      { name: 'the link drops mid-file', options: { dropLinkAfter: 1500 }, dives: null, status: 'timeout' },
      { name: 'duplicated notifications', options: { duplicateNotifications: true }, dives: 0, status: 'protocol' },
      { name: 'garbage', options: { garbage: true }, dives: 0, status: 'protocol' },
      { name: 'bad CRCs after the handshake', options: { badCrc: 1 }, dives: 0, status: 'protocol' },
      { name: 'an oversized answer', options: { oversizedReply: 3 }, dives: 0, status: 'protocol' },
      { name: 'a stat far past any file', options: { statSize: 0xfffffff0 }, dives: 0, status: 'protocol' },
      { name: 'a stat past the end of the file', options: { statSize: 50000 }, dives: 4, status: 'ok' },
    ];
    for (const c of cases) {
      const r = await run(engine, simulator(c.options));
      assert.equal(r.abort, undefined, c.name);
      assert.equal(r.exit, 0, c.name);
      const end = r.records.at(-1);
      assert.equal(end.type, 'end', c.name);
      assert.equal(end.status, c.status, c.name);
      const got = divesOf(r.records).filter((d) => d.ended);
      if (c.dives !== null) assert.equal(got.length, c.dives, c.name);
      // Whatever came is what the unit holds, newest first.
      assert.deepEqual(got.map((d) => d.start.datetime),
        newestFirst(configuredDives()).slice(0, got.length).map((d) => wallClockText(toWallSeconds(d.start))), c.name);
    }
  });

  test(engine.name + ': a broken dive file is one dive_error; a dive without samples is still a dive', { skip }, async () => {
    const dives = configuredDives();
    dives[1].fault = 'record-overrun';
    dives[2].fault = 'undescribed-group';
    dives[0] = { ...dives[0], samples: [], duration: 1800 };
    const r = await run(engine, simulator({ dives }));
    const errors = r.records.filter((x) => x.type === 'dive_error');
    assert.deepEqual(errors, [{ type: 'dive_error', n: 3, datetime: wallClockText(toWallSeconds(dives[1].start)) }]);
    const got = divesOf(r.records).filter((d) => d.ended);
    assert.equal(got.length, 3);
    // The group naming an undeclared type is skipped by its size: the dive has no samples.
    const grouped = got.find((d) => d.start.datetime === wallClockText(toWallSeconds(dives[2].start)));
    assert.deepEqual(grouped.waypoints, []);
    const empty = got.find((d) => d.start.datetime === wallClockText(toWallSeconds(dives[0].start)));
    assert.equal(empty.start.divetime, 1800);
    assert.deepEqual(empty.waypoints, []);
    assert.deepEqual(r.records.at(-1), { type: 'end', status: 'ok', dives: 4, errors: 1 });
  });
}
