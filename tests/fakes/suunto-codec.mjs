// Byte-level encodings of the Suunto EON Steel-family conversation, device
// side: the command / reply packet with its CRC-32 trailer, and the
// HDLC-style framing (0x7E flags, 0x7D escapes) both directions use on BLE.
// Pure functions over Uint8Array; no Node-only APIs, so a browser page can
// import this module as it is.

export const FLAG = 0x7e;
export const ESCAPE = 0x7d;
export const ESCAPE_XOR = 0x20;

// cmd u16, magic u32, seq u16, length u32 — then the data, then the CRC.
export const HEADER_SIZE = 12;
export const CRC_SIZE = 4;
// The most data one reply carries; a longer one is a unit gone wrong.
export const MAX_REPLY_DATA = 2048;

export const CMD_INIT = 0x0000;
export const CMD_FILE_OPEN = 0x0010;
export const CMD_FILE_READ = 0x0110;
export const CMD_FILE_CLOSE = 0x0510;
export const CMD_FILE_STAT = 0x0710;
export const CMD_DIR_OPEN = 0x0810;
export const CMD_DIR_READ = 0x0910;
export const CMD_DIR_CLOSE = 0x0a10;

export function concatBytes(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

export const u16le = (v) => Uint8Array.of(v & 0xff, (v >>> 8) & 0xff);
export const u32le = (v) => Uint8Array.of(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
export const readU16 = (a, at) => a[at] | (a[at + 1] << 8);
export const readU32 = (a, at) => (a[at] | (a[at + 1] << 8) | (a[at + 2] << 16) | (a[at + 3] << 24)) >>> 0;

// The reflected CRC-32 (poly 0xEDB88320, init and final xor 0xFFFFFFFF).
const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// One packet, command or reply (both have the same layout), CRC included.
export function encodePacket({ cmd, magic, seq, data = new Uint8Array(0) }) {
  const body = concatBytes([u16le(cmd), u32le(magic >>> 0), u16le(seq), u32le(data.length), data]);
  return concatBytes([body, u32le(crc32(body))]);
}

// The fields of one packet, or null when it is too short, its length field
// disagrees with its size, or its CRC is wrong: a unit ignores all three.
export function decodePacket(bytes) {
  if (bytes.length < HEADER_SIZE + CRC_SIZE) return null;
  const length = readU32(bytes, 8);
  if (length !== bytes.length - HEADER_SIZE - CRC_SIZE) return null;
  const end = bytes.length - CRC_SIZE;
  if (crc32(bytes.subarray(0, end)) !== readU32(bytes, end)) return null;
  return {
    cmd: readU16(bytes, 0), magic: readU32(bytes, 2), seq: readU16(bytes, 6),
    data: Uint8Array.from(bytes.subarray(HEADER_SIZE, end)),
  };
}

// Opening flag, the bytes with FLAG and ESCAPE escaped, closing flag.
export function hdlcEncode(bytes) {
  const out = [FLAG];
  for (const b of bytes) {
    if (b === FLAG || b === ESCAPE) out.push(ESCAPE, b ^ ESCAPE_XOR);
    else out.push(b);
  }
  out.push(FLAG);
  return Uint8Array.from(out);
}

// A streaming HDLC reader: feed() takes any slice of the byte stream (a GATT
// write, a notification) and returns the frames it completed. Bytes before
// the first flag are noise and dropped; a flag both closes a frame and may
// open the next, so back-to-back frames sharing one flag read too, and the
// empty "frame" between two adjacent flags is skipped.
export function createHdlcDecoder() {
  let inside = false;
  let buf = [];
  let escaped = false;
  return {
    feed(bytes) {
      const done = [];
      for (const b of bytes) {
        if (b === FLAG) {
          if (inside && buf.length) done.push(Uint8Array.from(buf));
          inside = true;
          buf = [];
          escaped = false;
        } else if (!inside) {
          continue;
        } else if (escaped) {
          buf.push(b ^ ESCAPE_XOR);
          escaped = false;
        } else if (b === ESCAPE) {
          escaped = true;
        } else {
          buf.push(b);
        }
      }
      return done;
    },
    get pending() { return buf.length; },
  };
}

// The frame of one encoded packet (the first complete one in `bytes`).
export function hdlcDecode(bytes) {
  const frames = createHdlcDecoder().feed(bytes);
  return frames.length ? frames[0] : new Uint8Array(0);
}

// Cuts an encoded frame into pieces of at most `size` bytes: one GATT write
// or one notification each. Unlike Shearwater's, the pieces carry no header;
// the flags alone say where a frame ends.
export function splitPieces(bytes, size = 20) {
  if (!(size >= 1)) throw new RangeError('piece size must be at least one byte');
  const out = [];
  for (let at = 0; at < bytes.length; at += size) out.push(bytes.slice(at, at + size));
  return out;
}
