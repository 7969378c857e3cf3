// The dive-computer engine (WebAssembly) in Chromium, loaded by the page the
// way a sync loads it, downloading from the simulated Shearwater computer
// over the transport contract: every configured dive arrives, a fingerprint
// makes the download incremental, and a computer that falls silent still
// ends the run with what it gave.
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

// Four dives a day apart, newest last in time; samples every 10 s.
const DIVES = [0, 1, 2, 3].map((k) => ({
  start: Date.UTC(2025, 2, 10 + k, 9, 30) / 1000,
  gas: { o2: 0.32, he: 0 },
  samples: Array.from({ length: 30 + 6 * k }, (_, i) => ({
    depth: Math.round(10 * (i < 5 ? 3 * (i + 1) : 15 + k - (i > 25 + 6 * k ? 3 * (i - 25 - 6 * k) : 0))) / 10,
    temp: 26 - k, ndl: Math.max(5, 60 - i),
  })),
}));

async function openWithSimulator() {
  const app = await openApp({ server, storage: { 'orvane-welcome-seen': '1' } });
  // The simulator's modules, served beside the page for this test only.
  await app.context.route((url) => url.pathname.startsWith('/fakes/'), (route) => {
    const file = path.join(ROOT, 'tests', 'fakes', path.basename(new URL(route.request().url()).pathname));
    route.fulfill({ status: 200, contentType: 'text/javascript', body: readFileSync(file, 'utf8') });
  });
  return app;
}

// One download in the page: the record lines, parsed, and how the run ended.
function download(page, { dives, fingerprint = '', sim = {} }) {
  return page.evaluate(async ({ dives, fingerprint, sim }) => {
    const { ShearwaterSimulator, fingerprintHex } = await import('/fakes/shearwater-sim.mjs');
    const device = new ShearwaterSimulator({ serial: 0x0a1b2c3d, firmware: 92, model: 'Peregrine', readTimeoutMs: 300, dives, ...sim });
    const lines = [];
    const ended = await new Promise((resolve) => {
      startDiveEngine({
        vendor: 'Shearwater', product: 'Peregrine', fingerprint, transport: device.transport(),
        onLine: (l) => lines.push(l), onExit: (status) => resolve({ exit: status }), onAbort: (reason) => resolve({ abort: reason }),
        onDiagnostic: () => {},
      }).catch((e) => resolve({ abort: String(e) }));
    });
    return { ended, records: lines.map((l) => JSON.parse(l)), fingerprints: dives.map((d) => fingerprintHex(d.start)) };
  }, { dives, fingerprint, sim });
}

const ofType = (records, type) => records.filter((r) => r.type === type);

test('a full download gives every configured dive, newest first, with its samples', { skip }, async () => {
  const app = await openWithSimulator();
  const { ended, records, fingerprints } = await download(app.page, { dives: DIVES });
  assert.ok('exit' in ended, JSON.stringify(ended));
  const types = records.map((r) => r.type);
  assert.ok(types.indexOf('devinfo') >= 0 && types.indexOf('devinfo') < types.indexOf('dive_start'), 'devinfo before the first dive');
  assert.equal(ofType(records, 'devinfo')[0].serial, 0x0a1b2c3d);
  assert.deepEqual(ofType(records, 'newest_fingerprint').map((r) => r.hex), [fingerprints[3]]);
  const starts = ofType(records, 'dive_start');
  assert.deepEqual(starts.map((s) => s.datetime), ['2025-03-13T09:30:00', '2025-03-12T09:30:00', '2025-03-11T09:30:00', '2025-03-10T09:30:00']);
  assert.deepEqual(starts.map((s) => [s.o2, s.he]), Array(4).fill([0.32, 0]));
  // The samples of the newest dive, in order, as configured.
  const first = records.slice(records.indexOf(starts[0]) + 1, records.indexOf(starts[1]));
  const waypoints = ofType(first, 'waypoint');
  assert.equal(waypoints.length, DIVES[3].samples.length);
  assert.deepEqual(waypoints.map((w) => w.d), DIVES[3].samples.map((s) => s.depth));
  assert.deepEqual(waypoints.map((w) => w.ndl), DIVES[3].samples.map((s) => s.ndl));
  assert.ok(waypoints.every((w, i) => w.t === 10 * (i + 1) && w.temp === 23));
  assert.equal(starts[0].maxdepth, Math.max(...DIVES[3].samples.map((s) => s.depth)));
  assert.equal(ofType(records, 'dive_end').length, 4);
  assert.deepEqual(ofType(records, 'end').map((r) => [r.status, r.dives]), [['ok', 4]]);
  // Settings names what this build syncs, from the engine itself.
  await app.page.evaluate(() => { show('settings'); return showBleFamilies(document.querySelector('.ble-families button')); });
  assert.match(await app.page.textContent('.ble-families'), /^This version syncs Shearwater \(.*Peregrine.*\)\./);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('the third-newest dive\'s fingerprint gives exactly the two newer dives; a silent computer ends the run', { skip }, async () => {
  const app = await openWithSimulator();
  const fp = (await download(app.page, { dives: DIVES.slice(0, 1) })).fingerprints; // warm the module
  assert.equal(fp.length, 1);
  const third = await app.page.evaluate(async (start) => (await import('/fakes/shearwater-sim.mjs')).fingerprintHex(start), DIVES[1].start);
  const inc = await download(app.page, { dives: DIVES, fingerprint: third });
  assert.deepEqual(ofType(inc.records, 'dive_start').map((s) => s.datetime), ['2025-03-13T09:30:00', '2025-03-12T09:30:00']);
  assert.ok('exit' in inc.ended);

  const silent = await download(app.page, { dives: DIVES, sim: { silentAfterDives: 2 } });
  assert.ok('exit' in silent.ended, 'the run still exits: ' + JSON.stringify(silent.ended));
  assert.equal(ofType(silent.records, 'dive_end').length, 2);
  const end = ofType(silent.records, 'end');
  assert.equal(end.length, 1);
  assert.notEqual(end[0].status, 'ok', 'a download cut short does not look complete');
  assert.equal(end[0].dives, 2);
  await app.close();
});
