// What a simulated EON Steel-family unit keeps in 0:/dives: one file per
// dive in SBEM, a self-describing record stream. A file opens with "SBEM"
// and four NUL bytes; descriptors then declare each record type (its path,
// its format, or a group of other types), and data records of declared types
// follow, interleaved with later descriptors as new types first appear.
// Only the fields a downloader reads are written, plus, on request, fields
// it does not know, so that its skipping is exercised.

import { concatBytes, u16le, u32le } from './suunto-codec.mjs';

export const SBEM_HEADER = Uint8Array.of(0x53, 0x42, 0x45, 0x4d, 0, 0, 0, 0); // "SBEM" NUL ×4
export const EXTENDED = 0xff;

export const P = {
  dateTime: 'sml.DeviceLog.Header.DateTime',
  duration: 'sml.DeviceLog.Header.Duration',
  maxDepth: 'sml.DeviceLog.Header.Depth.Max',
  gasState: 'sml.DeviceLog.Header.Diving.Gases+Gas.State',
  gasO2: 'sml.DeviceLog.Header.Diving.Gases.Gas.Oxygen',
  gasHe: 'sml.DeviceLog.Header.Diving.Gases.Gas.Helium',
  deviceName: 'sml.DeviceLog.Device.Name',
  serial: 'sml.DeviceLog.Device.SerialNumber',
  software: 'sml.DeviceLog.Device.Info.SW',
  time: 'sml.DeviceLog.Samples+Sample.Time',
  depth: 'sml.DeviceLog.Samples.Sample.Depth',
  temperature: 'sml.DeviceLog.Samples.Sample.Temperature',
  ndl: 'sml.DeviceLog.Samples.Sample.NoDecTime',
  ceiling: 'sml.DeviceLog.Samples.Sample.Ceiling',
  tts: 'sml.DeviceLog.Samples.Sample.TimeToSurface',
  gasSwitch: 'sml.DeviceLog.Samples.Sample.Events.GasSwitch.GasNumber',
  notifyType: 'sml.DeviceLog.Samples.Sample.Events+Notify.Type',
  notifyActive: 'sml.DeviceLog.Samples.Sample.Events.Notify.Active',
  // Paths a downloader has no use for, written only with `extras`.
  heading: 'sml.DeviceLog.Samples.Sample.Heading',
  algorithm: 'sml.DeviceLog.Header.Diving.Algorithm',
  vendorBlob: 'sml.DeviceLog.Header.Diving.DesaturationState',
};

export const GAS_STATES = { Off: 0, Primary: 1, Diluent: 3, Oxygen: 4 };
export const NOTIFY_TYPES = ['NoFly Time', 'Depth', 'Surface Time', 'Tissue Level', 'Deco', 'Deco Window',
  'Safety Stop Ahead', 'Safety Stop', 'Safety Stop Broken', 'Deep Stop Ahead', 'Deep Stop'];

const enumFormat = (names) => 'enum:' + Object.entries(names).map(([k, v]) => `${v}=${k}`).join(',');

export const F = {
  dateTime: 'utf8',
  duration: 'uint32',
  maxDepth: 'float32',
  gasState: enumFormat(GAS_STATES),
  percent: 'uint8',
  text: 'utf8',
  time: 'uint16',
  depth: 'uint16,precision=2,nillable=65535',
  temperature: 'int16,precision=2,nillable=-3000',
  ndl: 'int16,nillable=-1',
  ceiling: 'uint16,precision=2,nillable=65535',
  tts: 'uint16,nillable=65535',
  gasSwitch: 'uint16',
  notifyType: 'enum:' + NOTIFY_TYPES.map((n, i) => `${i}=${n}`).join(','),
  bool: 'bool',
  heading: 'uint16,precision=4,nillable=65535',
};

const utf8 = (s) => new TextEncoder().encode(s);

// A one-byte count, or 0xFF and the count in `wide` bytes for counts of 0xFF
// and more (so 0xFF itself never stands for a count).
function count(v, wide) {
  if (v < EXTENDED) return Uint8Array.of(v);
  return concatBytes([Uint8Array.of(EXTENDED), wide === 2 ? u16le(v) : u32le(v)]);
}

// 0x00, text length L (covering the 2-byte type and the text), type, text.
export function descriptorEntry(type, lines) {
  const text = utf8(lines.map((l) => `${l}\n`).join(''));
  return concatBytes([Uint8Array.of(0), count(text.length + 2, 4), u16le(type), text]);
}

// Type (one byte, or 0xFF and u16 from 0xFF up), length (one byte, or 0xFF
// and u32), the bytes. `declaredLength` lets a test lie about the length.
export function dataRecord(type, bytes, declaredLength = bytes.length) {
  if (type < 1 || type > 0xffff) throw new RangeError(`record type ${type} out of range`);
  return concatBytes([count(type, 2), count(declaredLength, 4), bytes]);
}

// The bytes of one value in the given format. null / undefined is the
// format's nillable value; a format without one cannot hold a missing value.
export function encodeValue(format, value) {
  const [base, ...opts] = format.split(',');
  if (value === null || value === undefined) {
    const nil = opts.find((o) => o.startsWith('nillable='));
    if (!nil) throw new RangeError(`${format} has no missing value`);
    value = Number(nil.slice('nillable='.length));
  }
  const out = new DataView(new ArrayBuffer(4));
  switch (base.startsWith('enum:') ? 'uint8' : base) {
    case 'utf8': return utf8(String(value));
    case 'bool': return Uint8Array.of(value ? 1 : 0);
    case 'uint8': case 'int8': return Uint8Array.of(Number(value) & 0xff);
    case 'uint16': case 'int16': out.setUint16(0, Number(value) & 0xffff, true); return new Uint8Array(out.buffer, 0, 2);
    case 'uint32': case 'int32': out.setUint32(0, Number(value) >>> 0, true); return new Uint8Array(out.buffer, 0, 4);
    case 'float32': out.setFloat32(0, Number(value), true); return new Uint8Array(out.buffer, 0, 4);
    default: throw new RangeError(`unknown format ${format}`);
  }
}

// Builds one SBEM file, describing each path the first time it is written,
// so descriptors land among the records exactly where a new type appears.
export class SbemWriter {
  constructor() {
    this.parts = [SBEM_HEADER];
    this.types = new Map(); // path → { type, format }
    this.next = 1;
  }

  // Declares `path` (once) and returns its type number. `type` picks the
  // number (e.g. one from 0xFF up); `more` adds lines such as <MOD>.
  describe(path, format, { type, more = [] } = {}) {
    const known = this.types.get(path);
    if (known) return known.type;
    const t = type ?? this.freeType();
    this.types.set(path, { type: t, format });
    this.parts.push(descriptorEntry(t, [`<PTH>${path}`, `<FRM>${format}`, ...more]));
    return t;
  }

  // A group type: its record is the given types' values laid end to end.
  group(name, members) {
    const known = this.types.get(name);
    if (known) return known.type;
    const t = this.freeType();
    this.types.set(name, { type: t, members });
    this.parts.push(descriptorEntry(t, [`<GRP>${members.join(',')}`]));
    return t;
  }

  freeType() {
    const taken = new Set([...this.types.values()].map((v) => v.type));
    while (taken.has(this.next)) this.next++;
    return this.next++;
  }

  record(type, bytes, declaredLength) { this.parts.push(dataRecord(type, bytes, declaredLength)); }

  // Describes the path when new, then writes one value record of it.
  value(path, format, v, options) {
    this.record(this.describe(path, format, options), encodeValue(format, v));
  }

  bytes() { return concatBytes(this.parts); }
}

// The unit's clock has no zone: its seconds count wall-clock time as if it
// were UTC. Takes '2027-03-14T09:30:00' (wall clock, no zone), a Date read
// through its UTC fields, or those seconds.
export function toWallSeconds(start) {
  let s;
  if (start instanceof Date) s = Math.floor(start.getTime() / 1000);
  else if (typeof start === 'string') {
    const m = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d))?$/.exec(start);
    s = m ? Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0)) / 1000 : NaN;
  } else s = Math.floor(Number(start));
  if (!Number.isFinite(s) || s < 0 || s > 0xffffffff) throw new RangeError(`bad dive start: ${start}`);
  return s;
}

export const wallClockText = (seconds) => new Date(seconds * 1000).toISOString().slice(0, 19);

// %08X.LOG of the start's wall-clock seconds.
export const diveFileName = (start) => `${toWallSeconds(start).toString(16).toUpperCase().padStart(8, '0')}.LOG`;

// Whole percent from a fraction (0.32) or a percentage (32).
export function gasPercent(value) {
  const v = Number(value) || 0;
  return Math.round(v <= 1 ? v * 100 : v);
}

const scaled = (v, k) => (v === null || v === undefined ? null : Math.round(v * k));
const eventKey = (name) => String(name).toLowerCase().replace(/[^a-z]/g, '');
const NOTIFY_BY_KEY = new Map(NOTIFY_TYPES.map((n, i) => [eventKey(n), i]));

function eventRecords(w, e) {
  if (eventKey(e.type) === 'gasswitch') return w.value(P.gasSwitch, F.gasSwitch, e.gas);
  const code = typeof e.type === 'number' ? e.type : NOTIFY_BY_KEY.get(eventKey(e.type));
  if (code === undefined) throw new RangeError(`unknown event type: ${e.type}`);
  w.value(P.notifyType, F.notifyType, code);
  w.value(P.notifyActive, F.bool, e.active !== false);
}

// One dive as its file. dive: { start, gases: [{ o2, he, state }], samples:
// [{ t (s), depth (m), temp (°C), ndl (min), ceiling (m), tts (s) }], events:
// [{ t, type: 'gasswitch', gas } | { t, type: 'safetystop', active }],
// duration, maxDepth, extras, fault: 'undescribed-group' | 'record-overrun' }.
// device: { model, serial, firmware }.
export function diveFile(dive, device) {
  const w = new SbemWriter();
  const samples = [...(dive.samples || [])].sort((a, b) => a.t - b.t);
  const start = toWallSeconds(dive.start);
  w.value(P.deviceName, F.text, device.model);
  w.value(P.serial, F.text, device.serial);
  w.value(P.software, F.text, device.firmware);
  w.value(P.dateTime, F.dateTime, wallClockText(start));
  w.value(P.duration, F.duration, dive.duration ?? (samples.length ? samples[samples.length - 1].t : 0));
  w.value(P.maxDepth, F.maxDepth, dive.maxDepth ?? samples.reduce((m, s) => Math.max(m, s.depth || 0), 0));
  for (const g of dive.gases || [{ o2: 0.21, he: 0 }]) {
    const state = GAS_STATES[g.state ?? 'Primary'];
    if (state === undefined) throw new RangeError(`unknown gas state: ${g.state}`);
    w.value(P.gasState, F.gasState, state);
    w.value(P.gasO2, F.percent, gasPercent(g.o2));
    w.value(P.gasHe, F.percent, gasPercent(g.he));
  }
  if (dive.extras) {
    w.value(P.algorithm, F.text, 'Suunto Fused RGBM 2');
    // From 0xFF up a type takes the extended form, from 255 bytes up a
    // length does, and a long <MOD> line does the same for the descriptor.
    const blob = Uint8Array.from({ length: 300 }, (_, i) => (i * 7 + 1) & 0xff);
    const type = w.describe(P.vendorBlob, F.text, { type: 0x0100, more: [`<MOD>${'vendor;'.repeat(40)}`] });
    w.record(type, blob);
  }

  const members = [[P.time, F.time], [P.depth, F.depth], [P.temperature, F.temperature], [P.ndl, F.ndl],
    [P.ceiling, F.ceiling], [P.tts, F.tts]].map(([p, f]) => w.describe(p, f));
  // A group that names a type no descriptor declares.
  if (dive.fault === 'undescribed-group') members.push(250);
  const sampleType = samples.length ? w.group('sml.DeviceLog.Samples+Sample', members) : 0;

  const events = [...(dive.events || [])].sort((a, b) => a.t - b.t);
  let prev = 0;
  samples.forEach((s, i) => {
    const ms = Math.round((s.t - prev) * 1000);
    if (ms < 0 || ms > 0xffff) throw new RangeError(`sample at ${s.t} s is ${ms} ms after the one before`);
    prev = s.t;
    const bytes = concatBytes([
      encodeValue(F.time, ms), encodeValue(F.depth, scaled(s.depth, 100)),
      encodeValue(F.temperature, scaled(s.temp, 10)), encodeValue(F.ndl, s.ndl ?? null),
      encodeValue(F.ceiling, scaled(s.ceiling, 100)), encodeValue(F.tts, s.tts ?? null),
    ]);
    // The first sample claims to run past the end of the file.
    w.record(sampleType, bytes, dive.fault === 'record-overrun' && i === 0 ? 0x00100000 : bytes.length);
    if (dive.extras) w.value(P.heading, F.heading, (i * 1000) % 62832);
    // An event belongs to the last sample at or before its time.
    const next = samples[i + 1];
    while (events.length && (!next || events[0].t < next.t)) eventRecords(w, events.shift());
  });
  return w.bytes();
}
