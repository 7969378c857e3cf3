// Playback proxies in the real velmora window under Xvfb, with the real ffmpeg: a folder
// of camera originals picked through the Settings button becomes one 1080-line H.264
// proxy each, movie header first; a rerun skips them; a cancel during the third keeps
// the first two and leaves no partial file and no encoder behind; a missing encoder
// fails the batch with its reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { childPids, processRunning, skip as shellSkip, startShell, tempDir } from './support/shell.mjs';
import { ffmpegAvailable, makeClip } from '../support/clips.mjs';

const skip = shellSkip || (!ffmpegAvailable && 'ffmpeg is not installed');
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
