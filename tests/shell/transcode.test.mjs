// Playback proxies in the real velmora window under Xvfb, with the real ffmpeg: a folder
// of camera originals picked through the Settings button becomes one 1080-line H.264
// proxy each, movie header first; a rerun skips them; a cancel during the third keeps
// the first two and leaves no partial file and no encoder behind; a missing encoder
// fails the batch with its reason. Then the batch against a hostile folder, through
// `velmora invoke`: what lies under a video's name is never trusted, and ffmpeg never
// outlives velmora.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { BIN, childPids, processRunning, skip as shellSkip, startShell, tempDir } from './support/shell.mjs';
import { ffmpegAvailable, makeClip } from '../support/clips.mjs';

const skip = shellSkip || (!ffmpegAvailable && 'ffmpeg is not installed');
const invokeSkip = !fs.existsSync(BIN) ? `velmora binary not found at ${BIN} (build it first)`
  : !ffmpegAvailable && 'ffmpeg is not installed';
const BUTTON = '\u{1F39E} Make playback proxies for a folder\u2026';

// A shell whose folder dialog answers `folder` every time it is asked.
async function shellFor(t, root, folder, extra = []) {
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify(Array.from({ length: 4 }, () => ({ path: folder }))));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'),
      '--scripted-dialogs', dialogs, ...extra],
  });
  await shell.eval(() => {
    dismissWelcome();
    document.querySelector('.nav-link.nav-settings').click();
    // Every progress event, as the page heard it.
    window.__tcEvents = [];
    window.velmoraBridge.listen('transcode:progress', (e) => window.__tcEvents.push(e.payload));
  });
  return shell;
}

// Clicks the visible button, as the diver would.
async function startBatch(shell) {
  const clicked = await shell.eval((label) => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === label && x.offsetParent);
    if (!b) return false;
    b.click();
    return true;
  }, BUTTON);
  assert.equal(clicked, true, 'the Settings section offers the batch');
}

const panel = (shell) => shell.eval(() => {
  const w = document.getElementById('transcode-widget');
  return w && { title: w.querySelector('.tc-title').textContent, line: w.querySelector('.tc-line').textContent };
});

async function waitForPanel(shell, title, line, timeoutMs = 120000) {
  await shell.waitFor(`() => {
    const w = document.getElementById('transcode-widget');
    return w && w.querySelector('.tc-title').textContent === ${JSON.stringify(title)}
      && w.querySelector('.tc-line').textContent === ${JSON.stringify(line)};
  }`, timeoutMs).catch(async (err) => {
    throw new Error(`${err.message}\npanel: ${JSON.stringify(await panel(shell))}`);
  });
}

// The file's top-level boxes, in order.
function topLevelBoxes(file) {
  const data = fs.readFileSync(file);
  const out = [];
  for (let at = 0; at + 8 <= data.length;) {
    let size = data.readUInt32BE(at);
    out.push(data.toString('latin1', at + 4, at + 8));
    if (size === 1) size = Number(data.readBigUInt64BE(at + 8));
    if (size === 0) break;
    at += size;
  }
  return out;
}

function probe(file) {
  const r = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,height',
    '-of', 'csv=p=0', file], { encoding: 'utf8' });
  return r.stdout.trim();
}

// Whatever of the originals a batch could touch: bytes and modification time.
function fingerprint(folder, names) {
  return names.map((n) => {
    const st = fs.statSync(path.join(folder, n));
    return [n, fs.readFileSync(path.join(folder, n)).toString('base64'), st.mtimeMs];
  });
}

// The encoders the shell is running now.
function encodersOf(pid) {
  return childPids(pid).filter((p) => {
    try {
      return path.basename(fs.readFileSync(`/proc/${p}/cmdline`, 'latin1').split('\0')[0]) === 'ffmpeg';
    } catch {
      return false;
    }
  });
}

test('a folder of originals becomes proxies through the Settings button, and a rerun skips them', { skip }, async (t) => {
  const root = tempDir(t);
  const clips = path.join(root, 'Trip');
  const names = ['GX010001.MP4', 'GX010002.MOV', 'dive3.mov', 'dive4.mp4'];
  makeClip(path.join(clips, names[0]), { seconds: 2, captured: '2026-03-04T09:12:00Z' });
  makeClip(path.join(clips, names[1]), { seconds: 1, faststart: true, size: '320x240' });
  makeClip(path.join(clips, names[2]), { seconds: 1, modified: '2026-03-04T13:41:00Z' });
  makeClip(path.join(clips, names[3]), { seconds: 1 });
  fs.writeFileSync(path.join(clips, 'notes.txt'), 'not a video');
  const before = fingerprint(clips, names);

  const shell = await shellFor(t, root, clips);
  await startBatch(shell);
  await waitForPanel(shell, 'Done', '\u2713 4 proxies written');

  const proxies = path.join(clips, 'proxies');
  assert.deepEqual(fs.readdirSync(proxies).sort(), ['GX010001.mp4', 'GX010002.mp4', 'dive3.mp4', 'dive4.mp4']);
  for (const name of fs.readdirSync(proxies)) {
    const file = path.join(proxies, name);
    assert.equal(probe(file), 'h264,1080', name);
    const boxes = topLevelBoxes(file);
    assert.ok(boxes.indexOf('moov') >= 0 && boxes.indexOf('moov') < boxes.indexOf('mdat'), `${name}: ${boxes}`);
  }
  assert.deepEqual(fingerprint(clips, names), before, 'the originals are untouched');
  const events = await shell.eval(() => window.__tcEvents);
  assert.deepEqual([...new Set(events.map((e) => `${e.index}/${e.total} ${e.name}`))],
    ['1/4 GX010001.MP4', '2/4 GX010002.MOV', '3/4 dive3.mov', '4/4 dive4.mp4']);
  assert.ok(events.some((e) => e.index === 1 && e.pct > 0 && e.pct <= 1), 'progress within a file');

  await shell.eval(() => { window.__tcEvents = []; });
  await startBatch(shell);
  await waitForPanel(shell, 'Done', '\u2713 0 proxies written, 4 skipped');
  assert.deepEqual((await shell.eval(() => window.__tcEvents)).map((e) => [e.index, e.elapsed, e.pct]),
    [[1, '', 1], [2, '', 1], [3, '', 1], [4, '', 1]]);
});

test('a cancel during the third keeps the first two and leaves nothing behind', { skip }, async (t) => {
  const root = tempDir(t);
  const clips = path.join(root, 'Trip');
  ['1.mp4', '2.mov', '3.mp4', '4.mp4'].forEach((n, i) => makeClip(path.join(clips, n), { seconds: i === 2 ? 40 : 1 }));

  const shell = await shellFor(t, root, clips);
  await startBatch(shell);
  // The diver presses ✕ while the third file is being encoded.
  await shell.waitFor(() => window.__tcEvents.some((e) => e.index === 3 && e.pct > 0), 120000);
  assert.equal(encodersOf(shell.pid()).length, 1, 'one encoder runs');
  await shell.eval(() => document.querySelector('#transcode-widget .tc-cancel').click());
  await waitForPanel(shell, 'Cancelled', '\u2715 Stopped after 2 proxies');

  assert.deepEqual(fs.readdirSync(path.join(clips, 'proxies')).sort(), ['1.mp4', '2.mp4']);
  assert.deepEqual(encodersOf(shell.pid()), []);
  const events = await shell.eval(() => window.__tcEvents);
  assert.equal(Math.max(...events.map((e) => e.index)), 3, 'the fourth never started');
});

test('a batch whose encoder is missing shows Failed and why', { skip }, async (t) => {
  const root = tempDir(t);
  const clips = path.join(root, 'Trip');
  makeClip(path.join(clips, 'GX010001.MP4'));
  const shell = await shellFor(t, root, clips, ['--ffmpeg', '/nonexistent']);
  await startBatch(shell);
  await waitForPanel(shell, 'Failed', 'Could not start the encoder /nonexistent: No such file or directory (os error 2)');
  assert.deepEqual(fs.readdirSync(path.join(clips, 'proxies')), []);
});

test('closing the shell mid-encode ends the encoder and leaves no partial proxy', { skip }, async (t) => {
  const root = tempDir(t);
  const clips = path.join(root, 'Trip');
  makeClip(path.join(clips, 'long.mp4'), { seconds: 40 });
  const shell = await shellFor(t, root, clips);
  await startBatch(shell);
  await shell.waitFor(() => window.__tcEvents.some((e) => e.pct > 0), 120000);
  const pid = shell.pid();
  const [encoder] = encodersOf(pid);
  assert.ok(encoder, 'the encoder runs');

  process.kill(pid, 'SIGTERM');
  const alive = processRunning;
  while (alive(pid)) await new Promise((r) => setTimeout(r, 100));
  assert.equal(alive(encoder), false);
  assert.deepEqual(fs.readdirSync(path.join(clips, 'proxies')), []);
});

// `velmora invoke run_transcode` on `folder`, authorised through a configuration folder of
// its own. Answers the process (to signal it), and a promise of its end: exit code or
// signal, the parsed answer, and every progress event with the time it arrived.
function invokeBatch(root, folder, { ffmpeg, timeoutMs = 120000 } = {}) {
  const config = path.join(root, 'config');
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, 'allowed-folders.json'), JSON.stringify([folder]));
  const args = ['--config-dir', config, ...(ffmpeg ? ['--ffmpeg', ffmpeg] : []),
    'invoke', 'run_transcode', JSON.stringify({ folder })];
  const child = spawn(BIN, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const events = [];
  const waiters = [];
  let stdout = '';
  let stderr = '';
  let pending = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => {
    stderr += d;
    pending += d;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      let parsed = null;
      try { parsed = JSON.parse(line); } catch { /* an error line, kept in stderr */ }
      if (parsed?.event === 'transcode:progress') events.push({ at: performance.now(), ...parsed.payload });
    }
    for (const w of waiters.splice(0)) w();
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  const ended = new Promise((resolve) => child.on('close', (code, signal) => {
    clearTimeout(timer);
    resolve({ code, signal, stderr, summary: code === 0 ? JSON.parse(stdout) : null, events });
  }));
  // Resolves once an event matching `match` has arrived.
  const eventWhere = async (match) => {
    while (!events.some(match)) {
      if (child.exitCode !== null || child.signalCode !== null) throw new Error('velmora ended first: ' + stderr);
      await new Promise((r) => waiters.push(r));
    }
  };
  return { child, ended, eventWhere };
}

// An ffmpeg on PATH that keeps its own full log (FFREPORT) in `logs`, one file a run, and
// may first do `before` (shell text) as a program racing the batch would.
function loggingEncoder(root, logs, before = '') {
  fs.mkdirSync(logs, { recursive: true });
  const file = path.join(root, 'ffmpeg-logged');
  fs.writeFileSync(file, `#!/bin/sh\n${before}\nFFREPORT="file=${logs}/run-$$.log:level=40" exec ffmpeg "$@"\n`);
  fs.chmodSync(file, 0o755);
  return file;
}

const logsText = (logs) => fs.readdirSync(logs).map((n) => fs.readFileSync(path.join(logs, n), 'latin1'));

test('a playlist named like a video and a link out of the folder give no proxy, and the encoder never reads what they name',
  { skip: invokeSkip }, async (t) => {
    const root = tempDir(t);
    const outside = path.join(root, 'Elsewhere');
    // Its capture time is its mark: the encoder's log shows it for any file it reads.
    makeClip(path.join(outside, 'secret.mp4'), { captured: '2001-02-03T04:05:06Z' });
    const clips = path.join(root, 'Trip');
    makeClip(path.join(clips, 'dive.mp4'), { captured: '2026-03-04T09:12:00Z' });
    fs.writeFileSync(path.join(clips, 'holiday.mp4'),
      `#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n${path.join(outside, 'secret.mp4')}\n#EXT-X-ENDLIST\n`);
    fs.symlinkSync(path.join(outside, 'secret.mp4'), path.join(clips, 'clip.mp4'));
    const logs = path.join(root, 'logs');

    const { ended } = invokeBatch(root, clips, { ffmpeg: loggingEncoder(root, logs) });
    const r = await ended;
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual({ ...r.summary, problems: r.summary.problems.map((p) => p.name) },
      { done: 1, skipped: 1, errors: 1, problems: ['clip.mp4', 'holiday.mp4'] });
    assert.equal(r.summary.problems[0].reason, 'a link, not a file in this folder');
    assert.match(r.summary.problems[1].reason, /^the encoder failed with exit code \d+$/);
    assert.deepEqual(fs.readdirSync(path.join(clips, 'proxies')), ['dive.mp4']);

    // The encoder ran for the real clip and the playlist, never for the link, and read
    // nothing outside: its log shows the clip's capture time, never the outside file's.
    const texts = logsText(logs);
    assert.equal(texts.length, 2);
    assert.ok(texts.some((x) => x.includes('2026-03-04T09:12:00')), 'the log shows what the encoder read');
    for (const text of texts) {
      assert.ok(!text.includes('2001-02-03') && !text.includes(outside), text.slice(-2000));
    }
  });

test('a named pipe, a 255-byte name and a name that is not UTF-8 cost at most one input each',
  { skip: invokeSkip }, async (t) => {
    const root = tempDir(t);
    const clips = path.join(root, 'Trip');
    const long = 'L'.repeat(251) + '.mp4'; // the longest name a file may have
    makeClip(path.join(clips, long));
    makeClip(path.join(clips, 'zz.mp4'));
    const latin1 = Buffer.concat([Buffer.from(clips + '/r'), Buffer.from([0xe9]), Buffer.from('cif.mp4')]);
    fs.copyFileSync(path.join(clips, 'zz.mp4'), latin1);
    const mk = spawnSync('mkfifo', [path.join(clips, 'pipe.mp4')]);
    assert.equal(mk.status, 0);

    const { ended } = invokeBatch(root, clips, { timeoutMs: 60000 });
    const r = await ended;
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(r.summary, {
      done: 2, skipped: 1, errors: 1,
      problems: [{ name: 'pipe.mp4', reason: 'not a regular file' }, { name: 'r\uFFFDcif.mp4', reason: 'invalid source path' }],
    });
    assert.deepEqual(fs.readdirSync(path.join(clips, 'proxies')).sort(), [long, 'zz.mp4']);
    assert.equal(probe(path.join(clips, 'proxies', long)), 'h264,1080');
    // The pipe is passed over at once: the next input starts within a second of it.
    const pipe = r.events.find((e) => e.name === 'pipe.mp4');
    const next = r.events.find((e) => e.index === pipe.index + 1);
    assert.deepEqual([pipe.elapsed, pipe.pct], ['', 1]);
    assert.ok(next.at - pipe.at < 1000, `${(next.at - pipe.at).toFixed(0)} ms`);
  });

test('a proxies folder swapped for a link mid-batch gets nothing outside', { skip: invokeSkip }, async (t) => {
  const root = tempDir(t);
  const clips = path.join(root, 'Trip');
  makeClip(path.join(clips, 'a.mp4'), { seconds: 2 });
  makeClip(path.join(clips, 'b.mov'), { seconds: 2 });
  const outside = path.join(root, 'Elsewhere');
  fs.mkdirSync(outside);
  const proxies = path.join(clips, 'proxies');
  const moved = path.join(clips, 'moved');
  // As each encode starts, a program racing the batch puts a link to the outside folder
  // where proxies/ was.
  const swap = `[ -L '${proxies}' ] || { mv '${proxies}' '${moved}' && ln -s '${outside}' '${proxies}'; }`;
  const { ended } = invokeBatch(root, clips, { ffmpeg: loggingEncoder(root, path.join(root, 'logs'), swap) });
  const r = await ended;
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(r.summary, { done: 2, skipped: 0, errors: 0, problems: [] });
  assert.deepEqual(fs.readdirSync(outside), []);
  assert.deepEqual(fs.readdirSync(moved).sort(), ['a.mp4', 'b.mp4']);
  for (const name of ['a.mp4', 'b.mp4']) {
    const boxes = topLevelBoxes(path.join(moved, name));
    assert.ok(boxes.indexOf('moov') >= 0 && boxes.indexOf('moov') < boxes.indexOf('mdat'), `${name}: ${boxes}`);
  }
});

for (const [signal, exit] of [['SIGTERM', { code: 143 }], ['SIGINT', { code: 130 }], ['SIGKILL', { signal: 'SIGKILL' }]]) {
  test(`${signal} to velmora invoke mid-encode leaves no ffmpeg running`, { skip: invokeSkip }, async (t) => {
    const root = tempDir(t);
    const clips = path.join(root, 'Trip');
    makeClip(path.join(clips, 'long.mp4'), { seconds: 40 });
    const { child, ended, eventWhere } = invokeBatch(root, clips);
    await eventWhere((e) => e.pct > 0);
    const encoders = encodersOf(child.pid);
    assert.equal(encoders.length, 1, 'one encoder runs');

    child.kill(signal);
    const r = await ended;
    assert.deepEqual(exit.code ? r.code : r.signal, exit.code ?? exit.signal);
    const until = Date.now() + 5000;
    while (encoders.some(processRunning) && Date.now() < until) await new Promise((res) => setTimeout(res, 50));
    assert.deepEqual(encoders.filter(processRunning), []);
    // A stop it could handle also took its partial output away.
    if (signal !== 'SIGKILL') assert.deepEqual(fs.readdirSync(path.join(clips, 'proxies')), []);
  });
}
