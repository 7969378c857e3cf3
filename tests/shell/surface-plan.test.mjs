// The surface-interval column in the real window (WebKitGTK): the decompression kit loads
// from the shell's embedded assets, gives the published no-stop limit, and a two-dive plan
// shows the rest between the dives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { skip, startShell, tempDir } from './support/shell.mjs';

test('dives typed into the Plan panel are planned by the embedded WebAssembly kit', { skip }, async (t) => {
  const root = tempDir(t);
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data')],
  });
  await shell.eval(() => {
    localStorage.setItem('orvane-welcome-seen', '1');
    location.hash = '#plan';
    location.reload();
  });
  await shell.waitFor(() => document.readyState === 'complete' && document.querySelector('#plan-surface .si-add'));

  // Types one dive into the form and presses ✓, the way a diver would.
  const add = (dive) => shell.eval((d) => {
    document.querySelector('#plan-surface .si-add').click();
    const form = document.querySelector('#plan-surface .si-form');
    form.elements.depth.value = d.depth;
    form.elements.time.value = d.time;
    form.elements.entry.value = d.entry;
    form.querySelector('button[type="submit"]').click();
  }, dive);
  const badges = () => shell.eval(() => [...document.querySelectorAll('#plan-surface .si-badge')].map((b) => b.textContent));

  await add({ depth: '18', time: '40', entry: '09:00' });
  await shell.waitFor(() => document.querySelectorAll('#plan-surface .si-badge').length === 1, 30000);
  assert.deepEqual(await badges(), ['within 58 min NDL']);

  await add({ depth: '12', time: '30', entry: '11:00' });
  await shell.waitFor(() => document.querySelectorAll('#plan-surface .si-badge').length === 2, 30000);
  const gap = await shell.eval(() => document.querySelector('#plan-surface .si-gap').textContent);
  assert.match(gap, /^↕ You planned 1 h 20 min · ~\d+% off-gassed$/);
  assert.match((await badges())[1], /^within \d+ min NDL$/);
});
