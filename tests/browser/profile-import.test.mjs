// Importing a dive computer's UDDF export in Chromium into a log kept in a
// real folder (the origin-private file system behind the folder picker):
// clear matches attach, uncertain ones wait for review, new ones are added in
// bulk, the dive file charts the profile, the sidecars read back byte for
// byte, and the same file imported again changes nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import { openApp, serve, buildWeb } from './support.mjs';
import { uddf } from '../web/uddf-builder.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

const SHOTS = path.join(os.tmpdir(), 'velmora-shots');

// Twenty logged dives, two a day; dive n is (10 + 2n) m for (30 + 4n) min,
// far enough apart that an exact match is never in doubt. Dives 19 and 20
// are each other's twins apart from a minute.
function logSpec() {
  const out = [];
  for (let n = 1; n <= 20; n++) {
    const day = String(1 + Math.floor((n - 1) / 2)).padStart(2, '0');
    const twin = n >= 19;
    out.push({ n, date: `2024-03-${day}`, entry: n % 2 ? '09:10' : '14:20', depth: twin ? 30 : 10 + 2 * n, time: twin ? 49 + (n - 19) : 30 + 4 * n });
  }
  return out;
}

// What the computer exported: dives 1–8 exactly (its clock right), one dive
// between the twins, and three dives never logged.
function exportText() {
  const exact = logSpec().slice(0, 8).map((s) => ({ start: `${s.date}T${s.entry}:00`, depth: s.depth, secs: s.time * 60 }));
  const twin = { depth: 30.1, secs: 49.5 * 60 };
  const fresh = [
    { start: '2024-04-02T08:00:00', depth: 35.5, secs: 2000, num: 21 },
    { start: '2024-04-02T11:30:00', depth: 9.5, secs: 4200, num: 22 },
    { start: '2024-04-03T08:00:00', depth: 40.2, secs: 1500, num: 23 },
  ];
  return uddf([...exact, twin, ...fresh]);
}

async function openWithFolder() {
  const app = await openApp({ server, storage: { 'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder' } });
  await app.context.addInitScript(() => {
    window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('dives', { create: true });
  });
  await app.page.reload();
  await app.page.evaluate(() => setDiveFolder());
  return app;
}

function readFolder(page) {
  return page.evaluate(async () => {
    const h = await (await navigator.storage.getDirectory()).getDirectoryHandle('dives', { create: true });
    const out = {};
    for await (const [name, e] of h.entries()) if (e.kind === 'file') out[name] = await (await e.getFile()).text();
    return out;
  });
}

const importFile = (page, selector, text) =>
  page.setInputFiles(selector, { name: 'computer.uddf', mimeType: 'application/xml', buffer: Buffer.from(text) });

test('a multi-dive export lands in a folder log of twenty dives', async () => {
  const app = await openWithFolder();
  const { page } = app;
  // The log, written as notes through the page's own saving.
  await page.evaluate(async (specs) => {
    for (const s of specs) {
      const d = { id: 1700000000000 + s.n, uid: mintUid(), divenum: String(s.n), date: s.date, entrytime: s.entry,
        site: 'Reef ' + s.n, depth: String(s.depth), time: String(s.time), marine: [], videos: [], _pendingSync: true };
      dives.unshift(d);
      await writeToFolder(d);
    }
    _persistDives();
    renderHistory();
  }, logSpec());
  assert.equal(Object.keys(await readFolder(page)).filter((n) => n.endsWith('.md')).length, 20);

  await page.evaluate(() => show('log'));
  await importFile(page, '#lf-uddf-files', exportText());
  await page.waitForFunction(() => /new dives found/.test(document.getElementById('lf-uddf-status').textContent));
  assert.equal(await page.textContent('#lf-uddf-status'), '3 new dives found — pick one below to start logging.');

  let files = await readFolder(page);
  const sidecars = Object.keys(files).filter((n) => n.endsWith('.profile.json')).sort();
  assert.equal(sidecars.length, 8, 'the eight exact matches attached');
  for (const name of sidecars) assert.ok(files[name.replace(/\.profile\.json$/, '.md')], name + ' sits beside its note');

  const review = await page.$$eval('#lf-uddf-review .pr-card', (cards) => cards.map((c) => c.textContent));
  assert.equal(review.length, 1);
  assert.match(review[0], /#19 — Reef 19 · 30m · 49min/);
  assert.match(review[0], /#20 — Reef 20 · 30m · 50min/);
  // The file's own numbers lead: 21 to 23.
  assert.equal(await page.inputValue('#lf-bulk-mostrecent'), '23');

  for (const width of [390, 1280]) {
    await page.setViewportSize({ width, height: 900 });
    await page.locator('#dc-banner').screenshot({ path: path.join(SHOTS, `import-banner-${width}.png`) });
  }
  await page.setViewportSize({ width: 1280, height: 900 });

  await page.click('#lf-uddf-picker .nd-add');
  await page.waitForFunction(() => /^Added 3 dives/.test(document.getElementById('lf-uddf-status').textContent));
  assert.equal(await page.textContent('#lf-uddf-status'), 'Added 3 dives, numbered #21–#23 · 3 depth profiles attached' +
    ' — they\'re in History; open one and ✎ to add site, buddy and sightings.');
  // Review: the diver settles the twin on the first candidate.
  await page.click('#lf-uddf-review .pr-cand >> nth=0');
  await page.waitForFunction(() => document.getElementById('lf-uddf-review').hidden);

  files = await readFolder(page);
  assert.equal(Object.keys(files).filter((n) => n.endsWith('.profile.json')).length, 12);
  assert.equal(Object.keys(files).filter((n) => n.endsWith('.md')).length, 23);

  // A restart reads every sidecar back, and each reads back to its own bytes.
  await page.reload();
  await page.waitForFunction(() => typeof _profiles !== 'undefined' && _profiles.size === 12);
  const roundTrip = await page.evaluate((disk) => dives.filter((d) => _profiles.has(d.uid)).map((d) => {
    const name = d._filename.replace(/\.md$/, '.profile.json');
    return [name, JSON.stringify(_profiles.get(d.uid), null, 2) === disk[name]];
  }), files);
  assert.equal(roundTrip.length, 12);
  for (const [name, same] of roundTrip) assert.ok(same, name + ' round-trips');

  // The dive file of an attached dive draws its profile.
  const id = await page.evaluate(() => dives.find((d) => String(d.divenum) === '3').id);
  await page.evaluate((i) => openDiveFile(i), id);
  await page.waitForSelector('.df-chart svg path');

  // The same export again: everything matches, nothing on disk changes.
  await page.evaluate(() => { closeDiveFileDirect(); show('log'); });
  await importFile(page, '#lf-uddf-files', exportText());
  await page.waitForFunction(() => /already logged/.test(document.getElementById('lf-uddf-status').textContent));
  assert.equal(await page.textContent('#lf-uddf-status'), '11 already logged — profile attached · 1 need review below');
  assert.deepEqual(await readFolder(page), files);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('Settings import counts what it could not place and names a bad file', async () => {
  const app = await openWithFolder();
  const { page } = app;
  await page.evaluate(async () => {
    const d = { id: 1, uid: mintUid(), divenum: '1', date: '2024-03-01', entrytime: '09:10', site: 'Reef', depth: '13', time: '31',
      marine: [], videos: [], _pendingSync: true };
    dives.unshift(d);
    await writeToFolder(d);
    show('settings');
  });
  await page.setInputFiles('#profile-import-files', [
    { name: 'good.uddf', mimeType: 'application/xml', buffer: Buffer.from(uddf([
      { start: '2024-03-01T09:10:00', depth: 13, secs: 1860 }, { depth: 44, secs: 3000 }])) },
    { name: 'broken.uddf', mimeType: 'application/xml', buffer: Buffer.from('<uddf><profiledata>') },
  ]);
  await page.waitForFunction(() => /failed$/.test(document.getElementById('profile-import-status').textContent));
  assert.equal(await page.textContent('#profile-import-status'), '1 attached · 1 no match in your logged dives — ' +
    'log it first, or import from the Log a dive page to start a new entry · 1 failed');
  await page.waitForFunction(() => document.body.textContent.includes('broken.uddf: Not a valid XML file'));
  await app.close();
});
