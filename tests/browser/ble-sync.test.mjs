// One-tap Bluetooth sync in Chromium, through an in-page Web Bluetooth fake
// over the simulated Shearwater and Suunto computers and the real WebAssembly engine,
// into a log kept in a real folder (the origin-private file system behind
// the folder picker): a first sync brings every dive with its profile, a
// second finds nothing new, new dives on the computer come alone, and a link
// lost partway lands what came and leaves the rest for the next sync.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { openApp, serve, buildWeb, ROOT } from './support.mjs';

const ENGINE = path.join(ROOT, 'build', 'wasm', 'engine.js');
const skip = existsSync(ENGINE) ? false : 'the WebAssembly engine is not built (build/wasm/engine.js): run the CMake build';

let server;
before(async () => { if (!skip) server = await serve(buildWeb()); });
after(async () => { if (server) await server.close(); });

// Seven dives a day apart, each deeper and longer than the last so that no
// two could be taken for one another; the first sync sees the first five.
const DIVES = Array.from({ length: 7 }, (_, k) => ({
  start: Date.UTC(2025, 2, 10 + k, 9, 30) / 1000,
  gas: { o2: 0.32, he: 0 },
  samples: Array.from({ length: 20 + 9 * k }, (_, i) => ({ depth: Math.round(10 * (i < 4 ? 4 * (i + 1) : 12 + 4 * k)) / 10, temp: 25, ndl: 50 })),
}));

// Each family's unit, built in the page from the same dives: the Suunto one
// takes its samples' times and its gases as a list.
const FAMILIES = [
  { name: 'Shearwater', label: 'Shearwater Peregrine' },
  { name: 'Suunto', label: 'Suunto EON Steel' },
];

async function openSyncApp(fakeOptions = {}, family = 'Shearwater') {
  const app = await openApp({ server, storage: { 'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder' } });
  await app.context.route((url) => url.pathname.startsWith('/fakes/'), (route) => {
    const file = path.join(ROOT, 'tests', 'fakes', path.basename(new URL(route.request().url()).pathname));
    route.fulfill({ status: 200, contentType: 'text/javascript', body: readFileSync(file, 'utf8') });
  });
  await app.context.addInitScript(() => {
    window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('dives', { create: true });
  });
  await app.page.reload();
  await app.page.evaluate(async ({ fakeOptions, family }) => {
    await setDiveFolder();
    const { ShearwaterSimulator } = await import('/fakes/shearwater-sim.mjs');
    const { SuuntoSimulator } = await import('/fakes/suunto-sim.mjs');
    const { installWebBluetoothFake } = await import('/fakes/web-bluetooth-fake.mjs');
    window.__fakeOptions = fakeOptions;
    const suunto = (d) => ({ start: d.start, gases: [d.gas], samples: d.samples.map((s, i) => ({ t: 10 * (i + 1), ...s })) });
    installWebBluetoothFake(() => (family === 'Suunto'
      ? new SuuntoSimulator({ serial: '2011100117', model: 'EON Steel', readTimeoutMs: 300,
        delayMs: window.__delayMs || 0, dives: window.__dives.map(suunto) })
      : new ShearwaterSimulator({ serial: 0x0a1b2c3d, model: 'Peregrine', readTimeoutMs: 300,
        delayMs: window.__delayMs || 0, dives: window.__dives })), fakeOptions);
    _updateDiveComputerBanner();
    show('log');
  }, { fakeOptions, family });
  return app;
}

// Taps Sync with these dives on the computer; resolves with the status line
// and the dives offered as new.
async function sync(page, dives) {
  return page.evaluate(async (dives) => {
    window.__dives = dives;
    _pendingNewDiveCandidates = [];
    if (!window.__route) {
      window.__route = _routeSyncedDives;
      _routeSyncedDives = (list, label, set) => { window.__landed = list; return window.__route(list, label, set); };
    }
    window.__landed = [];
    document.getElementById('dc-sync-btn').click();
    while (!_activeSync && !_bleBusy) await new Promise((r) => setTimeout(r, 5));
    while (_bleBusy) await new Promise((r) => setTimeout(r, 20));
    return {
      status: document.getElementById('lf-uddf-status').textContent,
      offered: _pendingNewDiveCandidates.map((c) => ({ startedAt: c.parsed.startedAt, points: c.parsed.waypoints.length, computer: c.parsed.computer })),
      landed: window.__landed.map((p) => ({ startedAt: p.startedAt, points: p.waypoints.length, computer: p.computer })),
    };
  }, dives);
}

const localIso = (sec) => { const d = new Date(sec * 1000); return new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes()).toISOString(); };
const offeredFor = (list, computer = 'Shearwater Peregrine') => list.map((d) => ({ startedAt: localIso(d.start), points: d.samples.length, computer }))
  .sort((a, b) => a.startedAt.localeCompare(b.startedAt));
const sorted = (o) => [...o].sort((a, b) => a.startedAt.localeCompare(b.startedAt));

async function profileCount(page) {
  return page.evaluate(async () => {
    const h = await (await navigator.storage.getDirectory()).getDirectoryHandle('dives', { create: true });
    let n = 0;
    for await (const [name] of h.entries()) if (name.endsWith('.profile.json')) n++;
    return n;
  });
}

for (const { name, label } of FAMILIES) {
  test(name + ': first sync lands every dive with its profile, a second is up to date, new dives come alone', { skip }, async () => {
    const app = await openSyncApp({}, name);
    const { page } = app;
    assert.equal(await page.isVisible('#dc-sync-btn'), true);
    const first = await sync(page, DIVES.slice(0, 5));
    assert.equal(first.status, '5 new dives found — "Add all" below, or pick one to log fully now.');
    assert.deepEqual(sorted(first.offered), offeredFor(DIVES.slice(0, 5), label));
    await page.evaluate(() => _bulkAddNewDives());
    assert.equal(await page.evaluate(() => dives.length), 5);
    assert.equal(await profileCount(page), 5);

    const again = await sync(page, DIVES.slice(0, 5));
    assert.equal(again.status, `Already up to date — no new dives on your ${label} since last sync.`);
    assert.deepEqual(again.offered, []);

    const more = await sync(page, DIVES);
    assert.deepEqual(sorted(more.landed), offeredFor(DIVES.slice(5), label), 'exactly the two new dives');
    assert.deepEqual(app.errors, []);
    await app.close();
  });

  test(name + ': a link lost after two of five dives lands those two, says so, and the next sync fetches the rest', { skip }, async () => {
    const app = await openSyncApp({ dropAfterDives: 2 }, name);
    const { page } = app;
    const five = DIVES.slice(0, 5);
    const cut = await sync(page, five);
    assert.equal(cut.status, 'Connection dropped partway through, but 2 dives came through first, reviewing those below. Reconnect to get the rest.');
    assert.deepEqual(sorted(cut.offered), offeredFor(five.slice(3), label), 'the two newest come first');
    assert.equal(await page.evaluate(() => localStorage.getItem('orvane-ble-fingerprint')), null);
    await page.evaluate(() => _bulkAddNewDives());
    assert.equal(await page.evaluate(() => dives.length), 2);

    await page.evaluate(() => { window.__fakeOptions.dropAfterDives = Infinity; });
    const rest = await sync(page, five);
    assert.equal(rest.status, '3 new dives found — "Add all" below, or pick one to log fully now.');
    assert.deepEqual(sorted(rest.offered), offeredFor(five.slice(0, 3), label));
    assert.deepEqual(app.errors, []);
    await app.close();
  });
}

test('cancel partway through lands the dives that came and remembers nothing', { skip }, async () => {
  const app = await openSyncApp();
  const out = await app.page.evaluate(async (dives) => {
    window.__dives = dives;
    window.__delayMs = 2; // slow enough to be caught mid-download
    const label = () => document.querySelector('#lf-ble-progress .dc-progress-label')?.textContent || '';
    const done = syncFromBluetooth();
    await new Promise((resolve) => {
      const iv = setInterval(() => { if (/dives? so far/.test(label())) { clearInterval(iv); resolve(); } }, 2);
    });
    cancelBluetoothSync();
    await done;
    return {
      status: document.getElementById('lf-uddf-status').textContent,
      offered: _pendingNewDiveCandidates.length + (document.getElementById('f-depth').value ? 1 : 0),
      fingerprints: localStorage.getItem('orvane-ble-fingerprint'),
      busy: _bleBusy || !!_activeSync,
      cancelShown: !document.getElementById('lf-ble-cancel').hidden,
    };
  }, DIVES);
  const m = /^Cancelled — but (\d+) dives? came through first, reviewing those below\. Sync again anytime to pick up the rest\.$/.exec(out.status);
  assert.ok(m, out.status);
  const came = Number(m[1]);
  assert.ok(came >= 1 && came < DIVES.length, 'stopped partway: ' + came);
  assert.equal(out.offered, came, 'what came is offered for the log');
  assert.deepEqual(Object.keys(JSON.parse(out.fingerprints || '{}')), [], 'no fingerprint kept: ' + out.fingerprints);
  assert.equal(out.busy, false);
  assert.equal(out.cancelShown, false);
  assert.deepEqual(app.errors, []);
  await app.close();
});
