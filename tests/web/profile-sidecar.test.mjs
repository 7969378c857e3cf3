// The profile sidecar in the real page scripts under jsdom: its name, the
// write → load round trip on each folder backend (desktop bridge, mobile
// bridge; the browser folder runs for real in tests/browser/uddf.test.mjs),
// the vault branch, damaged files, and the hooks of folder sync, rename,
// delete and eject that call it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const SEEN = { 'orvane-welcome-seen': '1' };

const PROFILE = {
  diveUid: 'dl_reef001',
  source: 'uddf',
  computer: 'Reef Logger',
  startedAt: '2024-03-09T06:15:30.000Z',
  waypoints: [{ t: 0, d: 0, temp: 26.5 }, { t: 20, d: 10.3, temp: 26.4, ndl: 99 }, { t: 40, d: 0 }],
  events: [{ t: 0, type: 'gasswitch', gas: 'mix-ean32' }, { t: 30, type: 'safetystop', depth: 5 }],
  imported: '2025-01-02',
};

const note = (uid, num, site) => ['---', 'type: dive', 'uid: ' + uid, 'dive_number: ' + num, 'date: 2024-03-09',
  'site: "' + site + '"', 'max_depth: 18', 'bottom_time: 45', '---', '', '# Dive ' + num].join('\n');

// A desktop-shell page in folder mode over an in-memory folder.
async function shellPage({ files = {}, seed = {}, handlers = {}, userAgent, console: toConsole } = {}) {
  const folder = { ...files };
  const bridge = makeBridge({
    list_md_files: () => Object.entries(folder).filter(([n]) => n.endsWith('.md')).map(([name, content]) => ({ name, content })),
    read_text_file: ({ path }) => {
      const name = path.slice('/dives/'.length);
      if (!path.startsWith('/dives/') || !(name in folder)) throw 'No such file or directory (os error 2)';
      return folder[name];
    },
    write_text_file: ({ path, content }) => { folder[path.slice('/dives/'.length)] = content; return null; },
    remove_file: ({ path }) => { delete folder[path.slice('/dives/'.length)]; return null; },
    ...handlers,
  });
  const warnings = [];
  const page = await loadPage({
    bridge,
    userAgent,
    console: toConsole,
    localStorage: { ...SEEN, 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/dives', 'orvane-folder-name': 'dives', ...seed },
    beforeScripts(window) {
      const warn = window.console.warn.bind(window.console);
      window.console.warn = (...args) => { warnings.push(args.map(String).join(' ')); if (toConsole) warn(...args); };
    },
  });
  await page.window._folderReadChain;
  return { page, folder, bridge, w: page.window, warnings };
}

const profileOf = (w, uid) => plain(w._profiles.get(uid) ?? null);

test('the sidecar name follows the note name, .md removed in any case', async () => {
  const { page, w } = await shellPage();
  assert.equal(w._profileSidecarName({ _filename: 'dive-007-reef.md' }), 'dive-007-reef.profile.json');
  assert.equal(w._profileSidecarName({ _filename: 'Dive-007-Reef.MD' }), 'Dive-007-Reef.profile.json');
  assert.equal(w._profileSidecarName({ _filename: 'notes.md.md' }), 'notes.md.profile.json');
  assert.equal(w._profileSidecarName({ _filename: 'plain' }), 'plain.profile.json');
  assert.equal(w._profileSidecarName({}), null);
  assert.equal(w._profileSidecarName({ _filename: '' }), null);
  assert.ok(w._profiles instanceof w.Map);
  page.close();
});

test('desktop shell: write then load gives the same object; the file is pretty JSON in the fixed key order', async () => {
  const { page, w, folder, bridge } = await shellPage({ files: { 'dive-041-reef.md': note('dl_reef001', 41, 'Reef') } });
  const dive = w.dives.find((d) => d.uid === 'dl_reef001');
  // Keys handed in another order are written in the file's order.
  const shuffled = { imported: PROFILE.imported, events: PROFILE.events, waypoints: PROFILE.waypoints, extra: { keep: true },
    startedAt: PROFILE.startedAt, computer: PROFILE.computer, source: 'uddf', diveUid: 'dl_reef001' };
  assert.equal(await w.writeProfileSidecar(dive, shuffled), 'ok');
  const call = bridge.calls.find((c) => c.name === 'write_text_file');
  assert.equal(call.args.path, '/dives/dive-041-reef.profile.json');
  const text = folder['dive-041-reef.profile.json'];
  assert.equal(text, JSON.stringify({ ...PROFILE, extra: { keep: true } }, null, 2));
  assert.deepEqual(Object.keys(JSON.parse(text)), ['diveUid', 'source', 'computer', 'startedAt', 'waypoints', 'events', 'imported', 'extra']);
  const written = profileOf(w, 'dl_reef001');
  w._profiles.clear();
  await w.loadAllProfileSidecars(w.dives);
  assert.deepEqual(profileOf(w, 'dl_reef001'), written);
  assert.deepEqual(profileOf(w, 'dl_reef001'), { ...PROFILE, extra: { keep: true } });
  assert.deepEqual(page.errors, []);
  page.close();
});

test('a folder read loads the sidecars of the dives it read, and only theirs', async () => {
  const { page, w, bridge } = await shellPage({
    files: {
      'dive-001-a.md': note('dl_aaaaaaa', 1, 'A'),
      'dive-001-a.profile.json': JSON.stringify({ ...PROFILE, diveUid: 'dl_aaaaaaa' }, null, 2),
      'dive-002-b.md': note('dl_bbbbbbb', 2, 'B'),
    },
  });
  assert.deepEqual([...w._profiles.keys()], ['dl_aaaaaaa']);
  assert.deepEqual(profileOf(w, 'dl_aaaaaaa').waypoints, PROFILE.waypoints);
  const reads = bridge.calls.filter((c) => c.name === 'read_text_file' && c.args.path.endsWith('.profile.json')).map((c) => c.args.path);
  assert.deepEqual(reads, ['/dives/dive-001-a.profile.json', '/dives/dive-002-b.profile.json']);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('damaged sidecars are passed over with a warning naming the file; numbers are made finite', async () => {
  const { page, w, warnings } = await shellPage({
    files: {
      'dive-001-a.md': note('dl_aaaaaaa', 1, 'A'),
      'dive-001-a.profile.json': '{ "waypoints": [ {"t": 0, "d": 1}',
      'dive-002-b.md': note('dl_bbbbbbb', 2, 'B'),
      'dive-002-b.profile.json': '[1, 2, 3]',
      'dive-003-c.md': note('dl_ccccccc', 3, 'C'),
      'dive-003-c.profile.json': '{"diveUid": "dl_ccccccc", "waypoints": "many"}',
      'dive-004-d.md': note('dl_ddddddd', 4, 'D'),
      'dive-004-d.profile.json': JSON.stringify({
        diveUid: 'dl_ddddddd',
        source: 'uddf',
        waypoints: [
          { t: 0, d: 0 }, { t: '10', d: '2.5', temp: 'warm', ndl: '12' }, { t: null, d: 3 }, { t: 20, d: 'deep' },
          { t: 30, d: 4, temp: null, ndl: 1e400 }, 'not a point', null, { t: 'Infinity', d: 1 }, { t: 40, d: 1, temp: 25 },
        ],
        events: [
          { t: 5, type: 'safetystop', depth: '5' }, { t: 'x', type: 'decostop', depth: 6 }, { t: 6, type: 'party' },
          { t: 7, type: 'gasswitch', gas: 'ean32', junk: 1 }, { t: 8, type: 'decostop', depth: 'NaN' }, 42,
        ],
        imported: '2025-01-02',
      }),
      'dive-005-e.md': note('dl_eeeeeee', 5, 'E'),
      'dive-005-e.profile.json': JSON.stringify({ diveUid: 'dl_eeeeeee', waypoints: [{ t: 0, d: 1 }] }),
    },
  });
  assert.deepEqual(page.errors, []);
  assert.deepEqual([...w._profiles.keys()].sort(), ['dl_ddddddd', 'dl_eeeeeee']);
  for (const name of ['dive-001-a.profile.json', 'dive-002-b.profile.json', 'dive-003-c.profile.json']) {
    assert.ok(warnings.some((m) => m.includes(name)), 'a warning names ' + name);
  }
  assert.ok(!warnings.some((m) => m.includes('dive-004-d.profile.json')));
  const d = profileOf(w, 'dl_ddddddd');
  assert.deepEqual(d.waypoints, [{ t: 0, d: 0 }, { t: 10, d: 2.5, ndl: 12 }, { t: 30, d: 4 }, { t: 40, d: 1, temp: 25 }]);
  assert.deepEqual(d.events, [{ t: 5, type: 'safetystop', depth: 5 }, { t: 7, type: 'gasswitch', gas: 'ean32' }, { t: 8, type: 'decostop' }]);
  assert.equal(d.imported, '2025-01-02', 'other keys travel unchanged');
  assert.deepEqual(profileOf(w, 'dl_eeeeeee').events, [], 'a missing event list reads as empty');
  // Every dive is still in the log.
  assert.equal(w.dives.length, 5);
  page.close();
});

test('hostile sidecars: absurd samples are left out, another dive\'s curve is refused, __proto__ reaches nothing', async () => {
  const { page, w, warnings } = await shellPage({
    files: {
      'dive-001-a.md': note('dl_aaaaaaa', 1, 'A'),
      'dive-001-a.profile.json': JSON.stringify({ diveUid: 'dl_aaaaaaa', waypoints: [
        { t: 0, d: 0 }, { t: 10, d: '1e308' }, { t: 20, d: 351 }, { t: 30, d: 12, temp: 1e308 }, { t: 1e300, d: 5 },
        { t: 40, d: 350, temp: -3 }, { t: 50, d: -0.2 },
      ] }),
      // A copy of A's sidecar beside B's note.
      'dive-002-b.md': note('dl_bbbbbbb', 2, 'B'),
      'dive-002-b.profile.json': JSON.stringify({ diveUid: 'dl_aaaaaaa', waypoints: [{ t: 0, d: 9 }, { t: 10, d: 0 }] }),
      'dive-003-c.md': note('dl_ccccccc', 3, 'C'),
      'dive-003-c.profile.json': '{"diveUid": "dl_ccccccc", "__proto__": {"waypoints": "x", "polluted": 1},' +
        ' "\\u005f_proto__": {"also": 1}, "waypoints": [{"t": 0, "d": 1, "__proto__": {"ndl": 5}}], "constructor": 7}',
      'dive-004-d.md': note('dl_ddddddd', 4, 'D'),
      'dive-004-d.profile.json': JSON.stringify({ diveUid: 42, waypoints: [{ t: 0, d: 1 }] }),
    },
  });
  assert.deepEqual(page.errors, []);
  assert.deepEqual(profileOf(w, 'dl_aaaaaaa').waypoints,
    [{ t: 0, d: 0 }, { t: 30, d: 12 }, { t: 40, d: 350, temp: -3 }, { t: 50, d: -0.2 }]);
  assert.equal(w._profiles.has('dl_bbbbbbb'), false, 'another dive\'s curve is not shown');
  assert.ok(warnings.some((m) => m.includes('dive-002-b.profile.json') && m.includes('dl_aaaaaaa')));
  assert.equal(w._profiles.has('dl_ddddddd'), false, 'a diveUid that is not text names no dive');
  const c = w._profiles.get('dl_ccccccc');
  assert.equal(Object.getPrototypeOf(c), w.Object.prototype);
  assert.deepEqual([c.polluted, c.also, c.constructor === w.Object], [undefined, undefined, true]);
  assert.deepEqual(plain(c.waypoints), [{ t: 0, d: 1 }]);
  assert.equal(w.Object.prototype.polluted, undefined);
  page.close();
});

test('a sidecar too large to be real is not written, and the write says "fail"', async () => {
  const { page, w, folder } = await shellPage({ files: { 'dive-001-a.md': note('dl_aaaaaaa', 1, 'A') } });
  const dive = w.dives[0];
  const huge = { ...PROFILE, diveUid: dive.uid, computer: 'x'.repeat(17 * 1024 * 1024) };
  assert.equal(await w.writeProfileSidecar(dive, huge), 'fail');
  assert.equal('dive-001-a.profile.json' in folder, false);
  assert.equal(w._profiles.has(dive.uid), false);
  assert.equal(await w.writeProfileSidecar(dive, { ...PROFILE, diveUid: dive.uid }), 'ok', 'a real one still is');
  page.close();
});

test('a refused write returns "fail" and leaves the cache as it was; no folder is "fail"; no backend is "skip"', async () => {
  let refuse = false;
  const { page, w } = await shellPage({
    files: { 'dive-001-a.md': note('dl_aaaaaaa', 1, 'A') },
    handlers: {},
  });
  const dive = w.dives[0];
  assert.equal(await w.writeProfileSidecar(dive, PROFILE), 'ok');
  const before = profileOf(w, 'dl_aaaaaaa');
  w.velmoraBridge = makeBridge({ write_text_file: () => { refuse = true; throw 'Refused: path is outside the authorised dive folders — re-select the folder in Settings.'; } });
  assert.equal(await w.writeProfileSidecar(dive, { ...PROFILE, computer: 'Other' }), 'fail');
  assert.ok(refuse);
  assert.deepEqual(profileOf(w, 'dl_aaaaaaa'), before);
  assert.equal(page.eval('_folderNeedsReconnect'), true, 'a refusal surfaces Reconnect like a note write');
  w.localStorage.removeItem('orvane-shell-vault-path');
  assert.equal(await w.writeProfileSidecar(dive, PROFILE), 'fail');
  page.set('syncMode', 'none');
  assert.equal(await w.writeProfileSidecar(dive, PROFILE), 'skip');
  assert.deepEqual(profileOf(w, 'dl_aaaaaaa'), before);
  page.close();
});

test('a dive without uid or note name gets both before its sidecar is written', async () => {
  const { page, w, folder } = await shellPage();
  const dive = { id: 5, divenum: 12, site: 'Shark Point', date: '2024-01-01', marine: [] };
  w.dives.unshift(dive);
  assert.equal(await w.writeProfileSidecar(dive, PROFILE), 'ok');
  assert.match(dive.uid, /^dl_[0-9a-z]{7}$/);
  assert.equal(dive._filename, 'dive-012-shark-point.md');
  assert.ok('dive-012-shark-point.profile.json' in folder);
  assert.equal(JSON.parse(folder['dive-012-shark-point.profile.json']).diveUid, dive.uid);
  assert.ok(w._profiles.has(dive.uid));
  page.close();
});

test('renaming a dive leaves exactly one sidecar, under the new name', async () => {
  const { page, w, folder } = await shellPage({
    files: {
      'dive-001-reef.md': note('dl_aaaaaaa', 1, 'Reef'),
      'dive-001-reef.profile.json': JSON.stringify({ ...PROFILE, diveUid: 'dl_aaaaaaa' }, null, 2),
    },
  });
  const dive = w.dives[0];
  assert.ok(w._profiles.has('dl_aaaaaaa'));
  dive.site = 'North Wall';
  assert.equal(await w.writeToFolder(dive), true);
  assert.deepEqual(Object.keys(folder).sort(), ['dive-001-north-wall.md', 'dive-001-north-wall.profile.json']);
  assert.deepEqual(JSON.parse(folder['dive-001-north-wall.profile.json']).waypoints, PROFILE.waypoints);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('deleting a dive deletes its sidecar and cache entry; eject empties the cache', async () => {
  const { page, w, folder } = await shellPage({
    files: {
      'dive-001-reef.md': note('dl_aaaaaaa', 1, 'Reef'),
      'dive-001-reef.profile.json': JSON.stringify({ ...PROFILE, diveUid: 'dl_aaaaaaa' }),
      'dive-002-wall.md': note('dl_bbbbbbb', 2, 'Wall'),
      'dive-002-wall.profile.json': JSON.stringify({ ...PROFILE, diveUid: 'dl_bbbbbbb' }),
    },
  });
  assert.equal(w._profiles.size, 2);
  await w.deleteDive(w.dives.find((d) => d.uid === 'dl_aaaaaaa').id);
  assert.deepEqual(Object.keys(folder).sort(), ['dive-002-wall.md', 'dive-002-wall.profile.json']);
  assert.deepEqual([...w._profiles.keys()], ['dl_bbbbbbb']);
  // Deleting a dive that has no note name touches no file.
  await w.deleteProfileSidecar({ uid: 'dl_zzzzzzz' });
  assert.equal(Object.keys(folder).length, 2);
  assert.equal(w.detachDiveFolder(), true);
  assert.equal(w._profiles.size, 0);
  assert.ok(w._profiles instanceof w.Map, 'still the same kind of cache');
  page.close();
});

test('mobile shell: listed sidecars are read by bare name; a failed listing reads every sidecar blindly', async () => {
  const files = {
    'dive-001-a.md': note('dl_aaaaaaa', 1, 'A'),
    'dive-001-a.profile.json': JSON.stringify({ ...PROFILE, diveUid: 'dl_aaaaaaa' }),
    'dive-002-b.md': note('dl_bbbbbbb', 2, 'B'),
  };
  let listFails = false;
  const reads = [];
  const writes = {};
  const handlers = {
    android_list_md_files: () => ({ maxModified: 1, files: Object.entries(files).filter(([n]) => n.endsWith('.md')).map(([name, content]) => ({ name, content })) }),
    android_list_filenames: () => { if (listFails) throw 'listing failed'; return Object.keys(files); },
    android_read_file: ({ folder, filename }) => {
      assert.equal(folder.uri, 'content://tree/dives');
      reads.push(filename);
      if (!(filename in files)) throw 'not found';
      return files[filename];
    },
    android_write_file: ({ filename, content }) => { writes[filename] = content; return null; },
    android_folder_name: () => 'dives',
  };
  const { page, w } = await shellPage({
    userAgent: 'Mozilla/5.0 (Linux; Android 14) Velmora',
    seed: { 'orvane-android-folder': { uri: 'content://tree/dives' }, 'orvane-shell-vault-path': '' },
    handlers,
  });
  assert.equal(w._folderBackend(), 'android');
  assert.deepEqual(reads, ['dive-001-a.profile.json'], 'only the listed sidecar is read');
  assert.ok(w._profiles.has('dl_aaaaaaa'));
  listFails = true;
  reads.length = 0;
  await w.loadAllProfileSidecars(w.dives);
  assert.deepEqual(reads.sort(), ['dive-001-a.profile.json', 'dive-002-b.profile.json']);
  assert.deepEqual([...w._profiles.keys()], ['dl_aaaaaaa']);
  const b = w.dives.find((d) => d.uid === 'dl_bbbbbbb');
  assert.equal(await w.writeProfileSidecar(b, PROFILE), 'ok');
  assert.equal(writes['dive-002-b.profile.json'], JSON.stringify({ ...PROFILE, diveUid: 'dl_bbbbbbb' }, null, 2));
  page.close();
});

// The vault module's request globals are stood in for here, once the page's
// own start-up read of the vault is over.
async function vaultPage({ files = {}, listFails = false } = {}) {
  const vault = { ...files };
  const requests = [];
  const fetch = async (url, init = {}) => {
    const u = new URL(String(url));
    requests.push({ method: init.method || 'GET', path: u.pathname, headers: init.headers || {}, cache: init.cache });
    const resp = (status, body) => ({ ok: status >= 200 && status < 300, status, text: async () => body, json: async () => JSON.parse(body) });
    if (u.pathname === '/vault/Dives/') {
      if (listFails) return resp(500, 'no');
      return resp(200, JSON.stringify({ files: Object.keys(vault) }));
    }
    const name = decodeURIComponent(u.pathname.slice('/vault/'.length));
    if (init.method === 'PUT') { vault[name.slice('Dives/'.length)] = init.body; return resp(204, ''); }
    if (init.method === 'DELETE') { delete vault[name.slice('Dives/'.length)]; return resp(204, ''); }
    const key = name.slice('Dives/'.length);
    return key in vault ? resp(200, vault[key]) : resp(404, 'missing');
  };
  const page = await loadPage({
    fetch,
    localStorage: { ...SEEN, 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives/', apikey: '' } },
  });
  const window = page.window;
  await window._obsReadChain;
  requests.length = 0;
  window.OBS_BASE = 'http://127.0.0.1:27123';
  window.obsAvailable = true;
  window.obsJsonHeaders = () => ({ Accept: 'application/json', Authorization: 'Bearer k' });
  window.obsHeaders = (ct = 'text/markdown') => ({ 'Content-Type': ct, Authorization: 'Bearer k' });
  return { page, w: page.window, vault, requests };
}

test('vault: a dive whose note was never pushed fails; a write PUTs JSON; loading lists once, else reads each', async () => {
  const { page, w, vault, requests } = await vaultPage({
    files: { 'dive-001-a.md': 'x', 'dive-001-a.profile.json': JSON.stringify({ ...PROFILE, diveUid: 'dl_aaaaaaa' }) },
  });
  const a = { id: 1, uid: 'dl_aaaaaaa', divenum: 1, site: 'A', _filename: 'dive-001-a.md' };
  const b = { id: 2, uid: 'dl_bbbbbbb', divenum: 2, site: 'B', _filename: 'dive-002-b.md' };
  const unpushed = { id: 3, divenum: 3, site: 'C' };
  assert.equal(await w.writeProfileSidecar(unpushed, PROFILE), 'fail');
  assert.equal(unpushed._filename, undefined);
  assert.equal(w._profiles.size, 0);

  assert.equal(await w.writeProfileSidecar(b, PROFILE), 'ok');
  const put = requests.find((r) => r.method === 'PUT');
  assert.equal(put.path, '/vault/Dives%2Fdive-002-b.profile.json');
  assert.equal(put.headers['Content-Type'], 'application/json');
  assert.equal(vault['dive-002-b.profile.json'], JSON.stringify({ ...PROFILE, diveUid: 'dl_bbbbbbb' }, null, 2));

  requests.length = 0;
  await w.loadAllProfileSidecars([a, b, unpushed]);
  assert.deepEqual(requests.map((r) => r.method + ' ' + r.path), [
    'GET /vault/Dives/', 'GET /vault/Dives%2Fdive-001-a.profile.json', 'GET /vault/Dives%2Fdive-002-b.profile.json']);
  assert.ok(requests.every((r) => r.cache === 'no-store' && r.headers.Authorization === 'Bearer k'));
  assert.deepEqual([...w._profiles.keys()].sort(), ['dl_aaaaaaa', 'dl_bbbbbbb']);

  await w.deleteProfileSidecar(b);
  assert.ok(!('dive-002-b.profile.json' in vault));
  assert.ok(!w._profiles.has('dl_bbbbbbb'));

  w.obsAvailable = false;
  assert.equal(await w.writeProfileSidecar(a, PROFILE), 'fail', 'an unreachable vault fails');
  page.close();
});

test('vault: a failed listing asks for every sidecar in turn', async () => {
  const { page, w, requests } = await vaultPage({
    listFails: true,
    files: { 'dive-001-a.profile.json': JSON.stringify({ ...PROFILE, diveUid: 'dl_aaaaaaa' }) },
  });
  const a = { id: 1, uid: 'dl_aaaaaaa', _filename: 'dive-001-a.md' };
  const b = { id: 2, uid: 'dl_bbbbbbb', _filename: 'dive-002-b.md' };
  await w.loadAllProfileSidecars([a, b, { id: 3, _filename: 'dive-003-c.md' }]);
  assert.deepEqual(requests.map((r) => r.path), ['/vault/Dives/', '/vault/Dives%2Fdive-001-a.profile.json', '/vault/Dives%2Fdive-002-b.profile.json']);
  assert.deepEqual([...w._profiles.keys()], ['dl_aaaaaaa']);
  page.close();
});
