// A simulated Suunto EON Steel-family dive computer (EON Steel, EON Steel
// Black, EON Core, D5): the device side of its BLE protocol, for tests that
// have no hardware. The host writes HDLC-framed command packets to it in
// GATT-write pieces and reads its notifications back, one per read. Behind
// the link sits a small file system: 0:/dives with one SBEM file per dive.
//
//   const sim = new SuuntoSimulator({
//     serial: '2011100117', firmware: '2.4.6', model: 'EON Steel',
//     dives: [{ start: '2027-03-14T09:30:00', gases: [{ o2: 0.32, he: 0 }],
//               samples: [{ t: 10, depth: 5.2, temp: 24.5, ndl: 45 }, …] }],
//   });
//   const t = sim.transport();        // one BLE connection
//   await t.write(bytes);             // one GATT write (≤ 20 bytes)
//   const n = await t.read(512);      // one notification, or empty on time-out / lost link
//
// Options (defaults): serial ('2011100117', decimal digits), firmware
// ('2.4.6'), model ('EON Steel' | 'EON Steel Black' | 'EON Core' | 'D5'),
// name (advertised; `${model} ${serial}`), magicHigh (0x1234, the H of the
// session magic), subdirectory (false; true or a name adds a directory entry
// to 0:/dives), dives (see diveFile in suunto-log.mjs). Link and faults:
// readTimeoutMs (2000), mtu (20, bytes per notification), maxWrite (20, a
// longer GATT write throws), silentAfterDives (no answer from the open of
// dive file n + 1 on), dropLinkAfter (notified bytes), splitNotifications
// (true = 3 bytes, or a size), duplicateNotifications, delayMs, garbage
// (seeded by `seed`), badCrc and oversizedReply (true = every answer, n =
// every answer after the first n), statSize (the size every stat reports).
//
// Plain ES module without Node-only APIs: the browser's Web Bluetooth fake
// and the mock BlueZ service load this same file.

import {
  CMD_INIT, CMD_FILE_OPEN, CMD_FILE_READ, CMD_FILE_CLOSE, CMD_FILE_STAT, CMD_DIR_OPEN, CMD_DIR_READ,
  CMD_DIR_CLOSE, FLAG, MAX_REPLY_DATA, concatBytes, createHdlcDecoder, decodePacket, encodePacket,
  hdlcEncode, readU32, splitPieces, u32le,
} from './suunto-codec.mjs';
import { diveFile, diveFileName, toWallSeconds } from './suunto-log.mjs';
import { EMPTY, NotificationLink } from './notification-link.mjs';

export * from './suunto-codec.mjs';
export * from './suunto-log.mjs';

export const SUUNTO_SERVICE = '98ae7120-e62e-11e3-badd-0002a5d5c51b';
// The host picks characteristics by what they can do, so these only need to
// be two distinct UUIDs: one that notifies, one that takes writes.
export const SUUNTO_NOTIFY = '98ae7121-e62e-11e3-badd-0002a5d5c51b';
export const SUUNTO_WRITE = '98ae7122-e62e-11e3-badd-0002a5d5c51b';

export const MODELS = ['EON Steel', 'EON Steel Black', 'EON Core', 'D5'];
export const DIVES_DIR = '0:/dives';
export const MAX_READ = 1024;
export const INIT_REPLY_SIZE = 0x30;
export const ENTRY_FILE = 1;
export const ENTRY_DIR = 2;

const ascii = (s) => new TextEncoder().encode(s);
const text = (bytes) => new TextDecoder().decode(bytes);
// A path argument: the bytes up to the first NUL.
const cString = (bytes) => { const end = bytes.indexOf(0); return text(end < 0 ? bytes : bytes.subarray(0, end)); };

function firmwareWord(firmware) {
  const parts = String(firmware).split('.').map(Number);
  if (parts.length !== 3 || parts.some((p) => !Number.isInteger(p) || p < 0 || p > 255)) {
    throw new RangeError(`firmware must read major.minor.patch: ${firmware}`);
  }
  return ((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8)) >>> 0;
}

// Whether answer n (from 0) is hit: true hits all, a number k all after the first k.
const hits = (mode, n) => mode === true || (typeof mode === 'number' && n >= mode);

export class SuuntoSimulator {
  constructor(options = {}) {
    this.options = {
      readTimeoutMs: 2000, mtu: 20, maxWrite: 20, silentAfterDives: Infinity, dropLinkAfter: Infinity,
      splitNotifications: false, delayMs: 0, duplicateNotifications: false, garbage: false, seed: 1,
      badCrc: false, oversizedReply: false, statSize: null, subdirectory: false, magicHigh: 0x1234,
      ...options,
    };
    const model = options.model ?? 'EON Steel';
    if (!MODELS.includes(model)) throw new RangeError(`unknown EON Steel-family model: ${model}`);
    this.device = { model, serial: String(options.serial ?? '2011100117'), firmware: String(options.firmware ?? '2.4.6') };
    if (!/^\d{1,16}$/.test(this.device.serial)) throw new RangeError(`serial must be up to 16 digits: ${this.device.serial}`);
    this.firmwareWord = firmwareWord(this.device.firmware);
    // The unit lists its files oldest first; the host sorts.
    this.files = (options.dives || []).map((d) => ({ seconds: toWallSeconds(d.start), dive: d }))
      .sort((a, b) => a.seconds - b.seconds)
      .map((f, i, all) => {
        if (i && all[i - 1].seconds === f.seconds) throw new RangeError(`two dives start at ${f.dive.start}: one file name`);
        return f;
      })
      .map(({ seconds, dive }) => ({ name: diveFileName(seconds), seconds, bytes: diveFile(dive, this.device) }));
    this.requests = []; // every decoded command ({ cmd, magic, seq, data }), in order, over all connections
    this.serviceUuid = SUUNTO_SERVICE;
    this.characteristics = { notify: SUUNTO_NOTIFY, write: SUUNTO_WRITE };
    this.deviceName = options.name ?? `${model} ${this.device.serial}`;
  }

  // How many dive files the host has asked to open (answered or not).
  divesRequested() {
    return this.requests.filter((r) => r.cmd === CMD_FILE_OPEN).length;
  }

  file(name) { return this.files.find((f) => f.name === name) || null; }

  // The 0x30 bytes of the init answer: model, serial, firmware.
  identity() {
    const out = new Uint8Array(INIT_REPLY_SIZE);
    out.set(ascii(this.device.model).subarray(0, 16), 0);
    out.set(ascii(this.device.serial), 0x10);
    out.set([this.firmwareWord >>> 24, (this.firmwareWord >>> 16) & 0xff, (this.firmwareWord >>> 8) & 0xff, this.firmwareWord & 0xff], 0x20);
    return out;
  }

  // The directory as the unit lists it: u32 type, u32 name length, name, NUL.
  entries() {
    const list = this.files.map((f) => ({ type: ENTRY_FILE, name: f.name }));
    if (this.options.subdirectory) list.unshift({ type: ENTRY_DIR, name: String(this.options.subdirectory === true ? 'Archive' : this.options.subdirectory) });
    return list.map((e) => { const n = ascii(e.name); return concatBytes([u32le(e.type), u32le(n.length), n, Uint8Array.of(0)]); });
  }

  // One BLE connection: its own notification queue and session state.
  transport() {
    return new SuuntoLink(this);
  }
}

class SuuntoLink extends NotificationLink {
  constructor(sim) {
    super(sim);
    this.rx = createHdlcDecoder();
    this.dir = null; // { entries, at } while 0:/dives is open
    this.open = null; // { file, at } while a dive file is open
    this.opened = 0;
    this.silent = false;
    this.replies = 0;
  }

  // One GATT write: any piece of the host's frames. Frames are cut at the
  // flags, never at write boundaries. A write longer than the characteristic
  // takes fails as it would over the air.
  async write(bytes) {
    if (this.dropped || !bytes) return;
    if (bytes.length > this.opt.maxWrite) throw new RangeError(`a GATT write of ${bytes.length} bytes is over the ${this.opt.maxWrite}-byte limit`);
    for (const frame of this.rx.feed(bytes)) this.handle(frame);
  }

  reply(req, data, magic = (req.magic + 5) >>> 0) {
    const n = this.replies++;
    // Past the 2048-byte limit: the answer's data, then zeros up to 2112 bytes.
    if (hits(this.opt.oversizedReply, n)) { const big = new Uint8Array(MAX_REPLY_DATA + 64); big.set(data.subarray(0, big.length)); data = big; }
    const packet = encodePacket({ cmd: req.cmd, magic, seq: req.seq, data });
    if (hits(this.opt.badCrc, n)) packet[packet.length - 1] ^= 0xff;
    const frame = this.opt.garbage ? this.noise(hdlcEncode(packet).length) : hdlcEncode(packet);
    const split = this.opt.splitNotifications;
    const pieces = splitPieces(frame, split ? (split === true ? 3 : split) : this.opt.mtu);
    this.deliver(pieces);
  }

  // Seeded noise between two flags: a frame, but not a packet.
  noise(length) {
    const out = new Uint8Array(Math.max(length, 3));
    for (let i = 1; i < out.length - 1; i++) out[i] = this.noiseByte();
    out[0] = FLAG;
    out[out.length - 1] = FLAG;
    return out;
  }

  // Anything the unit cannot serve (a bad CRC, an unknown command, a path it
  // does not have, a read with nothing open) gets no answer at all.
  handle(frame) {
    const req = decodePacket(frame);
    if (!req) return;
    this.sim.requests.push(req);
    if (req.cmd === CMD_FILE_OPEN && this.opened++ >= this.opt.silentAfterDives) this.silent = true;
    if (this.silent) return;
    switch (req.cmd) {
      case CMD_INIT: return this.reply(req, this.sim.identity(), ((this.opt.magicHigh << 16) | 0x0003) >>> 0);
      case CMD_DIR_OPEN: return this.dirOpen(req);
      case CMD_DIR_READ: return this.dirRead(req);
      case CMD_DIR_CLOSE: this.dir = null; return this.reply(req, EMPTY);
      case CMD_FILE_OPEN: return this.fileOpen(req);
      case CMD_FILE_STAT: return this.fileStat(req);
      case CMD_FILE_READ: return this.fileRead(req);
      case CMD_FILE_CLOSE: this.open = null; return this.reply(req, EMPTY);
      default: return undefined;
    }
  }

  // u32 0, then the path and a NUL → a 4-byte handle (always 0).
  dirOpen(req) {
    if (req.data.length < 5 || cString(req.data.subarray(4)) !== DIVES_DIR) return;
    this.dir = { entries: this.sim.entries(), at: 0 };
    this.reply(req, u32le(0));
  }

  // As many entries as fit 2048 bytes: u32 count, u32 last, the entries.
  dirRead(req) {
    const dir = this.dir;
    if (!dir) return;
    const taken = [];
    let size = 8;
    while (dir.at < dir.entries.length && size + dir.entries[dir.at].length <= MAX_REPLY_DATA) {
      size += dir.entries[dir.at].length;
      taken.push(dir.entries[dir.at++]);
    }
    const last = dir.at >= dir.entries.length ? 1 : 0;
    this.reply(req, concatBytes([u32le(taken.length), u32le(last), ...taken]));
  }

  // 4 zero bytes, then 0:/dives/NAME.LOG and a NUL → a 4-byte handle (0).
  fileOpen(req) {
    if (req.data.length < 5) return;
    const path = cString(req.data.subarray(4));
    const prefix = `${DIVES_DIR}/`;
    const file = path.startsWith(prefix) ? this.sim.file(path.slice(prefix.length)) : null;
    if (!file) return;
    this.open = { file, at: 0 };
    this.reply(req, u32le(0));
  }

  // u32 0, u32 size, 8 zero bytes. statSize makes the unit claim another size.
  fileStat(req) {
    if (!this.open) return;
    const size = this.opt.statSize ?? this.open.file.bytes.length;
    this.reply(req, concatBytes([u32le(0), u32le(size), new Uint8Array(8)]));
  }

  // u32 tag, u32 wanted → u32 tag, u32 given, the bytes (none at the end).
  fileRead(req) {
    if (!this.open || req.data.length < 8) return;
    const tag = readU32(req.data, 0);
    const wanted = Math.min(readU32(req.data, 4), MAX_READ);
    const { file } = this.open;
    const chunk = file.bytes.subarray(this.open.at, this.open.at + wanted);
    this.open.at += chunk.length;
    this.reply(req, concatBytes([u32le(tag), u32le(chunk.length), chunk]));
  }
}
