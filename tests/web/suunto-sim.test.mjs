// The simulated EON Steel-family unit against byte vectors worked out by
// hand from the protocol (CRCs from an independent CRC-32, zlib's), and
// whole downloads read back by a small host with its own SBEM reader, so
// that the simulator cannot merely agree with the engine's driver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SuuntoSimulator, SUUNTO_SERVICE, crc32, encodePacket, decodePacket, hdlcEncode, hdlcDecode,
  createHdlcDecoder, splitPieces, descriptorEntry, dataRecord, diveFile, diveFileName,
} from '../fakes/suunto-sim.mjs';
import { makeHost, init, list, fetchFile, downloadAll, readSbem, diveOf } from './suunto-host.mjs';

const hex = (s) => Uint8Array.from(s.split(/\s+/).filter(Boolean).map((h) => parseInt(h, 16)));
const bytes = (u8) => [...u8];
const ascii = (s) => [...new TextEncoder().encode(s)];

test('CRC-32 is the reflected one: the check value and one packet', () => {
  const cases = [
    [ascii('123456789'), 0xcbf43926],
    // The init command: cmd 0000, magic 1, seq 0, length 4, data 02 00 2A 00.
    [bytes(hex('00 00 01 00 00 00 00 00 04 00 00 00 02 00 2A 00')), 0x309ca07a],
    [[], 0],
  ];
  for (const [input, crc] of cases) assert.equal(crc32(Uint8Array.from(input)), crc, String(input));
});

test('HDLC escapes 0x7E and 0x7D and wraps the frame in flags', () => {
  const cases = [
    ['01 7E 02 7D 03', '7E 01 7D 5E 02 7D 5D 03 7E'],
    ['5E 5D 20', '7E 5E 5D 20 7E'], // the escaped forms alone are plain bytes
    ['', '7E 7E'],
  ];
  for (const [plain, wire] of cases) {
    assert.deepEqual(bytes(hdlcEncode(hex(plain))), bytes(hex(wire)), plain);
    if (plain) assert.deepEqual(bytes(hdlcDecode(hex(wire))), bytes(hex(plain)), wire);
  }
});

test('frames are rebuilt by their flags, whatever the pieces and whatever came before', () => {
  const cases = [
    // Noise before the opening flag, an escape cut between two pieces.
    [['AA BB 7E 01 7D', '5E 02', '7D 5D 7E'], ['01 7E 02 7D']],
    // Two frames in one piece, then one frame over three pieces.
    [['7E 01 7E 7E 02 7E 7E', '03', '04 7E'], ['01', '02', '03 04']],
    // A shared flag between frames, and a frame not yet closed.
    [['7E 01 7E 02 7E 03'], ['01', '02']],
  ];
  for (const [pieces, frames] of cases) {
    const d = createHdlcDecoder();
    const got = pieces.flatMap((p) => d.feed(hex(p)).map(bytes));
    assert.deepEqual(got, frames.map((f) => bytes(hex(f))), pieces.join(' | '));
  }
  assert.deepEqual(splitPieces(hex('01 02 03 04 05'), 2).map(bytes), [[1, 2], [3, 4], [5]]);
});

test('the init command and its answer, byte for byte', async () => {
  const command = hex('00 00 01 00 00 00 00 00 04 00 00 00 02 00 2A 00 7A A0 9C 30');
  assert.deepEqual(bytes(encodePacket({ cmd: 0, magic: 1, seq: 0, data: hex('02 00 2A 00') })), bytes(command));
  const cases = [
    // magic 0x12340003; "EON Steel", "2011100117", 2.4.6 as 02 04 06 00; CRC 79910F07.
    [{ serial: '2011100117', firmware: '2.4.6', model: 'EON Steel' },
      '00 00 03 00 34 12 00 00 30 00 00 00' +
      ' 45 4F 4E 20 53 74 65 65 6C 00 00 00 00 00 00 00' +
      ' 32 30 31 31 31 30 30 31 31 37 00 00 00 00 00 00' +
      ' 02 04 06 00' + ' 00'.repeat(12) + ' 07 0F 91 79'],
    // magic 0x7E7D0003 and firmware 1.0.126: the 7D and 7E bytes go out escaped.
    [{ serial: '7', firmware: '1.0.126', model: 'D5', magicHigh: 0x7e7d },
      '00 00 03 00 7D 5D 7D 5E 00 00 30 00 00 00' +
      ' 44 35' + ' 00'.repeat(14) + ' 37' + ' 00'.repeat(15) +
      ' 01 00 7D 5E 00' + ' 00'.repeat(12) + ' 43 B6 34 EE'],
  ];
  for (const [options, reply] of cases) {
    const t = new SuuntoSimulator({ readTimeoutMs: 50, ...options }).transport();
    for (const p of splitPieces(hdlcEncode(command), 20)) await t.write(p);
    const pieces = [];
    for (let n = await t.read(512); n.length; n = await t.read(512)) pieces.push(n);
    const wire = [0x7e, ...hex(reply), 0x7e];
    assert.deepEqual(pieces.map((p) => p.length), splitPieces(Uint8Array.from(wire), 20).map((p) => p.length), options.model);
    assert.deepEqual(pieces.flatMap(bytes), wire, options.model);
  }
});

test('descriptors and records take the one-byte and the extended forms', () => {
  const duration = '<PTH>sml.DeviceLog.Header.Duration\n<FRM>uint32\n'; // 47 bytes of text
  const long = `<PTH>x\n<MOD>${'y'.repeat(250)}\n`; // 7 + 256 = 263 bytes, L = 265 = 0x109
  const cases = [
    ['descriptor', descriptorEntry(5, ['<PTH>sml.DeviceLog.Header.Duration', '<FRM>uint32']), [0x00, 0x31, 0x05, 0x00, ...ascii(duration)]],
    ['long descriptor', descriptorEntry(0x0203, ['<PTH>x', `<MOD>${'y'.repeat(250)}`]),
      [0x00, 0xff, 0x09, 0x01, 0x00, 0x00, 0x03, 0x02, ...ascii(long)]],
    ['record', dataRecord(5, hex('10 0E 00 00')), bytes(hex('05 04 10 0E 00 00'))],
    ['type 0xFF', dataRecord(0xff, hex('01')), bytes(hex('FF FF 00 01 01'))],
    ['type 0x100, 300 bytes', dataRecord(0x100, new Uint8Array(300).fill(9)), [...hex('FF 00 01 FF 2C 01 00 00'), ...new Array(300).fill(9)]],
    ['length 0xFF', dataRecord(7, new Uint8Array(255)), [...hex('07 FF FF 00 00 00'), ...new Array(255).fill(0)]],
    ['length 0xFE', dataRecord(7, new Uint8Array(254)), [0x07, 0xfe, ...new Array(254).fill(0)]],
  ];
  for (const [name, got, want] of cases) assert.deepEqual(bytes(got), want, name);
});

// 2027-03-14T09:30:00 as wall-clock seconds: 57 years to 2027 with 14 leap
// days = 20819 days, + 31 + 28 + 13 = 20891 days × 86400 + 34200 s
// = 1805016600 = 0x6B965E18.
const SMALL_DIVE = {
  start: '2027-03-14T09:30:00', gases: [{ o2: 0.32, he: 0 }],
  samples: [{ t: 10, depth: 5.2, temp: 24.5, ndl: 45 }], events: [{ t: 10, type: 'safetystop', active: true }],
};
const NOTIFY = 'enum:0=NoFly Time,1=Depth,2=Surface Time,3=Tissue Level,4=Deco,5=Deco Window,6=Safety Stop Ahead,' +
  '7=Safety Stop,8=Safety Stop Broken,9=Deep Stop Ahead,10=Deep Stop';
// Hand-counted L (text + 2) for each descriptor.
const D = (L, type, path, format) => [0x00, L, type, 0x00, ...ascii(`<PTH>sml.DeviceLog.${path}\n<FRM>${format}\n`)];

test('a small dive file, byte for byte', () => {
  const want = [
    ...ascii('SBEM'), 0, 0, 0, 0,
    ...D(0x2b, 1, 'Device.Name', 'utf8'), 0x01, 0x09, ...ascii('EON Steel'),
    ...D(0x33, 2, 'Device.SerialNumber', 'utf8'), 0x02, 0x0a, ...ascii('2011100117'),
    ...D(0x2e, 3, 'Device.Info.SW', 'utf8'), 0x03, 0x05, ...ascii('2.4.6'),
    ...D(0x2f, 4, 'Header.DateTime', 'utf8'), 0x04, 0x13, ...ascii('2027-03-14T09:30:00'),
    ...D(0x31, 5, 'Header.Duration', 'uint32'), ...hex('05 04 0A 00 00 00'),
    // 5.2 as float32 is 0x40A66666.
    ...D(0x33, 6, 'Header.Depth.Max', 'float32'), ...hex('06 04 66 66 A6 40'),
    ...D(0x60, 7, 'Header.Diving.Gases+Gas.State', 'enum:0=Off,1=Primary,3=Diluent,4=Oxygen'), ...hex('07 01 01'),
    ...D(0x3f, 8, 'Header.Diving.Gases.Gas.Oxygen', 'uint8'), ...hex('08 01 20'),
    ...D(0x3f, 9, 'Header.Diving.Gases.Gas.Helium', 'uint8'), ...hex('09 01 00'),
    ...D(0x35, 10, 'Samples+Sample.Time', 'uint16'),
    ...D(0x51, 11, 'Samples.Sample.Depth', 'uint16,precision=2,nillable=65535'),
    ...D(0x56, 12, 'Samples.Sample.Temperature', 'int16,precision=2,nillable=-3000'),
    ...D(0x45, 13, 'Samples.Sample.NoDecTime', 'int16,nillable=-1'),
    ...D(0x53, 14, 'Samples.Sample.Ceiling', 'uint16,precision=2,nillable=65535'),
    ...D(0x4d, 15, 'Samples.Sample.TimeToSurface', 'uint16,nillable=65535'),
    0x00, 0x19, 0x10, 0x00, ...ascii('<GRP>10,11,12,13,14,15\n'),
    // 10000 ms, 520 cm, 245 tenths of a degree, NDL 45, no ceiling, no TTS.
    ...hex('10 0C 10 27 08 02 F5 00 2D 00 FF FF FF FF'),
    ...D(0xdf, 0x11, 'Samples.Sample.Events+Notify.Type', NOTIFY), ...hex('11 01 07'),
    ...D(0x43, 0x12, 'Samples.Sample.Events.Notify.Active', 'bool'), ...hex('12 01 01'),
  ];
  assert.deepEqual(bytes(diveFile(SMALL_DIVE, { model: 'EON Steel', serial: '2011100117', firmware: '2.4.6' })), want);
  assert.equal(diveFileName(SMALL_DIVE.start), '6B965E18.LOG');
});

const sim = (opts) => new SuuntoSimulator({ serial: '2011100117', firmware: '2.4.6', readTimeoutMs: 30, ...opts });
const at = (day, hour = 9) => `2027-03-${String(day).padStart(2, '0')}T${String(hour).padStart(2, '0')}:30:00`;
const profile = (n, bottom) => Array.from({ length: n }, (_, i) => ({
  t: 10 * (i + 1), depth: Math.min(bottom, 2 * (i + 1), 2 * (n - i)), temp: 24.5 - i / 100 > 20 ? Math.round(10 * (24.5 - i / 100)) / 10 : 20,
  ndl: i < n - 5 ? Math.max(0, 50 - i) : undefined, ceiling: i === 40 ? 3 : undefined, tts: i === 40 ? 240 : undefined,
}));

test('a host walks the unit: init, the listing newest first, each file in 1,024-byte reads', async () => {
  const dives = [
    { start: at(15), gases: [{ o2: 0.32, he: 0 }, { o2: 50, he: 0, state: 'Oxygen' }], samples: profile(200, 30),
      events: [{ t: 600, type: 'gasswitch', gas: 2 }, { t: 1800, type: 'safetystop', active: true }, { t: 1990, type: 'Safety Stop', active: false }] },
    { start: at(14, 8), gases: [{ o2: 0.21, he: 0.35 }], samples: profile(30, 12), extras: true },
    { start: at(14, 14), samples: profile(10, 6) },
  ];
  const s = sim({ model: 'EON Core', dives });
  const got = await downloadAll(makeHost(s.transport()));
  assert.deepEqual(got.device, { model: 'EON Core', serial: '2011100117', firmware: [2, 4, 6, 0] });
  // Listed oldest first by the unit; sorted newest first by the host.
  assert.deepEqual(got.listing.entries.map((e) => e.name), [at(14, 8), at(14, 14), at(15)].map(diveFileName));
  assert.deepEqual(got.names, [at(15), at(14, 14), at(14, 8)].map(diveFileName));
  for (const { name, file } of got.files) {
    assert.ok(file.reads.every((n) => n <= 1024) && file.reads.slice(0, -1).every((n) => n === 1024), name);
    assert.equal(file.bytes.length, file.size, name);
  }
  assert.ok(got.files[0].file.reads.length >= 3, 'the long dive takes several reads');
  const parsed = got.files.map((f) => diveOf(readSbem(f.file.bytes)));
  const byStart = (start) => parsed.find((p) => p.start === start);
  for (const d of dives) {
    const p = byStart(d.start);
    assert.ok(p, d.start);
    assert.deepEqual([p.model, p.serial, p.firmware], ['EON Core', '2011100117', '2.4.6']);
    assert.equal(p.duration, d.samples[d.samples.length - 1].t);
    assert.equal(p.maxDepth, Math.max(...d.samples.map((x) => x.depth)));
    assert.deepEqual(p.samples, d.samples.map((x) => Object.fromEntries(Object.entries(x).filter(([, v]) => v !== undefined))), d.start);
  }
  assert.deepEqual(byStart(at(15)).gases, [{ state: 1, o2: 32, he: 0 }, { state: 4, o2: 50, he: 0 }]);
  assert.deepEqual(byStart(at(14, 8)).gases, [{ state: 1, o2: 21, he: 35 }]);
  assert.deepEqual(byStart(at(14, 14)).gases, [{ state: 1, o2: 21, he: 0 }], 'air when no gas is given');
  assert.deepEqual(byStart(at(15)).events, [
    { t: 600, type: 'gasswitch', gas: 2 }, { t: 1800, notify: 7, active: true }, { t: 1990, notify: 7, active: false }]);
  assert.deepEqual([...byStart(at(14, 8)).unknown].sort(), [
    'sml.DeviceLog.Header.Diving.Algorithm', 'sml.DeviceLog.Header.Diving.DesaturationState', 'sml.DeviceLog.Samples.Sample.Heading']);
  assert.equal(byStart(at(15)).unknown.size, 0);
  // Magic 1 for init, then (H << 16) | 5; seq from 0 up, every one echoed.
  assert.deepEqual(s.requests.map((r) => r.seq), s.requests.map((_, i) => i));
  assert.deepEqual([...new Set(s.requests.map((r) => r.magic))], [1, 0x12340005]);
  assert.equal(s.divesRequested(), 3);
});

test('a long listing takes more than one answer, each within 2,048 bytes', async () => {
  // An entry is 8 + 12 + 1 = 21 bytes: 97 fit one answer (8 + 2037), 98 do not;
  // a subdirectory "Archive" (16 bytes) leaves room for 96 files beside it.
  const cases = [[97, false, [97]], [98, false, [97, 1]], [250, false, [97, 97, 56]], [97, true, [97, 1]], [0, false, [0]]];
  for (const [n, subdirectory, counts] of cases) {
    const dives = Array.from({ length: n }, (_, i) => ({ start: 1800000000 + i * 86400, samples: [] }));
    const host = makeHost(sim({ dives, subdirectory }).transport());
    await init(host);
    const got = await list(host);
    const name = `${n} dives${subdirectory ? ' and a subdirectory' : ''}`;
    assert.deepEqual(got.answers.map((a) => a.count), counts, name);
    assert.ok(got.answers.every((a) => a.size <= 2048), name);
    assert.equal(got.entries.filter((e) => e.type === 1).length, n, name);
    assert.deepEqual(got.entries.filter((e) => e.type === 2).map((e) => e.name), subdirectory ? ['Archive'] : [], name);
  }
});

test('the unit says who it is to the Bluetooth fakes', () => {
  const s = sim({ model: 'EON Steel Black', serial: '1234567890', dives: [{ start: at(1), samples: [] }, { start: at(2), samples: [] }] });
  assert.equal(s.serviceUuid, SUUNTO_SERVICE);
  assert.equal(s.deviceName, 'EON Steel Black 1234567890');
  assert.equal(sim({ name: 'EON Core' }).deviceName, 'EON Core');
  assert.equal(s.divesRequested(), 0);
  assert.throws(() => sim({ model: 'Vyper' }), /unknown EON Steel-family model/);
  assert.throws(() => sim({ firmware: '2.4' }), /major\.minor\.patch/);
  assert.throws(() => sim({ dives: [{ start: at(1), samples: [] }, { start: new Date(`${at(1)}Z`), samples: [] }] }), /one file name/);
});
