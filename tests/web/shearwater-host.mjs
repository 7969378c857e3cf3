// A deliberately small Shearwater host for the simulator's tests, written
// apart from the simulator's encoders so that a fault shared by both sides
// cannot hide: it frames and escapes requests itself, reassembles answers
// from notifications, expands 9-bit tokens, undoes the XOR step and reads
// the native-format records.

const END = 0xc0, ESC = 0xdb;

function frames(payload) {
  const packet = [0xff, 0x01, payload.length + 1, 0x00, ...payload];
  const wire = [];
  for (const b of packet) {
    if (b === END) wire.push(ESC, 0xdc);
    else if (b === ESC) wire.push(ESC, 0xdd);
    else wire.push(b);
  }
  wire.push(END);
  const out = [];
  const count = Math.ceil(wire.length / 30);
  for (let i = 0; i < count; i++) out.push(Uint8Array.from([count, i, ...wire.slice(i * 30, i * 30 + 30)]));
  return out;
}

// ask(payload) → the answer's payload, or null when a read comes back empty.
// Throws on an answer whose header is not the unit's.
export function makeHost(link) {
  return {
    link,
    async ask(payload) {
      for (const f of frames([...payload])) await link.write(f);
      const packet = [];
      let escaped = false;
      for (;;) {
        const n = await link.read(512);
        if (!n.length) return null;
        for (const b of n.subarray(2)) {
          if (escaped) { packet.push(b === 0xdc ? END : b === 0xdd ? ESC : b); escaped = false; }
          else if (b === ESC) escaped = true;
          else if (b === END) {
            if (!packet.length) continue;
            if (packet[0] !== 0x01 || packet[1] !== 0xff || packet[3] !== 0 || packet[2] - 1 !== packet.length - 4) {
              throw new Error(`bad answer header ${packet.slice(0, 4)}`);
            }
            return Uint8Array.from(packet.slice(4));
          } else packet.push(b);
        }
      }
    },
  };
}

const be = (a, at, n) => { let v = 0; for (let i = 0; i < n; i++) v = v * 256 + a[at + i]; return v; };

// Expands one block's 9-bit tokens into `out`; true once the end token is met.
function expand(block, out) {
  for (let bit = 0; bit + 9 <= block.length * 8; bit += 9) {
    let v = 0;
    for (let k = 0; k < 9; k++) v = (v << 1) | ((block[(bit + k) >> 3] >> (7 - ((bit + k) & 7))) & 1);
    if (v & 0x100) out.push(v & 0xff);
    else if (v === 0) return true;
    else for (let k = 0; k < v; k++) out.push(0);
  }
  return false;
}

export async function download(host, address, size, compressed) {
  const init = await host.ask([0x35, compressed ? 0x10 : 0, 0x34,
    address >>> 24, (address >> 16) & 0xff, (address >> 8) & 0xff, address & 0xff,
    size >> 16, (size >> 8) & 0xff, size & 0xff]);
  if (!init || init[0] !== 0x75) throw new Error(`upload refused: ${init}`);
  const out = [];
  let got = 0;
  for (let block = 1, done = false; got < size && !done; block++) {
    const a = await host.ask([0x36, block & 0xff]);
    if (!a) return null;
    if (a[0] !== 0x76 || a[1] !== (block & 0xff)) throw new Error(`bad block ${block}`);
    got += a.length - 2;
    if (compressed) done = expand(a.subarray(2), out);
    else out.push(...a.subarray(2));
  }
  if (compressed) for (let i = 32; i < out.length; i++) out[i] ^= out[i - 32];
  const bye = await host.ask([0x37]);
  if (!bye || bye[0] !== 0x77) throw new Error('upload not closed');
  return Uint8Array.from(out);
}

const text = (a) => String.fromCharCode(...a.subarray(3));

// Identity, manifest pages, then every listed dive, newest first.
export async function downloadAll(host) {
  const id = async (n) => host.ask([0x22, n >> 8, n & 0xff]);
  const log = await id(0x8021);
  const info = {
    serial: text(await id(0x8010)), firmware: text(await id(0x8011)),
    hardware: be(await id(0x8050), 3, 2), logBase: be(log, 4, 4),
  };
  const headers = [];
  for (;;) {
    const page = await download(host, 0xe0000000, 0x600, false);
    let n = 0;
    for (let at = 0; at < page.length && be(page, at, 2) === 0xa5c4; at += 32, n++) {
      headers.push({ fingerprint: be(page, at + 4, 4), address: be(page, at + 20, 4) });
    }
    if (n < 48) break;
  }
  const dives = [];
  for (const h of headers) {
    dives.push({ fingerprint: h.fingerprint, data: await download(host, info.logBase + h.address, 0xffffff, true) });
  }
  return { info, headers, dives };
}

export function parseDive(data) {
  const d = { samples: [] };
  for (let at = 0; at + 32 <= data.length; at += 32) {
    const r = data.subarray(at, at + 32);
    if (r[0] === 0x10) { d.ticks = be(r, 12, 4); d.gas = { o2: r[20], he: r[30] }; }
    else if (r[0] === 0x20) { d.maxDepth = be(r, 4, 2) / 10; d.duration = be(r, 6, 3); }
    else if (r[0] === 0xff) d.model = r[13];
    else if (r[0] === 0x01) {
      const stop = be(r, 3, 2);
      d.samples.push({
        t: (d.samples.length + 1) * 10, depth: be(r, 1, 2) / 10, temp: (r[14] << 24) >> 24,
        ...(stop ? { stopDepth: stop, stopTime: r[10] } : { ndl: r[10] }),
      });
    }
  }
  return d;
}
