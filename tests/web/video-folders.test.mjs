// Connected video folders in the real page scripts under jsdom: what a scan
// puts in the path and stem maps, which file a source or a dive's video plays,
// the folder row in each state and host, and the remembered folders. The
// shell's scan is a stand-in answering from real temporary folders with the
// native command's entry shape; the browser walks a directory handle over them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { loadPage, makeBridge } from './harness.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const SEEN = { 'orvane-welcome-seen': '1' };
let root;
before(() => { root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-vfold-')); });
after(() => fs.rmSync(root, { recursive: true, force: true }));

// Files (rel paths below `dir`) with a little content each; nothing here is
// read as video, only listed.
function tree(dir, rels) {
  for (const rel of rels) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), rel);
  }
  return dir;
}

// scan_proxy_folder as the shell answers it: depth first, symbolic links
// skipped, video extensions only, nothing else filtered.
function shellScan(folder, { reverse = false } = {}) {
  const out = [];
  const walk = (dir, level) => {
    if (level > 8) return;
    for (const d of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(dir, d.name);
      if (d.isDirectory()) walk(p, level + 1);
      else if (d.isFile() && /\.(mp4|mov|m4v|avi|mkv|webm)$/i.test(d.name)) {
        const st = fs.statSync(p);
        out.push({ modified: Math.trunc(st.mtimeMs), name: d.name, path: p, relPath: path.relative(folder, p).split(path.sep).join('/'), size: st.size });
      }
    }
  };
  walk(folder, 0);
  return reverse ? out.reverse() : out;
}

function shellBridge({ picks = [], reverse = false, refuse = [], extra = [] } = {}) {
  const bridge = makeBridge({
    pick_folder: () => picks.shift() ?? null,
    scan_proxy_folder: ({ folder }) => {
      if (refuse.includes(folder)) throw 'Path is outside the folders Velmora may use';
      return [...shellScan(folder, { reverse }), ...extra];
    },
    list_md_files: () => [],
  });
  bridge.minted = [];
  bridge.mediaUrl = (p) => { bridge.minted.push(p); return 'http://127.0.0.1:9/media' + encodeURI(p); };
  return bridge;
}

async function shellPage(bridge, storage = {}) {
  const page = await loadPage({ bridge, localStorage: { ...SEEN, ...storage } });
  return { page, w: page.window };
}

const src = (role, ref, kind = 'local') => ({ role, kind, ref });

test('desktop scan: proxies beside their originals win the stem, every file keeps its own path and URL', async () => {
  const a = tree(path.join(root, 'scan', 'TripA'), ['dive-1/GX010128.MP4', 'dive-1/proxies/GX010128.mp4',
    'x/C0001.MP4', 'dive-1/._GX010128.MP4', 'notes.txt']);
  const b = tree(path.join(root, 'scan', 'TripB'), ['dive-1/GX010128.MP4', 'other/proxies/C0001.mp4']);
  const dead = path.join(root, 'scan', 'Gone');
  for (const reverse of [false, true]) {
    // A name the shell could not read as UTF-8 arrives empty.
    const bridge = shellBridge({ picks: [a, b + '/', dead], reverse, refuse: [dead],
      extra: [{ modified: 1, name: '', path: '', relPath: '', size: 1 }] });
    const { page, w } = await shellPage(bridge);
    await w.connectProxyFolder();
    await w.connectProxyFolder();
    bridge.minted.length = 0;
    assert.equal(await w.connectProxyFolder(), true, 'a folder whose scan fails is still remembered');
    const order = reverse ? 'reversed' : 'in order';

    assert.equal(w._proxyUrls.get('gx010128').relPath, 'TripA/dive-1/proxies/GX010128.mp4', 'the proxy wins, ' + order);
    // TripB's proxy lies beside no C0001 of its own: the original scanned first stays.
    assert.equal(w._proxyUrls.get('c0001').relPath, 'TripA/x/C0001.MP4');
    assert.deepEqual([...w._proxyPathUrls.keys()].sort(), ['tripa/dive-1/gx010128.mp4', 'tripa/dive-1/proxies/gx010128.mp4',
      'tripa/x/c0001.mp4', 'tripb/dive-1/gx010128.mp4', 'tripb/other/proxies/c0001.mp4']);
    assert.equal(bridge.minted.length, 5, 'one URL per file');
    assert.deepEqual(plain(w._proxyEntries.filter((e) => !e.isProxy).map((e) => e.relPath).sort()),
      ['TripA/dive-1/GX010128.MP4', 'TripA/x/C0001.MP4', 'TripB/dive-1/GX010128.MP4'], 'originals that lost their stem still count');

    const url = (rel) => w._proxyPathUrls.get(rel.toLowerCase()).url;
    assert.equal(w.resolveVideoUrl({ sources: [src('original', 'TripB/dive-1/GX010128.MP4')] }), url('TripB/dive-1/GX010128.MP4'));
    assert.equal(w.resolveVideoUrl({ sources: [src('original', 'GX010128.MP4')] }), url('TripA/dive-1/proxies/GX010128.mp4'),
      'a bare name plays its stem winner');
    const both = { sources: [src('original', 'TripA/dive-1/GX010128.MP4'), src('proxy', 'tripa\\dive-1\\proxies\\GX010128.mp4')] };
    assert.equal(w.resolveVideoUrl(both), url('TripA/dive-1/proxies/GX010128.mp4'));
    assert.equal(w.resolveVideoUrl(both, { prefer: 'original' }), url('TripA/dive-1/GX010128.MP4'));
    assert.equal(w.resolveVideoUrl({ sources: [src('proxy', 'Elsewhere/missing.mov'), src('original', './TripA/x/C0001.MP4')] }),
      url('TripA/x/C0001.MP4'), 'a source that finds nothing passes on');
    assert.equal(w.resolveVideoUrl({ sources: [src('original', 'TripA/x/C0001.MP4', 'cloud')] }), null);
    assert.equal(w.resolveVideoUrl({ sources: [] }), null);

    assert.equal(w._localPathForRef('TripB/dive-1/GX010128.MP4'), path.join(b, 'dive-1/GX010128.MP4'));
    assert.equal(w._localPathForRef('nothing.mp4'), null);
    page.close();
  }
});

test('two connected folders of the same name reach one root-qualified path: one URL, the first file', async () => {
  const a = tree(path.join(root, 'same', 'one', 'Trip'), ['d/GX5.MP4']);
  const b = tree(path.join(root, 'same', 'two', 'Trip'), ['d/GX5.MP4', 'd/GX6.MP4']);
  const bridge = shellBridge({ picks: [a, b] });
  const { page, w } = await shellPage(bridge);
  await w.connectProxyFolder();
  await w.connectProxyFolder();
  assert.equal(w._proxyEntries.length, 3);
  assert.equal(w._proxyEntries[0].url, w._proxyEntries[1].url);
  assert.deepEqual(bridge.minted.slice(-2), [path.join(a, 'd/GX5.MP4'), path.join(b, 'd/GX6.MP4')]);
  page.close();
});

test('annotation: a video with a path gets the proxy beside that very file, a bare name its stem winner', async () => {
  const a = tree(path.join(root, 'ann', 'TripA'), ['d1/GX01.MP4', 'd1/proxies/GX01.mov', 'd2/C0001.MP4']);
  const b = tree(path.join(root, 'ann', 'TripB'), ['d1/GX01.MP4', 'd9/proxies/C0001.mp4', 'd3/K.MP4']);
  const videos = [
    { file: 'GX01.MP4', path: 'TripA/d1/GX01.MP4' },
    { file: 'GX01.MP4', path: 'TripB/d1/GX01.MP4' },
    { file: 'C0001.MP4', path: 'TripA/d2/C0001.MP4' },
    { file: 'GX01.MP4' },
    { file: 'K.MP4', path: 'TripC/d3/K.MP4', proxy: 'kept' },
  ];
  const bridge = shellBridge({ picks: [a, b] });
  const { page, w } = await shellPage(bridge, { 'orvane-dives': [{ id: 1, date: '2026-01-01', marine: [], videos }] });
  await w.connectProxyFolder();
  await w.connectProxyFolder();
  assert.deepEqual(plain(w.dives[0].videos.map((v) => v.proxy)), ['TripA/d1/proxies/GX01.mov', 'TripB/d1/GX01.MP4',
    'TripA/d2/C0001.MP4', 'TripA/d1/proxies/GX01.mov', 'kept']);
  page.close();
});

test('remembered folders: the older single key is read, the list written at the next change, a folder once', async () => {
  const a = tree(path.join(root, 'mem', 'Komodo'), ['GX1.MP4']);
  const b = tree(path.join(root, 'mem', 'Raja'), ['d/GX2.mov']);
  const cases = [
    { name: 'older key only', seed: { 'orvane-shell-proxy-path': a }, want: [a] },
    { name: 'damaged list falls back to the older key', seed: { 'orvane-shell-proxy-paths': '{', 'orvane-shell-proxy-path': a }, want: [a] },
    { name: 'empty entries and repeats ignored', seed: { 'orvane-shell-proxy-paths': JSON.stringify(['', a, a + '/', 7]) }, want: [a] },
    { name: 'nothing stored', seed: {}, want: [] },
  ];
  for (const c of cases) {
    const bridge = shellBridge({ picks: [b, b + '/', a] });
    const { page, w } = await shellPage(bridge, c.seed);
    assert.deepEqual(plain(w._proxyPaths), c.want, c.name);
    await w.connectProxyFolder();
    await w.connectProxyFolder();
    const want = [...c.want, b];
    if (!want.includes(a)) want.push(a);
    await w.connectProxyFolder();
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-shell-proxy-paths')), want, c.name);
    // The picker starts in the folder connected last, else the dive folder.
    assert.equal(bridge.calls.filter((x) => x.name === 'pick_folder')[1].args.defaultPath, b, c.name);
    assert.equal(bridge.calls.find((x) => x.name === 'pick_folder').args.title, 'Choose a video folder');
    page.close();
  }
});

test('folder row and status, desktop shell: none, stored, connected; a cancelled pick changes nothing', async () => {
  const a = tree(path.join(root, 'row', 'Trip'), ['A.MP4', 'proxies/A.mp4', 'B.mov']);
  const empty = tree(path.join(root, 'row', 'Empty'), ['readme.txt']);
  const bridge = shellBridge({ picks: [null, empty, a] });
  const { page, w, } = await shellPage(bridge, { 'orvane-shell-vault-path': '/home/d/Dives' });
  const row = () => {
    const d = page.document.createElement('div');
    d.innerHTML = w._proxyRowHtml();
    const btn = d.querySelector('button.proxy-btn');
    return { label: btn.textContent, title: btn.title, on: btn.classList.contains('on'), action: btn.getAttribute('onclick') };
  };
  assert.deepEqual(row(), { label: '\u{1F39E} Connect the folder your videos are in\u2026',
    title: 'Point Velmora at the folder your footage lives in so the videos above can play.', on: false, action: 'connectProxyFolder()' });
  assert.equal(await w.connectProxyFolder(), false);
  assert.equal(bridge.calls.find((c) => c.name === 'pick_folder').args.defaultPath, '/home/d/Dives');
  assert.equal(w.localStorage.getItem('orvane-shell-proxy-paths'), null);

  await w.connectProxyFolder();
  assert.deepEqual(plain(w.proxyStatus()), { state: 'stored', count: 0, name: '1 folder' });
  assert.deepEqual(row(), { label: '\u{1F39E} Re-scan video folder\u2026',
    title: '1 folder remembered from last time \u2014 click to re-scan it for videos.', on: false, action: 'reconnectProxyFolder()' });

  await w.connectProxyFolder();
  assert.deepEqual(plain(w.proxyStatus()), { state: 'connected', count: 2, name: '2 folders' });
  assert.deepEqual(row(), { label: '\u{1F39E} Can see 2 videos \u00B7 add folder',
    title: 'Velmora plays videos from the folders you connect here. It can currently see 2 across 2 folders. Click to add another folder.',
    on: true, action: 'connectProxyFolder()' });
  page.close();
});

test('start-up in folder mode re-scans the remembered folders without a picker; restore answers once, then reports', async () => {
  const a = tree(path.join(root, 'boot', 'Trip'), ['d/GX9.MP4']);
  const bridge = shellBridge();
  const { page, w } = await shellPage(bridge, { 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': path.join(root, 'boot'),
    'orvane-shell-proxy-paths': JSON.stringify([a]), 'orvane-dives': [{ id: 1, date: '2026-01-01', marine: [], videos: [{ file: 'GX9.MP4' }] }] });
  await w._folderReadChain;
  for (let i = 0; i < 20 && w.proxyStatus().state !== 'connected'; i++) await page.tick(5);
  assert.equal(w.proxyStatus().state, 'connected');
  assert.equal(w.dives[0].videos[0].proxy, 'Trip/d/GX9.MP4');
  assert.equal(bridge.calls.some((c) => c.name === 'pick_folder'), false);
  assert.equal(await w.restoreProxyFolder(), 'connected');
  const scans = bridge.calls.filter((c) => c.name === 'scan_proxy_folder').length;
  assert.equal(await w.restoreProxyFolder(), 'connected');
  assert.equal(bridge.calls.filter((c) => c.name === 'scan_proxy_folder').length, scans, 'later calls only report');
  page.close();
});

// A File System Access directory handle over a real folder.
function dirHandle(p, perm) {
  return {
    kind: 'directory',
    name: path.basename(p),
    async *values() {
      for (const d of fs.readdirSync(p, { withFileTypes: true })) {
        const child = path.join(p, d.name);
        if (d.isDirectory()) yield dirHandle(child, perm);
        else {
          yield {
            kind: 'file',
            name: d.name,
            getFile: async () => Object.assign(await fs.openAsBlob(child), { name: d.name, lastModified: Math.trunc(fs.statSync(child).mtimeMs) }),
          };
        }
      }
    },
    queryPermission: async () => perm.state,
    requestPermission: async () => perm.state,
  };
}

test('browser: walks 8 levels deep, skips AppleDouble files, revokes its object URLs on re-scan, and its row', async () => {
  const deep8 = 'l1/l2/l3/l4/l5/l6/l7/l8/eight.mp4';
  const deep9 = 'l1/l2/l3/l4/l5/l6/l7/l8/l9/nine.mp4';
  const trip = tree(path.join(root, 'web', 'Trip'), [deep8, deep9, 'a/._A.MP4', 'a/A.MP4', 'a/notes.md', '.hidden.webm']);
  const only = tree(path.join(root, 'web', 'proxies'), ['P.mp4']);
  const perm = { state: 'granted' };
  const picks = [];
  const page = await loadPage({ localStorage: SEEN });
  const w = page.window;
  let minted = 0;
  const revoked = [];
  w.URL.createObjectURL = () => 'blob:http://localhost/' + (++minted);
  w.URL.revokeObjectURL = (u) => revoked.push(u);
  const row = () => { const d = page.document.createElement('div'); d.innerHTML = w._proxyRowHtml(); return d.querySelector('button').textContent; };

  assert.equal(row(), 'Video folders need Chrome/Edge');
  w.showDirectoryPicker = async (opts) => { picks.push(opts); return dirHandle(trip, perm); };
  assert.equal(row(), '\u{1F39E} Connect the folder your videos are in\u2026');
  assert.equal(await w.connectProxyFolder(), true);
  assert.deepEqual(plain(picks), [{ mode: 'read' }]);
  assert.deepEqual(plain(w._proxyEntries.map((e) => e.relPath).sort()), ['Trip/.hidden.webm', 'Trip/a/A.MP4', 'Trip/' + deep8]);
  assert.equal(w._proxyEntries[0].size, fs.statSync(path.join(trip, w._proxyEntries[0].relPath.slice(5))).size);
  assert.deepEqual(plain(w.proxyStatus()), { state: 'connected', count: 3, name: 'Trip' });
  assert.equal(row(), '\u{1F39E} Can see 3 videos');

  assert.equal(await w.reconnectProxyFolder(), true);
  assert.deepEqual(revoked.sort(), ['1', '2', '3'].map((n) => 'blob:http://localhost/' + n).sort(), 'each URL revoked once');

  // A folder that is itself named proxies: everything in it is a proxy.
  w.showDirectoryPicker = async () => dirHandle(only, perm);
  await w.connectProxyFolder();
  assert.deepEqual(plain(w._proxyEntries.map((e) => [e.relPath, e.isProxy])), [['proxies/P.mp4', true]]);

  // Read access refused: nothing is scanned, the row offers to re-grant it.
  perm.state = 'denied';
  w._proxyUrls.clear();
  assert.equal(await w.reconnectProxyFolder(), false);
  const d = page.document.createElement('div');
  d.innerHTML = w._proxyRowHtml();
  assert.deepEqual([d.querySelector('button').textContent, d.querySelector('button').title],
    ['\u{1F39E} Reconnect video folder\u2026', 'Re-grant access to: proxies']);
  page.close();
});

test('markup escapes folder names, and cloud folders name their provider', async () => {
  const page = await loadPage({ localStorage: SEEN });
  const w = page.window;
  w._proxyHandle = { name: '<img src=x onerror=alert(1)>"' };
  w.showDirectoryPicker = async () => null;
  assert.doesNotMatch(w._proxyRowHtml(), /<img/);
  assert.match(w._proxyRowHtml(), /&lt;img src=x onerror=alert\(1\)&gt;&quot;/);
  const cases = [
    ['/Users/ana/Library/CloudStorage/Dropbox/Trips/a.mp4', 'Dropbox'],
    ['/Users/ana/Library/CloudStorage/GoogleDrive-ana@example.com/My Drive/a.mp4', 'GoogleDrive'],
    ['/Users/ana/Library/CloudStorage/OneDrive-Personal/a.mp4', 'OneDrive'],
    ['/home/ana/Videos/a.mp4', null],
    ['', null],
  ];
  for (const [p, want] of cases) assert.equal(w.cloudProviderNameForPath(p), want, p);
  page.close();
});
