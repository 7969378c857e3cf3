// The vault mode in Chromium against the Local REST API fake, which the
// page reaches across origins: notes read, merged, written back, renamed
// and deleted byte for byte, and a dive saved while the vault is away kept
// pending through a reload until the vault answers again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb, storageJson } from './support.mjs';
import { loadScripts } from '../web/harness.mjs';
import { startObsidianFake, OBS_FAKE_KEY } from '../fakes/obsidian.mjs';
import { diveNote } from '../support/vault-notes.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

// A note exactly as the note writer lays it out (today's "Logged" line included).
async function writtenNote() {
  const w = await loadScripts(['scripts/helpers.js', 'scripts/note/identity.js', 'scripts/note/writer.js',
    'scripts/note/frontmatter.js', 'scripts/note/body.js']);
  const dive = {
    uid: 'dl_k3v9q2m', title: 'Mantas at dawn', divenum: 57, date: '2024-03-09', site: 'Manta Point',
    region: 'Nusa Penida', location: 'Indonesia', watertype: 'Salt', vis: 15, temp: 27.5, depth: 18.4, time: 52,
    entrytime: '08:05', entry: 'Drift', trip: 'Bali 2024', pstart: 210, pend: 60, gas: 'Nitrox 32', buddy: 'Sam',
    marine: [{ scientificName: 'Mobula birostris', commonName: 'Manta ray', aphiaId: 1026118, group: 'Ray', abundance: 'O', validated: true }],
    notes: 'Three mantas at the cleaning station.',
  };
  const text = w.generateFrontmatter(dive) + '\n' + w.generateMD(dive);
  w.close();
  return text;
}

function vaultStorage(extra = {}) {
  return { ...SEEN, 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives', apikey: OBS_FAKE_KEY }, ...extra };
}

const sidebar = (page) => page.textContent('#sidebar-sync');

test('vault mode: read, merge a hand edit, push all unchanged, rename and delete through the API', async () => {
  const manta = await writtenNote();
  const vault = await startObsidianFake({
    files: {
      'Dives/dive-057-manta-point.md': manta,
      'Dives/dive-058-crystal-bay.md': diveNote(58, 'Crystal Bay', { date: '2024-03-10' }),
      'Dives/friend.md': diveNote(90, 'Friend Reef', { extra: 'shared_intent: "keep"\n' }),
    },
  });
  const app = await openApp({ server, storage: vaultStorage(), endpoints: { obsidian: vault.url } });
  const { page } = app;
  try {
    await page.waitForFunction(() => /dives in vault$/.test(document.getElementById('sidebar-sync').textContent));
    assert.equal(await sidebar(page), '2 dives in vault');
    let log = await storageJson(page, 'orvane-dives');
    assert.deepEqual(log.map((d) => [String(d.divenum), d.site]), [['57', 'Manta Point'], ['58', 'Crystal Bay']]);
    assert.equal(await page.locator('.tl-card').count(), 2);
    // The folder came in one search (a preflighted POST from this origin), not note by note.
    assert.deepEqual(vault.requests.filter((r) => r.path === '/search/').map((r) => r.status), [200]);
    assert.deepEqual(vault.requests.filter((r) => r.method === 'GET' && r.path.endsWith('.md')), []);

    // Settings: the connection test, then Push all rewrites every note.
    await page.click('.sidebar .nav-link[data-panel="obsidian"]');
    assert.equal(await page.inputValue('#obs-apikey'), OBS_FAKE_KEY);
    assert.equal(await page.getAttribute('#obs-apikey', 'type'), 'password');
    await page.click('#obs-test-btn');
    await page.waitForFunction(() => document.getElementById('obs-status').textContent.startsWith('Connected'));
    assert.equal(await page.textContent('#obs-status'), 'Connected \u2014 Obsidian 1.7.7, plugin v3.0.1');
    await page.click('#obs-push-all-btn');
    await page.waitForFunction(() => /updated/.test(document.getElementById('obs-push-all-btn').textContent));
    assert.equal(await page.textContent('#obs-push-all-btn'), '\u2713 2 updated');
    assert.equal(vault.text('Dives/dive-057-manta-point.md'), manta, 'a note read and written back is byte for byte the same');
    assert.ok(!vault.requests.some((r) => r.path === 'Dives/friend.md' && r.method !== 'GET'), 'the shared note is left alone');
    assert.ok(vault.files.has('Dives/friend.md'));

    // A hand edit in the vault replaces the dive on the next start.
    vault.files.set('Dives/dive-058-crystal-bay.md', Buffer.from(diveNote(58, 'Crystal Bay North', { date: '2024-03-10' })));
    await page.reload();
    await page.waitForFunction(() => /dives in vault$/.test(document.getElementById('sidebar-sync').textContent));
    log = await storageJson(page, 'orvane-dives');
    assert.equal(log.find((d) => String(d.divenum) === '58').site, 'Crystal Bay North');

    // A rename through the page: new note in, old one out.
    const id = log.find((d) => String(d.divenum) === '58').id;
    const res = await page.evaluate(async (i) => {
      const d = dives.find((x) => x.id === i);
      d.site = 'Gili Lawa';
      return { ...(await pushToObsidian(d)) };
    }, id);
    assert.deepEqual(res, { ok: true, status: 204, filename: 'dive-058-gili-lawa.md' });
    assert.ok(vault.files.has('Dives/dive-058-gili-lawa.md'));
    assert.ok(!vault.files.has('Dives/dive-058-crystal-bay.md'));

    await page.evaluate((i) => deleteDive(i), id);
    assert.ok(!vault.files.has('Dives/dive-058-gili-lawa.md'), 'delete removes the note from the vault');
    assert.equal(vault.text('Dives/dive-057-manta-point.md'), manta);
    // Deleting a dive also deletes sidecars it never had: the plugin answers 404, which is fine.
    assert.deepEqual(vault.requests.filter((r) => r.status === 404).map((r) => r.method).filter((m) => m !== 'DELETE'), []);
    assert.deepEqual(app.errors.filter((e) => !/status of 404/.test(e.message)), []);
  } finally {
    await app.close();
    await vault.close();
  }
});

test('a dive saved while the vault is away shows as pending, survives a reload and is written once the vault is back', async () => {
  const vault = await startObsidianFake({ files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') } });
  await vault.down();
  const app = await openApp({
    server, endpoints: { obsidian: vault.url },
    storage: vaultStorage({ 'orvane-dives': [{ id: 1, uid: 'dl_n1x', divenum: 1, date: '2024-05-02', site: 'Reef', _filename: 'dive-001-reef.md' }] }),
  });
  const { page } = app;
  try {
    await page.waitForFunction(() => /local cache/.test(document.getElementById('sidebar-sync').textContent));
    assert.equal(await sidebar(page), '1 dives (local cache)');
    await page.click('.sidebar .nav-link[data-panel="log"]');
    await page.fill('#f-site', 'Night Wall');
    await page.click('#save-btn');
    await page.click('#save-btn');
    let log = await storageJson(page, 'orvane-dives');
    assert.equal(log.find((d) => d.site === 'Night Wall')._pendingSync, true);
    await page.click('.sidebar .nav-link[data-panel="history"]');
    assert.equal(await page.locator('.tl-pending').count(), 1);

    await page.reload();
    await page.waitForFunction(() => /local cache/.test(document.getElementById('sidebar-sync').textContent));
    assert.equal(await page.locator('.tl-pending').count(), 1, 'still pending after a reload');
    assert.equal(vault.count('PUT'), 0);

    await vault.up();
    await page.reload();
    await page.waitForFunction(() => !JSON.parse(localStorage.getItem('orvane-dives')).some((d) => d._pendingSync));
    log = await storageJson(page, 'orvane-dives');
    const night = log.find((d) => d.site === 'Night Wall');
    assert.equal(night._filename, 'dive-002-night-wall.md');
    assert.match(vault.text('Dives/dive-002-night-wall.md'), /^---\ntype: dive\n[\s\S]*site: "Night Wall"/);
    await page.waitForFunction(() => document.querySelectorAll('.tl-pending').length === 0);
    assert.deepEqual(app.errors.filter((e) => !/Failed to load resource|ERR_CONNECTION_REFUSED/.test(e.message)), []);
  } finally {
    await app.close();
    await vault.close();
  }
});
