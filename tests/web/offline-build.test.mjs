// The offline cache's lists are written by the web build from what it
// emits: every listed file must exist, nothing the page loads at start may be
// missing, and the cache's name must follow the cached files' bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, appendFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ROOT, WEB } from './harness.mjs';

const TOOLS = path.join(ROOT, 'tools');
const WASM = path.join(ROOT, 'build', 'wasm');

function python(args) {
  const r = spawnSync('python3', args, { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}

const work = mkdtempSync(path.join(tmpdir(), 'velmora-offline-build-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const OUT = path.join(work, 'out');
python([path.join(TOOLS, 'build_web.py'), OUT, ...(existsSync(WASM) ? ['--extra', WASM + ':wasm'] : [])]);

function listsOf(dir) {
  const text = readFileSync(path.join(dir, 'sw.js'), 'utf8');
  const m = /const SHELL_CRITICAL = (\[[^\]]*\]);\nconst SHELL_DEFERRED = (\[[^\]]*\]);\nconst CACHE_NAME = ("[^"]*");/.exec(text);
  assert.ok(m, 'the built sw.js carries its lists');
  return { critical: JSON.parse(m[1]), deferred: JSON.parse(m[2]), name: JSON.parse(m[3]) };
}

const onDisk = (dir, p) => existsSync(path.join(dir, p === '/' ? 'index.html' : p.slice(1)));

test('the built lists name existing files, the page first and only as "/", and all that the page loads at start', () => {
  const { critical, deferred, name } = listsOf(OUT);
  const all = [...critical, ...deferred];
  assert.equal(critical[0], '/');
  assert.equal(all.includes('/index.html'), false);
  assert.equal(new Set(all).size, all.length, 'a file listed twice');
  assert.deepEqual(all.filter((p) => !onDisk(OUT, p)), []);
  assert.match(name, /^orvane-v\d+$/);

  const page = readFileSync(path.join(OUT, 'index.html'), 'utf8');
  const loaded = [
    ...[...page.matchAll(/<script src="([^"]+)"/g)].map((m) => m[1]),
    ...[...page.matchAll(/<link rel="(?:stylesheet|manifest)" href="([^"]+)"/g)].map((m) => m[1]),
    'endpoints.json',
  ];
  assert.ok(loaded.length > 50);
  assert.deepEqual(loaded.map((p) => '/' + p).filter((p) => !critical.includes(p)), []);
  const manifest = JSON.parse(readFileSync(path.join(OUT, 'manifest.json'), 'utf8'));
  assert.deepEqual(manifest.icons.map((i) => i.src).filter((p) => !critical.includes(p)), []);

  // Files the page loads on first use must be there offline too.
  for (const p of ['/vendor/leaflet/leaflet.js', '/vendor/leaflet/leaflet.css', '/vendor/leaflet/images/marker-icon.png']) {
    assert.ok(critical.includes(p), p);
  }
  if (existsSync(WASM)) {
    for (const p of ['/wasm/engine.js', '/wasm/engine.wasm', '/wasm/deco.js', '/wasm/deco.wasm']) assert.ok(critical.includes(p), p);
  }
  // Every font a style sheet names is cached; the reading face may come later.
  const css = readFileSync(path.join(OUT, 'styles', 'base.css'), 'utf8');
  const fonts = [...css.matchAll(/url\('\.\.(\/fonts\/[^']+)'\)/g)].map((m) => m[1]);
  assert.ok(fonts.length > 0);
  for (const f of fonts) assert.ok(f.includes('/literata/') ? deferred.includes(f) : critical.includes(f), f);
  assert.deepEqual(deferred.filter((p) => !p.startsWith('/fonts/')), ['/THIRD-PARTY-NOTICES.txt', '/LICENSE.md']);
  // Licences of vendored libraries and files the page never asks for stay out.
  assert.deepEqual(all.filter((p) => /LICENSE$|order\.json|endpoint-policy|\/sw\.js$/.test(p)), []);
});

test('the cache name changes with any cached file and only with them; new vendored files are picked up', () => {
  const template = readFileSync(path.join(WEB, 'sw.js'), 'utf8');
  const original = listsOf(OUT).name;
  // A fresh copy of the build with the unfilled worker, changed by `edit`.
  const rebuilt = (label, edit) => {
    const dir = path.join(work, label);
    cpSync(OUT, dir, { recursive: true });
    writeFileSync(path.join(dir, 'sw.js'), template);
    edit(dir);
    assert.equal(python([path.join(TOOLS, 'offline_cache.py'), dir]), listsOf(dir).name);
    return listsOf(dir);
  };
  const cases = [
    ['unchanged', () => {}, false],
    ['the page', (d) => appendFileSync(path.join(d, 'index.html'), '\n'), true],
    ['a script', (d) => appendFileSync(path.join(d, 'scripts', 'app', 'boot.js'), '\n'), true],
    ['a map image', (d) => appendFileSync(path.join(d, 'vendor', 'leaflet', 'images', 'layers.png'), 'x'), true],
    ['a deferred licence', (d) => appendFileSync(path.join(d, 'LICENSE.md'), '\n'), true],
    ['a file that is not cached', (d) => appendFileSync(path.join(d, 'scripts', 'order.json'), '\n'), false],
  ];
  for (const [what, edit, changes] of cases) {
    assert.equal(rebuilt(what.replace(/\W+/g, '-'), edit).name !== original, changes, what);
  }

  const lib = rebuilt('new-vendor', (d) => {
    mkdirSync(path.join(d, 'vendor', 'example'));
    writeFileSync(path.join(d, 'vendor', 'example', 'example.js'), 'var example = 1;\n');
    writeFileSync(path.join(d, 'vendor', 'example', 'LICENSE'), 'MIT\n');
  });
  assert.ok(lib.critical.includes('/vendor/example/example.js'));
  assert.equal(lib.critical.includes('/vendor/example/LICENSE'), false);
  assert.notEqual(lib.name, original);
});

test('a worker without its marker fails the build with a clear message', () => {
  const dir = path.join(work, 'no-marker');
  cpSync(OUT, dir, { recursive: true });
  const r = spawnSync('python3', [path.join(TOOLS, 'offline_cache.py'), dir], { encoding: 'utf8' });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /sw\.js must hold the marker/);
});
