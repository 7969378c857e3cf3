// The plain browser's offline cache, in Chromium with service workers on,
// against the built front end served by a server this test starts, fails
// files of, and takes down.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildWeb, CHROMIUM_ARGS } from './support.mjs';

const DIR = buildWeb();
const SW = readFileSync(path.join(DIR, 'sw.js'), 'utf8');
const CRITICAL = JSON.parse(/const SHELL_CRITICAL = (\[[^\]]*\]);/.exec(SW)[1]);
const DEFERRED = JSON.parse(/const SHELL_DEFERRED = (\[[^\]]*\]);/.exec(SW)[1]);
const CACHE_NAME = JSON.parse(/const CACHE_NAME = ("[^"]*");/.exec(SW)[1]);

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2',
  '.txt': 'text/plain', '.md': 'text/markdown',
};
const LOGIN = '<!doctype html><title>Sign in</title><p>Sign in to continue</p>';

// The built front end, with an empty endpoints file so the page reaches
// nothing outside. `fail` maps a path to 404 or 'redirect' (to a login page);
// `page` replaces the page's text; `count(path)` tells how often it was asked.
async function startSite() {
  const site = { fail: new Map(), page: null, counts: new Map() };
  const server = createServer((req, res) => {
    const p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    site.counts.set(p, (site.counts.get(p) || 0) + 1);
    const failure = site.fail.get(p);
    if (failure === 'redirect') {
      res.writeHead(302, { Location: '/login.html' });
      return res.end();
    }
    if (p === '/login.html') {
      res.writeHead(200, { 'Content-Type': TYPES['.html'] });
      return res.end(LOGIN);
    }
    if (p === '/endpoints.json') {
      res.writeHead(200, { 'Content-Type': TYPES['.json'] });
      return res.end('{}');
    }
    const file = path.join(DIR, p === '/' ? 'index.html' : p);
    let ok = failure !== 404 && file.startsWith(DIR + path.sep);
    try { ok = ok && statSync(file).isFile(); } catch { ok = false; }
    if (!ok) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('not found');
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
    res.end(p === '/' && site.page !== null ? site.page : readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  site.url = `http://127.0.0.1:${server.address().port}/`;
  site.count = (p) => site.counts.get(p) || 0;
  // Down for good: no new connections, and the browser's kept-alive ones cut.
  site.down = () => new Promise((r) => { server.close(r); server.closeAllConnections(); });
  after(() => site.down().catch(() => {}));
  return site;
}

// Chromium with a fresh profile and service workers allowed (Playwright's
// default); the page is told the welcome card was seen.
async function openBrowser(site) {
  const profile = mkdtempSync(path.join(tmpdir(), 'velmora-offline-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 900 }, reducedMotion: 'reduce',
  });
  after(async () => { await context.close().catch(() => {}); rmSync(profile, { recursive: true, force: true }); });
  await context.addInitScript(() => { localStorage.setItem('orvane-welcome-seen', '1'); });
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(site.url);
  return { context, page, errors };
}

const cacheState = (page) => page.evaluate(async () => {
  const names = await caches.keys();
  const kept = {};
  for (const n of names) {
    kept[n] = (await (await caches.open(n)).keys()).map((r) => new URL(r.url).pathname).sort();
  }
  return kept;
});
const keptText = (page, p) => page.evaluate(async ([name, key]) => {
  const r = await caches.match(key, { cacheName: name });
  return r ? r.text() : null;
}, [CACHE_NAME, p]);

async function waitFor(what, fn, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('once installed, the log opens with the server down; the page is renewed from the network but never by a redirect', async () => {
  const site = await startSite();
  const { context, page, errors } = await openBrowser(site);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
  assert.deepEqual(await cacheState(page), { [CACHE_NAME]: [...CRITICAL, ...DEFERRED].sort() });

  // A dive logged while online.
  await page.click('.sidebar .nav-link[data-panel="log"]');
  await page.fill('#f-site', 'German Channel');
  await page.click('#save-btn');
  await page.click('#save-btn');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('orvane-dives') || '[]').length === 1);

  // The network's copy of the page replaces the kept one for next time...
  site.page = readFileSync(path.join(DIR, 'index.html'), 'utf8').replace('<title>Velmora</title>', '<title>Velmora</title><!-- renewed -->');
  await page.reload();
  await waitFor('the renewed page to be kept', async () => (await keptText(page, '/')).includes('<!-- renewed -->'));
  // ...but a redirect (a login page in front of the site) never does.
  site.fail.set('/', 'redirect');
  const asked = site.count('/');
  await page.reload();
  await waitFor('the redirected navigation', async () => site.count('/') > asked);
  await page.reload();
  await waitFor('a second redirected navigation', async () => site.count('/') > asked + 1);
  assert.equal(await page.title(), 'Velmora');
  assert.match(await keptText(page, '/'), /<!-- renewed -->/);
  assert.deepEqual(Object.keys(await cacheState(page)), [CACHE_NAME]);
  assert.equal((await cacheState(page))[CACHE_NAME].includes('/login.html'), false);

  await site.down();
  await context.setOffline(true);
  await assert.rejects(fetch(site.url));
  errors.length = 0;
  await page.goto(site.url + '#history');
  await page.reload();
  await page.waitForSelector('.tl-card', { timeout: 15000 });
  assert.match(await page.textContent('.tl-card'), /German Channel/);
  assert.equal(await page.evaluate(() => document.fonts.check('16px Figtree')), true);
  assert.deepEqual(errors, []);
});

test('a critical file that fails leaves no cache and no worker; a deferred one that fails does not stop the install', async () => {
  const cases = [
    ['a critical font answering 404', [['/fonts/young-serif/young-serif-latin-ext-400-normal.woff2', 404]], false],
    ['a critical style sheet redirected to a login page', [['/vendor/leaflet/leaflet.css', 'redirect']], false],
    ['a deferred font answering 404 and a redirected licence',
      [['/fonts/literata/literata-latin-400-normal.woff2', 404], ['/LICENSE.md', 'redirect']], true],
  ];
  for (const [what, failures, installs] of cases) {
    for (const [p] of failures) assert.ok((installs ? DEFERRED : CRITICAL).includes(p), `${what}: ${p} is listed`);
    const site = await startSite();
    for (const [p, how] of failures) site.fail.set(p, how);
    const { context, page } = await openBrowser(site);
    const [failed] = failures[0];
    if (installs) {
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
      const failedPaths = failures.map(([p]) => p);
      assert.deepEqual(await cacheState(page),
        { [CACHE_NAME]: [...CRITICAL, ...DEFERRED.filter((p) => !failedPaths.includes(p))].sort() }, what);
    } else {
      // Three tries, then the whole install fails and its registration goes.
      await waitFor(`${what}: three tries`, async () => site.count(failed) >= 3);
      await waitFor(`${what}: the failed install to clear`,
        () => page.evaluate(async () => !(await navigator.serviceWorker.getRegistration())));
      assert.deepEqual(await cacheState(page), {}, what);
      assert.equal(await page.evaluate(() => navigator.serviceWorker.controller), null, what);
      if (failed.startsWith('/vendor/')) assert.equal(site.count(failed), 3, `${what}: tried exactly three times`);
    }
    await context.close();
    await site.down();
  }
});
