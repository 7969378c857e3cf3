// What a simulated Petrel-family unit keeps in memory: each dive as 32-byte
// records in the Petrel Native Format (or, on earlier firmware, in the older
// layout of 128-byte blocks), and the manifest of dive headers that lists them
// newest first. Only the fields a downloader reads are filled; every other
// byte stays zero.

export const RECORD_SIZE = 32;
export const MANIFEST_ADDRESS = 0xe0000000;
export const MANIFEST_SIZE = 0x600;
export const MANIFEST_RECORDS = MANIFEST_SIZE / RECORD_SIZE;
// Base of the native-format log (the one that ends with a final record); the
// manifest gives each dive's address relative to it.
export const LOG_BASE = 0x80000000;
// Bases earlier firmware reports for the older layout; the dives of all three
// are uploaded from OLDER_LOG_BASE.
export const OLDER_LOG_BASES = [0xc0000000, 0x90000000, 0xdd000000];
export const OLDER_LOG_BASE = 0xc0000000;
export const BLOCK_SIZE = 128;
export const OLDER_LOG_VERSION = 6;
export const LOG_VERSION = 10;
export const SAMPLE_INTERVAL_S = 10;

export const REC_SAMPLE = 0x01;
export const REC_FREEDIVE = 0x02; // four 8-byte samples
export const REC_OPENING = 0x10; // 0x10 … 0x19
export const REC_CLOSING = 0x20; // 0x20 … 0x29
export const REC_FINAL = 0xff;
export const MANIFEST_DIVE = 0xa5c4;
export const MANIFEST_DELETED = 0x5a23;

// Hardware identifiers the unit reports (read-by-identifier 0x8050) and the
// model numbers it reports under 0x8060 and writes into its final record.
// Current firmware answers 0x8060 on every model here, the first Petrel and
// the Petrel 2 included (both with 3); earlier firmware refuses it, which the
// simulator's modelId option plays.
export const MODELS = {
  Petrel: { hardware: 0x0404, number: 3 },
  'Petrel 2': { hardware: 0x0505, number: 3 },
  Perdix: { hardware: 0x0707, number: 5 },
  'Perdix AI': { hardware: 0x7c2d, number: 6 },
  'NERD 2': { hardware: 0x0e0d, number: 7 },
  Teric: { hardware: 0x0f0f, number: 8 },
  Peregrine: { hardware: 0x1512, number: 9 },
  'Petrel 3': { hardware: 0xb407, number: 10 },
  'Perdix 2': { hardware: 0xc407, number: 11 },
};

const OC = 0x10; // sample status: open circuit
const MODE_OC_TEC = 1;
const MODE_FREEDIVE = 7;
const GRAVITY = 9.80665;
const NO_PRESSURE = 0xffff; // air integration off
const NO_GAS_TIME = 0xff;
const SURFACE_MBAR = 1013;
const SALT_DENSITY = 1025;

const put16 = (r, at, v) => { r[at] = (v >>> 8) & 0xff; r[at + 1] = v & 0xff; };
const put24 = (r, at, v) => { r[at] = (v >>> 16) & 0xff; put16(r, at + 1, v); };
const put32 = (r, at, v) => { put16(r, at, (v >>> 16) & 0xffff); put16(r, at + 2, v & 0xffff); };

const record = (type) => { const r = new Uint8Array(RECORD_SIZE); r[0] = type; return r; };

// The unit's clock has no zone: its seconds count wall-clock time as if it
// were UTC. A Date is read through its UTC fields, so new Date('…Z') gives
// the wall-clock time written in the string.
export function toTicks(start) {
  const s = start instanceof Date ? Math.floor(start.getTime() / 1000) : Math.floor(Number(start));
  if (!Number.isFinite(s) || s < 0 || s > 0xffffffff) throw new RangeError(`bad dive start: ${start}`);
  return s;
}

// Whole percent from a fraction (0.32) or a percentage (32).
export function gasPercent(value) {
  const v = Number(value) || 0;
  return Math.round(v <= 1 ? v * 100 : v);
}

// Signed whole degrees; below zero the format keeps t - 102 (a reader adds
// 102 back), which holds down to -26 °C.
function temperatureByte(temp) {
  const t = Math.round(Number(temp) || 0);
  if (t >= 0) return Math.min(t, 127);
  return (Math.max(t, -26) - 102) & 0xff;
}

export function sampleRecord(sample, gas) {
  const r = record(REC_SAMPLE);
  put16(r, 1, Math.round((sample.depth || 0) * 10));
  const stop = sample.stop;
  if (stop) {
    // The format has one stop field, in whole metres, and a time beside it
    // that holds the stop time instead of the NDL while a stop is shown.
    put16(r, 3, Math.max(1, Math.round(stop.depth)));
    r[10] = Math.min(255, Math.max(0, Math.round(stop.time ?? 1)));
  } else {
    r[10] = Math.min(255, Math.max(0, Math.round(sample.ndl ?? 0)));
  }
  const g = sample.gas || gas;
  r[8] = gasPercent(g.o2);
  r[9] = gasPercent(g.he);
  r[12] = OC;
  r[14] = temperatureByte(sample.temp);
  put16(r, 20, NO_PRESSURE);
  r[22] = NO_GAS_TIME;
  put16(r, 28, NO_PRESSURE);
  return r;
}

export function openingRecords(dive) {
  const recs = Array.from({ length: 10 }, (_, i) => record(REC_OPENING + i));
  const gas = dive.gas || { o2: 0.21, he: 0 };
  put32(recs[0], 12, toTicks(dive.start));
  recs[0][8] = 0; // metric
  recs[0][20] = gasPercent(gas.o2); // O2 of gas slot 1 (slots 1-10 at 20…29)
  recs[0][30] = gasPercent(gas.he); // He of slots 1-2 at 30…31, 3-10 in the next record
  put16(recs[1], 16, SURFACE_MBAR);
  put16(recs[3], 3, SALT_DENSITY);
  recs[4][1] = dive.freedive ? MODE_FREEDIVE : MODE_OC_TEC;
  recs[4][16] = LOG_VERSION;
  put16(recs[4], 17, 0x0001); // only gas slot 1 switched on
  put16(recs[5], 23, SAMPLE_INTERVAL_S * 1000);
  return recs;
}

export function closingRecords(dive) {
  const recs = Array.from({ length: 10 }, (_, i) => record(REC_CLOSING + i));
  const samples = dive.samples || [];
  const maxDepth = samples.reduce((m, s) => Math.max(m, s.depth || 0), 0);
  const duration = samples.length * SAMPLE_INTERVAL_S;
  put16(recs[0], 4, Math.round(maxDepth * 10));
  put24(recs[0], 6, duration);
  put32(recs[0], 12, toTicks(dive.start) + duration); // end time; not read by downloaders
  return recs;
}

export function finalRecord(device) {
  const r = record(REC_FINAL);
  put32(r, 2, device.serial >>> 0);
  const fw = device.firmware % 100;
  r[10] = ((fw / 10) << 4) | (fw % 10); // BCD
  r[13] = device.modelNumber;
  return r;
}

// One dive as the unit stores it: openings, one record per sample (four per
// record in a freedive), closings, final record. Its first record carries the start time at bytes 12…15, the
// same four bytes the manifest gives as the dive's fingerprint.
export function diveLog(dive, device) {
  const gas = dive.gas || { o2: 0.21, he: 0 };
  const samples = dive.samples || [];
  const recs = [
    ...openingRecords(dive),
    ...(dive.freedive ? freediveRecords(samples) : samples.map((s) => sampleRecord(s, gas))),
    ...closingRecords(dive),
    finalRecord(device),
  ];
  const out = new Uint8Array(recs.length * RECORD_SIZE);
  recs.forEach((r, i) => out.set(r, i * RECORD_SIZE));
  return out;
}

// A freedive's samples, four to a 0x02 record: the absolute pressure in mbar
// at 1-2 and tenths of a degree Celsius (signed) at 3-4 of each 8 bytes; the
// last record is padded with empty samples.
export function freediveRecords(samples) {
  const recs = [];
  samples.forEach((s, i) => {
    if (i % 4 === 0) recs.push(record(REC_FREEDIVE));
    const at = (i % 4) * 8;
    const mbar = SURFACE_MBAR + Math.max(0, Number(s.depth) || 0) * SALT_DENSITY * GRAVITY / 100;
    put16(recs.at(-1), at + 1, Math.round(mbar));
    put16(recs.at(-1), at + 3, Math.round((Number(s.temp) || 0) * 10) & 0xffff);
  });
  return recs;
}

// The depth a freedive sample reads back as, after the pressure's rounding to
// whole millibar.
export function freediveDepth(depth) {
  const mbar = Math.round(SURFACE_MBAR + Math.max(0, Number(depth) || 0) * SALT_DENSITY * GRAVITY / 100);
  return (mbar - SURFACE_MBAR) * 100 / (SALT_DENSITY * GRAVITY);
}

// The older layout: a 128-byte header (FF FF, then the first opening record's
// fields at the same offsets; surface pressure at 47, density at 83, dive mode
// at 112, log version at 127), the native samples without their type byte,
// a footer with the totals in whole metres and whole minutes, and the final
// block.
export function olderDiveLog(dive, device) {
  if (dive.freedive) throw new RangeError('the older log layout has no freedive records');
  const gas = dive.gas || { o2: 0.21, he: 0 };
  const samples = dive.samples || [];
  const header = new Uint8Array(BLOCK_SIZE);
  header.set(openingRecords(dive)[0]);
  put16(header, 0, 0xffff);
  put16(header, 47, SURFACE_MBAR);
  put16(header, 83, SALT_DENSITY);
  header[112] = MODE_OC_TEC;
  header[127] = OLDER_LOG_VERSION;
  const footer = new Uint8Array(BLOCK_SIZE);
  put16(footer, 0, 0xfffe);
  put16(footer, 4, Math.round(samples.reduce((m, s) => Math.max(m, s.depth || 0), 0)));
  put16(footer, 6, Math.round(samples.length * SAMPLE_INTERVAL_S / 60));
  const final = new Uint8Array(BLOCK_SIZE);
  final.set(finalRecord(device));
  put16(final, 0, 0xfffd);
  const out = new Uint8Array(BLOCK_SIZE * 3 + samples.length * RECORD_SIZE);
  out.set(header, 0);
  samples.forEach((s, i) => out.set(sampleRecord(s, gas).subarray(1), BLOCK_SIZE + i * RECORD_SIZE));
  out.set(footer, out.length - 2 * BLOCK_SIZE);
  out.set(final, out.length - BLOCK_SIZE);
  return out;
}

export function manifestRecord(ticks, address, deleted = false) {
  const r = new Uint8Array(RECORD_SIZE);
  put16(r, 0, deleted ? MANIFEST_DELETED : MANIFEST_DIVE);
  put32(r, 4, ticks);
  put32(r, 20, address);
  return r;
}

// The manifest as successive 0x600-byte pages; a page with fewer than 48
// headers tells the reader it is the last. `entries` come newest first; a
// deleted dive keeps its header, marked deleted.
export function manifestPages(entries) {
  const pages = [];
  for (let i = 0; i === 0 || i <= entries.length; i += MANIFEST_RECORDS) {
    const page = new Uint8Array(MANIFEST_SIZE);
    entries.slice(i, i + MANIFEST_RECORDS)
      .forEach((e, k) => page.set(manifestRecord(e.ticks, e.address, e.deleted), k * RECORD_SIZE));
    pages.push(page);
    if (entries.length - i < MANIFEST_RECORDS) break;
  }
  return pages;
}

// Lower-case hex of a dive's fingerprint, as a downloader reports it.
export function fingerprintHex(start) {
  return toTicks(start).toString(16).padStart(8, '0');
}
