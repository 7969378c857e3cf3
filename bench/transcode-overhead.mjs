// What the shell adds to a proxy batch: the same clips made into proxies through
// `velmora invoke run_transcode` (the command line host: listing, the skip check, each
// input and output opened beneath its folder and handed over as a descriptor, one
// ffmpeg child at a time with its log read for progress, the rename) against the same
// ffmpeg arguments run directly, one clip after another, its log drained the same way.
//
//   node bench/transcode-overhead.mjs [--clips 4] [--seconds 3] [--runs 5]
//
// Needs a build (build/velmora) and ffmpeg. Each run starts from no proxies; the two
// ways alternate (which goes first alternates too) and the medians are compared. The
// start-up of the command line host (a trivial invoke, timed in the same runs) is shown
// on its own and also taken off, since a batch pays it once however long it runs.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { ffmpegAvailable, makeClip } from '../tests/support/clips.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BIN = process.env.VELMORA_BIN || path.join(ROOT, 'build', 'velmora');
const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const CLIPS = arg('clips', 4);
const SECONDS = arg('seconds', 3);
const RUNS = arg('runs', 5);

if (!fs.existsSync(BIN) || !ffmpegAvailable) {
  console.log('transcode-overhead: needs ' + (!ffmpegAvailable ? 'ffmpeg' : 'a build (' + BIN + ')'));
  process.exit(1);
}

// The shell's own argument list for one clip (shell/src/transcode/transcode_plan.cpp).
// The shell hands ffmpeg open descriptors as /proc/self/fd/N; run directly, it is given the
// same files by name.
const encoderArgs = (input, output) => ['-nostdin', '-hide_banner', '-loglevel', 'info', '-stats',
  '-protocol_whitelist', 'file', '-format_whitelist', 'mov,avi,matroska', '-i', input,
  '-vf', 'scale=-2:1080', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-b:v', '5000k',
  '-tag:v', 'avc1', '-c:a', 'aac', '-b:a', '96k', '-movflags', '+faststart', '-protocol_whitelist', 'file',
  '-f', 'mp4', '-y', output];

// Runs a program to its end with its error stream read; answers its exit code and stdout.
function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', () => {});
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, out }));
  });
}

const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-transcode-')));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const clips = path.join(dir, 'clips');
const names = Array.from({ length: CLIPS }, (_, i) => `clip${i + 1}.${i % 2 ? 'mov' : 'mp4'}`);
for (const name of names) makeClip(path.join(clips, name), { seconds: SECONDS, size: '640x480' });
const config = path.join(dir, 'config');
fs.mkdirSync(config);
fs.writeFileSync(path.join(config, 'allowed-folders.json'), JSON.stringify([clips]));

async function throughShell() {
  fs.rmSync(path.join(clips, 'proxies'), { recursive: true, force: true });
  const r = await run(BIN, ['--config-dir', config, 'invoke', 'run_transcode', JSON.stringify({ folder: clips })]);
  const summary = r.code === 0 ? JSON.parse(r.out) : null;
  if (!summary || summary.done !== CLIPS) throw new Error('run_transcode: ' + r.out);
}

async function direct() {
  const out = path.join(dir, 'direct');
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out);
  for (const name of names) {
    const target = path.join(out, name.replace(/\.[^.]+$/, '.mp4'));
    const r = await run('ffmpeg', encoderArgs(path.join(clips, name), target + '.part'));
    if (r.code !== 0) throw new Error('ffmpeg failed on ' + name);
    fs.renameSync(target + '.part', target);
  }
}

// The command line host's own start and stop, which any invoke pays once.
async function trivialInvoke() {
  const r = await run(BIN, ['--config-dir', config, 'invoke', 'get_app_version']);
  if (r.code !== 0) throw new Error('get_app_version failed');
}

async function timed(fn) {
  const t0 = performance.now();
  await fn();
  return performance.now() - t0;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const shell = [], bare = [], start = [];
await timed(direct); // warm-up: the encoder's libraries into the page cache
// Which goes first alternates, so a machine slowing down or speeding up favours neither.
for (let i = 0; i < RUNS; i++) {
  if (i % 2) bare.push(await timed(direct));
  shell.push(await timed(throughShell));
  if (!(i % 2)) bare.push(await timed(direct));
  start.push(await timed(trivialInvoke));
}
const s = median(shell), b = median(bare), st = median(start);
// On a shared machine the encoder's own time swings with the neighbours' load; the best
// of each way is the figure least touched by that.
const sMin = Math.min(...shell), bMin = Math.min(...bare), stMin = Math.min(...start);
const ms = (x) => `${x.toFixed(0)} ms`.padStart(8);
console.log(`transcode-overhead: ${CLIPS} clips of ${SECONDS} s (640x480 to 1080 lines), ${RUNS} runs each`);
console.log(`                                   median      best`);
console.log(`  velmora invoke run_transcode   ${ms(s)}  ${ms(sMin)}`);
console.log(`  ffmpeg directly, same args     ${ms(b)}  ${ms(bMin)}`);
console.log(`  a trivial invoke (start-up)    ${ms(st)}  ${ms(stMin)}`);
console.log(`  ratio shell / direct           ${(s / b).toFixed(3)}x    ${(sMin / bMin).toFixed(3)}x`);
console.log(`  ratio without the start-up     ${((s - st) / b).toFixed(3)}x    ${((sMin - stMin) / bMin).toFixed(3)}x  (goal <= 1.05x)`);
