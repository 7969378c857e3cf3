// How fast the shell's media server answers a seek near the end of a large video,
// against a read at its start.
//
//   node bench/media-seek.mjs [--gb 2] [--chunk 65536] [--runs 41]
//
// A sparse file of `gb` GiB (no disk space used) sits in a folder authorised through the
// real pick_folder command of the velmora window; its media URL comes from the page's
// bridge. Timed from this process over loopback HTTP, as the player's requests go: the
// time to the first byte and to the whole `chunk` of a Range request
//   - at the start of the file (bytes=0-…), the baseline;
//   - at its end (the last `chunk` bytes), where a scrub to the end lands and where
//     a camera file often keeps its movie box.
// After a warm-up of each, runs alternate; figures are medians. A server that seeks
// answers both alike (ratio near 1); one that reads up to the offset is thousands of
// times slower at the end.
// Needs the built binary (VELMORA_BIN, default build/velmora) and a display; without one
// it re-runs itself under xvfb-run.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';

import { arg, ensureDisplay, windowSupport } from './support/window.mjs';

ensureDisplay(import.meta.url);
const { startShell } = await windowSupport('media-seek');
const GB = arg('gb', 2);
const CHUNK = arg('chunk', 65536);
const RUNS = arg('runs', 41);
const SIZE = GB * 1024 * 1024 * 1024;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[s.length >> 1];
};
const ms = (ns) => Number(ns) / 1e6;

// One ranged GET on a fresh connection (a seek opens one): time to the first body byte
// and to the last, in nanoseconds. The body must be the range asked for and carry the
// marker written there.
function ranged(url, first, last, marker) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    let firstByte = 0n;
    let got = 0;
    const parts = [];
    const req = http.get(url, { headers: { Range: `bytes=${first}-${last}` }, agent: false }, (res) => {
      if (res.statusCode !== 206 || res.headers['content-range'] !== `bytes ${first}-${last}/${SIZE}`) {
        reject(new Error(`unexpected answer ${res.statusCode} ${res.headers['content-range']}`));
        res.resume();
        return;
      }
      res.on('data', (d) => {
        if (!firstByte) firstByte = process.hrtime.bigint();
        got += d.length;
        parts.push(d);
      });
      res.on('end', () => {
        if (got !== last - first + 1) reject(new Error(`short body: ${got}`));
        else if (!Buffer.concat(parts).includes(marker)) reject(new Error('the range holds the wrong bytes'));
        else resolve({ first: firstByte - start, whole: process.hrtime.bigint() - start });
      });
    });
    req.on('error', reject);
  });
}

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-media-seek-')));
cleanups.push(() => fs.rmSync(root, { recursive: true, force: true }));
try {
  const videos = path.join(root, 'Trip');
  fs.mkdirSync(videos);
  const file = path.join(videos, 'GX010001.MP4');
  const fd = fs.openSync(file, 'w');
  fs.ftruncateSync(fd, SIZE);
  // A marker at each end, so a wrong offset would show in the bytes.
  fs.writeSync(fd, Buffer.from('ftypSTART'), 0, 9, 0);
  fs.writeSync(fd, Buffer.from('moovEND'), 0, 7, SIZE - 7);
  fs.closeSync(fd);
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: videos }]));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--scripted-dialogs', dialogs],
  });
  await shell.eval(() => velmoraBridge.invoke('pick_folder', { title: 'Choose a video folder' }));
  const url = await shell.eval((p) => velmoraBridge.mediaUrl(p), file);

  const head = [0, CHUNK - 1, 'ftypSTART'];
  const tail = [SIZE - CHUNK, SIZE - 1, 'moovEND'];
  for (let i = 0; i < 3; i++) {
    await ranged(url, ...head);
    await ranged(url, ...tail);
  }
  const atStart = [], atEnd = [];
  for (let r = 0; r < RUNS; r++) {
    atStart.push(await ranged(url, ...head));
    atEnd.push(await ranged(url, ...tail));
  }
  const s1 = median(atStart.map((x) => ms(x.first))), e1 = median(atEnd.map((x) => ms(x.first)));
  const s2 = median(atStart.map((x) => ms(x.whole))), e2 = median(atEnd.map((x) => ms(x.whole)));
  console.log(`media-seek: ${GB} GiB sparse file, ${CHUNK}-byte ranges, ${RUNS} runs each, alternated, fresh connection each`);
  console.log(`  at the start      first byte median ${s1.toFixed(3)} ms   whole range ${s2.toFixed(3)} ms`);
  console.log(`  at the end        first byte median ${e1.toFixed(3)} ms   whole range ${e2.toFixed(3)} ms`);
  console.log(`  ratio end / start: first byte ${(e1 / s1).toFixed(2)}×, whole range ${(e2 / s2).toFixed(2)}× (goal ≤ 1.5×)`);
} finally {
  for (const fn of cleanups.reverse()) await fn();
}
