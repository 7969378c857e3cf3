// The zip archives that sharing and Export all hand out, built by the page's
// own buildZip (over the vendored fflate) and opened with the standard
// Info-ZIP tools: they must test clean, name their entries in UTF-8, store
// them uncompressed, and never unpack outside the folder they are unpacked in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadScripts } from './harness.mjs';

const skip = spawnSync('unzip', ['-v']).status === 0 ? false : 'unzip is not installed';

async function zipBytes(entries) {
  const w = await loadScripts(['scripts/helpers.js', 'scripts/share/zip.js']);
  try {
    await w._zipLibrary();
    const blob = w.buildZip(entries);
    assert.equal(blob.type, 'application/zip');
    const buf = await new Promise((resolve, reject) => {
      const r = new w.FileReader();
      r.onload = () => resolve(r.result);
      r.onerror = () => reject(r.error);
      r.readAsArrayBuffer(blob);
    });
    return Buffer.from(new Uint8Array(buf));
  } finally {
    w.close();
  }
}

function tempZip(t, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-zip-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'archive.zip');
  fs.writeFileSync(file, bytes);
  return { dir, file };
}

// Every header of a stored archive, walked by the signatures.
function headers(bytes) {
  const local = [];
  const central = [];
  for (let p = 0; p + 4 <= bytes.length;) {
    const sig = bytes.readUInt32LE(p);
    if (sig === 0x04034b50) {
      const n = bytes.readUInt16LE(p + 26), e = bytes.readUInt16LE(p + 28), size = bytes.readUInt32LE(p + 18);
      local.push({ needed: bytes.readUInt16LE(p + 4), flags: bytes.readUInt16LE(p + 6), method: bytes.readUInt16LE(p + 8),
        sizes: [size, bytes.readUInt32LE(p + 22)], extra: e, name: bytes.subarray(p + 30, p + 30 + n).toString('utf8') });
      p += 30 + n + e + size;
    } else if (sig === 0x02014b50) {
      const n = bytes.readUInt16LE(p + 28);
      central.push({ madeBy: bytes.readUInt16LE(p + 4), needed: bytes.readUInt16LE(p + 6), flags: bytes.readUInt16LE(p + 8),
        method: bytes.readUInt16LE(p + 10), extra: bytes.readUInt16LE(p + 30), comment: bytes.readUInt16LE(p + 32),
        external: bytes.readUInt32LE(p + 38), name: bytes.subarray(p + 46, p + 46 + n).toString('utf8') });
      p += 46 + n + bytes.readUInt16LE(p + 30) + bytes.readUInt16LE(p + 32);
    } else if (sig === 0x06054b50) {
      return { local, central, count: bytes.readUInt16LE(p + 10) };
    } else {
      throw new Error('unexpected bytes at ' + p);
    }
  }
  throw new Error('no end record');
}

test('two entries with non-ASCII names open in unzip, stored, UTF-8 flagged, CRCs checked', { skip }, async (t) => {
  const note = '---\ntype: dive\nsite: "Blåvand Ø"\n---\n\n# Dive 7 — Blåvand Ø\n';
  const profile = JSON.stringify({ waypoints: [{ t: 0, d: 0 }, { t: 60, d: 12.5 }] }, null, 2);
  const bytes = await zipBytes([
    { name: 'dive-007-blåvand-ø.md', data: note },
    { name: 'Tauchgang Übersee 水中.profile.json', data: profile },
  ]);
  const { dir, file } = tempZip(t, bytes);

  const check = spawnSync('unzip', ['-t', file], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
  assert.match(check.stdout, /No errors detected/);

  const h = headers(bytes);
  assert.equal(h.count, 2);
  for (const e of [...h.local, ...h.central]) {
    assert.equal(e.flags, 0x0800, e.name + ': UTF-8 name, nothing else');
    assert.equal(e.method, 0, 'stored');
    assert.equal(e.needed, 20);
    assert.equal(e.extra, 0);
  }
  // Made by zip 2.0 on a Unix host, as a plain rw-r--r-- file: Info-ZIP reads
  // the names of an MS-DOS host in a DOS code page despite the UTF-8 flag.
  for (const e of h.central) assert.deepEqual([e.madeBy, e.comment, e.external], [0x0314, 0, 0x81a40000]);
  assert.deepEqual(h.local.map((e) => e.sizes[0] === e.sizes[1]), [true, true]);
  assert.deepEqual(h.central.map((e) => e.name), ['dive-007-blåvand-ø.md', 'Tauchgang Übersee 水中.profile.json']);

  // Unpacked by the tool, the bytes come back as they went in.
  const out = path.join(dir, 'out');
  const unpack = spawnSync('unzip', ['-q', file, '-d', out], { encoding: 'utf8' });
  assert.equal(unpack.status, 0, unpack.stderr);
  assert.equal(fs.readFileSync(path.join(out, 'dive-007-blåvand-ø.md'), 'utf8'), note);
  assert.equal(fs.readFileSync(path.join(out, 'Tauchgang Übersee 水中.profile.json'), 'utf8'), profile);
  assert.equal(fs.statSync(path.join(out, 'dive-007-blåvand-ø.md')).mode & 0o700, 0o600, 'a plain file its owner can read and write');
});

test('entry names from odd file names stay single files inside the unpack folder', { skip }, async (t) => {
  const bytes = await zipBytes([
    { name: '../../escape.md', data: 'a' },
    { name: '/etc/cron.d/job.md', data: 'b' },
    { name: 'trip\\..\\dive.md', data: 'c' },
    { name: '..', data: 'd' },
    { name: '.hidden.md', data: 'e' },
    { name: 'dive.md', data: 'f' },
    { name: 'DIVE.md', data: 'g' },
    { name: '__proto__', data: 'h' },
  ]);
  const { dir, file } = tempZip(t, bytes);
  const list = spawnSync('unzip', ['-Z1', file], { encoding: 'utf8' });
  assert.equal(list.status, 0, list.stderr);
  assert.deepEqual(list.stdout.trim().split('\n'), [
    'escape.md', 'etc_cron.d_job.md', 'trip_dive.md', 'file', 'hidden.md', 'dive.md', 'DIVE (2).md', '__proto__',
  ]);
  const out = path.join(dir, 'inside', 'out');
  fs.mkdirSync(out, { recursive: true });
  const unpack = spawnSync('unzip', ['-q', file, '-d', out], { encoding: 'utf8' });
  assert.equal(unpack.status, 0, unpack.stderr);
  assert.deepEqual(fs.readdirSync(path.join(dir, 'inside')), ['out'], 'nothing landed beside the unpack folder');
  assert.equal(fs.readdirSync(out).length, 8);
  assert.equal(fs.readFileSync(path.join(out, 'DIVE (2).md'), 'utf8'), 'g', 'a name differing only in case is not lost');
});
