// Capture times read from movie headers with the box walk, over real ffmpeg
// clips, hand-made damaged files and a 5 GB sparse file, each through a reader
// that counts its reads (positioned reads of the file, as the shell makes).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { loadScripts } from './harness.mjs';
import { ffmpegAvailable, makeClip } from '../support/clips.mjs';

const EPOCH_1904 = 2082844800;
let w;
let dir;
before(async () => {
  w = await loadScripts(['scripts/helpers.js', 'scripts/footage-match/boxes.js', 'scripts/footage-match/match.js']);
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-boxes-'));
});
after(() => {
  w.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

// A file as the capture-time reader sees it, counting every read.
function fileReader(file, modified) {
  const reads = [];
  const fd = fs.openSync(file, 'r');
  return {
    reads,
    size: fs.statSync(file).size,
    modified,
    read(offset, len) {
      reads.push([offset, len]);
      const buf = Buffer.alloc(len);
      const n = fs.readSync(fd, buf, 0, len, offset);
      return Promise.resolve(new Uint8Array(buf.subarray(0, n)));
    },
    close() { fs.closeSync(fd); },
  };
}

function bytesReader(bytes, modified) {
  const reads = [];
  return {
    reads,
    size: bytes.length,
    modified,
    read(offset, len) {
      reads.push([offset, len]);
      // The shell's answer: a plain array of numbers.
      return Promise.resolve([...bytes.subarray(offset, offset + len)]);
    },
  };
}

// Local wall clock of an instant, as Date.UTC of its local fields.
function wallOf(instant) {
  const d = new Date(instant);
  return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds());
}

const u32 = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n); return b; };
const u64 = (n) => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(n)); return b; };
const box = (type, ...parts) => {
  const payload = Buffer.concat(parts);
  return Buffer.concat([u32(8 + payload.length), Buffer.from(type, 'latin1'), payload]);
};
const rawBox = (size, type, ...parts) => Buffer.concat([u32(size), Buffer.from(type, 'latin1'), ...parts]);
const mvhd0 = (secs) => box('mvhd', Buffer.from([0, 0, 0, 0]), u32(secs), u32(secs), u32(1000), u32(5000), Buffer.alloc(80));
const mvhd1 = (secs) => box('mvhd', Buffer.from([1, 0, 0, 0]), u64(secs), u64(secs), u32(1000), u64(5000), Buffer.alloc(80));
const FTYP = box('ftyp', Buffer.from('isom\0\0\x02\0isomiso2', 'latin1'));
const SECS = Date.UTC(2025, 5, 14, 9, 30, 15) / 1000 + EPOCH_1904;
const AT = Date.UTC(2025, 5, 14, 9, 30, 15);
const MODIFIED = Date.UTC(2025, 6, 1, 12, 0, 0);

const clips = [
  { name: 'moov at the end, MP4', file: 'a.MP4', opts: { captured: '2025-06-14T09:30:15Z' }, at: AT },
  { name: 'moov at the front, MOV', file: 'b.MOV', opts: { captured: '2025-06-14T09:30:15Z', faststart: true }, at: AT },
  { name: 'version 1 movie header, 64-bit times', file: 'c.MOV',
    opts: { captured: '2024-12-31T23:59:59Z', seconds: 3, version1: true }, at: Date.UTC(2024, 11, 31, 23, 59, 59), version: 1 },
  { name: 'no creation time: the file date', file: 'd.MP4', opts: { modified: '2025-03-02T07:08:09Z' },
    source: 'modified', at: wallOf(Date.parse('2025-03-02T07:08:09Z')) },
  { name: 'no creation time and an unset file date: no time', file: 'e.mp4', opts: { modified: '1970-01-02T00:00:00Z' }, none: true },
];

test('real clips: the recorded start time in a few small reads, or the file date', { skip: !ffmpegAvailable && 'ffmpeg is not installed' }, async () => {
  for (const c of clips) {
    const file = makeClip(path.join(dir, c.file), c.opts);
    const r = fileReader(file, fs.statSync(file).mtimeMs);
    const got = await w._fmatReadCaptureTime(r);
    if (c.version !== undefined) {
      const moov = await w._fmatFindBox(r, 'moov', 0, r.size);
      const mvhd = await w._fmatFindBox(r, 'mvhd', moov.start, moov.end);
      assert.equal((await r.read(mvhd.start, 1))[0], c.version, c.name + ': the fixture has that header version');
      r.reads.length = 0;
      await w._fmatReadCaptureTime(r);
    }
    r.close();
    if (c.none) assert.equal(got, null, c.name);
    else assert.deepEqual({ ...got }, { ms: c.at, source: c.source || 'container' }, c.name);
    assert.ok(r.reads.length <= 8, c.name + ': ' + r.reads.length + ' reads');
    assert.ok(r.reads.every(([, len]) => len <= 20), c.name + ': never reads media data');
  }
});

test('damaged and hand-made structures end the walk without throwing or looping', async () => {
  const tooBig = u64(Number.MAX_SAFE_INTEGER + 2);
  const cases = [
    { name: 'well formed, version 0', bytes: Buffer.concat([FTYP, box('moov', mvhd0(SECS))]), container: AT },
    { name: 'well formed, version 1', bytes: Buffer.concat([FTYP, box('moov', mvhd1(SECS))]), container: AT },
    { name: 'a 64-bit box size before moov', bytes: Buffer.concat([rawBox(1, 'mdat', u64(24), Buffer.alloc(8)), box('moov', mvhd0(SECS))]), container: AT },
    { name: 'moov cut short, its size past the end, mvhd whole', bytes: Buffer.concat([FTYP, rawBox(5000, 'moov', mvhd0(SECS))]), container: AT },
    { name: 'size 0: the box runs to the end', bytes: Buffer.concat([FTYP, rawBox(0, 'mdat', Buffer.alloc(40)), box('moov', mvhd0(SECS))]) },
    { name: 'size 4, smaller than its header', bytes: Buffer.concat([FTYP, rawBox(4, 'free', Buffer.alloc(8)), box('moov', mvhd0(SECS))]) },
    { name: 'size 1 with too few bytes for the 64-bit size', bytes: Buffer.concat([FTYP, rawBox(1, 'mdat', Buffer.alloc(2))]) },
    { name: 'size 1 with a 64-bit size of 8, smaller than its header', bytes: Buffer.concat([rawBox(1, 'mdat', u64(8)), box('moov', mvhd0(SECS))]) },
    { name: 'a 64-bit size beyond exact numbers', bytes: Buffer.concat([rawBox(1, 'mdat', tooBig), box('moov', mvhd0(SECS))]) },
    { name: 'a size past the end before moov', bytes: Buffer.concat([FTYP, rawBox(0x7fffffff, 'mdat', Buffer.alloc(16)), box('moov', mvhd0(SECS))]) },
    { name: 'a child of moov of size 0, no mvhd', bytes: Buffer.concat([FTYP, box('moov', rawBox(0, 'trak', Buffer.alloc(32)))]) },
    { name: 'size 1 with a 64-bit size of 0', bytes: Buffer.concat([rawBox(1, 'mdat', u64(0)), box('moov', mvhd0(SECS))]) },
    // A walk gives up after a few dozen boxes on one level rather than
    // spending thousands of reads on a damaged file.
    { name: 'thousands of empty boxes', bytes: Buffer.concat([...Array.from({ length: 5000 }, () => rawBox(8, 'free')), box('moov', mvhd0(SECS))]), reads: 70 },
    { name: 'mvhd of an unknown version', bytes: Buffer.concat([FTYP, box('moov', box('mvhd', Buffer.from([2, 0, 0, 0]), u32(SECS), Buffer.alloc(12)))]) },
    { name: 'mvhd with 11 bytes', bytes: Buffer.concat([FTYP, box('moov', box('mvhd', Buffer.from([0, 0, 0, 0]), u32(SECS), Buffer.alloc(3)))]) },
    { name: 'version 1 time beyond exact numbers', bytes: Buffer.concat([FTYP, box('moov', box('mvhd', Buffer.from([1, 0, 0, 0]), tooBig, Buffer.alloc(12)))]) },
    { name: 'creation time 0 (1904)', bytes: Buffer.concat([FTYP, box('moov', mvhd0(0))]) },
    { name: 'creation time at 1970', bytes: Buffer.concat([FTYP, box('moov', mvhd0(EPOCH_1904 + 3600))]) },
    { name: 'creation time a year from now', bytes: Buffer.concat([FTYP, box('moov', mvhd0(Math.floor(Date.now() / 1000) + EPOCH_1904 + 366 * 86400))]) },
    { name: 'an empty file', bytes: Buffer.alloc(0) },
    { name: 'seven bytes', bytes: Buffer.from('\0\0\0\x10moo', 'latin1') },
  ];
  for (const c of cases) {
    const r = bytesReader(c.bytes, MODIFIED);
    const got = await w._fmatReadCaptureTime(r);
    const want = c.container !== undefined ? { ms: c.container, source: 'container' } : { ms: wallOf(MODIFIED), source: 'modified' };
    assert.deepEqual({ ...got }, want, c.name);
    assert.ok(r.reads.length <= (c.reads || 8), c.name + ': ' + r.reads.length + ' reads');
  }
  // Found boxes never reach past the file, and a 64-bit size that is not an
  // exact number is no box at all.
  const cut = bytesReader(Buffer.concat([FTYP, rawBox(5000, 'moov', mvhd0(SECS))]));
  assert.deepEqual({ ...await w._fmatFindBox(cut, 'moov', 0, cut.size) }, { start: FTYP.length + 8, end: cut.size });
  const huge = bytesReader(Buffer.concat([rawBox(1, 'mdat', tooBig), Buffer.alloc(64)]));
  assert.equal(await w._fmatFindBox(huge, 'mdat', 0, huge.size), null);
  // A read that fails is a missing header, not a failed batch; without a
  // usable file date the video simply has no time.
  const failing = { size: 4096, modified: 0, read: () => Promise.reject(new Error('Input/output error (os error 5)')) };
  assert.equal(await w._fmatReadCaptureTime(failing), null);
});

test('a 5 GB file with a 64-bit mdat and moov at the end costs at most 8 reads', async () => {
  const file = path.join(dir, 'big.MP4');
  const size = 5 * 1024 ** 3;
  const moov = box('moov', mvhd1(SECS), box('trak', Buffer.alloc(64)));
  const mdatSize = size - FTYP.length - moov.length;
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, Buffer.concat([FTYP, rawBox(1, 'mdat', u64(mdatSize))]), 0, FTYP.length + 16, 0);
  fs.closeSync(fd);
  fs.truncateSync(file, size - moov.length);
  fs.appendFileSync(file, moov);
  assert.equal(fs.statSync(file).size, size);

  const r = fileReader(file, MODIFIED);
  const got = await w._fmatReadCaptureTime(r);
  r.close();
  assert.deepEqual({ ...got }, { ms: AT, source: 'container' });
  assert.ok(r.reads.length <= 8, r.reads.length + ' reads');
  assert.ok(r.reads.some(([offset]) => offset === size - moov.length), 'read the movie box at the end');
  fs.rmSync(file);
});
