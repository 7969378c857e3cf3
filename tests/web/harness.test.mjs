import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { loadPage, loadScripts, makeBridge, WEB } from './harness.mjs';

// The note format's files, in the order the page loads them.
const NOTE_FORMAT = JSON.parse(readFileSync(path.join(WEB, 'scripts', 'order.json'), 'utf8'))
  .slots.find((s) => s.slot === 'note format').files;

test('the real page loads cleanly with its scripts in one scope', async () => {
  const page = await loadPage({ hash: 'settings', localStorage: { 'orvane-theme': 'dark', 'orvane-ac-cache': { trip: ['Bali'] } } });
  assert.deepEqual(page.errors, []);
  assert.equal(page.window.location.hash, '#settings');
  assert.ok(Array.isArray(page.window.SPECIES_DB));
  assert.deepEqual(JSON.parse(JSON.stringify(page.window.acGetMatches('trip', ''))), ['Bali'], 'storage seeded before scripts ran');
  assert.match(page.window.mintUid(), /^dl_/, 'crypto.getRandomValues is available');
  page.close();
});

test('inline and external scripts run in document order; errors are collected, later scripts still run', async () => {
  const html = '<!doctype html><body>' +
    '<script>let order = ["inline-1"];</script>' +
    '<script src="data/species-db.js"></script>' +
    '<script>order.push(typeof SPECIES_DB); throw new Error("boom");</script>' +
    '<script>order.push(matchMedia("(prefers-color-scheme: dark)").matches, typeof velmoraBridge);</script>' +
    '</body>';
  const page = await loadPage({ html, colorScheme: 'dark' });
  assert.deepEqual(JSON.parse(JSON.stringify(page.eval('order'))), ['inline-1', 'object', true, 'undefined']);
  assert.equal(page.errors.length, 1);
  assert.match(String(page.errors[0].message), /boom/);
  page.window.setTimeout(() => { throw new Error('late'); }, 0);
  await page.tick(10);
  assert.equal(page.errors.length, 2);
  page.set('order', ['replaced']);
  assert.deepEqual(JSON.parse(JSON.stringify(page.eval('order'))), ['replaced'], 'set() reaches let-declared globals');
  page.close();
});

test('colour scheme changes reach listeners; the bridge stub answers and records', async () => {
  const bridge = makeBridge({ app_version: () => '1.1.0', fail: () => { throw new Error('No such folder'); } });
  const page = await loadPage({ bridge });
  const w = page.window;
  const seen = [];
  const mql = w.matchMedia('(prefers-color-scheme: dark)');
  mql.addEventListener('change', (e) => seen.push(e.matches));
  page.setColorScheme('dark');
  assert.equal(mql.matches, true);
  assert.deepEqual(seen, [true]);

  assert.equal(await w.velmoraBridge.invoke('app_version', {}), '1.1.0');
  await assert.rejects(w.velmoraBridge.invoke('fail', { path: 'x' }), (e) => e === 'No such folder');
  await assert.rejects(w.velmoraBridge.invoke('nope'), (e) => e === 'unknown command: nope');
  // The page asks once at start whether Bluetooth is there and which version it is;
  // the rest are the test's.
  const startUp = ['ble_available', 'get_app_version'];
  assert.deepEqual(bridge.calls.map((c) => c.name).filter((n) => !startUp.includes(n)), ['app_version', 'fail', 'nope']);
  await assert.rejects(w.fetch('http://example.invalid/'), 'offline by default');
  page.close();
});

test('single scripts load alone into a blank window; a missing or broken one fails the load', async () => {
  const w = await loadScripts(NOTE_FORMAT);
  assert.equal(w.document.querySelectorAll('script').length, NOTE_FORMAT.length);
  assert.equal(w.document.getElementById('panel-history'), null, 'no page around it');
  assert.equal(w.readDiveNote('---\ndive_number: 7\nsite: Blue Corner\n---\n', 'dive-007-blue-corner.md').site, 'Blue Corner');
  assert.match(w.mintUid(), /^dl_/, 'crypto.getRandomValues is available');
  await assert.rejects(w.fetch('endpoints.json'), 'offline');
  w.close();
  await assert.rejects(loadScripts([...NOTE_FORMAT, 'scripts/no-such-file.js']));
  // Not a script at all: its first line is a syntax error.
  await assert.rejects(loadScripts(['endpoints.json']), { name: 'SyntaxError' });
});

test('logged errors count as errors: console.error, a caught boot fault, native dialogs; expected ones by name only', async () => {
  const html = '<!doctype html><body><script>' +
    'console.error(new Error("step failed"));' +
    'console.error("Tile layer:", "offline");' +
    'console.warn("only a warning");' +
    'window.alert("hi");' +
    '</script></body>';
  const page = await loadPage({ html, expectedConsoleErrors: [/^Tile layer: offline$/] });
  assert.deepEqual(page.errors.map((e) => String(e.message)),
    ['console.error: Error: step failed', 'Not implemented: window.alert']);
  assert.equal(page.errors[0].cause.message, 'step failed', 'the logged error travels as the cause');
  page.close();

  // The real page: a fault a _call wrapper swallows still reaches errors.
  const real = await loadPage();
  real.window.eval('function _harnessFault() { throw new Error("swallowed"); }');
  real.window._call('_harnessFault');
  assert.deepEqual(real.errors.map((e) => String(e.message)), ['console.error: Error: swallowed']);
  real.close();
});

test('closing a page fails the test that never looked at errors the page raised', async () => {
  const quiet = await loadPage({ html: '<!doctype html><body><script>console.log("fine")</script></body>' });
  quiet.close();
  const noisy = await loadPage({ html: '<!doctype html><body><script>console.error("lost")</script></body>' });
  assert.throws(() => noisy.close(), /never checked: console\.error: lost/);
});
