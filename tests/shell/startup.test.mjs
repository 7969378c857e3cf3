// Start-up of the real binary: the built-in self-test, and the refusals that come before
// any window (a bad endpoints file, no display).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { BIN, skip as windowSkip, tempDir } from './support/shell.mjs';

const binSkip = fs.existsSync(BIN) ? false : `velmora binary not found at ${BIN} (build it first)`;

// Runs velmora to its end, killing it if it outlives `timeoutMs`.
function run(t, args, env = process.env, timeoutMs = 90000) {
  return new Promise((resolve) => {
    const child = spawn(BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    t.after(() => child.exitCode === null && child.kill('SIGKILL'));
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (status) => {
      clearTimeout(timer);
      resolve({ status, stdout, stderr });
    });
  });
}

test('--self-test runs the checks in the page and reports none failed', { skip: windowSkip }, async (t) => {
  const dir = tempDir(t);
  const r = await run(t, ['--self-test', '--config-dir', path.join(dir, 'c'), '--data-dir', path.join(dir, 'd')]);
  const lines = r.stdout.trim().split('\n');
  const tally = lines.at(-1).match(/^(\d+) passed, (\d+) failed$/);
  assert.ok(tally, r.stdout + r.stderr);
  assert.equal(tally[2], '0', r.stdout);
  assert.ok(Number(tally[1]) >= 7, r.stdout);
  assert.equal(r.status, 0);
});

test('a configuration folder that cannot be created still opens the window', { skip: windowSkip }, async (t) => {
  const dir = tempDir(t);
  fs.writeFileSync(path.join(dir, 'a-file'), '');
  const r = await run(t, ['--self-test', '--config-dir', path.join(dir, 'a-file', 'config'),
    '--data-dir', path.join(dir, 'd')]);
  assert.match(r.stdout, /^\d+ passed, 0 failed$/m, r.stdout + r.stderr);
  assert.equal(r.status, 0);
});

test('an unusable endpoints file refuses start-up with one line naming it', { skip: binSkip }, (t) => {
  const dir = tempDir(t);
  const cases = {
    missing: path.join(dir, 'absent.json'),
    'not JSON': path.join(dir, 'broken.json'),
    'not an object of texts': path.join(dir, 'numbers.json'),
  };
  fs.writeFileSync(cases['not JSON'], '{"tiles": ');
  fs.writeFileSync(cases['not an object of texts'], '{"tiles": 5}');
  for (const [label, file] of Object.entries(cases)) {
    const r = spawnSync(BIN, ['--endpoints', file, '--data-dir', path.join(dir, 'd')], { encoding: 'utf8', timeout: 20000 });
    assert.equal(r.status, 2, `${label}: ${r.stderr}`);
    const lines = r.stderr.trim().split('\n');
    assert.equal(lines.length, 1, label);
    assert.ok(lines[0].includes(file), `${label}: ${lines[0]}`);
  }
});

test('without a display the window host says so in one line and fails', { skip: binSkip }, (t) => {
  const dir = tempDir(t);
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(BIN, ['--data-dir', path.join(dir, 'd'), '--config-dir', path.join(dir, 'c')],
    { env, encoding: 'utf8', timeout: 20000 });
  assert.notEqual(r.status, 0);
  assert.equal(r.stderr,
    'velmora: no display available (DISPLAY is not set); run it inside a desktop session or under xvfb-run\n');
});
