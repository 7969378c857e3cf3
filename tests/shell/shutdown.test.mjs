// Stopping the shell: it ends its own way (no forced exit), answering whatever still
// waits, and leaves no process of its own behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { childPids, processRunning, skip, startShell, tempDir } from './support/shell.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const alive = processRunning;

// Every process below `pid`, however deep.
const descendants = (pid) => childPids(pid).flatMap((k) => [k, ...descendants(k)]);

test('a stop while a folder dialog is open ends the process cleanly', { skip }, async (t) => {
  const dir = tempDir(t);
  const shell = await startShell(t, { args: ['--config-dir', path.join(dir, 'c'), '--data-dir', path.join(dir, 'd')] });
  const pid = shell.pid();
  assert.ok(pid && alive(pid));

  // A real folder chooser: the worker that asked waits for it on the main loop.
  await shell.eval(() => {
    window.__pick = velmoraBridge.invoke('pick_folder', { title: 'Choose the dive folder' }).then(
      (v) => ({ value: v }), (e) => ({ error: String(e) }));
    return true;
  });
  await sleep(1500);
  const children = descendants(pid);
  assert.ok(children.length > 0, 'the web view runs its own processes');

  process.kill(pid, 'SIGTERM');
  const until = Date.now() + 20000;
  while (alive(pid) && Date.now() < until) await sleep(100);
  assert.ok(!alive(pid), 'velmora still running 20 s after SIGTERM with a dialog open');
  // Its web processes go with it.
  const until2 = Date.now() + 10000;
  while (children.some(alive) && Date.now() < until2) await sleep(100);
  assert.deepEqual(children.filter(alive), []);
});
