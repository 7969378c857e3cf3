// Every name the page reaches by text must exist once the page has loaded:
// inline on…= handlers (in index.html and in markup the scripts build),
// _call('name'), the boot's has('name') and `typeof X === 'function'`
// look-ups of page globals. A renamed function otherwise breaks a button
// only when someone clicks it, or a guard silently skips a feature for ever.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { loadPage, WEB } from './harness.mjs';

const KEYWORDS = new Set(['function', 'if', 'for', 'while', 'switch', 'return', 'typeof', 'new', 'catch', 'void']);

// Host features the page detects before it uses them: a browser may lack
// them (jsdom does), which is what the guard is for.
const HOST_FEATURES = new Set(['requestIdleCallback', 'cancelIdleCallback', 'IntersectionObserver', 'showSaveFilePicker']);

async function scriptFiles(dir = path.join(WEB, 'scripts')) {
  const out = [];
  for (const e of await readdir(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...await scriptFiles(p));
    else if (e.name.endsWith('.js')) out.push(p);
  }
  return out;
}

// Calls at the top of a handler's text: `navTo('log', this); return false`
// names navTo; `event.stopPropagation()` names nothing (a method).
function calledNames(handler) {
  const names = [];
  for (const m of handler.matchAll(/(?<![.\w$])([A-Za-z_$][\w$]*)\s*\(/g)) {
    if (!KEYWORDS.has(m[1])) names.push(m[1]);
  }
  return names;
}

// Names a file declares for itself (parameters, nested vars): a typeof on
// one of those is about a value, not a page global.
function localNames(source) {
  const locals = new Set();
  for (const m of source.matchAll(/^[ \t]+(?:var|let|const)\s+([A-Za-z_$][\w$]*)/gm)) locals.add(m[1]);
  for (const m of source.matchAll(/function\s*[\w$]*\s*\(([^)]*)\)/g)) {
    for (const p of m[1].split(',')) if (p.trim()) locals.add(p.trim().replace(/\s*=.*$/, ''));
  }
  for (const m of source.matchAll(/\(([\w$,\s]*)\)\s*=>|([A-Za-z_$][\w$]*)\s*=>/g)) {
    for (const p of (m[1] ?? m[2]).split(',')) if (p.trim()) locals.add(p.trim());
  }
  return locals;
}

/** Every textual reference: [{ name, where }]. */
export async function textualReferences() {
  const refs = [];
  const add = (name, where) => refs.push({ name, where });
  const html = await readFile(path.join(WEB, 'index.html'), 'utf8');
  for (const m of html.matchAll(/\son[a-z]+="([^"]*)"/g)) {
    for (const n of calledNames(m[1].replace(/&quot;/g, '"').replace(/&#39;/g, "'"))) add(n, 'index.html handler');
  }
  const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]).join('\n');
  for (const m of inline.matchAll(/\bhas\(\s*'([\w$]+)'\s*\)/g)) add(m[1], 'index.html has()');
  const sources = [['index.html', inline]];
  for (const f of await scriptFiles()) sources.push([path.relative(WEB, f), await readFile(f, 'utf8')]);
  for (const [file, src] of sources) {
    // Handlers in generated markup: from on…=" up to the end of that string
    // piece; names glued in from variables are left to the code around them.
    for (const m of src.matchAll(/\son[a-z]+=\\?"([^"'\\]*)/g)) {
      for (const n of calledNames(m[1])) add(n, file + ' markup handler');
    }
    for (const m of src.matchAll(/\b_call\(\s*'([\w$]+)'/g)) add(m[1], file + " _call()");
    const locals = localNames(src);
    for (const m of src.matchAll(/typeof\s+(window\.)?([A-Za-z_$][\w$]*)\s*===?\s*'function'/g)) {
      if (HOST_FEATURES.has(m[2])) continue;
      if (m[1] || !locals.has(m[2])) add(m[2], file + ' typeof guard');
    }
  }
  return refs;
}

test('every name the page reaches by text is a function once the page has loaded', async () => {
  const refs = await textualReferences();
  // The scan must find the page's real wiring, or it proves nothing.
  for (const known of ['navTo', 'openEdit', 'planSelectDay']) {
    assert.ok(refs.some((r) => r.name === known), 'the scan finds ' + known);
  }
  const page = await loadPage();
  try {
    const missing = new Map();
    for (const { name, where } of refs) {
      let kind;
      try { kind = page.eval('typeof ' + name); } catch { kind = 'undefined'; }
      if (kind !== 'function') missing.set(name, [...(missing.get(name) || []), where]);
    }
    assert.deepEqual(Object.fromEntries(missing), {});
  } finally {
    page.close();
  }
});
