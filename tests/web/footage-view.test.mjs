// The footage view in the real page scripts under jsdom: when it opens, the
// video list and its actions, the scrubber's markers and the moment steps,
// watch mode, the ▶ mark elsewhere, the player's three messages, keys, and
// escaping. jsdom has no media stack, so each test gives the <video> element
// a duration and a clock of its own and fires its events by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { loadPage, makeBridge } from './harness.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const EVIL = '<img src=x onerror=alert(1)>.mp4';
const plain = (x) => JSON.parse(JSON.stringify(x));
const vid = (file, reviewed = false, extra = {}) => ({ file, modified: 1, size: 1, reviewed, ...extra });
const clip = (video, time, note = '') => ({ video, time, note });

// A desktop-shell page; `scan` is what the video folder scan answers.
async function shellPage(dives, { scan = null, width = 1280, storage = {} } = {}) {
  const bridge = makeBridge({ scan_proxy_folder: () => scan || [], list_md_files: () => [] });
  bridge.mediaUrl = (p) => 'http://127.0.0.1:9/media' + encodeURI(p);
  const page = await loadPage({
    bridge,
    localStorage: { ...SEEN, 'orvane-dives': dives, ...(scan ? { 'orvane-shell-proxy-paths': ['/trip/Komodo'] } : {}), ...storage },
    beforeScripts(w) { w.innerWidth = width; },
  });
  const w = page.window;
  // Every push is seen, and still goes through.
  const pushes = [];
  const push = w._fmPush;
  page.set('_fmPush', (dive) => { pushes.push(dive.id); return push(dive); });
  return { page, w, d: page.document, pushes, bridge };
}

// A clock and a duration for the player, then its metadata event.
function giveMedia(w, seconds) {
  const el = w._fvVideoEl();
  let now = 0;
  const calls = [];
  Object.defineProperty(el, 'duration', { configurable: true, get: () => seconds });
  Object.defineProperty(el, 'currentTime', { configurable: true, get: () => now, set: (v) => { now = v; } });
  Object.defineProperty(el, 'paused', { configurable: true, get: () => !calls.includes('play') || calls.at(-1) === 'pause' });
  el.play = () => { calls.push('play'); return Promise.resolve(); };
  el.pause = () => { calls.push('pause'); };
  el.dispatchEvent(new w.Event('loadedmetadata'));
  return { el, calls, at: () => now };
}

const ONE = [{ name: 'A.mp4', relPath: 'A.mp4', path: '/trip/Komodo/A.mp4', size: 5, modified: 1 }];
const listNames = (d) => [...d.querySelectorAll('#fv-list .fv-vid-name')].map((e) => e.textContent);

test('opens only in the desktop shell, at 900 px or wider, for a known dive', async () => {
  const dives = [{ id: 7, divenum: 142, site: 'Batu Bolong', region: 'Komodo', date: '2025-07-12', marine: [],
    videos: [vid('E.mp4', true), vid('C.mp4'), vid('D.mp4', true), vid('B.mp4'), vid('F.mp4')] }];
  for (const [why, host, width, id, opens] of [
    ['plain browser', 'browser', 1280, 7, false],
    ['too narrow', 'shell', 899, 7, false],
    ['unknown dive', 'shell', 1280, 8, false],
    ['desktop, 900 px', 'shell', 900, 7, true],
  ]) {
    const page = host === 'shell' ? (await shellPage(dives, { width })).page
      : await loadPage({ localStorage: { ...SEEN, 'orvane-dives': dives }, beforeScripts(w) { w.innerWidth = width; } });
    const { window: w, document: d } = page;
    w.openFootage(id);
    assert.equal(d.getElementById('footage-overlay').hidden, !opens, why);
    assert.equal(w._fv.diveId, opens ? 7 : null, why);
    if (opens) {
      assert.equal(d.getElementById('fv-context').textContent, '#142  \u00B7  Batu Bolong  \u00B7  Komodo  \u00B7  Sat 12 Jul');
      // Unreviewed first, then reviewed, each by name; the first unreviewed plays.
      assert.deepEqual(listNames(d), ['B.mp4', 'C.mp4', 'F.mp4', 'D.mp4', 'E.mp4']);
      assert.equal(w._fv.active, 'B.mp4');
      assert.equal(d.getElementById('fv-left').textContent, '3 left');
      assert.deepEqual([...d.querySelectorAll('#fv-list .fv-vid-meta')].map((e) => e.textContent),
        ['not reviewed', 'not reviewed', 'not reviewed', 'reviewed', 'reviewed']);
      assert.equal(d.body.style.overflow, 'hidden');
      w.closeFootageDirect();
      assert.equal(d.getElementById('footage-overlay').hidden, true);
      assert.equal(d.body.style.overflow, '');
      assert.equal(w._fv.diveId, null);
    }
    assert.deepEqual(page.errors, [], why);
    page.close();
  }
});

test('time formats and clip times', async () => {
  const { page, w } = await shellPage([]);
  for (const [text, seconds] of [['00:00', 0], ['1:12', 72], ['01:12', 72], ['59:59', 3599], ['1:00:05', 3605],
    ['12:03:00', 43380], ['1:75', null], ['60:00', null], ['1:60:00', null], ['abc', null], ['-1', null], ['', null], ['1:2', null]]) {
    assert.equal(w._fvParseClipTime(text), seconds, text);
  }
  for (const [s, player, stored] of [[0, '0:00', '00:00'], [72.9, '1:12', '01:12'], [3599, '59:59', '59:59'], [3605, '1:00:05', '1:00:05']]) {
    assert.equal(w._fvFormatPlayer(s), player);
    assert.equal(w._fvClipTime(s), stored);
  }
  page.close();
});

test('markers sit at time ÷ duration up to 99 %, coloured by status, and the moment steps skip the one underfoot', async () => {
  const { page, w, d } = await shellPage([]);
  const iucn = w.SP_IUCN_MAP;
  const en = Object.keys(iucn).find((k) => iucn[k] === 'EN');
  const ex = Object.keys(iucn).find((k) => iucn[k] === 'EX' || iucn[k] === 'EW');
  const dive = { id: 1, videos: [vid('A.mp4')], marine: [
    { scientificName: en, commonName: 'Endangered one', aphiaId: 5, clips: [clip('A.mp4', '00:00'), clip('A.mp4', '00:30')] },
    { scientificName: 'Manta nowhere', commonName: 'Registered', aphiaId: 9, clips: [clip('A.mp4', '01:40'), clip('A.mp4', '00:10')] },
    { scientificName: 'Blue thing', commonName: 'Blue thing', aphiaId: null, customId: 'c-1', clips: [clip('A.mp4', '02:30'), clip('A.mp4', 'soon')] },
    { scientificName: ex || 'none', commonName: 'Gone', aphiaId: 3, video: 'A.mp4', time: '00:50' },
    { scientificName: 'Elsewhere', commonName: 'Other video', aphiaId: 4, clips: [clip('B.mp4', '00:20')] },
  ] };
  page.set('dives', [dive]);
  w.openFootage(1);
  assert.equal(d.querySelectorAll('.fv-mark').length, 0, 'no markers before the duration is known');
  const media = giveMedia(w, 100);
  const marks = [...d.querySelectorAll('.fv-mark')].map((m) => [m.getAttribute('style').replace('left:', ''), m.className.replace('fv-mark ', ''), m.title]);
  assert.deepEqual(marks.sort(), [
    ['0.00%', 'mark-EN', 'Endangered one \u00B7 00:00'],
    ['10.00%', 'mark-NT', 'Registered \u00B7 00:10'],
    ['30.00%', 'mark-EN', 'Endangered one \u00B7 00:30'],
    ['50.00%', 'mark-NT', 'Gone \u00B7 00:50'],
    ['99.00%', 'mark-NT', 'Registered \u00B7 01:40'],
    ['99.00%', 'mark-free', 'Blue thing \u00B7 02:30'],
  ].sort());
  assert.equal(d.getElementById('fv-dur').textContent, '1:40');

  for (const [from, prev, next] of [[30, 10, 50], [30.05, 10, 50], [30.2, 30, 50], [0, 0, 10], [100, 50, 100], [150, 50, 100]]) {
    w.seekToTime(from);
    w.seekPrevMoment();
    assert.equal(media.at(), prev, 'prev from ' + from);
    w.seekToTime(from);
    w.seekNextMoment();
    assert.equal(media.at(), next, 'next from ' + from);
  }
  // Seeks stay inside the video.
  w.seekToTime(-4);
  assert.equal(media.at(), 0);
  w.nudgeTime(500);
  assert.equal(media.at(), 100);
  d.querySelector('.fv-mark[title="Gone \u00B7 00:50"]').click();
  assert.equal(media.at(), 50);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('adding files keeps the videos, sorted by recording time, and says what was skipped', async () => {
  const dive = { id: 3, marine: [], videos: [vid('GX03.MP4', false, { modified: 3000 })] };
  const { page, w, d, pushes } = await shellPage([dive]);
  w.openFootage(3);
  const file = (name, type, lastModified) => new w.File(['x'], name, { type, lastModified });
  await w.importFootageFiles({ target: { files: [file('GX04.MP4', 'video/mp4', 4000), file('notes.txt', 'text/plain', 1),
    file('GX01.MP4', 'video/mp4', 1000), file('GX03.MP4', 'video/mp4', 9)] } }, 3);
  const saved = JSON.parse(w.localStorage.getItem('orvane-dives'))[0];
  assert.deepEqual(saved.videos.map((v) => [v.file, v.modified, v.size, v.reviewed, 'path' in v]),
    [['GX01.MP4', 1000, 1, false, false], ['GX03.MP4', 3000, 1, false, false], ['GX04.MP4', 4000, 1, false, false]]);
  assert.equal(saved._pendingSync, true);
  assert.deepEqual(pushes, [3]);
  assert.deepEqual(listNames(d), ['GX01.MP4', 'GX03.MP4', 'GX04.MP4']);
  assert.deepEqual([...d.querySelectorAll('.toast')].map((t) => t.textContent.trim()).filter((t) => /Skipped/.test(t)),
    ['Skipped 1 non-video file.']);

  // A drop does the same; two strays are counted in the plural.
  const drop = new w.Event('drop', { bubbles: true, cancelable: true });
  drop.dataTransfer = { files: [file('a.txt', 'text/plain', 1), file('b.jpg', 'image/jpeg', 1), file('GX05.MP4', 'video/mp4', 5000)] };
  d.getElementById('fv-body').dispatchEvent(drop);
  await page.tick(0);
  assert.equal(drop.defaultPrevented, true);
  assert.deepEqual(listNames(d), ['GX01.MP4', 'GX03.MP4', 'GX04.MP4', 'GX05.MP4']);
  assert.ok([...d.querySelectorAll('.toast')].some((t) => t.textContent.trim() === 'Skipped 2 non-video files.'));
  assert.deepEqual(page.errors, []);
  page.close();
});

test('removing a video: no question without clips; with clips the confirm, then every link to it is cleared', async () => {
  const make = () => ({ id: 4, videos: [vid('A.mp4'), vid('B.mp4')], marine: [
    { scientificName: 'X one', commonName: 'One', clips: [clip('A.mp4', '00:10'), clip('B.mp4', '00:20')] },
    { scientificName: 'X two', commonName: 'Two', video: 'A.mp4', time: '00:30' },
  ] });
  const { page, w, d, pushes } = await shellPage([make()]);
  w.openFootage(4);
  const remove = (file) => d.querySelector('.fv-vid-remove[data-file="' + file + '"]').click();
  // The confirm closes through the history, one step back at a time.
  const settle = async () => { for (let i = 0; i < 20 && (w._confirmState || w.eval('_confirmState')); i++) await page.tick(10); };

  // Cancelled: nothing changes.
  remove('A.mp4');
  await page.tick(0);
  assert.equal(d.querySelector('.dialog-message').textContent,
    'Remove "A.mp4"? Tagged sightings stay, but their links to this video are cleared.');
  assert.equal(d.querySelector('.dialog-actions .btn-danger').textContent, 'Remove');
  [...d.querySelectorAll('.dialog-actions .btn')].find((b) => b.textContent === 'Cancel').click();
  await settle();
  await page.tick(10);
  assert.equal(w.dives[0].videos.length, 2);
  assert.deepEqual(pushes, []);

  remove('A.mp4');
  await page.tick(0);
  d.querySelector('.dialog-actions .btn-danger').click();
  await settle();
  await page.tick(10);
  const dive = w.dives[0];
  assert.deepEqual(plain(dive.videos.map((v) => v.file)), ['B.mp4']);
  assert.deepEqual(plain(dive.marine[0].clips), [clip('B.mp4', '00:20')]);
  assert.equal(dive.marine[1].video, undefined);
  assert.equal(dive.marine[1].time, undefined);
  assert.deepEqual(pushes, [4]);
  assert.equal(JSON.parse(w.localStorage.getItem('orvane-dives'))[0]._pendingSync, true);

  // Without a clip on it, B goes at once.
  dive.marine[0].clips = [];
  remove('B.mp4');
  await page.tick(0);
  assert.equal(d.querySelector('.dialog-message'), null, 'not asked');
  assert.deepEqual(plain(w.dives[0].videos), []);
  assert.equal(d.querySelector('#fv-list .fv-empty').textContent, 'No videos added yet.');
  // Nothing to play: every transport control is off.
  const controls = [...d.querySelectorAll('#fv-transport button')];
  assert.equal(controls.length, 9);
  assert.ok(controls.every((b) => b.disabled));
  assert.deepEqual(pushes, [4, 4]);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('the reviewed toggle pushes and redraws the list without touching the playing video', async () => {
  const { page, w, d, pushes } = await shellPage([{ id: 5, marine: [{ scientificName: 'Y', clips: [clip('A.mp4', '00:01')] }],
    videos: [vid('A.mp4'), vid('B.mp4')] }], { scan: ONE });
  w.openFootage(5);
  await w.restoreProxyFolder();
  assert.ok(w._fvVideoEl().getAttribute('src'));
  const el = w._fvVideoEl();
  const media = giveMedia(w, 60);
  w.togglePlay();
  d.querySelector('#fv-list .fv-vids').scrollTop = 30;
  const button = () => d.querySelector('#fv-transport [aria-pressed]');
  assert.equal(d.getElementById('fv-tag-here').textContent, '\uFF0B Tag here');
  assert.equal(button().textContent.trim(), '\u2610 Mark reviewed');
  assert.equal(button().getAttribute('aria-pressed'), 'false');
  button().click();
  assert.equal(w.dives[0].videos[0].reviewed, true);
  assert.equal(button().textContent.trim(), '\u2611 Reviewed');
  assert.equal(button().getAttribute('aria-pressed'), 'true');
  assert.equal(d.getElementById('fv-left').textContent, '1 left');
  assert.equal(d.querySelector('.fv-vid-meta[data-file="A.mp4"]').textContent, '1 tagged');
  assert.equal(d.querySelector('#fv-list .fv-vids').scrollTop, 30, 'the list keeps its scroll');
  assert.deepEqual(pushes, [5]);
  assert.equal(w._fvVideoEl(), el, 'the same <video> element');
  assert.deepEqual(media.calls, ['play'], 'never paused');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('watch mode: sightings by group and name, one row open, a jump loads its video at its moment', async () => {
  const dive = { id: 6, videos: [vid('A.mp4'), vid('B.mp4'), vid('C.mp4'), vid('D.mp4')], marine: [
    { scientificName: 'Zz fish', commonName: 'Angelfish', group: 'Fish', clips: [] },
    { scientificName: 'Odd', commonName: 'Oddity', group: 'Unheard', clips: [] },
    { scientificName: 'Ray sp', commonName: 'Ray', group: 'Ray', clips: [] },
    { scientificName: 'Aa fish', commonName: 'Batfish', group: 'Fish', clips: [] },
    { scientificName: 'Carcharhinus x', commonName: 'Reef shark', group: 'Shark',
      clips: [clip('Komodo/dive/D.mp4'.split('/').pop(), '01:12', 'the big one'), clip('A.mp4', '', 'untimed')] },
  ] };
  const { page, w, d } = await shellPage([dive]);
  w.openFootage(6, { mode: 'watch', expandKey: 'Carcharhinus x' });
  assert.equal(w._fv.active, 'D.mp4');
  assert.equal(w._fv.pendingSeek, 72);
  assert.equal(d.getElementById('fv-panel').classList.contains('is-pinned'), true);
  assert.equal(d.getElementById('fv-tab').getAttribute('aria-expanded'), 'true');
  assert.equal(d.getElementById('fv-list').hidden, true, 'watch mode hides the video list');
  assert.equal(d.querySelector('#fv-transport #fv-tag-here'), null);
  const media = giveMedia(w, 90);
  assert.equal(media.at(), 72);
  assert.equal(w._fv.pendingSeek, null);

  const rows = () => [...d.querySelectorAll('.fv-sp-row')];
  assert.deepEqual(rows().map((r) => r.querySelector('.fv-sp-name').textContent), ['Reef shark', 'Ray', 'Angelfish', 'Batfish', 'Oddity']);
  assert.equal(d.querySelector('.fv-col-head').textContent, 'Sightings 5');
  assert.deepEqual(rows().map((r) => r.querySelector('.fv-sp-count').textContent), ['\u25BE 2', '\u2014', '\u2014', '\u2014', '\u2014']);
  assert.deepEqual([...d.querySelectorAll('.fv-clip')].map((c) => c.textContent), ['\u25B6 01:12D.mp4the big one', '\u2014A.mp4untimed']);

  // A jump on another video loads it and seeks once its metadata arrives.
  w.switchToVideo('A.mp4');
  d.querySelector('.fv-jump').click();
  assert.equal(w._fv.active, 'D.mp4');
  const again = giveMedia(w, 90);
  assert.equal(again.at(), 72);

  d.querySelector('.fv-sps').scrollTop = 40;
  rows()[0].click();
  assert.equal(d.querySelector('.fv-sps').scrollTop, 40, 'the sightings keep their scroll');
  assert.equal(w._fv.expandKey, null);
  assert.equal(d.querySelectorAll('.fv-clip').length, 0);
  w.toggleWatchExpand('Carcharhinus x');
  assert.equal(d.querySelectorAll('.fv-sp.is-open').length, 1);

  // Unpinning keeps the panel parked; switching modes keeps it unpinned.
  w.toggleWatchSightings();
  assert.equal(d.getElementById('fv-panel').classList.contains('is-pinned'), false);
  w.setFootageMode('tag');
  assert.equal(d.getElementById('fv-panel').classList.contains('is-pinned'), false);
  assert.equal(d.getElementById('fv-list').hidden, false);
  assert.ok(d.querySelector('#fv-transport #fv-tag-here'));
  assert.deepEqual(page.errors, []);
  page.close();
});

test('the ▶ mark: opens watch mode on its sighting in the shell, a passive mark in a browser', async () => {
  const dives = [{ id: 9, videos: [vid('A.mp4'), vid('GX01.MP4')], marine: [] }];
  const s = { scientificName: 'It\'s "quoted"', clips: [clip('GX01.MP4', '01:12')] };
  const untimed = { scientificName: 'Other', clips: [clip('A.mp4', '')] };
  const { page, w, d } = await shellPage(dives);
  w.dives[0].marine = [s, untimed];
  const box = d.createElement('div');
  d.body.appendChild(box);
  box.innerHTML = w._vidMarkHtml(s, 9) + w._vidMarkHtml(untimed, 9);
  const [mark, plain] = box.querySelectorAll('.vid-mark');
  assert.equal(mark.title, 'In GX01.MP4 @ 01:12 \u2014 click to watch');
  assert.equal(plain.title, 'In A.mp4 \u2014 click to watch');
  assert.equal(w._vidMarkHtml({ scientificName: 'None', clips: [] }, 9), '');
  mark.click();
  assert.equal(w._fv.mode, 'watch');
  assert.equal(w._fv.expandKey, 'It\'s "quoted"');
  assert.equal(w._fv.active, 'GX01.MP4');
  assert.deepEqual(page.errors, []);
  page.close();

  // A plain browser, and the shell in a window too narrow for the view.
  for (const page2 of [await loadPage({ localStorage: { ...SEEN, 'orvane-dives': dives } }),
    (await shellPage(dives, { width: 800 })).page]) {
    const b = page2.document.createElement('div');
    b.innerHTML = page2.window._vidMarkHtml(s, 9) + page2.window._vidMarkHtml(untimed, 9);
    const [passive, bare] = b.querySelectorAll('.vid-mark');
    assert.equal(passive.title, 'Footage: GX01.MP4 @ 01:12');
    assert.equal(bare.title, 'Footage: A.mp4');
    assert.equal(passive.getAttribute('onclick'), null);
    page2.close();
  }
});

test('the player explains an unconnected folder, a file it cannot see, and one it cannot play', async () => {
  const dives = [{ id: 2, marine: [], videos: [vid('GX01.MP4', false, { path: 'Komodo/dive-1/GX01.MP4' })] }];
  const entry = (rel, abs) => ({ name: rel.split('/').pop(), relPath: rel, path: abs, size: 5, modified: 1 });
  const msg = (d) => (d.getElementById('fv-msg').hidden ? '' : d.getElementById('fv-msg').textContent);
  for (const [why, scan, before, after] of [
    ['no folder', null, 'No video folder connected yet \u2014 connect the folder your footage lives in, below.', null],
    ['not seen', [entry('dive-9/GX09.MP4', '/trip/Komodo/dive-9/GX09.MP4'), entry('dive-9/GX08.MP4', '/trip/Komodo/dive-9/GX08.MP4')],
      "GX01.MP4 isn't in the 2 videos Velmora can currently see \u2014 add the folder holding it, below.", null],
    ['unplayable', [entry('dive-1/GX01.MP4', '/trip/Komodo/dive-1/GX01.MP4')], '',
      "GX01.MP4 was found but couldn't be played \u2014 it may have been moved, renamed, or deleted since the last scan."],
    ['online only', [entry('dive-1/GX01.MP4', '/Users/me/Library/CloudStorage/Dropbox-Personal/Komodo/dive-1/GX01.MP4')], '',
      'GX01.MP4 is stored online-only in Dropbox. Open the Dropbox app so it can download the file, then press play again.'],
  ]) {
    const { page, w, d } = await shellPage(dives, { scan });
    w.openFootage(2);
    await w.restoreProxyFolder();
    await page.tick(0);
    assert.equal(msg(d), before, why);
    const src = w._fvVideoEl().getAttribute('src');
    assert.equal(Boolean(src), after !== null, why);
    if (after !== null) {
      assert.match(src, /GX01\.MP4$/);
      w._fvVideoEl().dispatchEvent(new w.Event('error'));
      assert.equal(msg(d), after, why);
      // A re-render neither stacks the handler nor loses the message.
      w.renderFootage();
      assert.equal(msg(d), after, why);
    }
    w.closeFootageDirect();
    assert.equal(w._fvVideoEl(), null);
    assert.deepEqual(page.errors, [], why);
    page.close();
  }
});

test('keys play and step only while nothing is being typed', async () => {
  const { page, w, d } = await shellPage([{ id: 1, marine: [], videos: [vid('A.mp4')] }], { scan: ONE });
  w.openFootage(1);
  await w.restoreProxyFolder();
  const media = giveMedia(w, 60);
  const key = (target, k) => target.dispatchEvent(new w.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  const field = d.createElement('textarea');
  d.getElementById('fv-right').appendChild(field);
  key(field, ' ');
  key(field, 'ArrowRight');
  assert.deepEqual(media.calls, []);
  assert.equal(media.at(), 0);
  key(d.body, ' ');
  key(d.body, 'ArrowRight');
  key(d.body, 'ArrowRight');
  key(d.body, 'ArrowLeft');
  assert.deepEqual(media.calls, ['play']);
  assert.equal(media.at(), 5);
  // Closed: keys are the page's again, and a second opening adds one handler only.
  const closed = async () => {
    w.closeFootage();
    for (let i = 0; i < 20 && !d.getElementById('footage-overlay').hidden; i++) await page.tick(10);
    assert.equal(d.getElementById('footage-overlay').hidden, true);
    assert.equal(d.body.style.overflow, '', 'the page scrolls again');
  };
  await closed();
  key(d.body, 'ArrowRight');
  w.openFootage(1);
  w.openFootage(1);
  assert.equal(w.eval('_openOverlays').filter((o) => o.type === 'footage').length, 1, 'one overlay entry');
  const again = giveMedia(w, 60);
  key(d.body, 'ArrowRight');
  assert.equal(again.at(), 5);
  await closed();
  assert.equal(w.eval('_openOverlays').length, 0);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('names, notes and hover texts stay text', async () => {
  const dives = [{ id: 1, videos: [vid(EVIL)], marine: [
    { scientificName: '<b>sci</b>', commonName: '<i onmouseover=x()>name</i>', aphiaId: null, customId: 'c',
      clips: [clip(EVIL, '00:05', '<script>bad()</script>')] },
  ] }];
  const { page, w, d } = await shellPage(dives);
  w.openFootage(1, { mode: 'watch', expandKey: '<b>sci</b>' });
  giveMedia(w, 60);
  const body = d.getElementById('fv-body');
  const injected = () => body.querySelectorAll('img:not(.fv-sp-thumb img), script, b, i').length;
  assert.equal(injected(), 0);
  assert.equal(d.querySelector('.fv-mark').title, '<i onmouseover=x()>name</i> \u00B7 00:05');
  assert.equal(d.querySelector('.fv-clip-file').textContent, EVIL);
  assert.equal(d.querySelector('.fv-clip-note').textContent, '<script>bad()</script>');
  assert.equal(d.querySelector('.fv-sp-sci').textContent, '<b>sci</b>');
  w.setFootageMode('tag');
  assert.equal(d.querySelector('.fv-vid-name').textContent, EVIL);
  assert.equal(d.querySelector('.fv-vid-name').title, EVIL);
  assert.equal(injected(), 0);
  assert.match(d.getElementById('fv-msg').textContent, /^No video folder connected yet/);

  const box = d.createElement('div');
  box.innerHTML = w._vidMarkHtml(dives[0].marine[0], 1);
  assert.equal(box.querySelectorAll('img, b, i').length, 0);
  assert.equal(box.querySelector('.vid-mark').title, 'In ' + EVIL + ' @ 00:05 \u2014 click to watch');
  // The removal question quotes the name as text too.
  w.deleteFootageVideo(1, EVIL);
  await page.tick(0);
  assert.equal(d.querySelector('.dialog-message').textContent.startsWith('Remove "' + EVIL + '"?'), true);
  assert.deepEqual(page.errors, []);
  page.close();
});
