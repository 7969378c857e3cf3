// What a simulated Petrel-family unit keeps in memory: each dive as 32-byte
// records in the Petrel Native Format, and the manifest of dive headers that
// lists them newest first. Only the fields a downloader reads are filled;
// every other byte stays zero.

export const RECORD_SIZE = 32;
export const MANIFEST_ADDRESS = 0xe0000000;
export const MANIFEST_SIZE = 0x600;
export const MANIFEST_RECORDS = MANIFEST_SIZE / RECORD_SIZE;
// Base of the native-format log (the one that ends with a final record); the
// manifest gives each dive's address relative to it.
export const LOG_BASE = 0x80000000;
export const LOG_VERSION = 10;
export const SAMPLE_INTERVAL_S = 10;

export const REC_SAMPLE = 0x01;
export const REC_OPENING = 0x10; // 0x10 … 0x19
export const REC_CLOSING = 0x20; // 0x20 … 0x29
export const REC_FINAL = 0xff;
export const MANIFEST_DIVE = 0xa5c4;

// Hardware identifiers the unit reports (read-by-identifier 0x8050) and the
// model numbers written into its final record.
export const MODELS = {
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
  recs[4][1] = MODE_OC_TEC;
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

// One dive as the unit stores it: openings, one record per sample, closings,
// final record. Its first record carries the start time at bytes 12…15, the
// same four bytes the manifest gives as the dive's fingerprint.
export function diveLog(dive, device) {
  const gas = dive.gas || { o2: 0.21, he: 0 };
  const recs = [
    ...openingRecords(dive),
    ...(dive.samples || []).map((s) => sampleRecord(s, gas)),
    ...closingRecords(dive),
    finalRecord(device),
  ];
  const out = new Uint8Array(recs.length * RECORD_SIZE);
  recs.forEach((r, i) => out.set(r, i * RECORD_SIZE));
  return out;
}

export function manifestRecord(ticks, address) {
  const r = new Uint8Array(RECORD_SIZE);
  put16(r, 0, MANIFEST_DIVE);
  put32(r, 4, ticks);
  put32(r, 20, address);
  return r;
}

// The manifest as successive 0x600-byte pages; a page with fewer than 48
// headers tells the reader it is the last. `entries` come newest first.
export function manifestPages(entries) {
  const pages = [];
  for (let i = 0; i === 0 || i <= entries.length; i += MANIFEST_RECORDS) {
    const page = new Uint8Array(MANIFEST_SIZE);
    entries.slice(i, i + MANIFEST_RECORDS)
      .forEach((e, k) => page.set(manifestRecord(e.ticks, e.address), k * RECORD_SIZE));
    pages.push(page);
    if (entries.length - i < MANIFEST_RECORDS) break;
  }
  return pages;
}

// Lower-case hex of a dive's fingerprint, as a downloader reports it.
export function fingerprintHex(start) {
  return toTicks(start).toString(16).padStart(8, '0');
}
