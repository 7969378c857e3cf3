// Footage matched to dives in the real velmora window under Xvfb: a trip folder of
// real clips from two day dives and a night dive filmed on a camera left on UTC is
// connected through the folder picker, the review matches what it should and offers the
// +8 h shift for the night, linking writes footage sidecars equal to the golden files,
// and a restart finds the folder again without a picker, the proxy first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { skip as shellSkip, startShell, tempDir } from './support/shell.mjs';
import { ffmpegAvailable } from '../support/clips.mjs';
import { PROXY_OF_DIVE_1, SIDECARS, TRIP, diskFacts, diveRecords, golden, makeTrip } from '../support/footage-scenario.mjs';

const skip = shellSkip || (!ffmpegAvailable && 'ffmpeg is not installed');

function clickButton(shell, text) {
  return shell.eval((label) => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === label && x.offsetParent);
    if (!b) return false;
    b.click();
    return true;
  }, text);
}

const reviewText = (shell) => shell.eval(() => {
  const s = document.getElementById('fmatch-status');
  const box = s && s.closest('section');
  return box ? box.innerText.replace(/\s+/g, ' ') : '';
});

async function runMatch(shell) {
  assert.equal(await clickButton(shell, '\u{1F3AC} Match footage to dives'), true, 'the section has its button');
  await shell.waitFor(() => /^Link |^Nothing to link/.test(
    [...document.querySelectorAll('button')].map((b) => b.textContent.trim()).find((t) => /^Link \d|^Nothing to link/.test(t)) || ''), 30000);
}

test('a trip folder is matched, linked and found again after a restart', { skip }, async (t) => {
  const root = tempDir(t);
  const dir = path.join(root, 'Dives');
  fs.mkdirSync(dir);
  const trip = makeTrip(root);
  const dialogs = path.join(root, 'dialogs.json');
  // The dive folder, then the trip folder twice: once per matching round.
  fs.writeFileSync(dialogs, JSON.stringify([{ path: dir }, { path: trip }, { path: trip }]));
  const args = ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'),
    '--scripted-dialogs', dialogs];

  let shell = await startShell(t, { args });
  assert.equal(await shell.eval(async () => { dismissWelcome(); setSyncMode('folder'); return setDiveFolder(); }), true);
  await shell.eval(async (records) => {
    for (const d of records) { dives.unshift(d); await writeToFolder(d); }
    _persistDives();
    show('obsidian');
  }, diveRecords());

  // Round one, clocks as recorded: the day dives match, the night does not, and the
  // review says how far off it looks.
  await runMatch(shell);
  let text = await reviewText(shell);
  assert.match(text, /#1 — House Reef · 2026-03-04 — 1 video\b/);
  assert.match(text, /#2 — Coral Garden · 2026-03-04 — 1 video\b/);
  assert.match(text, /09:12 GX010001\.MP4/);
  assert.match(text, /14:11 GX010002\.MOV/);
  assert.match(text, /3 videos didn't match any dive C0001\.MP4, C0002\.MP4, C0003\.MP4/);
  assert.match(text, /Most of these didn't land on a dive\. They look about \+8h off your dive times — try \+8h/);
  assert.doesNotMatch(text, /GX010001\.mp4/, 'a proxy is never matched');
  assert.equal(await clickButton(shell, 'Link 2 videos to 2 dives \u2192'), true);
  await shell.waitFor(() => /^Linked 2 videos across 2 dives\./.test(document.getElementById('fmatch-status').textContent), 30000);

  // Round two: the shift links the night dive's clips.
  await runMatch(shell);
  assert.equal(await clickButton(shell, 'try +8h'), true);
  await shell.waitFor(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Link 3 videos to 1 dive \u2192'));
  text = await reviewText(shell);
  assert.match(text, /#3 — Jetty · 2026-03-04 — 3 videos/);
  assert.match(text, /19:40 C0001\.MP4.*19:55 C0002\.MP4.*20:05 C0003\.MP4/);
  assert.equal(await clickButton(shell, 'Link 3 videos to 1 dive \u2192'), true);
  await shell.waitFor(() => /^Linked 3 videos across 1 dive\./.test(document.getElementById('fmatch-status').textContent), 30000);

  const facts = diskFacts(trip);
  for (const name of SIDECARS) {
    assert.equal(fs.readFileSync(path.join(dir, name), 'utf8'), golden(name, facts), name);
  }
  // The trip folder is as it was: nothing moved, renamed or written.
  assert.deepEqual(fs.readdirSync(trip, { recursive: true }).sort(),
    ['dive1', 'dive1/GX010001.MP4', 'dive1/proxies', 'dive1/proxies/GX010001.mp4', 'dive2', 'dive2/GX010002.MOV',
      'night', 'night/C0001.MP4', 'night/C0002.MP4', 'night/C0003.MP4']);
  await shell.quit();

  // A restart reads the folder back and re-scans the trip without asking.
  const picksBefore = fs.readFileSync(dialogs + '.log', 'utf8').trim().split('\n').length;
  shell = await startShell(t, { args });
  await shell.waitFor(() => dives.length === 3 && proxyStatus().state === 'connected', 30000);
  const played = await shell.eval(async () => {
    const d = dives.find((x) => x.uid === 'dl_fm00001');
    const v = d.videos[0];
    // As a clip tagged on it stores its sources: the original, and the proxy the scan found.
    const url = resolveVideoUrl({ sources: [{ role: 'original', kind: 'local', ref: v.path },
      { role: 'proxy', kind: 'local', ref: v.proxy }] });
    // The player loads it: the proxy is the smaller picture.
    const el = document.createElement('video');
    el.muted = true;
    const height = await new Promise((resolve) => {
      el.onloadedmetadata = () => resolve(el.videoHeight);
      el.onerror = () => resolve('error ' + (el.error && el.error.code));
      el.src = url;
    });
    el.removeAttribute('src');
    el.load();
    return { proxy: v.proxy, url, height,
      night: dives.find((x) => x.uid === 'dl_fm00003').videos.map((x) => x.file) };
  });
  assert.equal(played.proxy, PROXY_OF_DIVE_1);
  assert.equal(played.height, 72);
  assert.ok(played.url.endsWith(`/${TRIP}/dive1/proxies/GX010001.mp4`), 'the proxy plays: ' + played.url);
  assert.deepEqual(played.night, ['C0001.MP4', 'C0002.MP4', 'C0003.MP4']);
  assert.equal(fs.readFileSync(dialogs + '.log', 'utf8').trim().split('\n').length, picksBefore, 'no picker at start');
});
