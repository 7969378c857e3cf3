// Reading the capture time of a trip's worth of clips with the box walk of
// capture-time matching, against running ffprobe on each file.
//
//   node bench/capture-time.mjs [--clips 500] [--runs 1]
//
// Makes three small camera clips with ffmpeg (MP4 with the movie box at the
// end, QuickTime with it at the front, a 64-bit movie header) and copies them
// into a temporary trip folder of 500 files with different modification
// times. Our side runs the page's own scripts (helpers, boxes, match) in a
// plain V8 context and reads each file through positioned reads (open, read
// at an offset, close: the reads the desktop shell makes natively for
// read_file_range); the baseline runs `ffprobe` for the creation time of
// each file, one after another. Both must agree on every file. Prints the
// medians, their ratio (goal at least 20) and the most reads any file took
// (goal at most 8).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

import { ffmpegAvailable, makeClip } from '../tests/support/clips.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const CLIPS = arg('clips', 500);
const RUNS = arg('runs', 1);

if (!ffmpegAvailable || spawnSync('ffprobe', ['-version']).status !== 0) {
  console.error('capture-time: ffmpeg and ffprobe are needed');
  process.exit(1);
}

const WEB = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
const context = vm.createContext({});
for (const f of ['scripts/helpers.js', 'scripts/footage-match/boxes.js', 'scripts/footage-match/match.js']) {
  vm.runInContext(fs.readFileSync(path.join(WEB, f), 'utf8'), context, { filename: f });
}
const readCaptureTime = context._fmatReadCaptureTime;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-capture-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const sources = [
  makeClip(path.join(dir, 'src', 'a.MP4'), { captured: '2026-03-04T09:12:00Z' }),
  makeClip(path.join(dir, 'src', 'b.MOV'), { captured: '2026-03-04T13:41:00Z', faststart: true }),
  makeClip(path.join(dir, 'src', 'c.MOV'), { captured: '2026-03-04T19:40:00Z', seconds: 3, version1: true }),
];
const files = [];
for (let i = 0; i < CLIPS; i++) {
  const src = sources[i % sources.length];
  const f = path.join(dir, 'trip', 'd' + (i % 10), 'C' + String(i).padStart(4, '0') + path.extname(src));
  fs.mkdirSync(path.dirname(f), { recursive: true });
  fs.copyFileSync(src, f);
  const when = new Date(Date.UTC(2026, 2, 5, 8, 0, 0) + i * 60000);
  fs.utimesSync(f, when, when);
  files.push(f);
}

async function ours() {
  const out = [];
  let maxReads = 0;
  for (const f of files) {
    const fh = await fs.promises.open(f, 'r');
    try {
      const st = await fh.stat();
      let reads = 0;
      const file = {
        size: st.size,
        modified: Math.trunc(st.mtimeMs),
        read: async (offset, len) => {
          reads++;
          const buf = Buffer.alloc(len);
          const { bytesRead } = await fh.read(buf, 0, len, offset);
          return buf.subarray(0, bytesRead);
        },
      };
      const t = await readCaptureTime(file);
      out.push(t ? t.ms : null);
      if (reads > maxReads) maxReads = reads;
    } finally {
      await fh.close();
    }
  }
  return { out, maxReads };
}

function ffprobe() {
  return files.map((f) => {
    const r = spawnSync('ffprobe', ['-v', 'quiet', '-show_entries', 'format_tags=creation_time', '-of', 'json', f], { encoding: 'utf8' });
    const tag = JSON.parse(r.stdout).format?.tags?.creation_time;
    return tag ? Date.parse(tag) : null;
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const oursMs = [];
const probeMs = [];
let maxReads = 0;
for (let run = 0; run < RUNS; run++) {
  let t = process.hrtime.bigint();
  const mine = await ours();
  oursMs.push(Number(process.hrtime.bigint() - t) / 1e6);
  t = process.hrtime.bigint();
  const theirs = ffprobe();
  probeMs.push(Number(process.hrtime.bigint() - t) / 1e6);
  maxReads = Math.max(maxReads, mine.maxReads);
  const differ = mine.out.findIndex((ms, i) => ms !== theirs[i]);
  if (differ >= 0) {
    console.error('capture-time: ' + files[differ] + ' reads ' + mine.out[differ] + ', ffprobe says ' + theirs[differ]);
    process.exit(1);
  }
}

const a = median(oursMs);
const b = median(probeMs);
console.log(`capture-time: ${CLIPS} clips, ${RUNS} runs`);
console.log(`  box walk over positioned reads  ${a.toFixed(1)} ms (${(a / CLIPS).toFixed(3)} ms a file)`);
console.log(`  ffprobe per file                ${b.toFixed(1)} ms (${(b / CLIPS).toFixed(2)} ms a file)`);
console.log(`  ratio ${(b / a).toFixed(1)}x (goal >= 20), at most ${maxReads} reads a file (goal <= 8)`);
