import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

test('IUCN rank orders threat and sends every other status last', async () => {
  const page = await loadPage();
  const w = page.window;
  const cases = [['CR', 5], ['EN', 4], ['VU', 3], ['NT', 2], ['LC', 1], ['DD', 0],
    ['', -1], ['LR/nt', -1], ['NA', -1], ['EX', -1], [undefined, -1], ['constructor', -1], ['toString', -1]];
  for (const [status, rank] of cases) assert.equal(w._iucnRank(status), rank, String(status));
  page.close();
});

test('coordinates parse to numbers or null', async () => {
  const page = await loadPage();
  const w = page.window;
  const cases = [['12.5', 12.5], [-8.25, -8.25], [' 3 ', 3], [0, 0], ['', null], [[], null],
    [null, null], [undefined, null], ['abc', null], ['12,5', null], [true, null], ['Infinity', null]];
  for (const [value, want] of cases) assert.equal(w._parseCoord(value), want, JSON.stringify(value));
  page.close();
});
