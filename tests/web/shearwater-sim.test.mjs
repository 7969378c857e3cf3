// The simulated Shearwater unit against byte vectors worked out by hand from
// the protocol, and a whole download read back by a small host written here,
// so that the simulator cannot merely agree with the engine's driver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ShearwaterSimulator, slipEncode, slipDecode, lreCompress, xorEncode, splitFrames,
  sampleRecord, openingRecords, closingRecords, finalRecord, manifestRecord, freediveRecords,
  olderDiveLog,
} from '../fakes/shearwater-sim.mjs';
import { makeHost, downloadAll, parseDive } from './shearwater-host.mjs';

const hex = (s) => Uint8Array.from(s.split(/\s+/).filter(Boolean).map((h) => parseInt(h, 16)));
const bytes = (u8) => [...u8];
const rec32 = (cells) => { const r = new Uint8Array(32); for (const [at, v] of Object.entries(cells)) r[at] = v; return r; };

// 2024-03-01T09:30:00 as unit seconds: 19783 days × 86400 + 9.5 h = 1709285400 = 0x65E1A018.
const START = new Date('2024-03-01T09:30:00Z');

test('SLIP escapes END and ESC and closes the packet with END', () => {
  const cases = [
    ['01 C0 DB 02', '01 DB DC DB DD 02 C0'],
    ['', 'C0'],
    ['DC DD', 'DC DD C0'], // the escape codes alone are plain bytes
  ];
  for (const [plain, wire] of cases) {
    assert.deepEqual(bytes(slipEncode(hex(plain))), bytes(hex(wire)), plain);
    assert.deepEqual(bytes(slipDecode(hex(wire))), bytes(hex(plain)), wire);
  }
});

test('frames carry [count, index] and at most frame size bytes', () => {
  const frames = splitFrames(hex('01 02 03 04 05 06 07'), 5); // 3 payload bytes a frame
  assert.deepEqual(frames.map(bytes), [[3, 0, 1, 2, 3], [3, 1, 4, 5, 6], [3, 2, 7]]);
});

test('zero runs and literals pack into 9-bit tokens, padded to 9-byte groups', () => {
  const cases = [
    // 0x41 → 1 01000001; three zeros → 0 00000011; 0xC0 → 1 11000000; end → 0 00000000.
    // Bits 101000001 000000011 111000000 000000000, then 36 padding zeros:
    // 10100000 10000000 11111000 00000000 … = A0 80 F8 00 00 00 00 00 00.
    ['41 00 00 00 C0', 'A0 80 F8 00 00 00 00 00 00'],
    // 300 zeros → runs 255 (0 11111111) and 45 (0 00101101), end:
    // 01111111 10001011 01000000 … = 7F 8B 40 00 …
    [' 00'.repeat(300), '7F 8B 40 00 00 00 00 00 00'],
    // Eight literals and the end token are nine tokens: two groups, 18 bytes.
    // 100000001 ×8 shifts one bit further each byte: 10000000 11000000 01100000
    // 00110000 … 00000001, i.e. 80 C0 60 30 18 0C 06 03 01, then nine zero bytes.
    ['01 01 01 01 01 01 01 01', '80 C0 60 30 18 0C 06 03 01' + ' 00'.repeat(9)],
  ];
  for (const [plain, packed] of cases) assert.deepEqual(bytes(lreCompress(hex(plain))), bytes(hex(packed)), packed);
});

test('each 32-byte step is XOR-ed with the plain step before it', () => {
  const plain = new Uint8Array(96);
  plain.fill(0x11, 0, 64); plain[33] = 0x13; plain.fill(0x13, 64, 96);
  const enc = xorEncode(plain);
  // Step 1 is sent as it is; step 2 differs from step 1 only at byte 33
  // (0x13 ^ 0x11 = 0x02); step 3 (all 0x13) against plain step 2 gives
  // 0x13 ^ 0x11 = 0x02 everywhere but byte 65, where 0x13 ^ 0x13 = 0.
  const want = new Uint8Array(96);
  want.fill(0x11, 0, 32); want[33] = 0x02; want.fill(0x02, 64, 96); want[65] = 0;
  assert.deepEqual(bytes(enc), bytes(want));
});

test('native-format records hold the fields at their offsets', () => {
  const device = { serial: 0x0a1b2c3d, firmware: 92, modelNumber: 9 };
  const dive = { start: START, gas: { o2: 0.32, he: 0 }, samples: [{ depth: 5 }, { depth: 12.3 }, { depth: 4 }] };
  const cases = [
    // Sample: depth 123 dm at 1-2, O2 32 % at 8, NDL 35 min at 10, open circuit
    // 0x10 at 12, 24 °C at 14, no tank pressures (FFFF at 20-21 and 28-29), no gas time (FF at 22).
    ['sample', sampleRecord({ depth: 12.3, temp: 24, ndl: 35 }, dive.gas),
      { 0: 0x01, 2: 0x7b, 8: 0x20, 10: 0x23, 12: 0x10, 14: 0x18, 20: 0xff, 21: 0xff, 22: 0xff, 28: 0xff, 29: 0xff }],
    // Deco stop at 6 m for 2 min on 21/35 (percent given): depth 64 dm, stop 6 at 3-4,
    // stop time 2 where the NDL goes; -2 °C is kept as -2 - 102 = -104 = 0x98.
    ['deco sample', sampleRecord({ depth: 6.4, temp: -2, stop: { kind: 'deco', depth: 6, time: 2 } }, { o2: 21, he: 35 }),
      { 0: 0x01, 2: 0x40, 4: 0x06, 8: 0x15, 9: 0x23, 10: 0x02, 12: 0x10, 14: 0x98, 20: 0xff, 21: 0xff, 22: 0xff, 28: 0xff, 29: 0xff }],
    // Opening 0: metric (0 at 8), start 65 E1 A0 18 at 12-15, O2 of slot 1 at 20, He at 30.
    ['opening 0', openingRecords(dive)[0], { 0: 0x10, 12: 0x65, 13: 0xe1, 14: 0xa0, 15: 0x18, 20: 0x20 }],
    // Opening 4: OC mode 1 at 1, log version 10 at 16, gas slot mask 0001 at 17-18.
    ['opening 4', openingRecords(dive)[4], { 0: 0x14, 1: 0x01, 16: 0x0a, 18: 0x01 }],
    // Opening 5: sample interval 10000 ms = 27 10 at 23-24.
    ['opening 5', openingRecords(dive)[5], { 0: 0x15, 23: 0x27, 24: 0x10 }],
    // Closing 0: max depth 123 dm at 4-5, 3 samples × 10 s = 30 s (00 00 1E) at 6-8,
    // end time 0x65E1A018 + 30 = 0x65E1A036 at 12-15.
    ['closing 0', closingRecords(dive)[0], { 0: 0x20, 5: 0x7b, 8: 0x1e, 12: 0x65, 13: 0xe1, 14: 0xa0, 15: 0x36 }],
    // Final: serial at 2-5, firmware 92 in BCD at 10, model number at 13.
    ['final', finalRecord(device), { 0: 0xff, 2: 0x0a, 3: 0x1b, 4: 0x2c, 5: 0x3d, 10: 0x92, 13: 0x09 }],
    // Manifest header: A5 C4, fingerprint at 4-7, address 0x2C0 at 20-23.
    ['manifest', manifestRecord(0x65e1a018, 0x2c0), { 0: 0xa5, 1: 0xc4, 4: 0x65, 5: 0xe1, 6: 0xa0, 7: 0x18, 22: 0x02, 23: 0xc0 }],
  ];
  for (const [name, got, cells] of cases) assert.deepEqual(bytes(got), bytes(rec32(cells)), name);
});

test('a deleted dive keeps its manifest header, marked 5A 23', () => {
  assert.deepEqual(bytes(manifestRecord(0x65e1a018, 0x2c0, true)),
    bytes(rec32({ 0: 0x5a, 1: 0x23, 4: 0x65, 5: 0xe1, 6: 0xa0, 7: 0x18, 22: 0x02, 23: 0xc0 })));
});

test('freedive samples pack four to a 0x02 record as absolute pressure and tenths of a degree', () => {
  const recs = freediveRecords([
    { depth: 10, temp: -1.5 }, { depth: 0, temp: 20 }, { depth: 2.5, temp: 19.5 }, { depth: 0, temp: 0 },
    { depth: 1, temp: 25.5 },
  ]);
  // 1013 mbar at the surface plus depth × 1025 kg/m³ × 9.80665 m/s² / 100 Pa:
  // 10 m → 1013 + 1005.18 = 2018 = 07 E2; 0 m → 1013 = 03 F5; 2.5 m → 1013 + 251.30 = 1264
  // = 04 F0; 1 m → 1013 + 100.52 = 1114 = 04 5A. -1.5 °C = -15 = FF F1; 20 °C = 00 C8;
  // 19.5 °C = 00 C3; 25.5 °C = 00 FF. The fifth sample opens a second record, padded.
  assert.deepEqual(recs.map(bytes), [
    bytes(rec32({ 0: 0x02, 1: 0x07, 2: 0xe2, 3: 0xff, 4: 0xf1, 9: 0x03, 10: 0xf5, 12: 0xc8,
      17: 0x04, 18: 0xf0, 20: 0xc3, 25: 0x03, 26: 0xf5 })),
    bytes(rec32({ 0: 0x02, 1: 0x04, 2: 0x5a, 4: 0xff })),
  ]);
});

test('the older layout: header, untyped samples, footer and final block of 128 bytes', () => {
  const device = { serial: 0x0a1b2c3d, firmware: 92, modelNumber: 3 };
  const dive = { start: START, gas: { o2: 0.32, he: 0.2 },
    samples: Array.from({ length: 8 }, (_, i) => ({ depth: i === 3 ? 18.6 : 5, temp: 24, ndl: 35 })) };
  const log = olderDiveLog(dive, device);
  assert.equal(log.length, 128 * 3 + 8 * 32);
  const block = (from, cells) => { const b = new Uint8Array(128); for (const [at, v] of Object.entries(cells)) b[at] = v; return bytes(b); };
  // Header: FF FF, metric, start 65 E1 A0 18 at 12-15, O2 32 at 20, He 20 at 30, surface
  // 1013 mbar (03 F5) at 47-48, salt 1025 (04 01) at 83-84, OC mode 1 at 112, log version 6 at 127.
  assert.deepEqual(bytes(log.subarray(0, 128)), block(0, { 0: 0xff, 1: 0xff, 12: 0x65, 13: 0xe1,
    14: 0xa0, 15: 0x18, 20: 0x20, 30: 0x14, 47: 0x03, 48: 0xf5, 83: 0x04, 84: 0x01, 112: 1, 127: 6 }));
  // The fourth sample: the native fields one byte earlier: 186 dm at 0-1, O2 at 7, He at 8,
  // NDL at 9, open circuit at 11, 24 °C at 13, no tank pressures or gas time.
  assert.deepEqual(bytes(log.subarray(128 + 3 * 32, 128 + 4 * 32)), bytes(rec32({ 0: 0x00, 1: 0xba,
    7: 0x20, 8: 0x14, 9: 0x23, 11: 0x10, 13: 0x18, 19: 0xff, 20: 0xff, 21: 0xff, 27: 0xff, 28: 0xff })));
  // Footer: FF FE, 19 whole metres at 4-5, 80 s = 1 whole minute at 6-7.
  assert.deepEqual(bytes(log.subarray(-256, -128)), block(0, { 0: 0xff, 1: 0xfe, 5: 19, 7: 1 }));
  // Final: FF FD, serial at 2-5, firmware 92 in BCD at 10, model number at 13.
  assert.deepEqual(bytes(log.subarray(-128)), block(0, { 0: 0xff, 1: 0xfd, 2: 0x0a, 3: 0x1b,
    4: 0x2c, 5: 0x3d, 10: 0x92, 13: 3 }));
  assert.throws(() => olderDiveLog({ ...dive, freedive: true }, device), RangeError);
});

test('the model number under 80 60: answered by current firmware, refused by earlier', async () => {
  const cases = [
    ['current firmware', {}, '62 80 60 0A'],
    ['earlier firmware (older log layout)', { logBase: 0xc0000000 }, '7F 22 31'],
    ['refused by option', { modelId: false }, '7F 22 31'],
    ['older layout, answered by option', { logBase: 0x90000000, modelId: true }, '62 80 60 0A'],
  ];
  for (const [name, options, answer] of cases) {
    const host = makeHost(new ShearwaterSimulator({ model: 'Petrel 3', readTimeoutMs: 20, ...options }).transport());
    assert.deepEqual(bytes(await host.ask(hex('22 80 60'))), bytes(hex(answer)), name);
  }
});

test('the older layout is reported under its base and uploaded from C0000000', async () => {
  for (const base of [0xc0000000, 0x90000000, 0xdd000000]) {
    const sim = new ShearwaterSimulator({ logBase: base, readTimeoutMs: 20,
      dives: [{ start: START, samples: [{ depth: 5, temp: 20, ndl: 50 }] }] });
    const host = makeHost(sim.transport());
    const info = await host.ask(hex('22 80 21'));
    const size = 128 * 3 + 32;
    assert.deepEqual(bytes(info), [0x62, 0x80, 0x21, 0, base >>> 24, (base >>> 16) & 0xff, 0, 0, 0, 0, size >> 8, size & 0xff]);
    assert.deepEqual(bytes(await host.ask(hex('35 00 34 80 00 00 00 00 02 A0'))), bytes(hex('7F 35 31')), 'not at the native base');
    assert.deepEqual(bytes(await host.ask(hex('35 00 34 C0 00 00 00 00 02 A0'))), bytes(hex('75 10 FE')));
    const block = await host.ask(hex('36 01'));
    assert.deepEqual(bytes(block.subarray(0, 4)), [0x76, 0x01, 0xff, 0xff]);
  }
  assert.throws(() => new ShearwaterSimulator({ logBase: 0x12000000 }), RangeError);
});

test('a hand-framed read-by-identifier gets the serial in ASCII hex', async () => {
  const t = new ShearwaterSimulator({ serial: 0x0a1b2c3d, readTimeoutMs: 20 }).transport();
  // FF 01 (3 + 1) 00, then 22 80 10, then END; one frame of one.
  await t.write(hex('01 00 FF 01 04 00 22 80 10 C0'));
  // 01 FF (11 + 1) 00, 62 80 10, "0A1B2C3D", END.
  assert.deepEqual(bytes(await t.read(512)), bytes(hex('01 00 01 FF 0C 00 62 80 10 30 41 31 42 32 43 33 44 C0')));
  assert.equal((await t.read(512)).length, 0, 'one request, one notification');
});

test('a request split over two writes is answered once it is whole', async () => {
  const t = new ShearwaterSimulator({ readTimeoutMs: 20 }).transport();
  // Manifest init: 35 00 34 E0000000 000600 behind FF 01 0B 00.
  await t.write(hex('02 00 FF 01 0B 00 35 00 34 E0'));
  assert.equal((await t.read(512)).length, 0, 'nothing before the END');
  await t.write(hex('02 01 00 00 00 00 06 00 C0'));
  assert.deepEqual(bytes(await t.read(512)), bytes(hex('01 00 01 FF 04 00 75 10 FE C0')));
});

test('unknown requests get negative answers', async () => {
  const cases = [
    ['unknown identifier', '22 99 99', '7F 22 31'],
    ['unknown service', '10 03', '7F 10 11'],
    ['block before init', '36 01', '7F 36 24'],
    ['upload at no dive', '35 10 34 80 00 00 07 FF FF FF', '7F 35 31'],
  ];
  for (const [name, req, answer] of cases) {
    const host = makeHost(new ShearwaterSimulator({ readTimeoutMs: 20 }).transport());
    assert.deepEqual(bytes(await host.ask(hex(req))), bytes(hex(answer)), name);
  }
});

const sample = (depth, temp, extra = {}) => ({ depth, temp, ...extra });
const DIVES = [
  { start: START, gas: { o2: 0.32, he: 0 },
    samples: [sample(5.2, 25, { ndl: 99 }), sample(18.4, 23, { ndl: 41 }), sample(12, 23, { ndl: 60 }),
      sample(5, 24, { stop: { kind: 'safety', depth: 5, time: 3 } }), sample(0.8, 25, { ndl: 99 })] },
  { start: 1709300000, gas: { o2: 0.21, he: 0.35 },
    samples: [sample(30, 18, { ndl: 5 }), sample(42.5, 17, { stop: { kind: 'deco', depth: 9, time: 2 } }), sample(9, 19, { stop: { kind: 'deco', depth: 6, time: 4 } })] },
];

test('a whole download read back by an independent host gives the dives newest first', async () => {
  const sim = new ShearwaterSimulator({ serial: 0x0a1b2c3d, firmware: 92, model: 'Perdix 2', dives: DIVES, readTimeoutMs: 50 });
  const got = await downloadAll(makeHost(sim.transport()));
  assert.deepEqual(got.info, { serial: '0A1B2C3D', firmware: 'V92', hardware: 0xc407, logBase: 0x80000000 });
  assert.equal(got.dives.length, 2);
  const newestFirst = [DIVES[1], DIVES[0]];
  got.dives.forEach((raw, i) => {
    const want = newestFirst[i];
    const d = parseDive(raw.data);
    assert.equal(raw.fingerprint, d.ticks, 'manifest fingerprint is the dive start');
    assert.equal(d.ticks, Math.floor(+want.start / (want.start instanceof Date ? 1000 : 1)));
    assert.deepEqual(d.gas, { o2: Math.round(want.gas.o2 * 100), he: Math.round(want.gas.he * 100) });
    assert.equal(d.duration, want.samples.length * 10);
    assert.equal(d.maxDepth, Math.max(...want.samples.map((s) => s.depth)));
    assert.deepEqual(d.samples, want.samples.map((s, k) => ({
      t: (k + 1) * 10, depth: s.depth, temp: s.temp,
      ...(s.stop ? { stopDepth: s.stop.depth, stopTime: s.stop.time } : { ndl: s.ndl }),
    })));
    assert.equal(d.model, 11);
  });
});
