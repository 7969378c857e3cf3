// The footage view in the real velmora window under Xvfb, playing real ffmpeg clips
// through the loopback media server: a dive in folder mode with a 90-second clip linked
// from a connected video folder plays, a sighting's moment is landed on once metadata
// arrives, a redraw while playing neither pauses nor rewinds it, and a 0-byte file and
// a file renamed away after the scan both say they couldn't be played.
//
// With VELMORA_SHOTS naming a folder, screenshots of the view at 1280 and 900 px wide
// in both themes are written there for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { skip as shellSkip, startShell, tempDir } from './support/shell.mjs';
import { ffmpegAvailable, makeClip } from '../support/clips.mjs';

const skip = shellSkip || (!ffmpegAvailable && 'ffmpeg is not installed');
const SHARK = 'Carcharhinus amblyrhynchos';

function scene(root) {
  const trip = path.join(root, 'Reef-2026');
  makeClip(path.join(trip, 'dive-7', 'GX010142.MP4'), { seconds: 90, captured: '2026-03-04T09:12:00Z' });
  makeClip(path.join(trip, 'dive-7', 'GX010143.MP4'), { seconds: 2 });
  fs.writeFileSync(path.join(trip, 'dive-7', 'GX010141.MP4'), '');
  const video = (file, reviewed) => {
    const st = fs.statSync(path.join(trip, 'dive-7', file));
    return { file, path: `Reef-2026/dive-7/${file}`, modified: Math.trunc(st.mtimeMs), size: st.size, reviewed };
  };
  const dive = {
    id: 1772600000007, uid: 'dl_fv00007', divenum: '7', date: '2026-03-04', entrytime: '09:00', exittime: '09:50',
    site: 'Batu Bolong', region: 'Komodo', depth: '18', time: '50',
    // Only the long clip is unreviewed, so it is the one that opens.
    videos: [video('GX010141.MP4', true), video('GX010142.MP4', false), video('GX010143.MP4', true)],
    marine: [{ scientificName: SHARK, commonName: 'Grey reef shark', aphiaId: 214429, group: 'Shark', abundance: '',
      clips: [{ video: 'GX010142.MP4', time: '01:12', note: 'the big one' }] }],
  };
  return { trip, dive };
}

// The player's state, once the given condition holds in the page.
const player = (shell, cond = 'true') => shell.waitFor(new Function(`
  const v = document.getElementById('fv-video');
  if (!v || !(${cond})) return null;
  const msg = document.getElementById('fv-msg');
  return { src: v.currentSrc || v.getAttribute('src') || '', t: v.currentTime, d: v.duration, paused: v.paused,
    ready: v.readyState, active: _fv.active, msg: msg.hidden ? '' : msg.textContent, id: v.dataset.fvMark || '' };`), 30000);

test('the footage view plays a linked clip, lands on a sighting, keeps playing through a redraw, and explains unplayable files',
  { skip }, async (t) => {
    const root = tempDir(t);
    const dir = path.join(root, 'Dives');
    fs.mkdirSync(dir);
    const { trip, dive } = scene(root);
    const dialogs = path.join(root, 'dialogs.json');
    fs.writeFileSync(dialogs, JSON.stringify([{ path: dir }, { path: trip }]));
    const shell = await startShell(t, { args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'),
      '--scripted-dialogs', dialogs] });
    await shell.setWindowSize(1280, 900);
    assert.equal(await shell.eval(async () => { dismissWelcome(); setSyncMode('folder'); return setDiveFolder(); }), true);
    assert.equal(await shell.eval(async (d) => {
      dives.unshift(d);
      await writeToFolder(d);
      _persistDives();
      return connectProxyFolder();
    }, dive), true);

    // Tag mode on the first unreviewed video, played from the media server.
    await shell.eval((id) => { openFootage(id); document.getElementById('fv-video').muted = true; }, dive.id);
    let p = await player(shell, 'v.readyState >= 1');
    assert.equal(p.active, 'GX010142.MP4');
    assert.match(p.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/.*\/Reef-2026\/dive-7\/GX010142\.MP4$/);
    assert.ok(Math.abs(p.d - 90) < 0.5, 'duration ' + p.d);
    assert.equal(p.msg, '');
    assert.equal(await shell.eval(() => document.getElementById('fv-dur').textContent), '1:30');
    // The sighting's moment is drawn at 72/90 of the track.
    assert.equal(await shell.eval(() => document.querySelector('.fv-mark').getAttribute('style')), 'left:80.00%');

    await shell.eval(() => { document.getElementById('fv-video').dataset.fvMark = 'first'; togglePlay(); });
    p = await player(shell, '!v.paused && v.currentTime > 0.5');
    const before = p.t;

    // A redraw while playing: the same element, still playing, further along.
    await shell.eval((id) => toggleFootageReviewed(id, 'GX010142.MP4'), dive.id);
    p = await player(shell, `v.currentTime > ${before} + 0.5`);
    assert.equal(p.id, 'first', 'the same <video> element');
    assert.equal(p.paused, false);
    assert.equal(await shell.eval(() => document.querySelector('#fv-transport [aria-pressed]').textContent.trim()), '\u2611 Reviewed');
    // The push lands in the dive folder's sidecar.
    const sidecarText = () => {
      const name = fs.readdirSync(dir).find((n) => n.endsWith('.footage.json'));
      return name ? fs.readFileSync(path.join(dir, name), 'utf8') : '';
    };
    for (let i = 0; i < 100 && !/"file": "GX010142.MP4",[^}]*"reviewed": true/.test(sidecarText()); i++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    const written = JSON.parse(sidecarText());
    assert.deepEqual(written.videos.map((v) => [v.file, v.reviewed]),
      [['GX010141.MP4', true], ['GX010142.MP4', true], ['GX010143.MP4', true]]);

    if (process.env.VELMORA_SHOTS) await screenshots(shell, dive.id, process.env.VELMORA_SHOTS);

    // Watch mode on the shark: its clip at 01:12, then onwards once played.
    await shell.eval((id, key) => {
      closeFootage();
      return new Promise((r) => setTimeout(r, 300)).then(() => {
        openFootage(id, { mode: 'watch', expandKey: key });
        document.getElementById('fv-video').muted = true;
      });
    }, dive.id, SHARK);
    p = await player(shell, 'v.readyState >= 1 && _fv.pendingSeek === null && !v.seeking');
    assert.ok(Math.abs(p.t - 72) <= 0.5, 'landed at ' + p.t);
    assert.equal(await shell.eval(() => document.getElementById('fv-panel').classList.contains('is-pinned')), true);
    await shell.eval(() => togglePlay());
    p = await player(shell, '!v.paused && v.currentTime > 72.5');
    assert.ok(p.t < 80, 'played on from the moment: ' + p.t);

    // Scrubbing: the head follows the pointer, not the playback, until the button is let go.
    const scrub = await shell.eval(() => new Promise((resolve) => {
      const track = document.getElementById('fv-track');
      const r = track.getBoundingClientRect();
      const at = (f) => ({ clientX: r.left + r.width * f, clientY: r.top + r.height / 2, bubbles: true, button: 0 });
      track.dispatchEvent(new MouseEvent('mousedown', at(0.1)));
      document.dispatchEvent(new MouseEvent('mousemove', at(0.25)));
      setTimeout(() => {
        const held = document.getElementById('fv-headpos').style.left;
        document.dispatchEvent(new MouseEvent('mouseup', at(0.25)));
        setTimeout(() => resolve({ held, now: document.getElementById('fv-now').textContent,
          t: document.getElementById('fv-video').currentTime }), 300);
      }, 600);
    }));
    assert.ok(Math.abs(parseFloat(scrub.held) - 25) < 0.2, 'held at ' + scrub.held);
    assert.ok(Math.abs(scrub.t - 22.5) < 1, 'released at ' + scrub.t);
    assert.match(scrub.now, /^0:2[23]$/);

    // A 0-byte file, and a file renamed away after the scan.
    fs.renameSync(path.join(trip, 'dive-7', 'GX010143.MP4'), path.join(trip, 'dive-7', 'GX010143-old.MP4'));
    for (const file of ['GX010141.MP4', 'GX010143.MP4']) {
      await shell.eval((f) => switchToVideo(f), file);
      p = await player(shell, `_fv.active === ${JSON.stringify(file)} && !document.getElementById('fv-msg').hidden`);
      assert.equal(p.msg, `${file} was found but couldn't be played \u2014 it may have been moved, renamed, or deleted since the last scan.`);
    }
    await shell.eval(() => closeFootage());
    await shell.waitFor(() => document.getElementById('footage-overlay').hidden && !document.getElementById('fv-video'));
  });

// Slow machines run the panel's slide late; a screenshot shows the last frame painted.
const settle = () => new Promise((r) => setTimeout(r, 1500));

async function screenshots(shell, id, folder) {
  fs.mkdirSync(folder, { recursive: true });
  for (const theme of ['light', 'dark']) {
    for (const width of [1280, 900]) {
      await shell.eval((th) => { setThemePreference(th); }, theme);
      await shell.setWindowSize(width, 900);
      await new Promise((r) => setTimeout(r, 500));
      for (const mode of ['tag', 'watch']) {
        await shell.eval((m) => { setFootageMode(m); pinWatchSightings(); }, mode);
        await settle();
        fs.writeFileSync(path.join(folder, `footage-${theme}-${width}-${mode}.png`), await shell.screenshot());
      }
      await shell.eval(() => { setFootageMode('tag'); unpinWatchSightings(); });
      await settle();
      fs.writeFileSync(path.join(folder, `footage-${theme}-${width}-parked.png`), await shell.screenshot());
    }
  }
  await shell.setWindowSize(1280, 900);
  await shell.eval(() => setThemePreference('light'));
}
