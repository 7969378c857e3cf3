// A log larger than the browser's storage: Chromium's real quota refuses the
// cache of 10,000 dives. Nothing may be lost, the user is told what to do, and
// with a folder the cache never keeps a stale copy of written dives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb, storageJson } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

// Fills the page's log with `n` dives of typical size (notes, six sightings).
function fillLog(page, n, pendingEvery) {
  return page.evaluate(([count, every]) => {
    const marine = ['Mobula alfredi', 'Chelonia mydas', 'Pterois volitans', 'Octopus cyanea', 'Sphyrna lewini',
      'Amphiprion ocellaris'].map((sci, i) => ({ scientificName: sci, commonName: 'Species ' + i, aphiaId: 1000 + i,
      group: 'Fish', abundance: 'O', validated: true }));
    dives = [];
    for (let i = 0; i < count; i++) {
      dives.push({ id: i + 1, uid: 'dl_' + String(i).padStart(7, '0'), divenum: i + 1, date: '2024-03-09',
        site: 'Manta Point ' + (i % 300), location: 'Indonesia', region: 'Nusa Penida', depth: 18, time: 52,
        notes: 'Drifted along the wall with a mild current; three mantas at the cleaning station.',
        marine, _filename: 'dive-' + (i + 1) + '.md', _pendingSync: every > 0 && i % every === 0 });
    }
    return dives.length;
  }, [n, pendingEvery]);
}

const toasts = (page) => page.$$eval('.toast', (els) => els.map((e) => ({ text: e.textContent, cls: e.className })));

test('browser only: a log over the quota stays whole in memory and the user is sent to choose a folder', async () => {
  const app = await openApp({ server, storage: { 'orvane-welcome-seen': '1' } });
  try {
    const { page } = app;
    await fillLog(page, 50, 0);
    assert.equal(await page.evaluate(() => _persistDives()), true);
    await fillLog(page, 10000, 0);
    const ok = await page.evaluate(() => _persistDives());
    assert.equal(ok, false, 'Chromium took the whole cache: raise the log size');
    assert.equal(await page.evaluate(() => dives.length), 10000);
    // The last copy that fitted is still there for the next start.
    assert.equal((await storageJson(page, 'orvane-dives')).length, 50);
    const told = await toasts(page);
    assert.equal(told.length, 1);
    assert.match(told[0].text, /storage is full.*Choose a dive folder in Settings/);
    assert.match(told[0].cls, /toast-error/);
    // Said once, not at every change.
    await page.evaluate(() => _persistDives());
    assert.equal((await toasts(page)).length, 1);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('with a folder: over the quota the cache keeps exactly the unwritten dives, never a stale copy', async () => {
  const app = await openApp({ server, storage: { 'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder' } });
  try {
    const { page } = app;
    await fillLog(page, 50, 0);
    assert.equal(await page.evaluate(() => _persistDives()), true);
    await fillLog(page, 10000, 1000);
    assert.equal(await page.evaluate(() => _persistDives()), false);
    assert.equal(await page.evaluate(() => dives.length), 10000);
    const cached = await storageJson(page, 'orvane-dives');
    assert.deepEqual(cached.map((d) => d.divenum), [1, 1001, 2001, 3001, 4001, 5001, 6001, 7001, 8001, 9001]);
    assert.ok(cached.every((d) => d._pendingSync));
    const told = await toasts(page);
    assert.equal(told.length, 1);
    assert.match(told[0].text, /storage is full.*Your dive folder holds the rest/);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
