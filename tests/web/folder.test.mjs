// Folder sync rules in the real page scripts under jsdom: how notes merge into
// the log, what the import summary says, and what the sync status line shows.
// The shell's bridge is a stand-in here; the real window and real files are
// exercised in tests/shell/folder.test.mjs and tests/browser/folder.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';
import { folderPage } from './memory-folder.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const SEEN = { 'orvane-welcome-seen': '1' };

function note(fields, body = '') {
  const lines = ['---'];
  for (const [k, v] of Object.entries(fields)) lines.push(`${k}: ${v}`);
  lines.push('---', '', body);
  return lines.join('\n');
}

// A desktop-shell page in folder mode over an in-memory folder.
const shellPage = folderPage;

test('import merges by file name first, then number and date, and keeps what the note lacks', async () => {
  const local = [
    // Shares number and date with the reef note but not its file name.
    { id: 11, uid: 'dl_other01', divenum: 7, date: '2025-05-01', site: 'Wall', _filename: 'dive-007-wall.md', marine: [], videos: [] },
    { id: 12, uid: 'dl_reef001', divenum: 7, date: '2025-05-01', site: 'Reef', _filename: 'dive-007-reef.md', videos: [{ file: 'a.mp4' }],
      marine: [{ scientificName: 'Chromis viridis', commonName: 'Blue-green chromis', abundance: 'C', clips: [{ video: 'a.mp4', time: 3 }] }] },
    // Numeric text "003" meets the note's 3; no file name yet.
    { id: 13, uid: 'dl_three01', divenum: '003', date: '2025-04-02', site: 'Old name', marine: [], videos: [] },
    // Unwritten local change: the older note must not overwrite it.
    { id: 14, uid: 'dl_pend001', divenum: 9, date: '2025-05-03', site: 'Edited here', _filename: 'dive-009-bay.md', _pendingSync: true, marine: [], videos: [] },
  ];
  const { w, page } = await shellPage({
    seed: { 'orvane-dives': local },
    files: {
      'dive-007-reef.md': note({ type: 'dive', uid: 'dl_reef001', dive_number: 7, date: '2025-05-01', site: '"Reef North"' },
        '## Marine life\n\n| Species | Common name | Abundance | AphiaID | Validated |\n|---|---|---|---|---|\n' +
        '| *Chromis viridis* | Blue-green chromis | — | — | Unvalidated |\n'),
      'dive-003-point.md': note({ type: 'dive', dive_number: 3, date: '2025-04-02', site: 'Point' }),
      'dive-009-bay.md': note({ type: 'dive', uid: 'dl_pend001', dive_number: 9, date: '2025-05-03', site: 'Bay' }),
      'dive-001-new.md': note({ type: 'dive', uid: 'dl_new0001', dive_number: 1, date: '2025-03-01', site: 'New' }),
    },
  });
  assert.deepEqual(page.errors, []);
  const byUid = Object.fromEntries(plain(w.dives).map((d) => [d.uid, d]));
  assert.equal(byUid.dl_other01.site, 'Wall', 'the dive sharing number and date is not touched');
  assert.equal(byUid.dl_reef001.site, 'Reef North');
  assert.equal(byUid.dl_reef001.id, 12, 'the page id survives a re-read');
  assert.deepEqual(byUid.dl_reef001.videos, [{ file: 'a.mp4' }], 'local footage kept when the note has none');
  assert.equal(byUid.dl_reef001.marine[0].abundance, 'C');
  assert.deepEqual(byUid.dl_reef001.marine[0].clips, [{ video: 'a.mp4', time: 3 }]);
  assert.equal(byUid.dl_three01.site, 'Point', 'number + date match, numbers compared as numbers');
  assert.equal(byUid.dl_three01._filename, 'dive-003-point.md');
  assert.equal(byUid.dl_pend001.site, 'Edited here');
  assert.equal(byUid.dl_pend001._pendingSync, true);
  assert.equal(byUid.dl_new0001.site, 'New');
  assert.deepEqual(plain(w.dives).map((d) => Number(d.divenum)), [1, 3, 7, 7, 9], 'sorted by number, ties keep order');
  assert.equal(page.document.getElementById('folder-sync-status').textContent, '✓ 1 added, 2 updated');
  assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-dives')).length, 5);
  page.close();
});

test('a note without a uid keeps the uid it was first given, read after read', async () => {
  const { w, page } = await shellPage({
    files: { 'dive-004-arch.md': note({ type: 'dive', dive_number: 4, date: '2025-01-04', site: 'Arch' }) },
  });
  const first = w.dives[0].uid;
  assert.match(first, /^dl_[a-z0-9]{7}$/);
  await w.syncFromFolder(false);
  await w.syncFromFolder(false);
  assert.equal(w.dives.length, 1);
  assert.equal(w.dives[0].uid, first);
  page.close();
});

test('the summary counts every kind of file, and shared notes are set aside untouched', async () => {
  const readme = { 'README.md': 'Just my dive notes.\n' };
  const only = await shellPage({ files: readme });
  assert.equal(only.doc.getElementById('folder-sync-status').textContent, '⚠ 1 skipped (not a dive file)');
  assert.equal(only.doc.getElementById('import-status').textContent, '⚠ 1 skipped (not a dive file)');
  assert.ok(only.doc.getElementById('import-status').classList.contains('is-warn'));
  only.page.close();

  const { w, doc, page } = await shellPage({
    seed: { 'orvane-dives': [{ id: 1, uid: 'dl_seen0001', divenum: 2, date: '2025-02-02', _filename: 'dive-002-x.md', marine: [] }] },
    files: {
      ...readme,
      'crlf.md': note({ type: 'dive', dive_number: 5, date: '2025-02-05', site: 'Windows' }).replace(/\n/g, '\r\n'),
      'untyped.md': note({ dive_number: 6, date: '2025-02-06', site: 'No type' }),
      'trip.md': note({ type: 'trip', title: 'Komodo' }),
      'empty.md': '',
      'latin1.md': '',
      'dive-002-x.md': note({ type: 'dive', dive_number: 2, date: '2025-02-02', site: 'X' }),
      'shared.md': note({ type: 'dive', shared_intent: 'view', dive_number: 8, site: 'From Ana' }),
    },
    // The shell lists a note it cannot decode as UTF-8 with empty text and
    // refuses to read it on its own.
    handlers: {
      read_text_file: ({ path }) => {
        if (path.endsWith('latin1.md')) throw 'stream did not contain valid UTF-8';
        return '';
      },
    },
  });
  // The shared note is told once the receiving step has dealt with it, in
  // both status lines.
  const full = '✓ 2 added, 1 updated, 1 shared for viewing only, 3 skipped (not a dive file), 1 couldn’t be read';
  await page.tick(0);
  assert.equal(doc.getElementById('import-status').textContent, full);
  assert.equal(doc.getElementById('folder-sync-status').textContent, full);
  assert.deepEqual(plain(w.dives).map((d) => d.site).sort(), ['No type', 'Windows', 'X']);
  assert.equal(w.dives.find((d) => d.site === 'Windows').date, '2025-02-05', 'CRLF note read whole');
  // Not merged: handed on to the receiving step, which honours "view".
  assert.deepEqual(plain(w._setAsideSharedNotes), []);
  assert.ok([...doc.querySelectorAll('.toast-text')].some((t) =>
    t.textContent === '\u201cFrom Ana\u201d was shared for viewing, so it hasn\u2019t been added to your log.'));
  assert.deepEqual(page.errors, []);
  page.close();
});

test('importing chosen files in browser mode merges with the same rules and clears the picker', async () => {
  const page = await loadPage({
    localStorage: { ...SEEN, 'orvane-dives': [{ id: 3, uid: 'dl_aaaaaaa', divenum: 1, date: '2025-01-01', site: 'A', marine: [] }] },
    beforeScripts: (win) => { win.TextDecoder = TextDecoder; },
  });
  const { window: w, document: doc } = page;
  const file = (name, text) => new w.File([text], name, { type: 'text/markdown' });
  const bad = new w.File([new Uint8Array([0x2d, 0x2d, 0x2d, 0x0a, 0xe9, 0x0a])], 'bad.md');
  const r = await w.importDivesFromFiles([
    file('dive-001-a.md', note({ type: 'dive', uid: 'dl_aaaaaaa', dive_number: 1, date: '2025-01-01', site: 'A prime' })),
    file('dive-002-b.md', note({ type: 'dive', dive_number: 2, date: '2025-01-02', site: 'B' })),
    bad,
  ]);
  assert.equal(r.summary, '✓ 1 added, 1 updated, 1 couldn’t be read');
  assert.equal(doc.getElementById('import-status').textContent, r.summary);
  assert.deepEqual(plain(w.dives).map((d) => d.site), ['A prime', 'B']);
  assert.equal(w.dives.some((d) => d._pendingSync), false, 'nothing to write outside folder mode');
  page.close();
});

test('the sync status line follows its table in the sidebar and both banners', async () => {
  const one = [{ id: 1, uid: 'dl_1111111', divenum: 1, marine: [] }];
  const cases = [
    { name: 'browser, empty', seed: {}, text: 'No dives yet', tone: 'muted', action: null, banner: false },
    { name: 'browser, dives', seed: { 'orvane-dives': one }, text: 'In your browser only', tone: 'warn', action: 'Back up', banner: true },
    { name: 'folder, none mounted, empty', seed: { 'orvane-sync-mode': 'folder' }, text: 'No folder connected', tone: 'muted', action: 'Set folder', banner: false },
    { name: 'folder, none mounted, dives', seed: { 'orvane-sync-mode': 'folder', 'orvane-dives': one }, text: 'In your browser only', tone: 'muted', action: 'Set folder', banner: true },
    { name: 'folder, reconnect', seed: { 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/d' }, reconnect: true, text: 'Folder sync disconnected', tone: 'warn', action: 'Reconnect', banner: true, mark: true },
    { name: 'folder, one pending', seed: { 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/d', 'orvane-dives': [{ ...one[0], _pendingSync: true }] }, text: '1 dive not synced', tone: 'warn', action: 'Retry', banner: true, mark: true },
    { name: 'folder, two pending', seed: { 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/d', 'orvane-dives': [{ ...one[0], _pendingSync: true }, { id: 2, _pendingSync: true }] }, text: '2 dives not synced', tone: 'warn', action: 'Retry', banner: true, mark: true },
    { name: 'folder, all written', seed: { 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': '/d', 'orvane-dives': one }, text: 'Synced to your folder', tone: 'ok', action: null, banner: true },
  ];
  for (const c of cases) {
    // A bridge that never answers keeps the start-up folder read out of the way.
    const page = await loadPage({ bridge: { invoke: () => new Promise(() => {}) }, localStorage: { ...SEEN, ...c.seed } });
    const { window: w, document: doc } = page;
    if (c.reconnect) w._folderNeedsReconnect = true;
    w.renderSyncStatus();
    const side = doc.getElementById('sidebar-sync');
    assert.equal(side.querySelector('.sync-text').textContent, c.text, c.name);
    assert.ok(side.classList.contains('tone-' + c.tone), c.name + ': ' + side.className);
    assert.equal(side.querySelector('.sync-action')?.textContent ?? null, c.action, c.name);
    assert.equal(!!side.querySelector('.sync-mark'), !!c.mark, c.name + ': warning mark');
    for (const id of ['sync-banner-log', 'sync-banner-history']) {
      const b = doc.getElementById(id);
      assert.equal(!b.hidden, c.banner, `${c.name}: ${id}`);
      if (c.banner) assert.equal(b.querySelector('.sync-text').textContent, c.text);
    }
    page.close();
  }

  // Vault mode leaves the sidebar to the vault and clears this line's banners.
  const page = await loadPage({ bridge: { invoke: () => new Promise(() => {}) }, localStorage: { ...SEEN, 'orvane-dives': one } });
  assert.equal(page.document.getElementById('sync-banner-history').hidden, false);
  page.window.setSyncMode('obsidian');
  assert.equal(page.document.getElementById('sync-banner-history').hidden, true);
  assert.equal(page.document.getElementById('sync-banner-log').hidden, true);
  page.close();
});

test('an all-written banner hides after 30 seconds; the sidebar line and warnings stay', async () => {
  const { w, doc, page } = await shellPage({ files: { 'dive-001-a.md': note({ type: 'dive', dive_number: 1, site: 'A' }) } });
  const banner = doc.getElementById('sync-banner-history');
  // Redraw under a controllable clock, starting from another state.
  let timers = [];
  w.setTimeout = (fn, ms) => { timers.push({ fn, ms }); return timers.length; };
  w.clearTimeout = () => {};
  w._folderNeedsReconnect = true;
  w.renderSyncStatus();
  w._folderNeedsReconnect = false;
  w.renderSyncStatus();
  assert.equal(banner.hidden, false);
  const hide = timers.find((t) => t.ms === 30000);
  assert.ok(hide, 'a 30 s timer is set for the ok banner');
  hide.fn();
  assert.equal(banner.hidden, true);
  w.renderSyncStatus();
  assert.equal(banner.hidden, true, 'redrawing the same state does not bring it back');
  assert.equal(doc.getElementById('sidebar-sync').querySelector('.sync-text').textContent, 'Synced to your folder');
  timers = [];
  w.dives[0]._pendingSync = true;
  w.renderSyncStatus();
  assert.equal(banner.hidden, false);
  assert.equal(timers.filter((t) => t.ms === 30000).length, 0, 'warnings never hide');
  page.close();
});

test('permission errors are told apart from other failures', async () => {
  const page = await loadPage({ localStorage: SEEN });
  const w = page.window;
  const yes = ['Refused: path is outside the authorised dive folders — re-select the folder in Settings.',
    'Operation not permitted (os error 1)', 'Permission denied (os error 13)', 'NotAllowedError: permission',
    'InvalidStateError: invalid state', 'REFUSED', new w.Error('not authorised')];
  const no = ['No such file or directory (os error 2)', 'os error 12', 'disk full', '', null];
  for (const e of yes) assert.equal(w._isFolderPermissionError(e), true, String(e));
  for (const e of no) assert.equal(w._isFolderPermissionError(e), false, String(e));
  page.close();
});

test('writing: rename writes new then deletes old; a refused write keeps the dive and asks to reconnect', async () => {
  const { w, doc, bridge, folder, page } = await shellPage({
    files: { 'dive-007-reef.md': note({ type: 'dive', uid: 'dl_reef001', dive_number: 7, date: '2025-05-01', site: 'Reef' }) },
  });
  const dive = w.dives[0];
  const edited = Object.assign({}, dive, { site: 'Reef North', _pendingSync: true });
  w.dives[0] = edited;
  bridge.calls.length = 0;
  assert.equal(await w.writeToFolder(edited), true);
  assert.deepEqual(bridge.calls.map((c) => [c.name, c.args.path]), [
    ['write_text_file', '/dives/dive-007-reef-north.md'],
    ['remove_file', '/dives/dive-007-reef.md'],
  ]);
  assert.deepEqual(Object.keys(folder), ['dive-007-reef-north.md']);
  assert.match(folder['dive-007-reef-north.md'], /uid: dl_reef001/);
  assert.equal(edited._pendingSync, undefined);
  assert.ok(w.localStorage.getItem('orvane-last-sync'));

  // The shell's scope refusal: the dive stays pending and the line offers Reconnect.
  const refusal = 'Refused: path is outside the authorised dive folders — re-select the folder in Settings.';
  const failing = await shellPage({
    seed: { 'orvane-dives': [{ id: 5, uid: 'dl_ffffff1', divenum: 5, site: 'Cove', _pendingSync: true, marine: [] }] },
    handlers: { write_text_file: () => { throw refusal; }, list_md_files: () => [] },
  });
  assert.equal(await failing.w.writeToFolder(failing.w.dives[0]), false);
  assert.equal(failing.w.dives[0]._pendingSync, true);
  const side = failing.doc.getElementById('sidebar-sync');
  assert.equal(side.querySelector('.sync-text').textContent, 'Folder sync disconnected');
  assert.equal(side.querySelector('.sync-action').textContent, 'Reconnect');
  assert.equal(JSON.parse(failing.w.localStorage.getItem('orvane-dives'))[0]._pendingSync, true);
  failing.page.close();
  assert.deepEqual(page.errors, []);
  page.close();
});

test('eject refuses while a dive is pending; otherwise it detaches the dives and keeps the preferences', async () => {
  const { w, doc, page, folder } = await shellPage({
    seed: { 'orvane-dives': [{ id: 5, uid: 'dl_ppppppp', divenum: 5, site: 'Cove', _pendingSync: true, marine: [] }],
      'orvane-theme': 'dark', 'orvane-ac-cache': { site: ['Cove'] } },
    files: { 'dive-001-a.md': note({ type: 'dive', dive_number: 1, site: 'A' }) },
  });
  const before = { ...w.localStorage };
  assert.equal(w.detachDiveFolder(), false);
  assert.equal(doc.querySelector('.toast-text').textContent, '1 dive is still being written to the folder. Give it a moment, then eject.');
  assert.deepEqual({ ...w.localStorage }, before, 'nothing changed');
  assert.equal(w.dives.length, 2);

  delete w.dives.find((d) => d.site === 'Cove')._pendingSync;
  assert.equal(w.detachDiveFolder(), true);
  assert.deepEqual(plain(w.dives), []);
  for (const k of ['orvane-dives', 'orvane-shell-vault-path', 'orvane-folder-name', 'orvane-last-sync']) {
    assert.equal(w.localStorage.getItem(k), null, k);
  }
  assert.equal(w.localStorage.getItem('orvane-sync-mode'), 'folder');
  assert.equal(w.localStorage.getItem('orvane-theme'), 'dark');
  assert.ok(w.localStorage.getItem('orvane-ac-cache'));
  assert.equal(doc.getElementById('folder-name-label').textContent, 'No folder set');
  assert.equal(doc.getElementById('folder-eject-btn').hidden, true);
  assert.equal(doc.getElementById('folder-set-btn').textContent, 'Set folder');
  assert.ok([...doc.querySelectorAll('.toast-text')].some((t) => t.textContent === 'Folder ejected. Your dives are safe in the folder.'));
  assert.deepEqual(Object.keys(folder), ['dive-001-a.md'], 'the files are left alone');
  page.close();
});

test('the storage choice stores the mode and shows only the matching settings', async () => {
  const page = await loadPage({ localStorage: SEEN, hash: 'settings' });
  const { window: w, document: doc } = page;
  await page.tick(5);
  for (const mode of ['folder', 'obsidian', 'none']) {
    w.setSyncMode(mode);
    assert.equal(w.localStorage.getItem('orvane-sync-mode'), mode);
    for (const m of ['none', 'folder', 'obsidian']) {
      const b = doc.getElementById('sync-mode-' + m);
      assert.equal(b.classList.contains('active'), m === mode, `${mode}: ${m}`);
      assert.equal(b.getAttribute('aria-pressed'), String(m === mode));
    }
    assert.equal(doc.getElementById('sync-folder-config').hidden, mode !== 'folder');
    assert.equal(doc.getElementById('sync-obs-config').hidden, mode !== 'obsidian');
  }
  page.close();
});

test('mobile shell: reads only what changed since the cursor and writes through the folder object', async () => {
  const folderObj = { uri: 'content://tree/dives', extra: { kept: true } };
  const bridge = makeBridge({
    android_list_md_files: ({ sinceMs }) => (sinceMs === 500 ? { maxModified: 500, files: [] } : { maxModified: 900, files: [] }),
    android_write_file: () => null,
    android_folder_name: () => 'Dives on phone',
  });
  const page = await loadPage({
    bridge,
    userAgent: 'Mozilla/5.0 (Linux; Android 14) Velmora',
    localStorage: { ...SEEN, 'orvane-sync-mode': 'none', 'orvane-android-folder': folderObj,
      'orvane-android-folder-sync-cursor': { uri: folderObj.uri, ms: 500 },
      'orvane-dives': [{ id: 1, uid: 'dl_mmmmmmm', divenum: 1, site: 'Jetty', marine: [] }] },
  });
  const { window: w, document: doc } = page;
  await w._folderReadChain;
  assert.equal(w.syncMode, 'folder', 'the mobile shell only keeps a folder');
  const list = bridge.calls.find((c) => c.name === 'android_list_md_files');
  assert.deepEqual(plain(list.args), { folder: folderObj, sinceMs: 500 });
  assert.equal(doc.getElementById('folder-sync-status').textContent, '✓ Up to date');
  assert.equal(await w.writeToFolder(w.dives[0]), true);
  const write = bridge.calls.find((c) => c.name === 'android_write_file');
  assert.deepEqual(plain(write.args.folder), folderObj, 'the folder object travels whole');
  assert.equal(write.args.filename, 'dive-001-jetty.md');
  await w._refreshAndroidFolderLabel();
  assert.equal(w.localStorage.getItem('orvane-folder-name'), 'Dives on phone');
  page.close();
});

test('a read counts a dive as updated only when its note changed it, at every start as after an edit', async () => {
  const files = {};
  for (let n = 1; n <= 40; n++) {
    files[`dive-${String(n).padStart(3, '0')}-reef.md`] = note({ type: 'dive', uid: `dl_r${String(n).padStart(6, '0')}`,
      dive_number: n, date: '2025-03-01', site: '"Reef"', max_depth: 18.5, bottom_time: 45 },
    '## Marine life\n\n| Species | Common name | Abundance | AphiaID | Validated |\n|---|---|---|---|---|\n' +
    '| *Chromis viridis* | Blue-green chromis | C | — | Unvalidated |\n');
  }
  const first = await shellPage({ files });
  const status = (doc) => [doc.getElementById('import-status').textContent, doc.getElementById('folder-sync-status').textContent];
  assert.deepEqual(status(first.doc), ['\u2713 40 added', '\u2713 40 added']);
  const stored = first.w.localStorage.getItem('orvane-dives');
  first.page.close();

  // The next start reads the same notes into the log it left.
  const { w, doc, folder, page } = await shellPage({ files, seed: { 'orvane-dives': stored } });
  assert.deepEqual(status(doc), ['\u2713 40 unchanged', '\u2713 40 unchanged']);
  assert.ok(doc.getElementById('import-status').classList.contains('is-ok'));
  folder['dive-007-reef.md'] = folder['dive-007-reef.md'].replace('site: "Reef"', 'site: "Reef North"');
  await w.syncFromFolder(false);
  assert.deepEqual(status(doc), ['\u2713 1 updated, 39 unchanged', '\u2713 1 updated, 39 unchanged']);
  assert.equal(w.dives.find((d) => d.divenum === 7).site, 'Reef North');
  page.close();
});
