// The footage sidecar in the real page scripts under jsdom, over a real
// temporary folder that a stand-in of the shell's bridge reads and writes:
// load and apply, damaged files, the write on each folder backend, the
// read-repair, and a footage push (sidecar before note, its messages, its
// queue).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadPage, makeBridge } from './harness.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const SEEN = { 'orvane-welcome-seen': '1' };
const SIDECAR_FOLDER_FAILED = 'Sidecar not saved — grant folder access via Data → Sync from folder';
const FOLDER_NOTE_FAILED = 'Folder write failed — change kept locally, will retry from Settings';

// A note as older versions wrote it, footage inside. species: [{ sci,
// common, clips: [{ video, time, note }] } or { sci, common, video, time }].
function legacyNote({ uid, num, site, species = [], videos = [] }) {
  const L = ['---', 'type: dive'];
  if (uid) L.push('uid: ' + uid);
  L.push('dive_number: ' + num, 'date: 2024-03-' + String(num).padStart(2, '0'), 'site: "' + site + '"');
  if (species.length) L.push('species:');
  for (const s of species) {
    L.push('  - common: "' + s.common + '"', '    scientific: "' + s.sci + '"', '    validated: false');
    if (s.video) L.push('    video: "' + s.video + '"', '    time: "' + s.time + '"');
    if (s.clips) {
      L.push('    clips:');
      for (const c of s.clips) {
        L.push('      - video: "' + c.video + '"');
        if (c.time) L.push('        time: "' + c.time + '"');
        if (c.note) L.push('        note: "' + c.note + '"');
      }
    }
  }
  if (videos.length) L.push('videos:');
  for (const v of videos) L.push('  - file: "' + v + '"', '    modified: 1700000000000', '    size: 4096', '    reviewed: false');
  L.push('---', '', '# Dive ' + num);
  return L.join('\n');
}

const MANTA = { sci: 'Mobula alfredi', common: 'Reef manta' };
const TURTLE = { sci: 'Chelonia mydas', common: 'Green turtle' };

// A desktop-shell page in folder mode over a real temporary folder. `gate`
// (name → async fn) can hold or refuse a write; `order` lists every write.
async function desktopPage({ files = {}, seed = {}, gate = () => null } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-footage-'));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  const inside = (p) => {
    const abs = path.resolve(p);
    if (path.dirname(abs) !== dir) throw 'Refused: path is outside the authorised dive folders';
    return abs;
  };
  const order = [];
  const bridge = makeBridge({
    list_md_files: () => fs.readdirSync(dir).filter((n) => n.endsWith('.md'))
      .map((name) => ({ name, content: fs.readFileSync(path.join(dir, name), 'utf8') })),
    read_text_file: ({ path: p }) => {
      try { return fs.readFileSync(inside(p), 'utf8'); } catch (e) { throw 'No such file or directory (os error 2)'; }
    },
    write_text_file: async ({ path: p, content }) => {
      const name = path.basename(p);
      const held = gate(name, content);
      if (held) await held;
      order.push(name);
      fs.writeFileSync(inside(p), content);
      return null;
    },
    remove_file: ({ path: p }) => { fs.rmSync(inside(p), { force: true }); return null; },
  });
  const warnings = [];
  const page = await loadPage({
    bridge,
    localStorage: { ...SEEN, 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': dir, 'orvane-folder-name': 'dives', ...seed },
    beforeScripts(window) {
      window.console.warn = (...args) => { warnings.push(args.map(String).join(' ')); };
    },
  });
  await page.window._folderReadChain;
  const read = (name) => (fs.existsSync(path.join(dir, name)) ? fs.readFileSync(path.join(dir, name), 'utf8') : null);
  const close = () => { page.close(); fs.rmSync(dir, { recursive: true, force: true }); };
  return { page, w: page.window, dir, order, read, warnings, bridge, close };
}

const sidecarText = (data) => JSON.stringify(data, null, 2);
const src = (ref, role = 'original') => ({ role, kind: 'local', ref });

test('a note read without a uid takes back the uid its sidecar was written under, unless another dive holds it', async () => {
  const clip = { sources: [src('GX9.MP4')], time: '00:09' };
  const t = await desktopPage({
    files: {
      // Written by hand or by another program: no uid in either note.
      'dive-001-reef.md': legacyNote({ num: 1, site: 'Reef', species: [MANTA] }),
      'dive-001-reef.footage.json': sidecarText({ diveUid: 'dl_sidec01', videos: [{ file: 'GX9.MP4', modified: 1, size: 2, reviewed: true }],
        clips: { [MANTA.sci]: [clip] } }),
      'dive-002-wall.md': legacyNote({ num: 2, site: 'Wall', species: [MANTA] }),
      'dive-002-wall.footage.json': sidecarText({ diveUid: 'dl_held003', videos: [{ file: 'GX8.MP4', modified: 1, size: 2, reviewed: false }] }),
      'dive-003-bay.md': legacyNote({ uid: 'dl_held003', num: 3, site: 'Bay' }),
    },
  });
  const { w } = t;
  const reef = w.dives.find((d) => d.site === 'Reef');
  assert.equal(reef.uid, 'dl_sidec01');
  assert.deepEqual([...reef.videos].map((v) => v.file), ['GX9.MP4']);
  assert.deepEqual([...w._sightingClips(reef.marine[0])].map((c) => [c.video, c.time]), [['GX9.MP4', '00:09']]);
  // The sidecar on disk is as it was: nothing overwrote it with the note's footage.
  assert.equal(JSON.parse(t.read('dive-001-reef.footage.json')).diveUid, 'dl_sidec01');
  const wall = w.dives.find((d) => d.site === 'Wall');
  assert.notEqual(wall.uid, 'dl_held003', 'a uid held by another dive is never taken');
  assert.equal(wall.videos.length, 0);
  // Once the note is written it carries the uid, and the sidecar keeps matching it.
  await w.writeToFolder(reef);
  assert.match(t.read('dive-001-reef.md'), /^uid: dl_sidec01$/m);
  assert.equal(reef._uidUnwritten, undefined);
  t.close();
});

test('loading applies sidecar footage: path refs read back as bare files, unrecorded species keep their note clips', async () => {
  const t = await desktopPage({
    files: {
      'dive-001-reef.md': legacyNote({ uid: 'dl_aaaaaaa', num: 1, site: 'Reef', videos: ['GX010001.MP4'],
        species: [{ ...MANTA, clips: [{ video: 'GX010001.MP4', time: '00:05' }] }, { ...TURTLE, video: 'GX010002.MP4', time: '00:10' }] }),
      'dive-001-reef.footage.json': sidecarText({
        diveUid: 'dl_aaaaaaa',
        videos: [{ file: 'GX010001.MP4', path: 'Trip/d1/GX010001.MP4', modified: 1, size: 2, reviewed: true }],
        clips: { 'Mobula alfredi': [{ sources: [src('Trip/d1/GX010001.MP4')], time: '02:00', note: 'left fin' }] },
      }),
      // Videos but no clips key: every sighting keeps what its note gave it.
      'dive-002-wall.md': legacyNote({ uid: 'dl_bbbbbbb', num: 2, site: 'Wall',
        species: [{ ...MANTA, clips: [{ video: 'GX020001.MP4', time: '00:01' }] }] }),
      'dive-002-wall.footage.json': sidecarText({ diveUid: 'dl_bbbbbbb', videos: [{ file: 'GX020001.MP4', modified: 1, size: 2, reviewed: false }] }),
    },
  });
  const { w } = t;
  assert.deepEqual(t.page.errors, []);
  const a = plain(w.dives.find((d) => d.uid === 'dl_aaaaaaa'));
  assert.deepEqual(a.videos, [{ file: 'GX010001.MP4', path: 'Trip/d1/GX010001.MP4', modified: 1, size: 2, reviewed: true }]);
  assert.deepEqual(a.marine[0].clips, [{ sources: [src('Trip/d1/GX010001.MP4')], time: '02:00', note: 'left fin', video: 'GX010001.MP4' }]);
  assert.deepEqual(a.marine[1].clips, [{ video: 'GX010002.MP4', time: '00:10' }], 'no entry for the turtle: the note clip stays');
  const b = plain(w.dives.find((d) => d.uid === 'dl_bbbbbbb'));
  assert.deepEqual(b.videos.map((v) => v.file), ['GX020001.MP4']);
  assert.deepEqual(b.marine[0].clips, [{ video: 'GX020001.MP4', time: '00:01' }]);
  // The next write records the kept clips, so they survive the note losing them.
  assert.equal(await w.writeSidecar(w.dives.find((d) => d.uid === 'dl_aaaaaaa')), 'ok');
  assert.deepEqual(JSON.parse(t.read('dive-001-reef.footage.json')).clips['Chelonia mydas'],
    [{ sources: [src('GX010002.MP4')], time: '00:10' }]);
  t.close();
});

test('ref lookup: path after normalising, then exact file, then file stem, else none', async () => {
  const t = await desktopPage();
  const dive = { videos: [
    { file: 'GX010001.MP4', path: 'Trip/D1/GX010001.MP4' },
    { file: 'clip.final.mov' },
    { file: '.hidden' },
    { file: 'GX010003.MP4', path: 'Trip/d2/GX010003.MP4' },
  ] };
  const rows = [
    ['Trip/D1/GX010001.MP4', 'GX010001.MP4'],
    ['.\\trip\\d1\\gx010001.mp4', 'GX010001.MP4'],
    ['/TRIP/d1/GX010001.MP4', 'GX010001.MP4'],
    ['clip.final.mov', 'clip.final.mov'],
    ['Other/clip.final.MP4', 'clip.final.mov'],
    ['.hidden', '.hidden'],
    ['elsewhere/gx010003.lrv', 'GX010003.MP4'],
    ['Trip/d1/GX019999.MP4', null],
    ['', null],
  ];
  for (const [ref, file] of rows) {
    const hit = t.w._videoForRef(dive, ref);
    assert.equal(hit ? hit.file : null, file, ref);
  }
  t.close();
});

test('building: paths written forward, a proxy source put first once, a legacy single clip kept, exact file text', async () => {
  const t = await desktopPage({ files: { 'dive-003-bay.md': legacyNote({ uid: 'dl_ccccccc', num: 3, site: 'Bay' }) } });
  const { w } = t;
  const dive = w.dives[0];
  dive.videos = [
    { file: 'GX030001.MP4', path: 'Trip/d3/GX030001.MP4', modified: 5, size: 6, reviewed: false, proxy: 'Trip/d3/GL030001.LRV' },
    { file: 'hand.mp4', modified: 7, size: 8, reviewed: true },
  ];
  dive.marine = [
    // Bare-name ref from before paths were recorded: upgraded to the path.
    { ...{ scientificName: MANTA.sci }, clips: [{ video: 'GX030001.MP4', sources: [src('GX030001.MP4')], time: '01:00', note: '' }] },
    // Older single clip straight on the sighting.
    { scientificName: TURTLE.sci, video: 'hand.mp4', time: '00:30' },
    { customId: 'sp_unknown1', clips: [{ video: 'hand.mp4', time: '', note: 'blurry' }] },
    { scientificName: 'Nothing tagged', clips: [{ time: '00:01' }] },
    { commonName: 'No key at all', clips: [{ video: 'hand.mp4' }] },
  ];
  const expected = {
    diveUid: 'dl_ccccccc',
    videos: plain(dive.videos),
    clips: {
      'Mobula alfredi': [{ sources: [src('Trip/d3/GL030001.LRV', 'proxy'), src('Trip/d3/GX030001.MP4')], time: '01:00' }],
      'Chelonia mydas': [{ sources: [src('hand.mp4')], time: '00:30' }],
      sp_unknown1: [{ sources: [src('hand.mp4')], note: 'blurry' }],
    },
  };
  assert.deepEqual(plain(w.buildSidecarData(dive)), expected);
  assert.equal(dive.marine[0].clips[0].sources[0].ref, 'GX030001.MP4', 'the dive keeps its own clip as it was');
  assert.equal(await w.writeSidecar(dive), 'ok');
  assert.equal(t.read('dive-003-bay.footage.json'), sidecarText(expected));
  // Written, reloaded, written again: still one proxy source.
  await w.loadAllSidecars(w.dives);
  w.applyAllSidecars(w.dives);
  assert.equal(dive.marine[0].clips[0].video, 'GX030001.MP4');
  assert.equal(await w.writeSidecar(dive), 'ok');
  assert.equal(t.read('dive-003-bay.footage.json'), sidecarText(expected));
  t.close();
});

test('damaged sidecars: what is malformed is dropped with a warning naming the file, nothing throws', async () => {
  const good = { file: 'GX1.MP4', modified: 1, size: 2, reviewed: false };
  // [file text, what the dive's cache entry must be (null: none)]
  const rows = [
    ['{ "diveUid": "dl_r000000", "videos": [', null],
    ['[1, 2, 3]', null],
    ['"text"', null],
    [sidecarText({ diveUid: 'dl_other00', videos: [good], clips: {} }), null],
    [sidecarText({ diveUid: 'dl_r000004', videos: 'GX1.MP4', clips: [] }), { diveUid: 'dl_r000004' }],
    [sidecarText({ diveUid: 42, videos: [good, null, 'GX2.MP4', { file: 7 }, { file: '' }, { file: 'GX3.MP4', size: '9', reviewed: 'yes', modified: 1e400 }] }),
      { videos: [good, { file: 'GX3.MP4' }] }],
    [sidecarText({ diveUid: 'dl_r000006', clips: {
      'A a': 'not a list',
      'B b': [null, 3, { time: '01:00' }, { sources: 'x' }, { sources: [{ role: 'original', kind: 'local', ref: 5 }, null] }],
      'C c': [{ sources: [src('GX1.MP4'), { role: 'proxy' }], time: 90, note: ['x'] }, { sources: [src('GX2.MP4')], time: '00:02', note: 'n' }],
    } }), { diveUid: 'dl_r000006', clips: { 'C c': [{ sources: [src('GX1.MP4')] }, { sources: [src('GX2.MP4')], time: '00:02', note: 'n' }] } }],
  ];
  const files = {};
  rows.forEach(([text], i) => {
    // Footage-free notes, so the read-repair leaves the damaged files be.
    files[`dive-00${i}-r.md`] = legacyNote({ uid: 'dl_r00000' + i, num: i, site: 'R', species: [MANTA] });
    files[`dive-00${i}-r.footage.json`] = text;
  });
  const t = await desktopPage({ files });
  const { w } = t;
  assert.deepEqual(t.page.errors, []);
  rows.forEach(([, want], i) => {
    const name = `dive-00${i}-r.footage.json`;
    assert.ok(t.warnings.some((m) => m.includes(name)), 'a warning names ' + name);
    const got = w._sidecarCache.get('dl_r00000' + i);
    assert.deepEqual(got ? plain(got) : null, want, name);
    // The view never sees a wrong type.
    const d = w.dives.find((x) => x.uid === 'dl_r00000' + i);
    assert.ok(Array.isArray(d.videos));
    for (const c of w._sightingClips(d.marine[0])) assert.equal(typeof c.video, 'string');
  });
  t.close();
});

test('__proto__ in a sidecar lends nothing: every video and clip field the view reads has its own type', async () => {
  // Written by hand, as JSON.stringify would never write "__proto__" as a key.
  const text = '{"diveUid": "dl_p000001", "videos": [{"file": "GX1.MP4", "__proto__": {"path": 123, "proxy": {}}},' +
    ' {"file": "GX2.MP4", "\\u005f\\u005fproto__": {"reviewed": "yes"}, "constructor": {"x": 1}}],' +
    ' "clips": {"Mobula alfredi": [{"sources": [{"role": "original", "kind": "local", "ref": "GX1.MP4"}],' +
    ' "__proto__": {"note": {"html": "<b>"}, "time": 5}}]}, "__proto__": {"clips": 1}}';
  const t = await desktopPage({ files: {
    'dive-001-p.md': legacyNote({ uid: 'dl_p000001', num: 1, site: 'P', species: [MANTA] }),
    'dive-001-p.footage.json': text,
  } });
  const { w } = t;
  assert.deepEqual(t.page.errors, []);
  const d = w.dives[0];
  assert.deepEqual(Array.from(d.videos, (v) => [v.file, v.path, v.proxy, v.reviewed, Object.getPrototypeOf(v) === w.Object.prototype]),
    [['GX1.MP4', undefined, undefined, undefined, true], ['GX2.MP4', undefined, undefined, undefined, true]]);
  const clip = w._sightingClips(d.marine[0])[0];
  assert.deepEqual([clip.video, clip.note, clip.time], ['GX1.MP4', undefined, undefined]);
  assert.equal(w.Object.prototype.path, undefined);
  t.close();
});

test('writing on the desktop: a refusal is "fail" and raises Reconnect; no folder path is "fail"; local-only is "skip"', async () => {
  let refuse = false;
  const t = await desktopPage({
    files: { 'dive-001-a.md': legacyNote({ uid: 'dl_aaaaaaa', num: 1, site: 'A' }) },
    gate: () => (refuse ? Promise.reject('Refused: path is outside the authorised dive folders — re-select the folder in Settings.') : null),
  });
  const { w, page } = t;
  const dive = w.dives[0];
  dive.videos = [{ file: 'GX1.MP4', modified: 1, size: 2, reviewed: false }];
  assert.equal(await w.writeSidecar(dive), 'ok');
  const before = plain(w._sidecarCache.get('dl_aaaaaaa'));
  refuse = true;
  dive.videos = [];
  assert.equal(await w.writeSidecar(dive), 'fail');
  assert.equal(page.eval('_folderNeedsReconnect'), true);
  assert.deepEqual(plain(w._sidecarCache.get('dl_aaaaaaa')), before, 'the cache holds only what landed');
  assert.ok(t.warnings.some((m) => m.includes('dive-001-a.footage.json')));
  w.localStorage.removeItem('orvane-shell-vault-path');
  assert.equal(await w.writeSidecar(dive), 'fail');
  page.set('syncMode', 'none');
  assert.equal(await w.writeSidecar(dive), 'skip');
  // A dive that has neither uid nor name gets both in folder mode.
  page.set('syncMode', 'folder');
  w.localStorage.setItem('orvane-shell-vault-path', t.dir);
  refuse = false;
  const fresh = { id: 9, divenum: 12, site: 'Shark Point', date: '2024-01-01', marine: [], videos: [] };
  assert.equal(await w.writeSidecar(fresh), 'ok');
  assert.match(fresh.uid, /^dl_[0-9a-z]{7}$/);
  assert.equal(JSON.parse(t.read('dive-012-shark-point.footage.json')).diveUid, fresh.uid);
  t.close();
});

// A directory handle over a real folder, as File System Access hands one out.
function dirHandle(dir) {
  return {
    kind: 'directory',
    name: path.basename(dir),
    requestPermission: async () => 'granted',
    async getFileHandle(name, opts = {}) {
      const file = path.join(dir, name);
      if (!fs.existsSync(file) && !opts.create) throw Object.assign(new Error('not found'), { name: 'NotFoundError' });
      return {
        getFile: async () => ({ text: async () => fs.readFileSync(file, 'utf8') }),
        createWritable: async () => {
          let text = '';
          return { write: async (t) => { text += t; }, close: async () => { fs.writeFileSync(file, text); }, abort: async () => {} };
        },
      };
    },
    async removeEntry(name) { fs.rmSync(path.join(dir, name)); },
  };
}

test('browser folder and mobile shell: write then load round-trips; deleting takes file and cache entry', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-footage-browser-'));
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-sync-mode': 'folder', 'orvane-folder-name': 'dives' } });
  const w = page.window;
  const handle = dirHandle(dir);
  page.set('_folderHandleCache', handle);
  page.set('_folderHandleReady', Promise.resolve(handle));
  assert.equal(w._folderBackend(), 'browser');
  const dive = { id: 1, uid: 'dl_brwsr01', divenum: 4, site: 'Pier', date: '2024-02-02', _filename: 'dive-004-pier.md',
    videos: [{ file: 'GX4.MP4', path: 'Cam/GX4.MP4', modified: 3, size: 4, reviewed: false }],
    marine: [{ scientificName: MANTA.sci, clips: [{ video: 'GX4.MP4', time: '00:04' }] }] };
  assert.equal(await w.writeSidecar(dive), 'ok');
  const written = fs.readFileSync(path.join(dir, 'dive-004-pier.footage.json'), 'utf8');
  assert.equal(written, sidecarText(w.buildSidecarData(dive)));
  await w.loadAllSidecars([dive]);
  assert.deepEqual(plain(w._sidecarCache.get('dl_brwsr01')), JSON.parse(written));
  await w.deleteSidecar(dive);
  assert.ok(!fs.existsSync(path.join(dir, 'dive-004-pier.footage.json')));
  assert.equal(w._sidecarCache.size, 0);
  page.close();

  // The mobile shell lists the folder once and reads only what is there.
  const files = { 'dive-004-pier.footage.json': written };
  const reads = [];
  const mobile = await loadPage({
    userAgent: 'Mozilla/5.0 (Linux; Android 14) Velmora',
    bridge: makeBridge({
      android_list_md_files: () => ({ maxModified: 1, files: [] }),
      android_list_filenames: () => Object.keys(files),
      android_read_file: ({ filename }) => { reads.push(filename); return files[filename]; },
      android_write_file: ({ filename, content }) => { files[filename] = content; return null; },
      android_folder_name: () => 'dives',
    }),
    localStorage: { ...SEEN, 'orvane-sync-mode': 'folder', 'orvane-android-folder': { uri: 'content://tree/dives' } },
  });
  const other = { ...dive, id: 2, uid: 'dl_brwsr02', _filename: 'dive-005-cove.md' };
  await mobile.window.loadAllSidecars([dive, other]);
  assert.deepEqual(reads, ['dive-004-pier.footage.json']);
  assert.equal(await mobile.window.writeSidecar(other), 'ok');
  assert.equal(JSON.parse(files['dive-005-cove.footage.json']).diveUid, 'dl_brwsr02');
  mobile.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('read-repair: only the dives this read brought in, never one whose sidecar is on disk; a minted uid reaches the note', async () => {
  const local = { id: 77, uid: 'dl_local01', divenum: 50, date: '2020-01-01', site: 'Elsewhere', _filename: 'dive-050-elsewhere.md',
    videos: [{ file: 'OLD.MP4' }], marine: [] };
  const t = await desktopPage({
    seed: { 'orvane-dives': [local] },
    files: {
      'dive-001-reef.md': legacyNote({ uid: 'dl_aaaaaaa', num: 1, site: 'Reef', videos: ['GX1.MP4'],
        species: [{ ...MANTA, clips: [{ video: 'GX1.MP4', time: '00:05' }] }] }),
      'dive-002-wall.md': legacyNote({ uid: 'dl_bbbbbbb', num: 2, site: 'Wall', species: [{ ...TURTLE, video: 'GX2.MP4', time: '00:07' }] }),
      'dive-002-wall.footage.json': sidecarText({ diveUid: 'dl_bbbbbbb', videos: [], clips: {} }),
      'dive-003-bare.md': legacyNote({ uid: 'dl_ccccccc', num: 3, site: 'Bare' }),
    },
  });
  assert.deepEqual(t.page.errors, []);
  assert.deepEqual(t.order.filter((n) => n.endsWith('.footage.json')), ['dive-001-reef.footage.json']);
  assert.deepEqual(JSON.parse(t.read('dive-001-reef.footage.json')), {
    diveUid: 'dl_aaaaaaa',
    videos: [{ file: 'GX1.MP4', modified: 1700000000000, size: 4096, reviewed: false }],
    clips: { 'Mobula alfredi': [{ sources: [src('GX1.MP4')], time: '00:05' }] },
  });
  assert.equal(t.read('dive-050-elsewhere.footage.json'), null, 'a dive of another folder is not written here');
  assert.ok(!t.order.some((n) => n.endsWith('.md')), 'dives that had a uid keep their notes as they are');

  // A dive without a uid gets one, in its sidecar and in its rewritten note.
  const nouid = { id: 88, divenum: 4, date: '2024-03-04', site: 'Point', _filename: 'dive-004-point.md',
    videos: [{ file: 'GX4.MP4', modified: 1, size: 2, reviewed: false }], marine: [] };
  t.w.dives.push(nouid);
  await t.w.migrateLegacyFootage([nouid]);
  assert.match(nouid.uid, /^dl_[0-9a-z]{7}$/);
  assert.deepEqual(t.order.slice(-2), ['dive-004-point.footage.json', 'dive-004-point.md'], 'sidecar first, then the note');
  assert.equal(JSON.parse(t.read('dive-004-point.footage.json')).diveUid, nouid.uid);
  assert.match(t.read('dive-004-point.md'), new RegExp('^uid: ' + nouid.uid + '$', 'm'));
  t.close();
});

function statusLine(doc, id) {
  let el = doc.getElementById(id);
  if (!el) {
    el = doc.createElement('p');
    el.id = id;
    doc.body.append(el);
  }
  return el;
}

test('a push writes the sidecar before the note; a failed sidecar leaves the note alone and says so', async () => {
  let refuse = null;
  const t = await desktopPage({
    files: { 'dive-001-reef.md': legacyNote({ uid: 'dl_aaaaaaa', num: 1, site: 'Reef', species: [{ ...MANTA, clips: [{ video: 'GX1.MP4', time: '00:05' }] }] }) },
    gate: (name) => (refuse && refuse.test(name) ? Promise.reject('Refused: not permitted (os error 1)') : null),
  });
  const { w, page, order } = t;
  const line = statusLine(page.document, 'fmatch-status');
  const dive = w.dives[0];
  order.length = 0;
  dive.videos = [{ file: 'GX1.MP4', modified: 1, size: 2, reviewed: true }];
  assert.equal(await w._fmPush(dive), true);
  assert.deepEqual(order, ['dive-001-reef.footage.json', 'dive-001-reef.md']);
  assert.doesNotMatch(t.read('dive-001-reef.md').split('\n---\n')[0], /^(videos|\s+clips):/m, 'the note writer leaves footage out');
  assert.equal(JSON.parse(t.read('dive-001-reef.footage.json')).clips['Mobula alfredi'][0].time, '00:05');
  assert.equal(dive._pendingSync, undefined);

  const noteBefore = t.read('dive-001-reef.md');
  refuse = /footage/;
  order.length = 0;
  dive.videos[0].reviewed = false;
  assert.equal(await w._fmPush(dive), false);
  assert.deepEqual(order, []);
  assert.equal(t.read('dive-001-reef.md'), noteBefore);
  assert.equal(line.textContent, SIDECAR_FOLDER_FAILED);
  assert.ok(line.classList.contains('is-error'));
  assert.equal(JSON.parse(w.localStorage.getItem('orvane-dives'))[0].videos[0].reviewed, false, 'the change stays in the local cache');

  refuse = /\.md$/;
  assert.equal(await w._fmPush(dive), false);
  assert.equal(line.textContent, FOLDER_NOTE_FAILED);
  assert.equal(dive._pendingSync, true, 'Retry picks it up');

  // With the footage view open its own line carries the message.
  const overlay = statusLine(page.document, 'footage-overlay');
  overlay.hidden = false;
  const viewLine = statusLine(page.document, 'footage-status');
  refuse = /footage/;
  line.textContent = '';
  assert.equal(await w._fmPush(dive), false);
  assert.equal(viewLine.textContent, SIDECAR_FOLDER_FAILED);
  assert.equal(line.textContent, '');
  overlay.hidden = true;
  // Local-only storage has nothing more to land.
  page.set('syncMode', 'none');
  assert.equal(await w._fmPush(dive), true);
  t.close();
});

test('pushes that arrive while one runs: exactly one more write, with the latest state; other dives do not wait', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  let hold = true;
  const t = await desktopPage({
    files: {
      'dive-001-reef.md': legacyNote({ uid: 'dl_aaaaaaa', num: 1, site: 'Reef' }),
      'dive-002-wall.md': legacyNote({ uid: 'dl_bbbbbbb', num: 2, site: 'Wall' }),
    },
    gate: (name) => (hold && name === 'dive-001-reef.footage.json' ? held : null),
  });
  const { w, order } = t;
  order.length = 0;
  const reef = w.dives.find((d) => d.uid === 'dl_aaaaaaa');
  const wall = w.dives.find((d) => d.uid === 'dl_bbbbbbb');
  reef.videos = [{ file: 'V1.MP4' }];
  const first = w._fmPush(reef);
  await t.page.tick(5);
  reef.videos = [{ file: 'V2.MP4' }];
  const second = w._fmPush(reef);
  reef.videos = [{ file: 'V3.MP4' }];
  const third = w._fmPush(reef);
  wall.videos = [{ file: 'W1.MP4' }];
  assert.equal(await w._fmPush(wall), true, 'the other dive finishes while the first is held');
  assert.deepEqual(order, ['dive-002-wall.footage.json', 'dive-002-wall.md']);
  hold = false;
  release();
  assert.deepEqual(await Promise.all([first, second, third]), [true, true, true]);
  assert.deepEqual(order.slice(2), ['dive-001-reef.footage.json', 'dive-001-reef.md', 'dive-001-reef.footage.json', 'dive-001-reef.md']);
  assert.deepEqual(JSON.parse(t.read('dive-001-reef.footage.json')).videos, [{ file: 'V3.MP4' }]);
  t.close();
});

// Vault mode: the vault's note writer is stood in for here by a vault in
// memory behind fetch and a pushToObsidian over the same vault, put in
// place once the page's own start-up read of the vault is over.
async function vaultPage({ down = false, noteStatus = 200 } = {}) {
  const vault = {};
  const calls = [];
  const state = { down, noteStatus };
  const fetch = async (url, init = {}) => {
    if (state.down) throw new TypeError('Failed to fetch');
    const name = decodeURIComponent(new URL(String(url)).pathname).slice('/vault/Dives/'.length);
    calls.push((init.method || 'GET') + ' ' + name);
    if (init.method === 'PUT') vault[name] = init.body;
    return { ok: true, status: 204, text: async () => vault[name] ?? '', json: async () => ({ files: Object.keys(vault) }) };
  };
  const page = await loadPage({
    fetch,
    localStorage: { ...SEEN, 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives', apikey: '' } },
  });
  const window = page.window;
  await window._obsReadChain;
  calls.length = 0;
  window.OBS_BASE = 'http://127.0.0.1:27123';
  window.obsAvailable = true;
  window.pushToObsidian = async (dive) => {
    if (state.down) throw new TypeError('Failed to fetch');
    const filename = window.canonicalFilename(dive);
    calls.push('PUT ' + filename);
    if (state.noteStatus >= 300) return { ok: false, status: state.noteStatus, filename };
    vault[filename] = 'note';
    dive._filename = filename;
    delete dive._pendingSync;
    return { ok: true, status: 200, filename };
  };
  return { page, w: page.window, vault, calls, state };
}

test('vault: the note is pushed once for a name, then sidecar, then note; each failure keeps the dive pending with its message', async () => {
  // [situation, answer, message, writes in order]
  const rows = [
    [{}, true, '✓ Saved to Obsidian (dive-007-reef.md)',
      ['PUT dive-007-reef.md', 'PUT dive-007-reef.footage.json', 'PUT dive-007-reef.md']],
    [{ down: true }, false, 'Obsidian not reachable — change saved locally, will sync on next reload', []],
    [{ named: true, down: true }, false, 'Sidecar not saved — change kept locally, will sync on next reload', []],
    [{ named: true, noteStatus: 401 }, false, 'Obsidian sync failed (HTTP 401) — check API key and vault folder',
      ['PUT dive-007-reef.footage.json', 'PUT dive-007-reef.md']],
  ];
  for (const [situation, answer, message, writes] of rows) {
    const { page, w, calls, state } = await vaultPage(situation);
    const line = statusLine(page.document, 'fmatch-status');
    const dive = { id: 7, uid: 'dl_vault07', divenum: 7, site: 'Reef', date: '2024-03-07',
      videos: [{ file: 'GX7.MP4', modified: 1, size: 2, reviewed: false }], marine: [] };
    if (situation.named) dive._filename = 'dive-007-reef.md';
    w.dives.unshift(dive);
    assert.equal(await w._fmPush(dive), answer, message);
    assert.deepEqual(calls, writes, message);
    assert.equal(line.textContent, message);
    assert.ok(line.classList.contains(answer ? 'is-ok' : 'is-error'), message);
    assert.equal(dive._pendingSync, answer ? undefined : true, message);
    if (!answer) assert.equal(JSON.parse(w.localStorage.getItem('orvane-dives'))[0]._pendingSync, true, 'saved pending');
    state.down = false;
    page.close();
  }
});

test('status messages clear themselves: successes sooner than errors, and never a newer message', async () => {
  const { page, w } = await vaultPage();
  const line = statusLine(page.document, 'fmatch-status');
  w.FM_STATUS_OK_MS = 20;
  w.FM_STATUS_ERROR_MS = 60;
  w._fmStatus('saved', 'ok');
  await page.tick(40);
  assert.equal(line.textContent, '');
  assert.ok(!line.classList.contains('is-ok'));
  w._fmStatus('broken', 'error');
  await page.tick(40);
  assert.equal(line.textContent, 'broken');
  await page.tick(40);
  assert.equal(line.textContent, '');
  w._fmStatus('first', 'error');
  w._fmStatus('working…', '');
  await page.tick(80);
  assert.equal(line.textContent, 'working…', 'a plain message stays, and an older timer does not clear it');
  page.close();
});

test('the sidecar follows its note: a rename moves it, deleting the dive deletes it, eject empties the cache', async () => {
  const t = await desktopPage({
    files: {
      'dive-001-reef.md': legacyNote({ uid: 'dl_aaaaaaa', num: 1, site: 'Reef' }),
      'dive-001-reef.footage.json': sidecarText({ diveUid: 'dl_aaaaaaa', videos: [{ file: 'GX1.MP4', modified: 1, size: 2, reviewed: false }], clips: {} }),
      'dive-002-wall.md': legacyNote({ uid: 'dl_bbbbbbb', num: 2, site: 'Wall' }),
      'dive-002-wall.footage.json': sidecarText({ diveUid: 'dl_bbbbbbb', videos: [{ file: 'GX2.MP4', modified: 1, size: 2, reviewed: false }], clips: {} }),
    },
  });
  const { w } = t;
  const reef = w.dives.find((d) => d.uid === 'dl_aaaaaaa');
  reef.site = 'North Wall';
  assert.equal(await w.writeToFolder(reef), true);
  const names = () => fs.readdirSync(t.dir).sort();
  assert.deepEqual(names(), ['dive-001-north-wall.footage.json', 'dive-001-north-wall.md', 'dive-002-wall.footage.json', 'dive-002-wall.md']);
  assert.deepEqual(JSON.parse(t.read('dive-001-north-wall.footage.json')).videos.map((v) => v.file), ['GX1.MP4']);
  await w.deleteDive(w.dives.find((d) => d.uid === 'dl_bbbbbbb').id);
  assert.deepEqual(names(), ['dive-001-north-wall.footage.json', 'dive-001-north-wall.md']);
  assert.deepEqual([...w._sidecarCache.keys()], ['dl_aaaaaaa']);
  assert.equal(w.detachDiveFolder(), true);
  assert.equal(w._sidecarCache.size, 0);
  assert.deepEqual(t.page.errors, []);
  t.close();
});
