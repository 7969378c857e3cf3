// The page's script order is written once, in web/scripts/order.json; the
// page, and the scripts on disk, must agree with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { JSDOM } from 'jsdom';
import { WEB } from './harness.mjs';

const order = JSON.parse(await readFile(path.join(WEB, 'scripts', 'order.json'), 'utf8'));
const listed = order.slots.flatMap((s) => s.files);
// Parsed only; nothing runs.
const { document } = new JSDOM(await readFile(path.join(WEB, 'index.html'), 'utf8')).window;
const scripts = [...document.querySelectorAll('script')];

async function scriptsOnDisk(dir) {
  const out = [];
  for (const entry of await readdir(path.join(WEB, dir), { withFileTypes: true })) {
    const rel = dir + '/' + entry.name;
    if (entry.isDirectory()) out.push(...await scriptsOnDisk(rel));
    else if (entry.name.endsWith('.js')) out.push(rel);
  }
  return out;
}

test('index.html loads exactly the files of order.json, slot by slot, and boots last', () => {
  assert.deepEqual(scripts.filter((s) => s.hasAttribute('src')).map((s) => s.getAttribute('src')), listed);
  const last = scripts.at(-1);
  assert.equal(last.hasAttribute('src'), false, 'the final step is the inline boot');
  assert.match(last.textContent, /_routeFromHash\(\)/);
  assert.ok(scripts.indexOf(last) > scripts.findLastIndex((s) => s.hasAttribute('src')));
});

test('every script on disk is in one slot, once, and every slot holds files or names those it will hold', async () => {
  assert.equal(new Set(listed).size, listed.length, 'no file twice');
  for (const f of listed) assert.ok(existsSync(path.join(WEB, f)), f + ' exists');
  const onDisk = [...await scriptsOnDisk('scripts'), ...await scriptsOnDisk('data')];
  assert.deepEqual(onDisk.filter((f) => !listed.includes(f)), [], 'no script the page never loads');
  assert.equal(new Set(order.slots.map((s) => s.slot)).size, order.slots.length, 'slot names are unique');
  for (const s of order.slots) {
    assert.ok(s.files.length > 0 || (s.later || []).length > 0, s.slot);
    for (const f of s.later || []) assert.ok(!existsSync(path.join(WEB, f)), f + ' is not loaded yet, so not on disk');
  }
});
