// A simulated Shearwater Petrel-family dive computer (Petrel 2/3, Perdix,
// Peregrine, Teric …): the device side of its BLE protocol, for tests that
// have no hardware. The host writes framed, SLIP-encoded requests to it and
// reads its notifications back, one per read.
//
//   const sim = new ShearwaterSimulator({
//     serial: 0x0a1b2c3d, firmware: 92, model: 'Peregrine',
//     dives: [{ start: new Date('2024-03-01T09:30:00Z'), gas: { o2: 0.32, he: 0 },
//               samples: [{ t: 10, depth: 5.2, temp: 24, ndl: 99 }, …] }],
//   });
//
// Firmware ages: logBase 0xC0000000, 0x90000000 or 0xDD000000 stores the dives
// in the older 128-byte-block layout, as earlier firmware does, and then by
// default also refuses the model number (0x8060); modelId: true/false sets
// that alone. A dive with deleted: true keeps its manifest header, marked
// deleted; freedive: true stores its samples as freedive records.
//   const t = sim.transport();        // one BLE connection
//   await t.write(bytes);             // one host frame (≤ 32 bytes, 2-byte header)
//   const n = await t.read(512);      // one notification, or empty on time-out / lost link
//
// Plain ES module without Node-only APIs: the browser's Web Bluetooth fake
// and the mock BlueZ service load this same file.

import { NotificationLink } from './notification-link.mjs';
import {
  concatBytes, createSlipDecoder, slipEncode, splitFrames, wrapResponse,
  unwrapRequest, compressDownload,
} from './shearwater-codec.mjs';
import {
  MODELS, LOG_BASE, OLDER_LOG_BASES, OLDER_LOG_BASE, MANIFEST_ADDRESS, diveLog, olderDiveLog,
  manifestPages, toTicks,
} from './shearwater-log.mjs';

export * from './shearwater-codec.mjs';
export * from './shearwater-log.mjs';

export const ID_SERIAL = 0x8010;
export const ID_FIRMWARE = 0x8011;
export const ID_LOGUPLOAD = 0x8021;
export const ID_HARDWARE = 0x8050;
export const ID_MODEL = 0x8060;
const ID_SHUTDOWN = 0x9020;

// Negative answers: 7F, the refused request's code, a reason.
export const NAK = 0x7f;
export const NAK_NOT_SUPPORTED = 0x11;
export const NAK_SEQUENCE = 0x24;
export const NAK_OUT_OF_RANGE = 0x31;
export const NAK_BLOCK_COUNTER = 0x73;

// Data bytes per block answer: the largest multiple of 9 (one group of eight
// 9-bit tokens) that fits a 254-byte payload after the 2-byte block header.
export const BLOCK_DATA = 252;


function serialNumber(serial) {
  if (typeof serial === 'string') return parseInt(serial, 16) >>> 0;
  return (serial ?? 0x0a1b2c3d) >>> 0;
}

function modelOf(model) {
  const m = MODELS[model ?? 'Peregrine'];
  if (!m) throw new RangeError(`unknown Shearwater model: ${model}`);
  return m;
}

export class ShearwaterSimulator {
  constructor(options = {}) {
    this.options = {
      readTimeoutMs: 2000, mtu: 32, silentAfterDives: Infinity, dropLinkAfter: Infinity,
      splitNotifications: false, delayMs: 0, duplicateNotifications: false, garbage: false,
      seed: 1, ...options,
    };
    const model = modelOf(options.model);
    const logBase = (options.logBase ?? LOG_BASE) >>> 0;
    const older = OLDER_LOG_BASES.includes(logBase);
    if (!older && logBase !== LOG_BASE) throw new RangeError(`unknown log base: ${logBase.toString(16)}`);
    this.device = {
      serial: serialNumber(options.serial),
      firmware: Number(options.firmware ?? 92),
      hardware: model.hardware,
      modelNumber: model.number,
      answersModelId: options.modelId ?? !older,
      logBase,
      // Where the dives are uploaded from: the manifest's addresses are relative to it.
      uploadBase: older ? OLDER_LOG_BASE : LOG_BASE,
    };
    // Memory holds the dives oldest first; the manifest lists them newest first.
    const dives = (options.dives || []).map((d) => ({ ...d, ticks: toTicks(d.start) }))
      .sort((a, b) => a.ticks - b.ticks);
    let address = 0;
    this.dives = dives.map((d) => {
      const bytes = older ? olderDiveLog(d, this.device) : diveLog(d, this.device);
      const entry = { ticks: d.ticks, address, bytes, deleted: Boolean(d.deleted) };
      address += bytes.length;
      return entry;
    });
    this.logSize = address;
    this.pages = manifestPages([...this.dives].reverse());
    this.requests = []; // every request payload received, in order, over all connections
  }

  // Answers to read-by-identifier, as the unit gives them.
  identifier(id) {
    const d = this.device;
    const ascii = (s) => new TextEncoder().encode(s);
    if (id === ID_SERIAL) return ascii(d.serial.toString(16).toUpperCase().padStart(8, '0'));
    if (id === ID_FIRMWARE) return ascii(`V${d.firmware}`);
    if (id === ID_HARDWARE) return Uint8Array.of(d.hardware >> 8, d.hardware & 0xff);
    if (id === ID_MODEL) return d.answersModelId ? Uint8Array.of(d.modelNumber) : null;
    if (id === ID_LOGUPLOAD) {
      const b = d.logBase, n = this.logSize;
      return Uint8Array.of(0, b >>> 24, (b >> 16) & 0xff, (b >> 8) & 0xff, b & 0xff,
        n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
    }
    return null;
  }

  // One BLE connection: its own notification queue and transfer state.
  transport() {
    return new SimLink(this);
  }
}

class SimLink extends NotificationLink {
  constructor(sim) {
    super(sim);
    this.rx = createSlipDecoder();
    this.upload = null;
    this.manifestPage = 0;
    this.diveDownloads = 0;
  }

  // A host frame: [frame count, frame index, SLIP bytes…]. Requests are cut
  // at the SLIP END rather than by the frame count, which hosts have been
  // seen to get wrong.
  async write(bytes) {
    if (this.dropped || !bytes || bytes.length < 2) return;
    for (const packet of this.rx.feed(bytes.subarray(2))) this.handle(packet);
  }

  respond(payload) {
    const encoded = this.opt.garbage ? this.noise(payload.length + 5) : slipEncode(wrapResponse(payload));
    const split = this.opt.splitNotifications;
    const size = split ? 2 + (split === true ? 3 : split) : this.opt.mtu;
    const frames = splitFrames(encoded, size);
    this.deliver(frames);
  }

  // Seeded noise that still ends in END, so a host's reader gets a packet
  // (a wrong one) rather than waiting for more.
  noise(length) {
    const out = new Uint8Array(length);
    for (let i = 0; i < length - 1; i++) out[i] = this.noiseByte();
    out[length - 1] = 0xc0;
    return out;
  }

  nak(code, reason) { this.respond(Uint8Array.of(NAK, code, reason)); }

  handle(packet) {
    const req = unwrapRequest(packet);
    if (!req || req.length === 0) return; // not a request: a real unit stays quiet
    this.sim.requests.push(Uint8Array.from(req));
    switch (req[0]) {
      case 0x22: return this.readIdentifier(req);
      case 0x2e: return this.writeIdentifier(req);
      case 0x35: return this.startUpload(req);
      case 0x36: return this.sendBlock(req);
      case 0x37: return this.endUpload();
      default: return this.nak(req[0], NAK_NOT_SUPPORTED);
    }
  }

  readIdentifier(req) {
    if (req.length !== 3) return this.nak(0x22, NAK_OUT_OF_RANGE);
    const data = this.sim.identifier((req[1] << 8) | req[2]);
    if (!data) return this.nak(0x22, NAK_OUT_OF_RANGE);
    this.respond(concatBytes([Uint8Array.of(0x62, req[1], req[2]), data]));
  }

  // The only write a downloader makes is the shutdown on close, which gets no
  // answer: the unit leaves Bluetooth mode. Settings are never written here.
  writeIdentifier(req) {
    if (req.length >= 3 && ((req[1] << 8) | req[2]) === ID_SHUTDOWN) { this.close(); return; }
    this.nak(0x2e, NAK_OUT_OF_RANGE);
  }

  // 35 [compression 10|00] 34 [address ×4] [size ×3] → 75 10 [largest block].
  startUpload(req) {
    if (req.length !== 10) return this.nak(0x35, NAK_OUT_OF_RANGE);
    const address = ((req[3] << 24) | (req[4] << 16) | (req[5] << 8) | req[6]) >>> 0;
    const size = (req[7] << 16) | (req[8] << 8) | req[9];
    const compressed = req[1] === 0x10;
    let plain, silent = false;
    if (address === MANIFEST_ADDRESS) {
      plain = this.sim.pages[this.manifestPage++] || new Uint8Array(this.sim.pages[0].length);
    } else {
      const dive = this.sim.dives.find((d) => this.sim.device.uploadBase + d.address === address);
      if (!dive) return this.nak(0x35, NAK_OUT_OF_RANGE);
      plain = dive.bytes;
      silent = this.diveDownloads++ >= this.opt.silentAfterDives;
    }
    // A plain upload is exactly the size asked for; a compressed one ends at
    // its end token, well short of the size a downloader asks (all of memory).
    const stream = compressed ? compressDownload(plain)
      : plain.length >= size ? plain.subarray(0, size) : concatBytes([plain, new Uint8Array(size - plain.length)]);
    this.upload = { stream, offset: 0, block: 1, silent };
    this.respond(Uint8Array.of(0x75, 0x10, BLOCK_DATA + 2));
  }

  // 36 [block counter] → 76 [block counter] [data].
  sendBlock(req) {
    const up = this.upload;
    if (!up) return this.nak(0x36, NAK_SEQUENCE);
    if (up.silent) return;
    if (req[1] !== (up.block & 0xff)) return this.nak(0x36, NAK_BLOCK_COUNTER);
    if (up.offset >= up.stream.length) return this.nak(0x36, NAK_OUT_OF_RANGE);
    const data = up.stream.subarray(up.offset, up.offset + BLOCK_DATA);
    up.offset += data.length;
    up.block++;
    this.respond(concatBytes([Uint8Array.of(0x76, req[1]), data]));
  }

  endUpload() {
    if (!this.upload) return this.nak(0x37, NAK_SEQUENCE);
    this.upload = null;
    this.respond(Uint8Array.of(0x77, 0x00));
  }
}
