// One-tap dive-computer sync end to end in the real window: a mock BlueZ on a
// private system bus, its device backed by the simulated Shearwater or Suunto computer,
// the shell's native Bluetooth commands, the WebAssembly engine, matching and
// landing, and notes with their profiles in a real dive folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { startPrivateBus } from '../fakes/private-bus.mjs';
import { startMockBluez } from '../fakes/mock-bluez.mjs';
import { SuuntoSimulator } from '../fakes/suunto-sim.mjs';
import { skip as noShell, startShell, tempDir } from './support/shell.mjs';

const WASM = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'build', 'wasm', 'engine.js');
const skip = noShell || (fs.existsSync(WASM) ? false : 'the WebAssembly engine is not built (build/wasm/engine.js)');

// Dive k of the unit: a day apart, each deeper and longer than the last (so
// no two could be taken for each other), sampled every 10 s.
const dive = (k) => {
  const n = 90 + 60 * k, bottom = 12 + 6 * k;
  return {
    start: Date.UTC(2025, 4, 1 + k, 9, 0) / 1000,
    gas: { o2: 0.32, he: 0 },
    samples: Array.from({ length: n }, (_, i) => ({
      depth: Math.min(bottom, 2 * (i + 1), 2 * (n - i)), temp: 25, ndl: Math.max(5, 50 - Math.floor(i / 4)),
    })),
  };
};
const dives = (n) => Array.from({ length: n }, (_, k) => dive(k));
const FAMILIES = [
  { name: 'Shearwater', label: 'Shearwater Peregrine',
    unit: (n, extra = {}) => ({ sim: { serial: 0x00c0ffee, firmware: 92, model: 'Perdix 2', dives: dives(n) }, ...extra }) },
  { name: 'Suunto', label: 'Suunto EON Steel',
    unit: (n, extra = {}) => ({
      simulator: new SuuntoSimulator({ serial: '2011100117', model: 'EON Core', readTimeoutMs: 200,
        dives: dives(n).map((d) => ({ start: d.start, gases: [d.gas], samples: d.samples.map((x, i) => ({ t: 10 * (i + 1), ...x })) })) }),
      ...extra,
    }) },
];

const files = (dir, ext) => fs.readdirSync(dir).filter((n) => n.endsWith(ext)).sort();
const status = () => document.getElementById('lf-uddf-status').textContent;

async function sync(shell) {
  await shell.eval(() => { window.__statuses = []; });
  await shell.eval(() => {
    const st = document.getElementById('lf-uddf-status');
    new MutationObserver(() => window.__statuses.push(st.textContent)).observe(st, { childList: true, characterData: true, subtree: true });
    document.getElementById('dc-sync-btn').click();
  });
  // The tap's own promise is not ours to hold; the sync is over when it no
  // longer holds the guard.
  await shell.waitFor(() => window.__statuses.length > 0 && !_bleBusy && !_activeSync, 120000);
  return shell.eval(() => window.__statuses);
}

async function addAll(shell) {
  await shell.eval(() => document.querySelector('#lf-uddf-picker .nd-add').click());
  await shell.waitFor(() => /^Added \d+ dives/.test(document.getElementById('lf-uddf-status').textContent), 60000);
}

for (const { name, label, unit } of FAMILIES) {
  test(name + ': a computer synced over the native link lands its dives, stays up to date, and picks up after a lost link', { skip }, async (t) => {
    const root = tempDir(t);
    const dir = path.join(root, 'Dives');
    fs.mkdirSync(dir);
    const dialogs = path.join(root, 'dialogs.json');
    fs.writeFileSync(dialogs, JSON.stringify([{ path: dir }]));
    const bus = await startPrivateBus(t);
    let mock = await startMockBluez(t, bus.address, unit(5));
    const shell = await startShell(t, {
      env: bus.env,
      args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--scripted-dialogs', dialogs],
    });
    assert.equal(await shell.eval(async () => { dismissWelcome(); setSyncMode('folder'); return setDiveFolder(); }), true);
    await shell.eval(() => show('log'));
    await shell.waitFor(() => !document.getElementById('dc-sync-btn').hidden);

    // First sync: five new dives, added in bulk with their profiles.
    let said = await sync(shell);
    assert.equal(said.at(-1), '5 new dives found — "Add all" below, or pick one to log fully now.', said.join(' | '));
    await addAll(shell);
    assert.equal(files(dir, '.md').length, 5);
    assert.equal(files(dir, '.profile.json').length, 5);
    const profile = JSON.parse(fs.readFileSync(path.join(dir, files(dir, '.profile.json')[0]), 'utf8'));
    assert.equal(profile.computer, label);
    // Dive #1 is the oldest: every one of its 90 samples, as downloaded.
    assert.equal(profile.waypoints.length, 90);
    assert.deepEqual(profile.waypoints.slice(0, 3).map((w) => [w.t, w.d]), [[10, 2], [20, 4], [30, 6]]);

    // Nothing new on the unit.
    said = await sync(shell);
    assert.equal(said.at(-1), `Already up to date — no new dives on your ${label} since last sync.`);

    // Two dives more: exactly those two come.
    await mock.stop();
    mock = await startMockBluez(t, bus.address, unit(7));
    said = await sync(shell);
    assert.equal(said.at(-1), '2 new dives found — "Add all" below, or pick one to log fully now.', said.join(' | '));
    await addAll(shell);
    assert.equal(files(dir, '.md').length, 7);

    // Three more, but the link goes after two of them: those two land, the
    // diver is told, and the next sync brings the third.
    await mock.stop();
    mock = await startMockBluez(t, bus.address, unit(10, { vanishOnDive: 2 }));
    said = await sync(shell);
    assert.ok(said.some((s) => s.startsWith('Connection dropped partway through, but 2 dives came through first')), said.join(' | '));
    if (await shell.eval(() => !!document.querySelector('#lf-uddf-picker .nd-add'))) await addAll(shell);
    assert.equal(files(dir, '.md').length, 9);

    await mock.stop();
    mock = await startMockBluez(t, bus.address, unit(10));
    said = await sync(shell);
    assert.match(said.at(-1), /^Pre-filled below/, said.join(' | '));
    await shell.eval(() => saveDive());
    await shell.waitFor(() => dives.length === 10 && dives.every((d) => !d._pendingSync) && _profiles.size === 10, 30000);
    assert.equal(files(dir, '.md').length, 10);
    assert.equal(files(dir, '.profile.json').length, 10);
  });
}
