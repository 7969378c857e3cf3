// Folder sync in Chromium through the real File System Access code: the folder
// picker is the only stand-in, and it hands the page a real directory from the
// origin-private file system, so reads, writes, IndexedDB persistence of the
// handle and permission checks all run for real.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

const STORAGE = { 'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder' };

// Before any page script: the picker answers with the OPFS folder named in
// window.__pick (default "diveA").
function stubPicker(context) {
  return context.addInitScript(() => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle(window.__pick || 'diveA', { create: true });
    };
  });
}

async function open() {
  const app = await openApp({ server, storage: STORAGE });
  await stubPicker(app.context);
  await app.page.reload();
  return app;
}

const note = (num, site, date, uid) => ['---', 'type: dive', uid ? 'uid: ' + uid : null, 'dive_number: ' + num,
  'date: ' + date, 'site: "' + site + '"', '---', '', '# Dive ' + num].filter((l) => l !== null).join('\n');

// Files of an OPFS folder: name → text.
function readFolder(page, dir) {
  return page.evaluate(async (d) => {
    const root = await navigator.storage.getDirectory();
    const h = await root.getDirectoryHandle(d, { create: true });
    const out = {};
    for await (const [name, e] of h.entries()) if (e.kind === 'file') out[name] = await (await e.getFile()).text();
    return out;
  }, dir);
}

function writeFolder(page, dir, files) {
  return page.evaluate(async ([d, fs]) => {
    const root = await navigator.storage.getDirectory();
    const h = await root.getDirectoryHandle(d, { create: true });
    for (const [name, text] of Object.entries(fs)) {
      const w = await (await h.getFileHandle(name, { create: true })).createWritable();
      await w.write(text);
      await w.close();
    }
  }, [dir, files]);
}

const sites = (page) => page.evaluate(() => dives.map((d) => d.site).sort());
const statusText = (page) => page.evaluate(() => document.querySelector('#sidebar-sync .sync-text')?.textContent);

async function saveNewDive(page, fields) {
  await page.evaluate((f) => {
    show('log');
    for (const [id, v] of Object.entries(f)) document.getElementById(id).value = v;
    saveDive();
  }, fields);
}

test('a chosen folder is read, saves land in it, and a restart reads it again with hand edits', async () => {
  const app = await open();
  const { page } = app;
  await writeFolder(page, 'diveA', {
    'dive-001-coral-garden.md': note(1, 'Coral Garden', '2025-03-01', 'dl_aaaa001'),
    'README.md': 'My dives.\n',
  });
  assert.equal(await page.evaluate(() => setDiveFolder()), true);
  await page.waitForFunction(() => dives.length === 1);
  await page.waitForFunction(() => document.getElementById('folder-sync-status').textContent.startsWith('✓'));
  assert.equal(await page.textContent('#folder-sync-status'), '✓ 1 added, 1 skipped (not a dive file)');
  assert.equal(await page.textContent('#folder-name-label'), '📁 diveA');

  await saveNewDive(page, { 'f-divenum': '2', 'f-date': '2025-03-02', 'f-site': 'Manta Point' });
  await page.waitForFunction(() => !dives.some((d) => d._pendingSync));
  const files = await readFolder(page, 'diveA');
  assert.deepEqual(Object.keys(files).sort(), ['README.md', 'dive-001-coral-garden.md', 'dive-002-manta-point.md']);
  assert.match(files['dive-002-manta-point.md'], /^---\ntype: dive\nuid: dl_[a-z0-9]{7}\ndive_number: 2\ndate: 2025-03-02\nsite: "Manta Point"/);
  assert.equal(await statusText(page), 'Synced to your folder');

  // Edited by hand while the app was closed.
  await writeFolder(page, 'diveA', { 'dive-001-coral-garden.md': note(1, 'Coral Garden East', '2025-03-01', 'dl_aaaa001') });
  await page.reload();
  await page.waitForFunction(() => document.getElementById('folder-sync-status').textContent.startsWith('✓'));
  assert.deepEqual(await sites(page), ['Coral Garden East', 'Manta Point']);
  assert.equal(await page.evaluate(() => dives.length), 2, 'no duplicates after the restart read');
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a different folder ejects first and is never written to; the same folder re-reads', async () => {
  const app = await open();
  const { page } = app;
  await writeFolder(page, 'diveA', { 'dive-001-a.md': note(1, 'A', '2025-01-01', 'dl_aaaaaaa') });
  await writeFolder(page, 'diveB', { 'dive-005-b.md': note(5, 'B', '2025-01-05', 'dl_bbbbbbb') });
  await page.evaluate(() => setDiveFolder());
  await page.waitForFunction(() => dives.length === 1);

  await page.evaluate(() => { window.__pick = 'diveA'; return setDiveFolder(); });
  await page.waitForFunction(() => document.getElementById('folder-sync-status').textContent === '✓ 1 unchanged');
  assert.deepEqual(await sites(page), ['A']);

  await page.evaluate(() => { window.__pick = 'diveB'; return setDiveFolder(); });
  await page.waitForFunction(() => dives.length === 1 && dives[0].site === 'B');
  assert.deepEqual(await readFolder(page, 'diveB'), { 'dive-005-b.md': note(5, 'B', '2025-01-05', 'dl_bbbbbbb') });
  assert.deepEqual(Object.keys(await readFolder(page, 'diveA')), ['dive-001-a.md'], 'the first folder is left alone');
  // The new folder is the one remembered.
  await page.reload();
  await page.waitForFunction(() => dives.length === 1);
  assert.deepEqual(await sites(page), ['B']);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a file held by another writer is written on the second attempt', async () => {
  const app = await open();
  const { page } = app;
  await page.evaluate(() => setDiveFolder());
  await page.waitForFunction(() => document.getElementById('folder-sync-status').textContent !== 'Reading folder…');
  const result = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('diveA');
    await dir.getFileHandle('locked.md', { create: true });
    // A worker holds the file's exclusive access handle until told to let go.
    const src = `onmessage = async (e) => {
      if (e.data === 'lock') {
        const root = await navigator.storage.getDirectory();
        const f = await (await root.getDirectoryHandle('diveA')).getFileHandle('locked.md');
        self.h = await f.createSyncAccessHandle();
      } else { self.h.close(); }
      postMessage('done');
    };`;
    const worker = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));
    const ask = (m) => new Promise((r) => { worker.onmessage = () => r(); worker.postMessage(m); });
    await ask('lock');
    const original = FileSystemFileHandle.prototype.createWritable;
    const errors = [];
    FileSystemFileHandle.prototype.createWritable = async function (...args) {
      try {
        return await original.apply(this, args);
      } catch (e) {
        errors.push(e.name);
        await ask('unlock');
        throw e;
      }
    };
    const ok = await writeFileInDir(dir, 'locked.md', 'written');
    FileSystemFileHandle.prototype.createWritable = original;
    worker.terminate();
    const text = await (await (await dir.getFileHandle('locked.md')).getFile()).text();
    return { ok, errors, text };
  });
  assert.deepEqual(result, { ok: true, errors: ['NoModificationAllowedError'], text: 'written' });
  await app.close();
});

test('a lost permission keeps the dive pending and Reconnect writes it', async () => {
  const app = await open();
  const { page } = app;
  await page.evaluate(() => setDiveFolder());
  await page.waitForFunction(() => document.getElementById('folder-sync-status').textContent === 'No .md files found in this folder');
  // The browser stops granting access, as after a restart without a gesture.
  await page.evaluate(() => {
    window.__grant = 'prompt';
    const h = _folderHandleCache;
    const real = h.requestPermission.bind(h);
    h.requestPermission = (o) => (window.__grant === 'granted' ? real(o) : Promise.resolve(window.__grant));
  });
  await saveNewDive(page, { 'f-divenum': '3', 'f-date': '2025-04-04', 'f-site': 'Blue Hole' });
  await page.waitForFunction(() => document.querySelector('#sidebar-sync .sync-text')?.textContent === 'Folder sync disconnected');
  assert.equal(await page.textContent('#sync-banner-history .sync-action'), 'Reconnect');
  assert.equal(await page.evaluate(() => dives[0]._pendingSync), true);
  assert.deepEqual(await readFolder(page, 'diveA'), {});

  await page.evaluate(() => { window.__grant = 'granted'; });
  await page.evaluate(() => show('history'));
  await page.click('#sync-banner-history .sync-action');
  await page.waitForFunction(() => document.querySelector('#sidebar-sync .sync-text')?.textContent === 'Synced to your folder');
  assert.deepEqual(Object.keys(await readFolder(page, 'diveA')), ['dive-003-blue-hole.md']);
  assert.deepEqual(app.errors, []);
  await app.close();
});
