// The front-end measures script, on a two-folder page written here: every
// figure it prints is checked against what the fixture holds, including
// the decoys (a guard in a comment, a look-up in a string and a regex, a
// parameter that shadows a global) it must not count.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tokenize } from '../../tools/front-end-measures/tokens.mjs';

const run = promisify(execFile);
const SCRIPT = fileURLToPath(new URL('../../tools/front-end-measures.mjs', import.meta.url));

const FIXTURE = {
  'index.html': `<!doctype html><html><head><title>t</title></head><body>
<button onclick="aStart('x', this)">Go</button>
<!-- <button onclick="commentedOut()">Old</button> -->
<script src="scripts/a/one.js"></script>
<script src="scripts/b/two.js"></script>
<script src="scripts/c.js"></script>
<script>
(function () {
  function has(name) { return typeof window[name] === 'function'; }
  if (has('bLater')) bLater(1);
})();
</script>
</body></html>
`,
  'scripts/a/one.js': `var aCount = 0;
var _aState = { n: 0 };
function aStart(mode) {
  // typeof bLater === 'function' in a comment is no guard
  var s = "typeof bLater === 'function' and _call('bLater') in a string";
  var re = /_call\\('bLater'\\)[/]/g;
  if (typeof bLater === 'function') bLater(mode / 2 / 1);
  if (typeof requestIdleCallback === 'function') requestIdleCallback(function () {});
  return \`\${aCount} \${_call('bHelper')} \${\`nested \${s.length}\`}\`;
}
function _call(name) {
  var fn = window[name];
  return typeof fn === 'function' ? fn() : undefined;
}
`,
  'scripts/b/two.js': `function bLater(x) {
  aCount = aCount + 1;
  _aState.n++;
  return x;
}
function bHelper() { return '<button onclick="aStart(\\'y\\')">Again</button>'; }
function bShadow(aCount) { aCount = 2; return aCount; }
window._aState = { n: 1 };
`,
  'scripts/c.js': `function cOnly() {
  if (typeof aStart !== 'function') return null;
  if (typeof window.bHelper === 'function') bHelper();
  return aStart('z');
}
`,
};

async function writeTree(files) {
  const root = await mkdtemp(path.join(tmpdir(), 'measures-'));
  for (const [rel, text] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(root, rel)), { recursive: true });
    await writeFile(path.join(root, rel), text);
  }
  return root;
}

async function measures(root) {
  const { stdout } = await run(process.execPath, [SCRIPT, '--json', '--root', root]);
  return JSON.parse(stdout);
}

test('every figure on a small two-folder page with a cycle', async (t) => {
  const root = await writeTree(FIXTURE);
  t.after(() => rm(root, { recursive: true, force: true }));
  const m = await measures(root);

  assert.equal(m.topLevelNames.total, 8); // aCount _aState aStart _call | bLater bHelper bShadow | cOnly
  assert.deepEqual(m.topLevelNames.declaredInSeveralFiles, []);

  // b uses aCount and _aState, c and the boot use aStart and bLater; the
  // shadowing parameter of bShadow adds nothing. By text: bHelper (_call).
  assert.deepEqual(m.usedAcrossFolders.byIdentifier, { names: 5, underscore: 1 });
  assert.deepEqual(m.usedAcrossFolders.list.map((x) => x.name), ['_aState', 'aCount', 'aStart', 'bHelper', 'bLater']);
  assert.deepEqual(m.usedAcrossFolders.list.find((x) => x.name === 'aStart').usedFrom, ['b', 'c', 'index.html']);
  assert.deepEqual(m.lookupsByName.pageFunctionsReachedOnlyByText, []);

  const g = m.typeofGuards;
  assert.equal(g.total, 5);
  assert.equal(g.onPageNames, 3);
  assert.deepEqual(g.byTarget, { 'page, loaded later': 1, 'host or library': 1, local: 1, 'page, loaded earlier': 2 });
  assert.deepEqual(g.byOperator, { '===': 2, '!==': 1 });
  assert.equal(g.viaWindow, 1);

  assert.deepEqual(m.lookupsByName.helpers, {
    _call: { byName: 1, dynamic: 0, definedIn: 'scripts/a/one.js' },
    has: { byName: 1, dynamic: 0, definedIn: 'index.html (inline script 1)' },
  });
  assert.deepEqual(m.lookupsByName.list.map((l) => [l.helper, l.name, l.at]),
    [['_call', 'bHelper', 'scripts/a/one.js:9'], ['has', 'bLater', 'index.html (inline script 1):10']]);

  assert.equal(m.inlineHandlers.indexHtml, 1);
  assert.equal(m.inlineHandlers.markup, 1);
  assert.deepEqual(m.inlineHandlers.list.map((h) => h.at), ['index.html:2', 'scripts/b/two.js:6']);

  // aCount = … and window._aState = …; _aState.n++ and the parameter are not rebinding.
  assert.deepEqual(m.crossFileWrites.list.map((w) => [w.name, w.at, w.owner.join()]), [
    ['aCount', 'scripts/b/two.js:2', 'scripts/a/one.js'],
    ['_aState', 'scripts/b/two.js:8', 'scripts/a/one.js'],
  ]);
  assert.equal(m.crossFileWrites.globals, 2);

  assert.deepEqual(m.folders.cycles, [['a', 'b']]);
  const f = m.folders.perFolder;
  assert.deepEqual([f.a.uses, f.a.usedBy, f.a.cycle], [['b'], ['b', 'c', 'index.html'], 1]);
  assert.deepEqual([f.c.uses, f.c.usedBy, f.c.cycle], [['a', 'b'], [], null]);
  assert.deepEqual(f['index.html'].uses, ['a', 'b']);
});

test('page functions reached only by text, and a file index.html does not load', async (t) => {
  const root = await writeTree({
    ...FIXTURE,
    'scripts/c.js': 'function cOnly() { return 1; }\n',
    'scripts/extra/late.js': 'function lateOnly() { return _call(\'bHelper\'); }\n',
  });
  t.after(() => rm(root, { recursive: true, force: true }));
  const m = await measures(root);
  assert.deepEqual(m.scripts.notLoadedByIndexHtml, ['scripts/extra/late.js']);
  // aStart is left with the two onclick handlers, bHelper with _call('bHelper').
  assert.deepEqual(m.lookupsByName.pageFunctionsReachedOnlyByText, ['aStart', 'bHelper']);
  assert.equal(m.lookupsByName.helpers._call.byName, 2);
});

test('ES modules keep their top-level names; their imports are folder uses', async (t) => {
  const root = await writeTree({
    ...FIXTURE,
    'index.html': FIXTURE['index.html'].replace('</body>', '<script type="module" src="scripts/m/entry.js"></script>\n</body>'),
    'scripts/m/entry.js': `import { leafMaths as maths } from '../n/leaf.js';
export function aStart() { return maths(aCount); }
window.entryShim = aStart;
import('../n/leaf.js').catch(() => {});
`,
    'scripts/n/leaf.js': 'export const leafMaths = (x) => x * 2;\nconst _private = 1;\n',
  });
  t.after(() => rm(root, { recursive: true, force: true }));
  const m = await measures(root);
  assert.deepEqual(m.scripts.modules, ['scripts/m/entry.js', 'scripts/n/leaf.js']);
  assert.deepEqual(m.scripts.notLoadedByIndexHtml, ['scripts/n/leaf.js']);
  // maths and aStart in entry, leafMaths and _private in leaf: none of them global.
  assert.equal(m.modules.ownTopLevelNames, 4);
  assert.equal(m.topLevelNames.total, 8);
  assert.deepEqual(m.topLevelNames.declaredInSeveralFiles, []);
  assert.deepEqual(m.modules.imports.map((i) => [i.spec, i.dynamic, i.folder]),
    [['../n/leaf.js', false, 'n'], ['../n/leaf.js', true, 'n']]);
  assert.equal(m.modules.importsAcrossFolders, 2);
  assert.deepEqual(m.topLevelNames.windowPropertiesNotDeclared.list, [{ name: 'entryShim', at: 'scripts/m/entry.js:3' }]);
  // The module reads a's aCount; its own aStart is not a's.
  assert.deepEqual(m.folders.perFolder.m.uses, ['a', 'n']);
  assert.deepEqual(m.usedAcrossFolders.list.find((x) => x.name === 'aStart').usedFrom, ['b', 'c', 'index.html']);
});

test('the human table names what it counts, and bad input is refused clearly', async (t) => {
  const root = await writeTree(FIXTURE);
  t.after(() => rm(root, { recursive: true, force: true }));
  const { stdout } = await run(process.execPath, [SCRIPT, '--root', root]);
  assert.match(stdout, /top-level names\s+8\b/);
  assert.match(stdout, /cycle 1 \(2 folders\): a b/);
  assert.match(stdout, /_call\('name'\)\s+1\b/);

  await writeFile(path.join(root, 'scripts/b/two.js'), "var broken = 'no end;\n");
  await assert.rejects(run(process.execPath, [SCRIPT, '--root', root]),
    (e) => e.code === 1 && /scripts\/b\/two\.js: line break in a string at line 1/.test(e.stderr));
  await assert.rejects(run(process.execPath, [SCRIPT, '--root', path.join(root, 'scripts')]),
    (e) => e.code === 2 && /no index\.html/.test(e.stderr));
});

test('the tokenizer tells regexes from division and reads templates inside templates', () => {
  const shape = (src) => tokenize(src).map((t) => (t.t === 'punct' || t.t === 'name' ? t.v : t.t)).join(' ');
  const cases = [
    ['a / b / c', 'a / b / c'],
    ['x = /[/]"/g.test(s)', 'x = regex . test ( s )'],
    ['return /a/.test(s)', 'return regex . test ( s )'],
    ['f(a) / 2', 'f ( a ) / 2'.replace('2', 'num')],
    ['`a${ `b${c}` }d`', 'tpl ( tpl ( c ) tpl ) tpl'],
    ["'it\\'s' // typeof x", 'str'],
    ['/* x = "y */ z', 'z'],
  ];
  for (const [src, want] of cases) assert.equal(shape(src), want, src);
});

test('the real front end reads without error', async () => {
  const { stdout } = await run(process.execPath, [SCRIPT, '--json']);
  const m = JSON.parse(stdout);
  assert.ok(m.topLevelNames.total > 0 && m.scripts.files > 0);
});
