// A deliberately small EON Steel-family host for the simulator's tests. It
// frames with the codec (whose bytes the tests pin to hand-worked vectors),
// but reads dive files with its own SBEM reader, written apart from the
// simulator's encoder, so that a fault shared by both sides cannot hide.
import {
  CMD_INIT, CMD_DIR_OPEN, CMD_DIR_READ, CMD_DIR_CLOSE, CMD_FILE_OPEN, CMD_FILE_STAT, CMD_FILE_READ,
  CMD_FILE_CLOSE, MAX_REPLY_DATA, createHdlcDecoder, decodePacket, encodePacket, hdlcEncode, splitPieces,
} from '../fakes/suunto-codec.mjs';

const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, v >>> 24];
const le = (a, at, n) => { let v = 0; for (let i = n - 1; i >= 0; i--) v = v * 256 + a[at + i]; return v; };
const cstr = (s) => [...new TextEncoder().encode(s), 0];

// ask(cmd, data) → the reply's data, or null when a read comes back empty.
// Throws on a frame that is no packet, an echo that is wrong, or data over
// the 2048-byte limit.
export function makeHost(link, { piece = 20 } = {}) {
  let seq = 0;
  let magic = 1;
  const rx = createHdlcDecoder();
  const host = {
    link,
    sent: [],
    async ask(cmd, data = []) {
      const request = { cmd, magic, seq, data: Uint8Array.from(data) };
      seq = (seq + 1) & 0xffff;
      host.sent.push(request);
      for (const p of splitPieces(hdlcEncode(encodePacket(request)), piece)) await link.write(p);
      for (;;) {
        const n = await link.read(512);
        if (!n.length) return null;
        const [frame] = rx.feed(n);
        if (!frame) continue;
        const reply = decodePacket(frame);
        if (!reply) throw new Error('corrupt reply');
        if (reply.data.length > MAX_REPLY_DATA) throw new Error('oversized reply');
        const wantMagic = cmd === CMD_INIT ? (reply.magic & 0xffff) === 3 : reply.magic === ((request.magic + 5) >>> 0);
        if (reply.cmd !== cmd || reply.seq !== request.seq || !wantMagic) throw new Error(`bad echo ${JSON.stringify(reply)}`);
        if (cmd === CMD_INIT) magic = ((reply.magic & 0xffff0000) | 5) >>> 0;
        return reply.data;
      }
    },
  };
  return host;
}

const ascii = (bytes) => new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0) < 0 ? bytes.length : bytes.indexOf(0)));

export async function init(host) {
  const d = await host.ask(CMD_INIT, [0x02, 0x00, 0x2a, 0x00]);
  if (!d) return null;
  return { model: ascii(d.subarray(0, 16)), serial: ascii(d.subarray(16, 32)), firmware: [d[0x20], d[0x21], d[0x22], d[0x23]] };
}

// Every entry of 0:/dives, and each answer's entry count and data size.
export async function list(host) {
  if (!(await host.ask(CMD_DIR_OPEN, [...u32(0), ...cstr('0:/dives')]))) return null;
  const entries = [];
  const answers = [];
  for (let last = 0; !last;) {
    const d = await host.ask(CMD_DIR_READ);
    if (!d) return null;
    const count = le(d, 0, 4);
    answers.push({ count, size: d.length });
    last = le(d, 4, 4);
    let at = 8;
    for (let i = 0; i < count; i++) {
      const len = le(d, at + 4, 4);
      if (d[at + 8 + len] !== 0) throw new Error('entry name without its NUL');
      entries.push({ type: le(d, at, 4), name: new TextDecoder().decode(d.subarray(at + 8, at + 8 + len)) });
      at += 9 + len;
    }
    if (at !== d.length) throw new Error('listing answer has bytes past its entries');
  }
  await host.ask(CMD_DIR_CLOSE);
  return { entries, answers };
}

// Open, stat, read in 1,024-byte steps up to the stated size or a 0-byte
// read, close. null when the unit stops answering partway.
export async function fetchFile(host, name) {
  if (!(await host.ask(CMD_FILE_OPEN, [...u32(0), ...cstr(`0:/dives/${name}`)]))) return null;
  const stat = await host.ask(CMD_FILE_STAT);
  if (!stat) return null;
  const size = le(stat, 4, 4);
  const out = [];
  const reads = [];
  while (out.length < size) {
    const d = await host.ask(CMD_FILE_READ, [...u32(1234), ...u32(Math.min(1024, size - out.length))]);
    if (!d) return null;
    if (le(d, 0, 4) !== 1234) throw new Error('read tag not echoed');
    const given = le(d, 4, 4);
    if (given !== d.length - 8) throw new Error('read answer length disagrees with its count');
    reads.push(given);
    if (!given) break;
    out.push(...d.subarray(8));
  }
  if (!(await host.ask(CMD_FILE_CLOSE))) return null;
  return { size, bytes: Uint8Array.from(out), reads };
}

// Newest first: the names are the start's seconds in hex.
export async function downloadAll(host) {
  const device = await init(host);
  const listing = await list(host);
  const names = listing.entries.filter((e) => e.type === 1).map((e) => e.name)
    .sort((a, b) => parseInt(b, 16) - parseInt(a, 16));
  const files = [];
  for (const name of names) files.push({ name, file: await fetchFile(host, name) });
  return { device, listing, names, files };
}

const SIZES = { uint8: 1, int8: 1, bool: 1, uint16: 2, int16: 2, uint32: 4, int32: 4, float32: 4 };

function readValue(format, bytes) {
  const base = format.split(',')[0];
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (base === 'utf8') return new TextDecoder().decode(bytes);
  if (base.startsWith('enum:') || base === 'uint8' || base === 'bool') return bytes[0];
  return { int8: () => dv.getInt8(0), uint16: () => dv.getUint16(0, true), int16: () => dv.getInt16(0, true),
    uint32: () => dv.getUint32(0, true), int32: () => dv.getInt32(0, true), float32: () => dv.getFloat32(0, true) }[base]();
}

// Every value in the file, in order, as { path, value }; a group's values
// come one after another. Throws on what a reader must refuse.
export function readSbem(file) {
  if (String.fromCharCode(...file.subarray(0, 4)) !== 'SBEM' || le(file, 4, 4) !== 0) throw new Error('not SBEM');
  const types = new Map();
  const values = [];
  let at = 8;
  const need = (n) => { if (at + n > file.length) throw new Error('runs past the end of the file'); };
  const count = (wide) => {
    need(1);
    if (file[at] !== 0xff) return file[at++];
    need(1 + wide);
    const v = le(file, at + 1, wide);
    at += 1 + wide;
    return v;
  };
  while (at < file.length) {
    if (file[at] === 0) {
      at++;
      const len = count(4);
      need(len);
      const type = le(file, at, 2);
      const lines = new TextDecoder().decode(file.subarray(at + 2, at + len)).split('\n').filter(Boolean);
      const get = (tag) => lines.find((l) => l.startsWith(tag))?.slice(tag.length);
      const grp = get('<GRP>');
      if (grp) {
        const members = grp.split(',').map(Number);
        if (members.some((m) => !types.has(m))) throw new Error(`group ${type} names an undescribed type`);
        types.set(type, { members });
      } else types.set(type, { path: get('<PTH>'), format: get('<FRM>') });
      at += len;
      continue;
    }
    const type = count(2);
    const len = count(4);
    need(len);
    const bytes = file.subarray(at, at + len);
    at += len;
    const t = types.get(type);
    if (!t) throw new Error(`record of undescribed type ${type}`);
    if (!t.members) { values.push({ path: t.path, value: readValue(t.format, bytes) }); continue; }
    let k = 0;
    for (const m of t.members) {
      const { path, format } = types.get(m);
      const size = SIZES[format.split(',')[0]] ?? (format.startsWith('enum:') ? 1 : NaN);
      values.push({ path, value: readValue(format, bytes.subarray(k, k + size)) });
      k += size;
    }
    if (k !== len) throw new Error(`group record of ${len} bytes holds ${k}`);
  }
  return values;
}

// The dive the values describe, in the simulator's own units.
export function diveOf(values) {
  const d = { gases: [], samples: [], events: [], unknown: new Set() };
  let t = 0;
  let sample = null;
  for (const { path, value } of values) {
    const leaf = path.replace(/^sml\.DeviceLog\./, '');
    switch (leaf) {
      case 'Device.Name': d.model = value; break;
      case 'Device.SerialNumber': d.serial = value; break;
      case 'Device.Info.SW': d.firmware = value; break;
      case 'Header.DateTime': d.start = value; break;
      case 'Header.Duration': d.duration = value; break;
      case 'Header.Depth.Max': d.maxDepth = Math.round(value * 100) / 100; break;
      case 'Header.Diving.Gases+Gas.State': d.gases.push({ state: value }); break;
      case 'Header.Diving.Gases.Gas.Oxygen': d.gases[d.gases.length - 1].o2 = value; break;
      case 'Header.Diving.Gases.Gas.Helium': d.gases[d.gases.length - 1].he = value; break;
      case 'Samples+Sample.Time': t += value; sample = { t: t / 1000 }; d.samples.push(sample); break;
      case 'Samples.Sample.Depth': if (value !== 65535) sample.depth = value / 100; break;
      case 'Samples.Sample.Temperature': if (value !== -3000) sample.temp = value / 10; break;
      case 'Samples.Sample.NoDecTime': if (value !== -1) sample.ndl = value; break;
      case 'Samples.Sample.Ceiling': if (value !== 65535) sample.ceiling = value / 100; break;
      case 'Samples.Sample.TimeToSurface': if (value !== 65535) sample.tts = value; break;
      case 'Samples.Sample.Events.GasSwitch.GasNumber': d.events.push({ t: sample.t, type: 'gasswitch', gas: value }); break;
      case 'Samples.Sample.Events+Notify.Type': d.events.push({ t: sample.t, notify: value }); break;
      case 'Samples.Sample.Events.Notify.Active': d.events[d.events.length - 1].active = value === 1; break;
      default: d.unknown.add(path);
    }
  }
  return d;
}
