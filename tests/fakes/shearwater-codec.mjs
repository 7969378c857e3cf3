// Byte-level encodings of the Shearwater BLE conversation, device side:
// SLIP, the 2-byte BLE frame header, the 4-byte transfer header, and the
// download stream's zero-run compression with its 32-byte XOR step.
// Pure functions over Uint8Array; no Node-only APIs, so a browser page can
// import this module as it is.

export const SLIP_END = 0xc0;
export const SLIP_ESC = 0xdb;
export const SLIP_ESC_END = 0xdc;
export const SLIP_ESC_ESC = 0xdd;

// Each 32-byte step of the download is XOR-ed with the step before it.
export const XOR_STEP = 32;

const concat = (parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
};
export { concat as concatBytes };

// Escapes END and ESC and closes the packet with END. No leading END: the
// host's reader skips empty packets anyway, and a real unit does not send one.
export function slipEncode(bytes) {
  const out = [];
  for (const b of bytes) {
    if (b === SLIP_END) out.push(SLIP_ESC, SLIP_ESC_END);
    else if (b === SLIP_ESC) out.push(SLIP_ESC, SLIP_ESC_ESC);
    else out.push(b);
  }
  out.push(SLIP_END);
  return Uint8Array.from(out);
}

// A streaming SLIP reader: feed() takes any slice of the byte stream and
// returns the packets it completed. Empty packets (doubled END) are dropped;
// an escape of anything but ESC_END / ESC_ESC keeps the byte as it is.
export function createSlipDecoder() {
  let buf = [];
  let escaped = false;
  return {
    feed(bytes) {
      const done = [];
      for (const b of bytes) {
        if (escaped) {
          escaped = false;
          buf.push(b === SLIP_ESC_END ? SLIP_END : b === SLIP_ESC_ESC ? SLIP_ESC : b);
        } else if (b === SLIP_ESC) {
          escaped = true;
        } else if (b === SLIP_END) {
          if (buf.length) done.push(Uint8Array.from(buf));
          buf = [];
        } else {
          buf.push(b);
        }
      }
      return done;
    },
    get pending() { return buf.length; },
  };
}

// The whole of one encoded packet (without the trailing END being required).
export function slipDecode(bytes) {
  const d = createSlipDecoder();
  const packets = d.feed(bytes);
  return packets.length ? packets[0] : new Uint8Array(0);
}

// Cuts an encoded stream into BLE frames of at most `frameSize` bytes, each
// opening with [frame count, frame index].
export function splitFrames(encoded, frameSize = 32) {
  const room = frameSize - 2;
  if (room < 1) throw new RangeError('frame size must leave room after its 2-byte header');
  const count = Math.max(1, Math.ceil(encoded.length / room));
  if (count > 255) throw new RangeError('packet needs more than 255 frames');
  const frames = [];
  for (let i = 0; i < count; i++) {
    const chunk = encoded.subarray(i * room, (i + 1) * room);
    const frame = new Uint8Array(chunk.length + 2);
    frame[0] = count;
    frame[1] = i;
    frame.set(chunk, 2);
    frames.push(frame);
  }
  return frames;
}

// Device answers carry 01 FF (length + 1) 00; host requests FF 01 (length + 1) 00.
export function wrapResponse(payload) {
  if (payload.length > 254) throw new RangeError('payload longer than 254 bytes');
  return concat([Uint8Array.of(0x01, 0xff, payload.length + 1, 0x00), payload]);
}

export function wrapRequest(payload) {
  if (payload.length > 254) throw new RangeError('payload longer than 254 bytes');
  return concat([Uint8Array.of(0xff, 0x01, payload.length + 1, 0x00), payload]);
}

// The payload of a host request, or null when the header is not a request's.
export function unwrapRequest(packet) {
  if (packet.length < 4 || packet[0] !== 0xff || packet[1] !== 0x01 || packet[3] !== 0x00) return null;
  if (packet[2] < 1 || packet[2] - 1 !== packet.length - 4) return null;
  return packet.subarray(4);
}

// Encoding side of the XOR step: every byte from the second step on is
// XOR-ed with the plain byte 32 places back, so that undoing it in place,
// front to back, gives the plain bytes again.
export function xorEncode(plain) {
  const out = Uint8Array.from(plain);
  for (let i = XOR_STEP; i < plain.length; i++) out[i] = plain[i] ^ plain[i - XOR_STEP];
  return out;
}

export function xorDecode(encoded) {
  const out = Uint8Array.from(encoded);
  for (let i = XOR_STEP; i < out.length; i++) out[i] ^= out[i - XOR_STEP];
  return out;
}

// 9-bit tokens, most significant bit first: 1xxxxxxxx is the literal byte
// xxxxxxxx, 0nnnnnnnn (n > 0) a run of n zero bytes, 000000000 the end of the
// stream. Zeros always go out as runs (at most 255 each). The stream is padded
// with zero bits to a whole number of 9-byte groups, because the reader takes
// each block as a whole number of 9-bit tokens (8 tokens = 9 bytes).
export function lreTokens(bytes) {
  const tokens = [];
  for (let i = 0; i < bytes.length;) {
    if (bytes[i] === 0) {
      let n = 0;
      while (i < bytes.length && bytes[i] === 0 && n < 255) { n++; i++; }
      tokens.push(n);
    } else {
      tokens.push(0x100 | bytes[i]);
      i++;
    }
  }
  tokens.push(0);
  return tokens;
}

export function packTokens(tokens) {
  const groups = Math.ceil(tokens.length / 8);
  const out = new Uint8Array(groups * 9);
  let bit = 0;
  for (const t of tokens) {
    for (let k = 8; k >= 0; k--, bit++) {
      if ((t >> k) & 1) out[bit >> 3] |= 0x80 >> (bit & 7);
    }
  }
  return out;
}

export function lreCompress(bytes) {
  return packTokens(lreTokens(bytes));
}

// What the unit sends for a compressed download: XOR step, then runs.
export function compressDownload(plain) {
  return lreCompress(xorEncode(plain));
}
