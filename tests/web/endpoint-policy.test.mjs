// The endpoints file and the policy table name the same keys: every service the page or
// the shell may call is placed exactly once, so none is silently left out of (or let
// into) the page's content policy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { WEB } from './harness.mjs';

const read = (name) => JSON.parse(readFileSync(path.join(WEB, name), 'utf8'));

test('each endpoint key is placed by the policy table exactly once', () => {
  const endpoints = read('endpoints.json');
  const policy = read('endpoint-policy.json');
  assert.deepEqual(Object.keys(policy).sort(), ['connect-src', 'img-src', 'native-only']);
  const placed = Object.values(policy).flat();
  assert.equal(new Set(placed).size, placed.length, 'a key placed twice');
  assert.deepEqual([...placed].sort(), Object.keys(endpoints).sort());
});
