// Sharing and export in Chromium: a dive shared for viewing from the dive
// file's menu downloads a note without the journal, instructor or footage;
// Export all in a browser without a folder picker downloads one zip that the
// real unzip accepts, or hands it to the share sheet inside the click; and a
// note shared to keep, imported from Settings, joins the log as the next dive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openApp, serve, buildWeb } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

const skipUnzip = spawnSync('unzip', ['-v']).status === 0 ? false : 'unzip is not installed';

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-share-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function logOf(n) {
  const log = [];
  for (let i = 1; i <= n; i++) {
    log.push({ id: 1000 + i, uid: 'dl_br' + String(i).padStart(5, '0'), divenum: i, date: '2026-02-' + String(i).padStart(2, '0'),
      site: 'Site ' + i, depth: 10 + i, buddy: 'Ana', marine: [], videos: [] });
  }
  return log;
}

test('a dive shared for viewing from its file downloads a note without journal, instructor or footage', async () => {
  const dive = {
    id: 501, uid: 'dl_viewme1', divenum: 9, date: '2026-03-04', site: 'Blue Corner', title: 'Mantas at last',
    notes: 'Three mantas at the cleaning station.', buddy: 'Ana', signoff: 'Kai Reef', certnum: 'PADI-99881', depth: 24,
    videos: [{ file: 'GX0101.MP4' }],
    marine: [{ scientificName: 'Mobula alfredi', commonName: 'Reef manta', abundance: 'O', validated: true,
      clips: [{ video: 'GX0101.MP4', time: '0:42', note: 'barrel roll' }] }],
  };
  const app = await openApp({ server, storage: { 'orvane-welcome-seen': '1', 'orvane-dives': [dive] } });
  const { page } = app;
  try {
    await page.click('#wrap-501 .tl-open');
    await page.waitForSelector('#dive-file-view:not([hidden]) .df');
    await page.locator('.df-more-btn:visible').first().click();
    await page.locator('.df-more-item:visible', { hasText: 'Share or save\u2026' }).click();
    await page.waitForSelector('.share-menu');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('.share-menu .choice-btn', { hasText: 'For viewing' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'dive-009-blue-corner.md');
    const text = fs.readFileSync(await download.path(), 'utf8');
    assert.match(text, /^shared_intent: "view"$/m);
    assert.match(text, /^buddy: "Ana"$/m);
    assert.match(text, /\| \*Mobula alfredi\* \| Reef manta \| O \|/);
    for (const absent of ['Mantas at last', 'cleaning station', 'Kai Reef', 'PADI-99881', 'dl_viewme1', 'GX0101', '## Footage']) {
      assert.ok(!text.includes(absent), 'the shared note does not contain ' + absent);
    }
    await page.waitForSelector('.share-menu', { state: 'detached' });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

// A browser without a folder picker (Safari, Firefox), before any page script.
const NO_FOLDER_PICKER = () => { Object.defineProperty(window, 'showDirectoryPicker', { value: undefined, configurable: true }); };

async function openSettingsWithoutPicker(log, extraInit) {
  const app = await openApp({ server, hash: 'settings', storage: { 'orvane-welcome-seen': '1', 'orvane-dives': log } });
  await app.context.addInitScript(NO_FOLDER_PICKER);
  if (extraInit) await app.context.addInitScript(extraInit);
  await app.page.reload();
  // Showing Settings starts loading the zip library Export all needs.
  await app.page.waitForFunction(() => typeof fflate === 'object' && typeof fflate.zipSync === 'function');
  return app;
}

test('Export all without a folder picker downloads one zip of every note and sidecar that unzip accepts', { skip: skipUnzip }, async (t) => {
  const log = logOf(10);
  delete log[2].uid;
  log[2].videos = [{ file: 'GX03.MP4' }];
  log[6].marine = [{ scientificName: 'Chelonia mydas', commonName: 'Green turtle', clips: [{ video: 'GX07.MP4', time: '1:10' }] }];
  const app = await openSettingsWithoutPicker(log);
  const { page } = app;
  try {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-all-btn')]);
    const name = 'orvane-export-' + new Date().toISOString().slice(0, 10) + '.zip';
    assert.equal(download.suggestedFilename(), name);
    const file = path.join(tempDir(t), name);
    await download.saveAs(file);
    const check = spawnSync('unzip', ['-t', file], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    const names = spawnSync('unzip', ['-Z1', file], { encoding: 'utf8' }).stdout.trim().split('\n');
    const expected = log.map((d) => `dive-${String(d.divenum).padStart(3, '0')}-site-${d.divenum}.md`);
    expected.splice(3, 0, 'dive-003-site-3.footage.json');
    expected.splice(8, 0, 'dive-007-site-7.footage.json');
    assert.deepEqual(names, expected);
    const sidecar = JSON.parse(spawnSync('unzip', ['-p', file, 'dive-003-site-3.footage.json'], { encoding: 'utf8' }).stdout);
    const minted = await page.evaluate(() => dives[2].uid);
    assert.match(minted, /^dl_[0-9a-z]{7}$/);
    assert.equal(sidecar.diveUid, minted, 'the uid minted for the export');
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('orvane-dives')))[2].uid, minted, 'and kept in the log');
    assert.equal(await page.textContent('#export-status'), `\u2713 10 dive(s) + 2 sidecar(s) \u2192 ${name}`);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('where the platform shares files, Export all opens the share sheet inside the click; a cancel ends quietly', async () => {
  // A share sheet that records what it was given and whether it was asked
  // in the same task as the click (no script load or other wait between);
  // window.__answer decides its outcome.
  const SHARE_SHEET = () => {
    window.__shared = [];
    window.__clickTask = false;
    window.addEventListener('click', () => {
      window.__clickTask = true;
      setTimeout(() => { window.__clickTask = false; }, 0);
    }, true);
    Object.defineProperty(navigator, 'canShare', { value: (data) => !!(data && data.files && data.files.length), configurable: true });
    Object.defineProperty(navigator, 'share', {
      configurable: true,
      value: (data) => {
        const f = data.files[0];
        window.__shared.push({ name: f.name, type: f.type, size: f.size, inClick: window.__clickTask });
        return window.__answer === 'cancel' ? Promise.reject(new DOMException('Share canceled', 'AbortError')) : Promise.resolve();
      },
    });
  };
  const app = await openSettingsWithoutPicker(logOf(3), SHARE_SHEET);
  const { page } = app;
  let downloads = 0;
  page.on('download', () => { downloads++; });
  try {
    await page.click('#export-all-btn');
    await page.waitForFunction(() => document.getElementById('export-status').textContent !== '');
    const [shared] = await page.evaluate(() => window.__shared);
    assert.equal(shared.name, 'orvane-export-' + new Date().toISOString().slice(0, 10) + '.zip');
    assert.equal(shared.type, 'application/zip');
    assert.ok(shared.size > 0);
    assert.equal(shared.inClick, true, 'asked in the click\'s own task');
    assert.match(await page.textContent('#export-status'), /^\u2713 3 dive\(s\) \u2192 orvane-export-/);

    await page.evaluate(() => { window.__answer = 'cancel'; document.getElementById('export-status').textContent = ''; });
    await page.click('#export-all-btn');
    await page.waitForFunction(() => window.__shared.length === 2);
    // The refusal is handled in promise callbacks; one task later they have run.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.textContent('#export-status'), '', 'a cancelled share reports nothing');
    assert.equal(downloads, 0, 'and downloads nothing');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a note shared to keep, imported from Settings, joins as the next dive with a fresh uid', async () => {
  const log = logOf(3).map((d, i) => ({ ...d, divenum: [12, 57, 40][i] }));
  const shared = ['---', 'type: dive', 'uid: dl_sender1', 'shared_intent: "copy"', 'dive_number: 3', 'date: 2026-03-04',
    'site: "Blue Corner"', 'buddy: "Ana"', '---', '', '# Dive 3 \u2014 Blue Corner', ''].join('\n');
  const app = await openApp({ server, hash: 'settings', storage: { 'orvane-welcome-seen': '1', 'orvane-dives': log } });
  const { page } = app;
  try {
    await page.setInputFiles('#import-files', { name: 'blue-corner.md', mimeType: 'text/markdown', buffer: Buffer.from(shared) });
    await page.waitForSelector('#confirm-overlay');
    assert.equal(await page.textContent('#confirm-overlay .dialog-message'), 'Add \u201cBlue Corner \u00b7 2026-03-04\u201d to your dive log?');
    await page.click('#confirm-overlay button:has-text("Add to my log")');
    await page.waitForFunction(() => dives.length === 4);
    const added = await page.evaluate(() => dives.find((d) => d.site === 'Blue Corner'));
    assert.equal(added.divenum, 58);
    assert.match(added.uid, /^dl_[0-9a-z]{7}$/);
    assert.notEqual(added.uid, 'dl_sender1');
    assert.equal(added.buddy, 'Ana');
    assert.deepEqual(await page.evaluate(() => dives.map((d) => d.divenum)), [12, 40, 57, 58]);
    await page.waitForSelector('.toast-text:has-text("Added as dive #58.")');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a shared note with a megabyte site name asks in a dialog cut short, buttons in view, and the summary follows the answer', async () => {
  const site = 'Reef'.repeat(256 * 1024);
  const shared = ['---', 'type: dive', 'uid: dl_sender2', 'shared_intent: "copy"', 'dive_number: 3', 'date: 2026-03-04',
    `site: "${site}"`, '---', '', '# Dive 3', ''].join('\n');
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 700 }]) {
    const app = await openApp({ server, hash: 'settings', viewport, storage: { 'orvane-welcome-seen': '1', 'orvane-dives': logOf(1) } });
    const { page } = app;
    try {
      await page.setInputFiles('#import-files', { name: 'huge.md', mimeType: 'text/markdown', buffer: Buffer.from(shared) });
      await page.waitForSelector('#confirm-overlay');
      const message = await page.textContent('#confirm-overlay .dialog-message');
      assert.ok(message.length <= 300, `${message.length} characters shown`);
      assert.match(message, /^Add “ReefReef.*….*to your dive log\?$/s);
      assert.equal(await page.textContent('#import-status'), 'Waiting for your answer\u2026');
      for (const name of ['Cancel', 'Add to my log']) {
        const box = await page.locator(`#confirm-overlay button:has-text("${name}")`).boundingBox();
        assert.ok(box && box.y >= 0 && box.y + box.height <= viewport.height && box.x + box.width <= viewport.width,
          `${name} in view at ${viewport.width} px: ${JSON.stringify(box)}`);
      }
      const pageWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(pageWidth <= viewport.width, `no sideways scroll (${pageWidth} px)`);
      await page.click('#confirm-overlay button:has-text("Add to my log")');
      await page.waitForFunction(() => document.getElementById('import-status').textContent === '\u2713 1 shared dive added');
      assert.equal(await page.evaluate(() => dives.length), 2);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  }
});
