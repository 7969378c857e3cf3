// Every script of the page runs in strict mode, file by file: an assignment
// to a name nobody declared throws where it happens instead of quietly
// making a new global, and a plain call's `this` is undefined, not window.
// The files stay classic scripts sharing one global scope, so strictness
// must come from a directive at the head of each one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import vm from 'node:vm';
import { JSDOM } from 'jsdom';
import { loadPage, WEB } from './harness.mjs';

const html = await readFile(path.join(WEB, 'index.html'), 'utf8');
// Parsed only; nothing runs.
const tags = [...new JSDOM(html).window.document.querySelectorAll('script')];

// The page's own code: every file under scripts/ and each inline block. The
// generated species table (data/) is one `var` of literals with no code in it.
const sources = [];
for (const [i, tag] of tags.entries()) {
  const src = tag.getAttribute('src');
  if (src === null) sources.push(['inline script ' + (i + 1), tag.textContent]);
  else if (src.startsWith('scripts/')) sources.push([src, await readFile(path.join(WEB, src), 'utf8')]);
}

// A `with` statement is a syntax error only in strict code, so appending one
// proves the whole file is strict: a 'use strict' that is not in the
// directive prologue (after a statement, inside a function) fails this.
function isStrict(source, name) {
  try {
    new vm.Script(source + '\n;with ({}) {}', { filename: name });
    return false;
  } catch (e) {
    if (e instanceof SyntaxError && /strict mode/i.test(e.message)) return true;
    throw e;
  }
}

test('the probe tells strict files from sloppy ones', () => {
  assert.equal(isStrict("// header\n\n'use strict';\nvar a = 1;", 'strict'), true);
  assert.equal(isStrict('var a = 1;', 'sloppy'), false);
  assert.equal(isStrict("var a = 1;\n'use strict';", 'late directive'), false);
  assert.equal(isStrict("(function () { 'use strict'; })();", 'function-level'), false);
});

test('every script the page loads from scripts/, and each inline script, is strict as a whole', () => {
  assert.ok(sources.filter(([n]) => n.startsWith('scripts/')).length > 90, 'the page\'s scripts were found');
  assert.equal(sources.filter(([n]) => n.startsWith('inline')).length, 2);
  const sloppy = sources.filter(([name, source]) => !isStrict(source, name)).map(([name]) => name);
  assert.deepEqual(sloppy, []);
});

// Strict mode turns what used to pass silently (a write to an undeclared
// name, a write to a frozen table, a property set on a string) into a thrown
// error; the scripts load, boot and draw each panel, with and without a log.
const LOG = [
  { id: 1, divenum: 1, date: '2025-03-02', location: 'Blue Corner', country: 'Palau', depth: 28, duration: 52,
    gps_lat: 7.13, gps_lng: 134.22, species: [{ common: 'Grey reef shark', scientific: 'Carcharhinus amblyrhynchos' }] },
  { id: 2, divenum: 2, date: '2025-03-03', location: 'German Channel', country: 'Palau', depth: '18.5', duration: 61 },
];
for (const hash of ['history', 'species', 'log', 'plan', 'stats', 'settings']) {
  for (const dives of [[], LOG]) {
    test('#' + hash + ' opens with ' + dives.length + ' dives and no error', async () => {
      const page = await loadPage({ hash, localStorage: { 'orvane-welcome-seen': '1', 'orvane-dives': dives } });
      try {
        assert.deepEqual(page.errors, []);
        assert.equal(page.eval('dives.length'), dives.length, 'the log was read');
      } finally {
        page.close();
      }
    });
  }
}
