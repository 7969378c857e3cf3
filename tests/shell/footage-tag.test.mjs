// Tagging in the real velmora window under Xvfb: a dive in folder mode with a
// 90-second ffmpeg clip linked from a connected video folder; the diver seeks to
// 75 s, presses "＋ Tag here", picks a species from the grid and saves. The
// sidecar on disk gets the clip, the note is written after it, and a restart
// reads the moment back into the view's list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { skip as shellSkip, startShell, tempDir } from './support/shell.mjs';
import { ffmpegAvailable, makeClip } from '../support/clips.mjs';

const skip = shellSkip || (!ffmpegAvailable && 'ffmpeg is not installed');
const SHARK = 'Carcharhinus amblyrhynchos';
const FILE = 'GX010150.MP4';
const REL = `Reef-2026/dive-3/${FILE}`;

test('a moment tagged at 75 s lands in the sidecar before the note and is read back after a restart', { skip }, async (t) => {
  const root = tempDir(t);
  const dir = path.join(root, 'Dives');
  fs.mkdirSync(dir);
  const trip = path.join(root, 'Reef-2026');
  const clip = makeClip(path.join(trip, 'dive-3', FILE), { seconds: 90 });
  const st = fs.statSync(clip);
  const video = { file: FILE, path: REL, modified: Math.trunc(st.mtimeMs), size: st.size, reviewed: false };
  const dive = { id: 1772600000003, uid: 'dl_tag0003', divenum: '3', date: '2026-03-04', entrytime: '09:00',
    site: 'Crystal Bay', location: 'Indonesia', depth: '18', time: '50', marine: [], videos: [video] };
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: dir }, { path: trip }]));
  const args = ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--scripted-dialogs', dialogs];

  let shell = await startShell(t, { args });
  await shell.setWindowSize(1280, 900);
  assert.equal(await shell.eval(async () => { dismissWelcome(); setSyncMode('folder'); return setDiveFolder(); }), true);
  assert.equal(await shell.eval(async (d) => {
    dives.unshift(d);
    await writeToFolder(d);
    _persistDives();
    return connectProxyFolder();
  }, dive), true);
  const note = path.join(dir, await shell.eval(() => dives[0]._filename));

  await shell.eval((id) => { openFootage(id); document.getElementById('fv-video').muted = true; }, dive.id);
  await shell.waitFor(() => document.getElementById('fv-video').readyState >= 1 && _fv.duration > 0, 30000);
  await shell.eval(() => seekToTime(75));
  await shell.waitFor(() => { const v = document.getElementById('fv-video'); return !v.seeking && Math.abs(v.currentTime - 75) < 0.05; });

  // As the diver does it: the button, a cell of the default tab, the footer's save.
  await shell.eval(() => document.getElementById('fv-tag-here').click());
  assert.equal(await shell.eval(() => document.querySelector('#tag-footer .tag-at').textContent), '@ 01:15');
  await shell.eval((sci) => {
    const cell = [...document.querySelectorAll('#tag-grid .tag-cell')].find((c) => c.dataset.key === sci);
    cell.click();
    document.querySelector('#tag-chosen [data-tag="save"]').click();
  }, SHARK);

  // The folder scan made the file its own playable copy, so playback's source comes first.
  const expected = JSON.stringify({
    diveUid: dive.uid,
    videos: [{ ...video, proxy: REL }],
    clips: { [SHARK]: [{ sources: [{ role: 'proxy', kind: 'local', ref: REL }, { role: 'original', kind: 'local', ref: REL }],
      time: '01:15' }] },
  }, null, 2);
  const sidecar = path.join(dir, path.basename(note).replace(/\.md$/, '.footage.json'));
  const read = (f) => (fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '');
  for (let i = 0; i < 100 && !(read(sidecar) === expected && read(note).includes('Grey reef shark')); i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(read(sidecar), expected);
  assert.match(read(note), /Grey reef shark/);
  const mtime = (f) => fs.statSync(f, { bigint: true }).mtimeNs;
  assert.ok(mtime(note) >= mtime(sidecar), 'the note is written after its sidecar');
  // Both landed, so nothing is left for Retry.
  await shell.waitFor(() => _diveQueueSettled(dives[0]).then(() => dives[0]._pendingSync === undefined));
  await shell.quit();

  // A restart reads the folder, the sidecar with it, and lists the moment.
  shell = await startShell(t, { args });
  await shell.setWindowSize(1280, 900);
  await shell.waitFor((() => dives.some((d) => d.uid === 'dl_tag0003' && d.marine.length === 1)));
  const rows = await shell.eval((uid) => {
    openFootage(dives.find((d) => d.uid === uid).id);
    return [...document.querySelectorAll('#fv-right .tag-moment')].map((li) =>
      [...li.querySelectorAll('.tag-jump, .tag-m-name')].map((e) => e.textContent));
  }, dive.uid);
  assert.deepEqual(rows, [['▶ 01:15', 'Grey reef shark']]);
  await shell.eval(() => closeFootage());
  await shell.quit();
});
