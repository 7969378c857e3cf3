// Local video through the loopback media server: played in the real window when it lies
// in an authorised folder, refused when it does not, and ranged reads over plain HTTP.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';

import { skip as shellSkip, startShell, tempDir } from './support/shell.mjs';

const ffmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const skip = shellSkip || (!ffmpeg && 'ffmpeg is not installed');

// A 1 s H.264 clip, the kind a dive camera produces.
function makeClip(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const r = spawnSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=duration=1:size=160x120:rate=25',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', '-y', file], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return file;
}

// One shell with a folder authorised through the real pick_folder command (a worker
// command, answered by a scripted dialog) and a clip inside it and one outside.
async function setUp(t) {
  const root = tempDir(t);
  const videos = path.join(root, 'Reef videos #1');
  const inside = makeClip(path.join(videos, 'Manta ray à 18 m.mp4'));
  const outside = makeClip(path.join(root, 'elsewhere', 'other.mp4'));
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: videos }]));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'),
           '--scripted-dialogs', dialogs],
  });
  const picked = await shell.run(() => velmoraBridge.invoke('pick_folder', { title: 'Choose a video folder' }));
  assert.deepEqual(picked, { value: videos });
  return { shell, inside, outside, videos };
}

test('a video in an authorised folder plays; one outside is refused', { skip }, async (t) => {
  const { shell, inside, outside } = await setUp(t);
  const play = (file) =>
    shell.eval(
      (p) =>
        new Promise((resolve) => {
          const video = document.createElement('video');
          video.muted = true;
          video.preload = 'auto';
          const timer = setTimeout(() => resolve({ event: 'timeout' }), 20000);
          const finish = (event) => {
            clearTimeout(timer);
            resolve({ event, width: video.videoWidth, duration: video.duration, src: video.src });
          };
          video.addEventListener('loadeddata', () => finish('loadeddata'));
          video.addEventListener('error', () => finish('error'));
          video.src = velmoraBridge.mediaUrl(p);
          document.body.appendChild(video);
        }),
      file,
    );

  const played = await play(inside);
  assert.equal(played.event, 'loadeddata', JSON.stringify(played));
  assert.equal(played.width, 160);
  assert.ok(played.duration > 0.9 && played.duration < 1.2, String(played.duration));
  assert.match(played.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/.*Reef%20videos%20%231\//);

  const refused = await play(outside);
  assert.equal(refused.event, 'error');
  const direct = await fetch(refused.src);
  assert.equal(direct.status, 403);
  assert.match(await direct.text(), /^Refused: path is outside the authorised dive folders/);
});

test('the media server answers ranges, HEAD, and refuses wrong tokens and bad paths', { skip }, async (t) => {
  const { shell, inside } = await setUp(t);
  const url = await shell.eval((p) => velmoraBridge.mediaUrl(p), inside);
  const bytes = fs.readFileSync(inside);
  const size = bytes.length;

  const whole = await fetch(url);
  assert.equal(whole.status, 200);
  assert.equal(whole.headers.get('accept-ranges'), 'bytes');
  assert.equal(whole.headers.get('content-type'), 'video/mp4');
  assert.equal(whole.headers.get('content-range'), null);
  assert.ok(Buffer.from(await whole.arrayBuffer()).equals(bytes));

  const ranges = [
    ['bytes=0-99', 0, 99],
    ['bytes=100-', 100, size - 1],
    ['bytes=-50', size - 50, size - 1],
    [`bytes=${size - 10}-${size + 500}`, size - 10, size - 1],
  ];
  for (const [range, first, last] of ranges) {
    const r = await fetch(url, { headers: { Range: range } });
    assert.equal(r.status, 206, range);
    assert.equal(r.headers.get('content-range'), `bytes ${first}-${last}/${size}`, range);
    assert.ok(Buffer.from(await r.arrayBuffer()).equals(bytes.subarray(first, last + 1)), range);
  }

  const beyond = await fetch(url, { headers: { Range: `bytes=${size}-` } });
  assert.equal(beyond.status, 416);
  assert.equal(beyond.headers.get('content-range'), `bytes */${size}`);
  // A Range the server does not take up is answered whole, never as a partial 206.
  const several = await fetch(url, { headers: { Range: 'bytes=0-1,5-6' } });
  assert.equal(several.status, 200);
  assert.equal((await several.arrayBuffer()).byteLength, size);

  const head = await fetch(url, { method: 'HEAD' });
  assert.equal(head.status, 200);
  assert.equal(head.headers.get('content-length'), String(size));

  const { origin, pathname } = new URL(url);
  const token = pathname.split('/')[1];
  const rest = pathname.slice(token.length + 1);
  const status = async (p) => (await fetch(origin + p)).status;
  assert.equal(await status('/' + '0'.repeat(32) + rest), 404, 'wrong token');
  assert.equal(await status(rest), 404, 'no token');
  assert.equal(await status(`/${token}${path.dirname(rest)}/missing.mp4`), 404, 'missing file');
  assert.equal(await status(`/${token}${path.dirname(rest)}/%2E%2E/elsewhere/other.mp4`), 403, 'climbing out');
  assert.equal(await status(`/${token}${rest}%00.txt`), 400, 'encoded NUL');
  assert.equal((await fetch(url, { method: 'POST' })).status, 405);
});

// One ranged GET on a fresh connection: status, body and the time it took.
function rangeGet(url, range) {
  return new Promise((resolve, reject) => {
    const start = performance.now();
    const req = http.get(url, { headers: { Range: range }, agent: false }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(parts), ms: performance.now() - start }));
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error('no answer within 10 s')));
  });
}

// The descriptors a process holds open.
const descriptors = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;

test('2,000 idle connections to the media server leave file commands and playback answering', { skip }, async (t) => {
  const { shell, inside, videos } = await setUp(t);
  const note = path.join(videos, 'Dive 12.md');
  fs.writeFileSync(note, '---\ndive_number: 12\n---\nMantas at the cleaning station.\n');
  const url = await shell.eval((p) => velmoraBridge.mediaUrl(p), inside);
  // The descriptor limit a desktop session usually gives a program.
  const pid = shell.pid();
  const limited = spawnSync('prlimit', ['--pid', String(pid), '--nofile=1024:'], { encoding: 'utf8' });
  assert.equal(limited.status, 0, limited.stderr);
  const before = descriptors(pid);

  const sockets = [];
  t.after(() => sockets.forEach((s) => s.destroy()));
  await Promise.all(
    Array.from({ length: 2000 }, () => new Promise((resolve) => {
      const s = net.connect(Number(new URL(url).port), '127.0.0.1', resolve);
      s.on('error', resolve);
      sockets.push(s);
    })),
  );

  const read = await shell.eval(async (p) => {
    const start = performance.now();
    try {
      return { text: await velmoraBridge.invoke('read_text_file', { path: p }), ms: performance.now() - start };
    } catch (err) {
      return { error: String(err), ms: performance.now() - start };
    }
  }, note);
  assert.equal(read.error, undefined);
  assert.match(read.text, /Mantas at the cleaning station/);
  assert.ok(read.ms < 1000, `read_text_file took ${read.ms} ms`);

  const bytes = fs.readFileSync(inside);
  const ranged = await rangeGet(url, 'bytes=100-1099');
  assert.equal(ranged.status, 206);
  assert.ok(ranged.body.equals(bytes.subarray(100, 1100)));
  assert.ok(ranged.ms < 1000, `the range request took ${ranged.ms} ms`);
  t.diagnostic(`read_text_file ${read.ms.toFixed(0)} ms, range request ${ranged.ms.toFixed(0)} ms`);

  // The flood is shed, not held: a few connections over the cap at most, for a moment.
  const until = Date.now() + 10000;
  while (descriptors(pid) - before > 64 + 8 && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  assert.ok(descriptors(pid) - before <= 64 + 8, `${descriptors(pid) - before} more descriptors held than before the flood`);
});
