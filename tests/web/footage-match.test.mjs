// Capture-time matching: dive windows and matching as tables over the pure
// module, the whole flow in the page under jsdom over a folder of real ffmpeg
// clips (the shell's scan, byte reads and picker are stand-ins answering from
// that folder), and wall-clock times checked in zones with daylight saving.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { loadPage, loadScripts, makeBridge } from './harness.mjs';
import { ffmpegAvailable, makeClip } from '../support/clips.mjs';
import { diveRecords, makeTrip, PROXY_OF_DIVE_1, TRIP } from '../support/footage-scenario.mjs';

// File dates are instants; the page turns them into wall clock in its zone.
// The flow below is written for UTC, the zones with daylight saving are
// checked in child processes.
if (!process.env.VELMORA_FMAT_TZ_CHILD) process.env.TZ = 'UTC';

const plain = (x) => JSON.parse(JSON.stringify(x));
const PURE = ['scripts/helpers.js', 'scripts/footage-match/boxes.js', 'scripts/footage-match/match.js'];
const at = (y, mo, d, h, mi) => Date.UTC(y, mo - 1, d, h, mi);
const item = (name, ms) => ({ name, relPath: 'T/' + name, size: 1, modified: 1, ms, source: 'container' });

// In a child process under a zone with daylight saving: wall-clock values do
// not move across the change, whichever zone the review happens in.
if (process.env.VELMORA_FMAT_TZ_CHILD) {
  const w = await loadScripts(PURE);
  const dive = { date: '2026-03-29', entrytime: '01:30', exittime: '03:30' };
  const win = w._fmatDiveWindow(dive);
  const m = w._fmatMatchAll([item('in-the-gap.MP4', at(2026, 3, 29, 2, 30))], 0, [dive]);
  const out = {
    minutes: (win.endMs - win.startMs) / 60000,
    matched: m.matched.length,
    clock: w._fmatClockOf(at(2026, 3, 29, 2, 30)),
    day: w._fmatDayOf(at(2026, 3, 29, 23, 59)),
  };
  // File dates are instants: an hour of true time either side of the change.
  const byDate = async (iso) => (await w._fmatReadCaptureTime({ size: 0, modified: Date.parse(iso), read: async () => [] }));
  const wall = (r) => new Date(r.ms).toISOString().slice(0, 16);
  out.fileDates = [wall(await byDate('2026-03-29T00:30:00Z')), wall(await byDate('2026-03-29T01:30:00Z')),
    wall(await byDate('2026-11-01T05:30:00Z')), wall(await byDate('2026-11-01T06:30:00Z'))];
  w.close();
  process.stdout.write(JSON.stringify(out));
  process.exit(0);
}

test('dive windows and matching', async () => {
  const w = await loadScripts(PURE);
  const D = (n, date, entry, exit, time) => ({ divenum: String(n), date, entrytime: entry, exittime: exit, time, site: 'S' + n });
  const cases = [
    { name: '9 minutes before the entry matches, 11 does not', dives: [D(1, '2026-03-04', '9:00', '9:50')],
      items: [item('a', at(2026, 3, 4, 8, 51)), item('b', at(2026, 3, 4, 8, 49))], matched: [['a', '1']], unmatched: ['b'] },
    { name: 'bounds included, ten minutes after the exit', dives: [D(1, '2026-03-04', '09:00', '09:50 (surfaced)')],
      items: [item('a', at(2026, 3, 4, 10, 0)), item('b', at(2026, 3, 4, 10, 0) + 1000)], matched: [['a', '1']], unmatched: ['b'] },
    { name: 'an exit after midnight ends the next day', dives: [D(1, '2026-03-04', '23:40', '00:20')],
      items: [item('a', at(2026, 3, 5, 0, 25)), item('b', at(2026, 3, 4, 0, 15))], matched: [['a', '1']], unmatched: ['b'],
      window: { startMs: at(2026, 3, 4, 23, 40), endMs: at(2026, 3, 5, 0, 20), assumed: false } },
    { name: 'no exit: the bottom time', dives: [D(1, '2026-03-04', '10:00', '', '45')],
      items: [item('a', at(2026, 3, 4, 10, 54)), item('b', at(2026, 3, 4, 10, 56))], matched: [['a', '1']], unmatched: ['b'] },
    { name: 'no exit, no bottom time: 60 minutes assumed', dives: [D(1, '2026-03-04', '10:00', 'late', 'x')],
      items: [item('a', at(2026, 3, 4, 11, 10)), item('b', at(2026, 3, 4, 11, 11))], matched: [['a', '1', 'assumed']], unmatched: ['b'],
      window: { startMs: at(2026, 3, 4, 10, 0), endMs: at(2026, 3, 4, 11, 0), assumed: true } },
    { name: 'inside two padded windows: the nearer start, flagged', dives: [D(1, '2026-03-04', '09:00', '09:50'), D(2, '2026-03-04', '10:05', '10:55')],
      items: [item('a', at(2026, 3, 4, 9, 58)), item('b', at(2026, 3, 4, 9, 20))], matched: [['a', '2', 'ambiguous'], ['b', '1']] },
    { name: 'one date-only dive that day: a suggestion', dives: [D(1, '2026-03-04'), D(2, '2026-03-05', 'n/a')],
      items: [item('a', at(2026, 3, 4, 15, 0)), item('b', at(2026, 3, 6, 15, 0))], suggested: [['a', '1']], unmatched: ['b'] },
    { name: 'two date-only dives that day: unmatched', dives: [D(1, '2026-03-04'), D(2, '2026-03-04')],
      items: [item('a', at(2026, 3, 4, 15, 0))], unmatched: ['a'] },
    { name: 'an impossible date with an entry time counts as date only', dives: [D(1, '2026-02-30', '10:00', '11:00'), D(2, ''), { site: 'x' }],
      items: [item('a', at(2026, 3, 2, 10, 30))], unmatched: ['a'], skipped: { noDate: 2, dateOnly: 1 } },
  ];
  for (const c of cases) {
    const r = w._fmatMatchAll(c.items, 0, c.dives);
    assert.deepEqual(plain(r.matched.map((m) => [m.item.name, m.dive.divenum, ...(m.ambiguous ? ['ambiguous'] : []),
      ...(m.assumed ? ['assumed'] : [])])), c.matched || [], c.name);
    assert.deepEqual(plain(r.suggested.map((s) => [s.item.name, s.dive.divenum])), c.suggested || [], c.name);
    assert.deepEqual(plain(r.unmatched.map((i) => i.name)), c.unmatched || [], c.name);
    if (c.skipped) assert.deepEqual(plain(r.skipped), c.skipped, c.name);
    if (c.window) assert.deepEqual(plain(w._fmatDiveWindow(c.dives[0])), { kind: 'timed', ...c.window }, c.name);
  }

  // Offsets: a camera on UTC at a UTC+8 site.
  const night = [D(3, '2026-03-04', '19:30', '20:20')];
  const utc = [item('c1', at(2026, 3, 4, 11, 40)), item('c2', at(2026, 3, 4, 12, 5))];
  assert.equal(w._fmatSuggestOffset(utc, night), 8);
  assert.deepEqual(plain(w._fmatMatchAll(utc, 8, night).matched.map((m) => m.item.name)), ['c1', 'c2']);
  // Half already landing is enough: no rescue.
  assert.equal(w._fmatSuggestOffset([...utc, item('d', at(2026, 3, 4, 19, 35)), item('e', at(2026, 3, 4, 19, 45))], night), null);
  // Equal scores: the smaller shift, and of −h and +h the one tried first.
  const trip = [D(1, '2026-03-04', '09:00', '09:50'), D(2, '2026-03-04', '13:30', '14:15'), D(3, '2026-03-04', '19:30', '20:20')];
  const clips = [item('GX1', at(2026, 3, 4, 9, 12)), item('GX2', at(2026, 3, 4, 13, 41)), ...utc, item('c3', at(2026, 3, 4, 11, 55))];
  assert.equal(w._fmatSuggestOffset(clips, trip), 2, '+2 lands the night clips on dive 2 as +8 does on dive 3');
  const two = [D(1, '2026-03-04', '10:00', '10:30'), D(2, '2026-03-04', '14:00', '14:30')];
  assert.equal(w._fmatSuggestOffset([item('m', at(2026, 3, 4, 12, 10))], two), -2);
  // Nothing better than no shift: nothing offered.
  assert.equal(w._fmatSuggestOffset([item('far', at(2020, 1, 1, 3, 0))], two), null);
  w.close();
});

test('wall-clock times do not move at a daylight-saving change, in Berlin or New York', () => {
  const want = {
    'Europe/Berlin': ['2026-03-29T01:30', '2026-03-29T03:30', '2026-11-01T06:30', '2026-11-01T07:30'],
    'America/New_York': ['2026-03-28T20:30', '2026-03-28T21:30', '2026-11-01T01:30', '2026-11-01T01:30'],
  };
  for (const [zone, fileDates] of Object.entries(want)) {
    const r = spawnSync(process.execPath, [fileURLToPath(import.meta.url)], {
      env: { ...process.env, TZ: zone, VELMORA_FMAT_TZ_CHILD: '1' }, encoding: 'utf8',
    });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), { minutes: 120, matched: 1, clock: '02:30', day: '2026-03-29', fileDates }, zone);
  }
});

/* The flow in the page ------------------------------------------------ */

let root;
let trip;
before(() => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-fmatch-'));
  if (ffmpegAvailable) trip = makeTrip(root);
});
after(() => fs.rmSync(root, { recursive: true, force: true }));

function shellScan(folder) {
  const out = [];
  const walk = (dir) => {
    for (const d of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, d.name);
      if (d.isDirectory()) walk(p);
      else if (/\.(mp4|mov|m4v|avi|mkv|webm)$/i.test(d.name)) {
        const st = fs.statSync(p);
        out.push({ modified: Math.trunc(st.mtimeMs), name: d.name, path: p, relPath: path.relative(folder, p).split(path.sep).join('/'), size: st.size });
      }
    }
  };
  walk(folder);
  // The file system's own order, not recording order.
  return out.reverse();
}

// A desktop-shell page whose bridge answers from real folders; `picks` are
// the folder picker's answers in turn.
async function flowPage({ picks, dives = diveRecords(), storage = {} }) {
  const reads = [];
  const bridge = makeBridge({
    pick_folder: () => picks.shift() ?? null,
    scan_proxy_folder: ({ folder }) => shellScan(folder),
    read_file_range: ({ path: p, offset, len }) => {
      reads.push({ p, offset, len, status: page.document.getElementById('fmatch-status').textContent });
      const fd = fs.openSync(p, 'r');
      try {
        const buf = Buffer.alloc(Math.min(len, 1048576));
        return [...buf.subarray(0, fs.readSync(fd, buf, 0, buf.length, offset))];
      } finally { fs.closeSync(fd); }
    },
  });
  bridge.mediaUrl = (p) => 'http://127.0.0.1:9/media' + p;
  const page = await loadPage({ bridge, localStorage: { 'orvane-welcome-seen': '1', 'orvane-dives': dives, ...storage } });
  const pushes = [];
  let active = 0;
  page.window._fmPush = async (dive) => {
    active++;
    pushes.push({ uid: dive.uid, overlapping: active > 1 });
    await page.tick(1);
    active--;
    return !(page.window.__failUid === dive.uid);
  };
  return { page, w: page.window, doc: page.document, reads, pushes, bridge };
}

// The review's text, with block boundaries read as spaces.
function reviewText(doc) {
  const box = doc.getElementById('fmatch-review').cloneNode(true);
  for (const el of box.querySelectorAll('p, li, div, ul, label, button')) el.after(doc.createTextNode(' '));
  return box.textContent.replace(/\s+/g, ' ').trim();
}

function click(doc, label) {
  const b = [...doc.querySelectorAll('#fmatch-section button')].find((x) => x.textContent.trim() === label);
  assert.ok(b, 'a button reads ' + label);
  b.click();
}

const status = (doc) => doc.getElementById('fmatch-status');
const skipFlow = !ffmpegAvailable && 'ffmpeg is not installed';

test('a trip is read, reviewed, shifted and linked; a push that fails is reported', { skip: skipFlow }, async () => {
  const dives = diveRecords();
  const { w, doc, reads, pushes, bridge } = await flowPage({ picks: [trip, trip], dives });
  const section = doc.getElementById('fmatch-section');
  assert.equal(section.querySelector('h2').textContent, 'Match footage to dives');
  assert.equal(section.hidden, false);

  await w.matchFootageToDives();
  assert.equal(bridge.calls.find((c) => c.name === 'pick_folder').args.title, 'Choose a video folder');
  assert.equal(reads[0].status, 'Reading capture times from 5 videos\u2026', 'the proxy is not read');
  assert.ok(!reads.some((r) => /proxies/.test(r.p)));
  assert.equal(status(doc).textContent, '');
  assert.equal(reviewText(doc), 'Most of these didn\'t land on a dive. They look about +8h off your dive times \u2014 try +8h ' +
    'Camera clock offset hours ' +
    '#1 \u2014 House Reef \u00B7 2026-03-04 \u2014 1 video 09:12 GX010001.MP4 ' +
    '#2 \u2014 Coral Garden \u00B7 2026-03-04 \u2014 1 video 14:11 GX010002.MOV ' +
    '3 videos didn\'t match any dive C0001.MP4, C0002.MP4, C0003.MP4 ' +
    'Link 2 videos to 2 dives \u2192');

  click(doc, 'try +8h');
  assert.equal(doc.getElementById('fmatch-offset-input').value, '8');
  assert.match(reviewText(doc), /^Camera clock offset hours #3 — Jetty · 2026-03-04 — 3 videos 19:40 C0001\.MP4 19:55 C0002\.MP4 20:05 C0003\.MP4 2 videos didn't match any dive GX010001\.MP4, GX010002\.MOV Link 3 videos to 1 dive →$/);
  // Anything typed that is not a number counts as 0.
  const input = doc.getElementById('fmatch-offset-input');
  input.value = 'abc';
  input.dispatchEvent(new w.Event('change'));
  assert.match(reviewText(doc), /Link 2 videos to 2 dives →$/);
  input.value = '8';
  input.dispatchEvent(new w.Event('change'));

  w.__failUid = 'dl_fm00003';
  await w.confirmFootageMatch();
  assert.equal(status(doc).textContent, '1 dive not saved \u2014 kept locally');
  assert.ok(status(doc).classList.contains('is-error'));
  const night = w.dives.find((d) => d.uid === 'dl_fm00003');
  const facts = (rel) => { const st = fs.statSync(path.join(trip, rel)); return { modified: Math.trunc(st.mtimeMs), size: st.size }; };
  assert.deepEqual(plain(night.videos), ['C0001.MP4', 'C0002.MP4', 'C0003.MP4'].map((f) => ({
    file: f, path: `${TRIP}/night/${f}`, ...facts('night/' + f), reviewed: false })));
  assert.equal(JSON.stringify(Object.keys(night.videos[0])), '["file","path","modified","size","reviewed"]');
  assert.equal(night._pendingSync, true);
  assert.equal(JSON.parse(w.localStorage.getItem('orvane-dives')).find((d) => d.uid === 'dl_fm00003').videos.length, 3, 'cached');
  assert.equal(doc.getElementById('fmatch-review').hidden, true);

  // Again at no shift: the day dives link; a video already there is not added twice.
  w.__failUid = null;
  w.dives.find((d) => d.uid === 'dl_fm00001').videos.push({ file: 'GX010001.MP4', modified: 1, size: 1, reviewed: true });
  w.dives.find((d) => d.uid === 'dl_fm00002').videos.push({ file: 'LATER.MP4', modified: Date.UTC(2027, 0, 1), size: 1, reviewed: false });
  await w.matchFootageToDives();
  await w.confirmFootageMatch();
  assert.equal(status(doc).textContent, 'Linked 2 videos across 2 dives. Open a dive\'s footage to tag species in them.');
  assert.ok(!status(doc).classList.contains('is-error'));
  const house = w.dives.find((d) => d.uid === 'dl_fm00001');
  assert.deepEqual(plain(house.videos.map((v) => v.file)), ['GX010001.MP4']);
  assert.deepEqual(plain(w.dives.find((d) => d.uid === 'dl_fm00002').videos.map((v) => v.file)), ['GX010002.MOV', 'LATER.MP4'],
    'in recording order');
  assert.deepEqual(pushes.map((p) => p.uid), ['dl_fm00003', 'dl_fm00001', 'dl_fm00002']);
  assert.ok(pushes.every((p) => !p.overlapping), 'pushes run one after another');
  // The second scan gave the linked videos their playback files: a linked
  // original plays itself, the bare name added by hand its stem's proxy.
  assert.equal(night.videos[0].proxy, `${TRIP}/night/C0001.MP4`);
  assert.equal(house.videos[0].proxy, PROXY_OF_DIVE_1);
});

test('review details: suggestions, skipped dives, file dates, long unmatched lists, escaping, and the empty outcomes', { skip: skipFlow }, async () => {
  const dir = path.join(root, 'Mixed <&>');
  const day = makeClip(path.join(dir, 'cam', 'DAY.MP4'), { captured: '2026-05-02T15:00:00Z' });
  makeClip(path.join(dir, 'cam', 'NOCLOCK.MP4'), { modified: '2026-05-01T10:20:00Z' });
  const far = makeClip(path.join(root, 'src', 'FAR.MP4'), { captured: '2026-06-10T12:00:00Z' });
  for (let i = 0; i < 14; i++) {
    const f = path.join(dir, 'far', `F${String(i).padStart(2, '0')}<b>.MP4`);
    fs.mkdirSync(path.dirname(f), { recursive: true });
    fs.copyFileSync(far, f);
  }
  // Damaged copies without a usable file date have no capture time at all.
  fs.writeFileSync(path.join(dir, 'cam', 'BROKEN.MOV'), Buffer.alloc(64));
  fs.utimesSync(path.join(dir, 'cam', 'BROKEN.MOV'), 1000, 1000);
  const proxiesOnly = path.join(root, 'Only');
  fs.mkdirSync(path.join(proxiesOnly, 'proxies'), { recursive: true });
  fs.copyFileSync(day, path.join(proxiesOnly, 'proxies', 'DAY.mp4'));
  const empty = fs.mkdtempSync(path.join(root, 'empty-'));
  const broken = path.join(root, 'Broken');
  fs.mkdirSync(broken);
  for (const name of ['X.MOV', 'Y.mp4']) {
    fs.copyFileSync(path.join(dir, 'cam', 'BROKEN.MOV'), path.join(broken, name));
    fs.utimesSync(path.join(broken, name), 1000, 1000);
  }

  const dives = [
    { id: 1, uid: 'dl_d1', divenum: '', date: '2026-05-02', site: '<b>Reef</b>', marine: [], videos: [] },
    { id: 2, uid: 'dl_d2', divenum: '7', date: '2026-05-01', entrytime: '10:00', exittime: '10:45', site: '', marine: [], videos: [] },
    { id: 3, uid: 'dl_d3', divenum: '8', date: '', site: 'Nowhere', marine: [], videos: [] },
  ];
  const { w, doc, page } = await flowPage({ picks: [dir, proxiesOnly, empty, broken], dives,
    storage: { 'orvane-shell-proxy-paths': '[]' } });
  await w.matchFootageToDives();
  assert.equal(status(doc).textContent, '1 video had no readable capture time.');
  const text = reviewText(doc);
  assert.match(text, /1 dive had no entry time, 1 had no date — those couldn't be time-matched\./);
  assert.match(text, /#7 — Unknown site · 2026-05-01 — 1 video 10:20 NOCLOCK\.MP4 file date, not camera/);
  assert.match(text, /Same day, but no dive time to check against — confirm each one yourself DAY\.MP4 → #\? — <b>Reef<\/b> · 2026-05-02 Accept/);
  assert.match(text, /14 videos didn't match any dive F00<b>\.MP4, .*F11<b>\.MP4, \+2 more/);
  assert.doesNotMatch(doc.getElementById('fmatch-review').innerHTML, /<b>/, 'names and sites are escaped');

  click(doc, 'Accept');
  assert.match(reviewText(doc), /#\? — <b>Reef<\/b> · 2026-05-02 — 1 video 15:00 DAY\.MP4/);
  assert.doesNotMatch(reviewText(doc), /Same day/);

  // Folders that give nothing to match on; each round connects only its folder.
  const outcomes = [
    'That folder only contains proxy re-encodes \u2014 pick the folder with your original footage.',
    'No videos found. Pick a folder that contains your dive footage (subfolders are searched too).',
    'Couldn\'t read a capture time from any of those 2 videos \u2014 nothing to match on.',
  ];
  for (const want of outcomes) {
    w._proxyPaths.length = 0;
    await w.matchFootageToDives();
    assert.equal(status(doc).textContent, want);
    assert.equal(doc.getElementById('fmatch-review').hidden, true);
  }
  page.close();
});

test('the section is hidden on the mobile shell', async () => {
  const page = await loadPage({ bridge: makeBridge({}), userAgent: 'Mozilla/5.0 (Linux; Android 14) Velmora',
    localStorage: { 'orvane-welcome-seen': '1' } });
  assert.equal(page.document.getElementById('fmatch-section').hidden, true);
  page.close();
});
