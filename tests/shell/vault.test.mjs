// The vault mode in the real window: the Obsidian key typed in Settings
// lands in the desktop keyring (a private session bus with an unlocked
// gnome-keyring) and never in local storage; the notes are read from the
// plugin fake over HTTP; after a restart the key comes back from the
// keyring and the vault is read again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { skip, startShell, tempDir } from './support/shell.mjs';
import { startKeyring } from '../support/keyring.mjs';
import { startObsidianFake, OBS_FAKE_KEY } from '../fakes/obsidian.mjs';
import { diveNote } from '../support/vault-notes.mjs';

test('vault key in the keyring, notes read from the vault, both again after a restart', { skip }, async (t) => {
  const root = tempDir(t);
  const keyring = await startKeyring(t);
  const vault = await startObsidianFake({
    files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef'), 'Dives/dive-002-wall.md': diveNote(2, 'Wall') },
  });
  t.after(() => vault.close());
  const endpointsFile = path.join(root, 'endpoints.json');
  fs.writeFileSync(endpointsFile, JSON.stringify({ obsidian: vault.url }));
  const args = ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--endpoints', endpointsFile];

  let shell = await startShell(t, { args, env: keyring.env });
  await shell.eval(() => {
    localStorage.setItem('orvane-welcome-seen', '1');
    location.reload();
  });
  await shell.waitFor(() => document.readyState === 'complete' && typeof navTo === 'function');

  // Vault mode chosen and the key typed in Settings, one keystroke after another.
  await shell.eval(() => { navTo('obsidian'); setSyncMode('obsidian'); });
  await shell.waitFor(() => !document.getElementById('sync-obs-config').hidden);
  await shell.eval((key) => {
    const field = document.getElementById('obs-apikey');
    field.focus();
    for (let i = 1; i <= key.length; i += 5) {
      field.value = key.slice(0, i);
      field.dispatchEvent(new Event('input'));
    }
    field.value = key;
    field.dispatchEvent(new Event('input'));
  }, OBS_FAKE_KEY);
  for (let i = 0; i < 100 && (await keyring.lookup('obsidian-key')) !== OBS_FAKE_KEY; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(await keyring.lookup('obsidian-key'), OBS_FAKE_KEY);
  const storage = await shell.eval(() => JSON.stringify({ ...localStorage }));
  assert.ok(!storage.includes(OBS_FAKE_KEY), 'the key is nowhere in local storage');
  assert.deepEqual(JSON.parse(await shell.eval(() => localStorage.getItem('orvane-obs-settings'))), { folder: 'Dives' });

  await shell.eval(() => { testObsConnection(); });
  const status = await shell.waitFor(() => {
    const t = document.getElementById('obs-status').textContent;
    return t && t !== 'Testing\u2026' ? t : null;
  });
  assert.equal(status, 'Connected \u2014 Obsidian 1.7.7, plugin v3.0.1');
  await shell.eval(() => { syncFromObsidian(true); });
  await shell.waitFor(() => dives.length === 2);
  assert.deepEqual(await shell.eval(() => dives.map((d) => d.site)), ['Reef', 'Wall']);
  assert.ok(vault.requests.filter((r) => r.path !== '/').every((r) => r.auth === 'good'));

  // A restart: the key comes back from the keyring and the vault is read at start.
  await shell.quit();
  vault.files.set('Dives/dive-003-arch.md', Buffer.from(diveNote(3, 'Arch')));
  const before = vault.requests.length;
  shell = await startShell(t, { args, env: keyring.env });
  await shell.waitFor(() => /dives in vault$/.test(document.getElementById('sidebar-sync').textContent));
  assert.equal(await shell.eval(() => document.getElementById('sidebar-sync').textContent), '3 dives in vault');
  assert.deepEqual(await shell.eval(() => dives.map((d) => d.site)), ['Reef', 'Wall', 'Arch']);
  assert.ok(vault.requests.slice(before).every((r) => r.path === '/' || r.auth === 'good'));
  const since = vault.requests.slice(before);
  assert.ok(since.some((r) => r.path === '/search/' && r.status === 200), 'the folder is read in one search');
  assert.deepEqual(since.filter((r) => r.method === 'GET' && r.path.endsWith('.md')), []);
  await shell.eval(() => navTo('obsidian'));
  await shell.waitFor(() => document.getElementById('obs-apikey').value.length > 0);
  assert.equal(await shell.eval(() => document.getElementById('obs-apikey').value), OBS_FAKE_KEY);
  assert.ok(!(await shell.eval(() => JSON.stringify({ ...localStorage }))).includes(OBS_FAKE_KEY));
});
