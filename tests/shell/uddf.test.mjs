// The UDDF reader in the real window (WebKitGTK) reads the six real exports,
// our fixtures and broken files exactly as it does under jsdom: WebKit shows
// XML errors its own way and keeps its own date rules, and neither may change
// a result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { skip, startShell, tempDir } from './support/shell.mjs';
import { uddfCases, jsdomOutcomes, OUTCOME_SOURCE, ERROR_CASES, REAL, SKIP_REAL } from '../web/uddf-cases.mjs';

test('WebKitGTK and jsdom give identical results for the real exports, the fixtures and broken files', { skip }, async (t) => {
  const root = tempDir(t);
  const shell = await startShell(t, { args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data')] });
  await shell.waitFor(() => typeof parseUddf === 'function');
  const texts = uddfCases();
  const names = Object.keys(texts);
  const expected = await jsdomOutcomes(texts);
  const got = await shell.eval(`function (texts) { return (${OUTCOME_SOURCE})(texts); }`, Object.values(texts));
  assert.equal(got.length, names.length);
  for (let i = 0; i < names.length; i++) assert.equal(got[i], expected[i], names[i]);
  const byName = Object.fromEntries(names.map((n, i) => [n, got[i]]));
  for (const [name, message] of Object.entries(ERROR_CASES)) assert.equal(byName[name], 'error: ' + message, name);
  for (const f of REAL) assert.ok(!byName['real/' + f].startsWith('error'), f);
});

if (SKIP_REAL) test(SKIP_REAL, { skip: SKIP_REAL }, () => {});
