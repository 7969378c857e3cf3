// The UDDF reader in Chromium reads the six real exports exactly as it does
// under jsdom, and reports broken files with the same messages although
// Chromium shows XML errors differently. The profile sidecar's write → load
// round trip runs through a real browser folder handle (the origin-private
// file system stands in for the folder the diver picks).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb } from './support.mjs';
import { uddfCases, jsdomOutcomes, OUTCOME_SOURCE, ERROR_CASES, REAL, SKIP_REAL } from '../web/uddf-cases.mjs';

let server;
let app;
before(async () => {
  server = await serve(buildWeb());
  app = await openApp({ server, storage: { 'orvane-welcome-seen': '1' } });
});
after(async () => {
  await app.close();
  await server.close();
});

test('Chromium and jsdom give identical results for the real exports, the fixtures and broken files', async () => {
  const texts = uddfCases();
  const names = Object.keys(texts);
  const expected = await jsdomOutcomes(texts);
  const got = await app.page.evaluate(`(${OUTCOME_SOURCE})(${JSON.stringify(Object.values(texts))})`);
  for (let i = 0; i < names.length; i++) assert.equal(got[i], expected[i], names[i]);
  const byName = Object.fromEntries(names.map((n, i) => [n, got[i]]));
  for (const [name, message] of Object.entries(ERROR_CASES)) assert.equal(byName[name], 'error: ' + message, name);
  for (const f of REAL) assert.ok(!byName['real/' + f].startsWith('error'), f);
  assert.deepEqual(app.errors, []);
});

if (SKIP_REAL) test(SKIP_REAL, { skip: SKIP_REAL }, () => {});

test('browser folder: a profile written through the folder handle loads back as the same object', async () => {
  const { page } = app;
  const result = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('profile-roundtrip', { create: true });
    // The picked folder, as the page keeps it after a pick.
    _folderHandleCache = dir;
    _folderHandleReady = Promise.resolve(dir);
    syncMode = 'folder';
    const dive = { id: 1, uid: 'dl_brows01', divenum: 3, site: 'Blue Hole', date: '2024-05-01', marine: [], _filename: 'dive-003-blue-hole.md' };
    dives = [dive];
    const data = {
      diveUid: 'dl_brows01', source: 'uddf', computer: 'Reef Logger', startedAt: '2024-05-01T08:00:00.000Z',
      waypoints: [{ t: 0, d: 0, temp: 24 }, { t: 10, d: 5.5, ndl: 99 }, { t: 20, d: 0 }],
      events: [{ t: 10, type: 'safetystop', depth: 5 }], imported: '2025-01-02',
    };
    const status = await writeProfileSidecar(dive, data);
    const written = JSON.stringify(_profiles.get('dl_brows01'));
    const file = await (await (await dir.getFileHandle('dive-003-blue-hole.profile.json')).getFile()).text();
    _profiles.clear();
    await loadAllProfileSidecars(dives);
    const loaded = JSON.stringify(_profiles.get('dl_brows01'));
    await deleteProfileSidecar(dive);
    const left = [];
    for await (const name of dir.keys()) left.push(name);
    return { status, written, loaded, file, expectedFile: JSON.stringify(data, null, 2), left, cached: _profiles.size };
  });
  assert.equal(result.status, 'ok');
  assert.equal(result.file, result.expectedFile);
  assert.equal(result.loaded, result.written);
  assert.deepEqual(result.left, []);
  assert.equal(result.cached, 0);
  assert.deepEqual(app.errors, []);
});
