// Shared set-up for the browser tests: build the front end the way the
// shell embeds it, serve it from 127.0.0.1 on a port the system picks, and
// open it in Debian's Chromium with a fresh profile.
//
//   const app = await openApp({ hash: 'settings', storage: { 'orvane-theme': 'dark' } });
//   await app.page.click('#mob-log');
//   assert.deepEqual(app.errors, []);
//   await app.close();

import { chromium } from 'playwright-core';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync, statSync, createReadStream, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startGeoFakes } from '../fakes/geo.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
};

let built = null;

/** Builds the front end once per test process into a temporary folder. */
export function buildWeb() {
  if (built) return built;
  const out = mkdtempSync(path.join(tmpdir(), 'velmora-web-'));
  // The WebAssembly modules come from the native build; without it the
  // page simply has none, as a build without emscripten would.
  const wasm = path.join(ROOT, 'build', 'wasm');
  const extra = existsSync(wasm) ? ['--extra', wasm + ':wasm'] : [];
  const r = spawnSync('python3', [path.join(ROOT, 'tools', 'build_web.py'), out, ...extra], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('build_web.py failed: ' + r.stderr);
  built = out;
  process.on('exit', () => rmSync(out, { recursive: true, force: true }));
  return out;
}

/**
 * A tiny static server over `dir`. `missing` lists paths that answer 404
 * even when the file exists (to play an offline or incomplete install).
 */
export function serve(dir, { missing = [] } = {}) {
  const server = createServer((req, res) => {
    let p = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (p.endsWith('/')) p += 'index.html';
    const file = path.resolve(dir, '.' + p);
    let ok = file.startsWith(dir + path.sep) && !missing.includes(p);
    try { ok = ok && statSync(file).isFile(); } catch { ok = false; }
    if (!ok) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run',
];

// faketime's preload is for Node's clock only: Chromium's many processes
// keep their real clock and are told the faked time through page.clock.
function browserEnv() {
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (k === 'LD_PRELOAD' || k.startsWith('FAKETIME')) delete env[k];
  return env;
}

/**
 * Opens the app in a fresh Chromium profile.
 *
 * Options: hash (without "#"), storage (localStorage seeded once, before the
 * page's first script), viewport ({width, height}; default 1280x900),
 * colorScheme ('light' | 'dark'), reducedMotion, missing (paths the server
 * refuses), server (reuse a running server), geo (a running startGeoFakes();
 * by default each page gets its own), endpoints (more endpoints-file keys,
 * e.g. { obsidian: vault.url }, whose origins the page may then reach).
 * The page's endpoints.json points the map tiles, Nominatim, Overpass and the
 * dive-site files at the geo fakes; the page may reach only the test's server
 * and those fakes.
 * Returns { page, context, url, errors, geo, close }; `errors` collects
 * uncaught page errors and console errors.
 */
export async function openApp(options = {}) {
  const dir = buildWeb();
  const server = options.server || await serve(dir, { missing: options.missing || [] });
  const geo = options.geo || await startGeoFakes();
  const profile = mkdtempSync(path.join(tmpdir(), 'velmora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: options.viewport || { width: 1280, height: 900 },
    colorScheme: options.colorScheme || 'light',
    reducedMotion: options.reducedMotion || 'reduce',
    serviceWorkers: 'block',
    env: browserEnv(),
  });
  const page = context.pages()[0] || await context.newPage();
  // Under faketime (the date sweep) the browser starts from the test's
  // faked "now" and keeps its own real timers.
  if (process.env.FAKETIME) await page.clock.setSystemTime(new Date());
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(new Error(m.text())); });
  // The page may only fetch from the test's own server and the fakes.
  const extra = options.endpoints || {};
  const allowed = [server.url, geo.url + '/', ...Object.values(extra).map((u) => new URL(u).origin + '/')];
  await context.route((url) => !allowed.some((a) => url.href.startsWith(a)), (route) => route.abort());
  const endpointsDoc = JSON.parse(readFileSync(path.join(dir, 'endpoints.json'), 'utf8'));
  Object.assign(endpointsDoc, geo.endpoints, extra);
  await context.route((url) => url.href === server.url + 'endpoints.json',
    (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(endpointsDoc) }));
  if (options.storage) {
    await context.addInitScript((seed) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
    }, Object.fromEntries(Object.entries(options.storage)
      .map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)])));
  }
  const url = server.url + (options.hash !== undefined ? '#' + options.hash : '');
  await page.goto(url);
  return {
    page,
    context,
    url: server.url,
    errors,
    geo,
    async close() {
      await context.close();
      if (!options.server) await server.close();
      if (!options.geo) await geo.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Reads and parses one localStorage key of the page. */
export async function storageJson(page, key) {
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k) || 'null'), key);
}
