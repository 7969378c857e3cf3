// The vault mode against the Local REST API fake over real HTTP: the
// connection test's texts, reading (which notes count, what wins in the
// merge, what stays when a note cannot be read), writing and renaming,
// Push all, saving while the vault is away, and the key kept out of every
// message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';
import { startObsidianFake, OBS_FAKE_KEY } from '../fakes/obsidian.mjs';
import { diveNote, noteName } from '../support/vault-notes.mjs';

const KEY_VERSION = 'Obsidian 1.7.7, plugin v3.0.1';
const NOT_THE_PLUGIN = 'Something answers at this address, but not the Obsidian Local REST API plugin \u2014 ' +
  'check that the plugin is enabled';
const NOT_A_LISTING = 'The vault answered with something other than a folder listing \u2014 using local cache.';

async function vaultPage(vault, { folder = 'Dives', key = OBS_FAKE_KEY, dives, storage = {}, bridge } = {}) {
  const ls = { 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder, apikey: key }, ...storage };
  if (dives) ls['orvane-dives'] = dives;
  const page = await loadPage({
    endpoints: { obsidian: vault.url }, fetch: (u, i) => fetch(u, i), localStorage: ls, bridge,
  });
  await settled(page);
  return page;
}

// Waits for reads already asked for (the boot read included).
const settled = (page) => page.window._obsReadChain;

async function until(cond, what) {
  for (let i = 0; i < 500; i++) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.fail('never happened: ' + what);
}

const text = (page, id) => page.document.getElementById(id).textContent;
const stored = (page) => JSON.parse(page.window.localStorage.getItem('orvane-dives'));
const byNum = (page) => Object.fromEntries(page.window.dives.map((d) => [String(d.divenum), d]));

test('connection test: each answer of the plugin gives its own text, and only Connected marks the vault available', async () => {
  const cases = [
    { name: 'connected', text: `Connected \u2014 ${KEY_VERSION}`, ok: true },
    { name: 'server error', fail: ['/', 502], text: 'Error 502 \u2014 Obsidian responded unexpectedly' },
    { name: 'wrong key', key: 'not-the-key', text: `Reachable but API key rejected \u2014 check your key (${KEY_VERSION})` },
    { name: 'no key', key: '', text: `Reachable but API key rejected \u2014 check your key (${KEY_VERSION})` },
    { name: 'forbidden', fail: ['', 403], text: `Reachable but API key rejected \u2014 check your key (${KEY_VERSION})` },
    { name: 'other status', fail: ['', 500], text: `Vault check failed (HTTP 500) \u2014 ${KEY_VERSION}` },
    { name: 'versions missing', versions: { obsidian: '1.5.3' }, text: 'Connected \u2014 Obsidian 1.5.3, plugin v?', ok: true },
    { name: 'unreachable', down: true, text: 'Cannot reach Obsidian \u2014 is it open with the plugin enabled?' },
    // Another web server on the port: only the plugin's own answers count.
    { name: 'a web page at the root', fail: ['/', 'html'], text: NOT_THE_PLUGIN },
    { name: 'JSON that is not the plugin', fail: ['/', { status: 200, body: { ok: true } }], text: NOT_THE_PLUGIN },
    { name: 'a web page for the vault', fail: ['', 'html'], text: NOT_THE_PLUGIN },
    { name: 'a vault answer that is no listing', fail: ['', { status: 200, body: { files: 'x' } }], text: NOT_THE_PLUGIN },
  ];
  for (const c of cases) {
    const vault = await startObsidianFake({ versions: c.versions, files: { 'Dives/x.md': diveNote(1, 'Reef') } });
    const page = await vaultPage(vault, { key: c.key ?? OBS_FAKE_KEY });
    try {
      if (c.fail) vault.fail(...c.fail);
      if (c.down) await vault.down();
      page.window.obsAvailable = !c.ok;
      const p = page.window.testObsConnection();
      assert.equal(text(page, 'obs-status'), 'Testing\u2026');
      assert.equal(await p, !!c.ok, c.name);
      assert.equal(text(page, 'obs-status'), c.text, c.name);
      assert.equal(page.window.obsAvailable, !!c.ok, c.name);
      assert.equal(page.document.getElementById('obs-status').classList.contains('is-ok'), !!c.ok, c.name);
    } finally {
      page.close();
      await vault.close();
    }
  }
});

test('reading: only own dive notes count; pending local dives win and are written, vault edits replace the rest, an unreadable note keeps its dive, a vanished note drops it', async () => {
  const files = {
    [`Dives/${noteName(1, 'reef')}`]: diveNote(1, 'Reef'),
    [`Dives/${noteName(2, 'wall')}`]: diveNote(2, 'Wall'),
    [`Dives/${noteName(4, 'old-pier')}`]: diveNote(4, 'New Pier'),
    [`Dives/${noteName(5, 'arch')}`]: diveNote(5, 'Arch'),
    [`Dives/${noteName(7, 'cave')}`]: diveNote(7, 'Cave'),
    'Dives/untyped.md': diveNote(8, 'Untyped', { type: null }),
    'Dives/journal.md': diveNote(9, 'Journal', { type: 'journal' }),
    'Dives/from-a-friend.md': diveNote(10, 'Shared', { extra: 'shared_intent: "keep"\n' }),
    'Dives/readme.txt': 'not a note',
    'Dives/archive/dive-011-deep.md': diveNote(11, 'Deep'),
    'Elsewhere/dive-012-far.md': diveNote(12, 'Far'),
  };
  const vault = await startObsidianFake({ files });
  vault.fail(`Dives/${noteName(2, 'wall')}`, 500);
  vault.fail(`Dives/${noteName(7, 'cave')}`, 'html');
  const local = [
    { id: 2, divenum: '2', date: '2024-05-03', site: 'Wall', uid: 'dl_n2x', _filename: noteName(2, 'wall') },
    { id: 3, divenum: '3', date: '2024-05-04', site: 'Gone', uid: 'dl_n3x', _filename: noteName(3, 'gone') },
    { id: 4, divenum: '4', date: '2024-05-05', site: 'Old Pier', uid: 'dl_n4x', _filename: noteName(4, 'old-pier') },
    { id: 5, divenum: '5', date: '2024-05-06', site: 'Arch (edited here)', uid: 'dl_n5x', _filename: noteName(5, 'arch'), _pendingSync: true },
    { id: 6, divenum: '6', date: '2024-05-07', site: 'Saved Offline', uid: 'dl_n6x', _pendingSync: true },
    { id: 7, divenum: '7', date: '2024-05-08', site: 'Cave', uid: 'dl_n7x', _filename: noteName(7, 'cave') },
  ];
  // A trailing slash on the folder must not double the one in each path.
  const page = await vaultPage(vault, { folder: 'Dives/', dives: local });
  try {
    const log = byNum(page);
    assert.deepEqual(Object.keys(log), ['1', '2', '4', '5', '6', '7']);
    assert.equal(log['7'].site, 'Cave', 'an error page answered for a note is no reason to drop its dive');
    assert.equal(log['1'].site, 'Reef');
    assert.equal(log['2'].site, 'Wall', 'a listed note that failed to read keeps its dive');
    assert.equal(log['2']._filename, noteName(2, 'wall'));
    assert.equal(log['4'].site, 'New Pier', 'a hand edit in the vault replaces the unchanged local dive');
    assert.equal(log['5'].site, 'Arch (edited here)', 'an unwritten local change wins');
    assert.deepEqual(stored(page).map((d) => String(d.divenum)), ['1', '2', '4', '5', '6', '7']);
    assert.equal(page.window.obsAvailable, true);

    // The pending dives go out without waiting for anything else.
    await until(() => vault.files.has(`Dives/${noteName(6, 'saved-offline')}`) && !stored(page).some((d) => d._pendingSync), 'pending pushed');
    await until(() => !vault.files.has(`Dives/${noteName(5, 'arch')}`), 'renamed note\'s old file deleted');
    assert.match(vault.text(`Dives/${noteName(5, 'arch-edited-here')}`), /site: "Arch \(edited here\)"/);
    assert.equal(byNum(page)['6']._filename, noteName(6, 'saved-offline'));
    assert.ok(vault.files.has(`Dives/${noteName(2, 'wall')}`), 'the unread note is never overwritten');

    const paths = vault.requests.map((r) => r.path);
    assert.ok(!paths.some((p) => p.includes('//')), paths.join(' '));
    assert.ok(paths.includes('Dives/'));
    assert.ok(!paths.some((p) => /archive|Elsewhere|readme/.test(p)), 'only the folder\'s own notes are read');

    // Read again once the note answers: it is read, not lost.
    vault.fail(`Dives/${noteName(2, 'wall')}`, null);
    vault.files.set(`Dives/${noteName(2, 'wall')}`, Buffer.from(diveNote(2, 'Wall Reef')));
    assert.equal(await page.window.syncFromObsidian(false), true);
    assert.equal(byNum(page)['2'].site, 'Wall Reef');
    assert.equal(page.window.dives.length, 6);
  } finally {
    page.close();
    await vault.close();
  }
});

test('reading a large folder from a plugin without search keeps about eight note reads in flight, never all of them', async () => {
  const files = {};
  for (let n = 1; n <= 60; n++) files[`Dives/${noteName(n, 'site')}`] = diveNote(n, 'Site');
  const vault = await startObsidianFake({ files, search: false });
  const page = await vaultPage(vault);
  try {
    vault.delayMs = 15;
    vault.resetInFlight();
    assert.equal(await page.window.syncFromObsidian(false), true);
    assert.equal(page.window.dives.length, 60);
    assert.ok(vault.maxInFlight <= 8, `at most 8 at once, saw ${vault.maxInFlight}`);
    assert.ok(vault.maxInFlight >= 4, `reads overlap, saw ${vault.maxInFlight}`);
  } finally {
    page.close();
    await vault.close();
  }
});

test('the search brings the whole folder in one request; whatever it cannot bring is read note by note, to the same log', async () => {
  const files = {
    [`Dives/${noteName(1, 'reef')}`]: diveNote(1, 'Récif «Nord»'),
    [`Dives/${noteName(2, 'wall')}`]: diveNote(2, 'Wall').replace(/\n/g, '\r\n'),
    [`Dives/${noteName(3, 'arch')}`]: diveNote(3, 'Arch'),
    'Dives/empty.md': '',
    'Dives/journal.md': diveNote(9, 'Journal', { type: 'journal' }),
    'Dives/archive/dive-011-deep.md': diveNote(11, 'Deep'),
    'Dives [old]/dive-012-far.md': diveNote(12, 'Far'),
    'Elsewhere/Dives/dive-013-odd.md': diveNote(13, 'Odd'),
  };
  const logOf = (page) => Array.from(page.window.dives, (d) => `${d.divenum}|${d.site}|${d._filename}`);
  const noteGets = (vault) => vault.requests.filter((r) => r.method === 'GET' && /\.md$/.test(r.path)).map((r) => r.path);

  // What single reads give is the reference.
  const plain = await startObsidianFake({ files, search: false });
  const ref = await vaultPage(plain);
  const expected = logOf(ref);
  ref.close();
  await plain.close();
  assert.deepEqual(expected.map((l) => l.split('|')[0]), ['1', '2', '3']);

  const cases = [
    { name: 'search answers', gets: ['Dives/empty.md'], search: 1 },
    { name: 'search refused', fail: 500, gets: 'all', search: 1 },
    { name: 'search answers a page, not JSON', fail: 'html', gets: 'all', search: 1 },
    { name: 'plugin without search', plugin: { search: false }, gets: 'all', search: 0 },
  ];
  for (const c of cases) {
    const vault = await startObsidianFake({ files, ...c.plugin });
    if (c.fail === 500) vault.fail('search', 500);
    const page = await vaultPage(vault);
    try {
      // An error page answered in place of the search's JSON.
      if (c.fail === 'html') {
        const real = page.window.fetch;
        page.window.fetch = (u, i) => (String(u).endsWith('/search/')
          ? Promise.resolve(new page.window.Response('<!doctype html><p>Oops', { status: 200, headers: { 'Content-Type': 'text/html' } }))
          : real(u, i));
        vault.requests.length = 0;
        assert.equal(await page.window.syncFromObsidian(false), true, c.name);
      }
      assert.deepEqual(logOf(page), expected, c.name);
      const searched = vault.requests.filter((r) => r.method === 'POST' && r.path === '/search/');
      assert.equal(searched.length, c.fail === 'html' ? 0 : c.search, c.name);
      const listed = ['empty.md', 'journal.md', noteName(1, 'reef'), noteName(2, 'wall'), noteName(3, 'arch')].map((n) => `Dives/${n}`).sort();
      assert.deepEqual(noteGets(vault).sort(), c.gets === 'all' ? listed : c.gets, c.name);
    } finally {
      page.close();
      await vault.close();
    }
  }
});

test('banners and sidebar: synced, empty folder, refused listing, vault away', async () => {
  const cases = [
    {
      name: 'synced', files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') }, ok: true,
      log: 'Synced 1 dive from Obsidian vault', history: 'Synced 1 dive from Obsidian vault', side: 'Synced to vault', tone: 'tone-ok',
    },
    {
      name: 'empty', files: { 'Dives/notes.txt': 'x' }, ok: true,
      log: 'No dive notes found in "Dives/" \u2014 save your first dive to get started.',
      history: 'No dive notes found in "Dives/".', side: '0 dives in vault', tone: 'warn',
    },
    {
      name: 'listing refused', files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') }, fail: ['Dives/', 404], ok: false,
      log: 'Could not reach Obsidian vault \u2014 using local cache.', history: 'Could not reach Obsidian vault \u2014 using local cache.',
      side: 'Obsidian offline', tone: 'warn',
    },
    {
      name: 'listing not JSON', files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') }, fail: ['Dives/', 'html'], ok: false,
      log: 'Obsidian not reachable \u2014 using local cache. Open Obsidian and reload to sync.',
      history: 'Obsidian not reachable \u2014 using local cache. Open Obsidian and reload to sync.', side: 'Obsidian offline', tone: 'warn',
    },
    // Answers with status 200 that are not the plugin's listing: an error
    // that keeps the log, never an empty folder.
    ...[['an empty object', {}], ['files as text', { files: 'dive-001-reef.md' }], ['a list of numbers', { files: [1, 2] }],
      ['200,000 levels deep', '{"files":' + '['.repeat(200000) + ']'.repeat(200000) + '}']].map(([what, body]) => ({
      name: 'listing is ' + what, files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') }, fail: ['Dives/', { status: 200, body }],
      ok: false, log: NOT_A_LISTING, history: NOT_A_LISTING, side: 'Obsidian offline', tone: 'warn',
    })),
    {
      name: 'down', files: {}, down: true, ok: false,
      log: 'Obsidian not reachable \u2014 using local cache. Open Obsidian and reload to sync.',
      history: 'Obsidian not reachable \u2014 using local cache. Open Obsidian and reload to sync.', side: 'Obsidian offline', tone: 'warn',
    },
  ];
  const cached = [{ id: 9, divenum: '9', date: '2024-01-01', site: 'Cached', _filename: 'dive-009-cached.md' }];
  for (const c of cases) {
    const vault = await startObsidianFake({ files: c.files });
    if (c.fail) vault.fail(...c.fail);
    if (c.down) await vault.down();
    const page = await vaultPage(vault, { dives: c.ok ? undefined : cached });
    try {
      assert.equal(await page.window.syncFromObsidian(true), c.ok, c.name);
      assert.equal(text(page, 'sync-banner-log'), c.log, c.name);
      assert.equal(text(page, 'sync-banner-history'), c.history, c.name);
      assert.ok(page.document.getElementById('sync-banner-log').classList.contains(c.tone), c.name);
      assert.equal(page.document.getElementById('sync-banner-log').hidden, false);
      assert.equal(text(page, 'sidebar-sync'), c.side, c.name);
      assert.equal(page.window.obsAvailable, c.ok, c.name);
      if (!c.ok) assert.deepEqual([...page.window.dives].map((d) => d.site), ['Cached'], 'the cache stays when the vault is away');
    } finally {
      page.close();
      await vault.close();
    }
  }
});

test('a folder name with markup is shown as text in the banner', async () => {
  const vault = await startObsidianFake({ files: { 'Logs <b>x</b>/a.txt': 'x' } });
  const page = await vaultPage(vault, { folder: 'Logs <b>x</b>' });
  try {
    await page.window.syncFromObsidian(true);
    assert.equal(text(page, 'sync-banner-history'), 'No dive notes found in "Logs <b>x</b>/".');
    assert.equal(page.document.querySelector('#sync-banner-history b'), null);
  } finally {
    page.close();
    await vault.close();
  }
});

test('writing: the note goes under its canonical name, clears pending; a rename moves the footage sidecar and deletes the old files', async () => {
  const old = noteName(7, 'old-name');
  const vault = await startObsidianFake({
    files: { [`Dives/${old}`]: diveNote(7, 'Old Name'), 'Dives/dive-007-old-name.footage.json': '{"videos":[]}' },
  });
  const page = await vaultPage(vault);
  try {
    const w = page.window;
    const dive = w.dives.find((d) => String(d.divenum) === '7');
    dive.site = 'Blue Hole';
    dive.videos = [{ path: 'clip.mp4', name: 'clip.mp4' }];
    dive._pendingSync = true;
    w._persistDives();
    const res = await w.pushToObsidian(dive);
    assert.deepEqual({ ...res }, { ok: true, status: 204, filename: noteName(7, 'blue-hole') });
    const now = w.dives.find((d) => String(d.divenum) === '7');
    assert.equal(now._filename, noteName(7, 'blue-hole'));
    assert.equal(now._pendingSync, undefined);
    assert.equal(stored(page).find((d) => String(d.divenum) === '7')._pendingSync, undefined);
    assert.equal(vault.text(`Dives/${noteName(7, 'blue-hole')}`), w._noteText(now));
    assert.ok(vault.files.has('Dives/dive-007-blue-hole.footage.json'), 'the sidecar follows the note');
    assert.deepEqual([...vault.files.keys()].filter((p) => p.includes('old-name')), [], 'old note and sidecar deleted');
    const put = vault.requests.find((r) => r.method === 'PUT' && r.path.endsWith('.md'));
    assert.equal(put.auth, 'good');

    // A refusal answers its status and leaves the dive pending.
    now.site = 'Refused';
    now._pendingSync = true;
    vault.fail(`Dives/${noteName(7, 'refused')}`, 500);
    const refused = await w.pushToObsidian(now);
    assert.deepEqual({ ...refused }, { ok: false, status: 500, filename: noteName(7, 'refused') });
    assert.equal(now._pendingSync, true);
  } finally {
    page.close();
    await vault.close();
  }
});

test('Push all: refused unless connected; counts updated and failed on the button, then its label returns', async () => {
  const vault = await startObsidianFake({
    files: { 'Dives/dive-001-a.md': diveNote(1, 'A'), 'Dives/dive-002-b.md': diveNote(2, 'B'), 'Dives/dive-003-c.md': diveNote(3, 'C') },
  });
  const page = await vaultPage(vault);
  try {
    const w = page.window;
    const btn = page.document.getElementById('obs-push-all-btn');
    w.obsAvailable = false;
    await w.pushAllToObsidian(btn);
    assert.equal(page.document.querySelector('.toast-warning .toast-text').textContent, 'Obsidian sync must be active and connected.');
    assert.equal(vault.count('PUT'), 0);

    w.obsAvailable = true;
    vault.fail('Dives/dive-002-b.md', 500);
    const labels = [];
    new w.MutationObserver(() => labels.push(btn.textContent)).observe(btn, { childList: true, characterData: true, subtree: true });
    await w.pushAllToObsidian(btn);
    await page.tick(0);
    assert.ok(labels.includes('Pushing 0 / 3\u2026') && labels.includes('Pushing 2 / 3\u2026'), labels.join(' | '));
    assert.equal(btn.textContent, '\u2713 2 updated, 1 failed');
    assert.equal(vault.count('PUT'), 3);
    await until(() => btn.textContent === '\u2191 Push all', 'label back');
  } finally {
    page.close();
    await vault.close();
  }
});

test('a dive saved while the vault is away stays pending through a reload and is written once the vault answers', async () => {
  const vault = await startObsidianFake({ files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') } });
  await vault.down();
  const page = await vaultPage(vault, { dives: [{ id: 1, divenum: '1', date: '2024-05-02', site: 'Reef', _filename: 'dive-001-reef.md' }] });
  let again;
  try {
    const w = page.window;
    assert.equal(w.obsAvailable, false);
    w._setField('f-divenum', '2');
    w._setField('f-date', '2024-06-01');
    w._setField('f-site', 'Night Wall');
    w.saveDive();
    await page.tick(50);
    const saved = stored(page).find((d) => d.site === 'Night Wall');
    assert.equal(saved._pendingSync, true);
    w.renderHistory();
    assert.equal(page.document.querySelectorAll('.tl-pending').length, 1, 'the timeline marks it not yet synced');

    // A reload while the vault is still away: the dive is still there, still pending.
    const storage = { ...w.localStorage };
    page.close();
    again = await vaultPage(vault, { storage, dives: JSON.parse(storage['orvane-dives']) });
    assert.equal(stored(again).find((d) => d.site === 'Night Wall')._pendingSync, true);

    await vault.up();
    assert.equal(await again.window.syncFromObsidian(false), true);
    await until(() => vault.files.has('Dives/dive-002-night-wall.md'), 'note written');
    await until(() => !stored(again).some((d) => d._pendingSync), 'pending cleared');
    assert.deepEqual([...again.window.dives].map((d) => d.site), ['Reef', 'Night Wall']);
  } finally {
    page.close();
    if (again) again.close();
    await vault.close();
  }
});

test('the key stays out of every message, log line, URL and the page markup', async () => {
  const SECRET = 'zq-SECRET-key-7731-do-not-show';
  const vault = await startObsidianFake({ key: SECRET, files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') } });
  const said = [];
  const page = await loadPage({
    endpoints: { obsidian: vault.url },
    fetch: (u, i) => fetch(u, i),
    localStorage: { 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives', apikey: 'wrong-' + SECRET } },
    beforeScripts(window) {
      for (const m of ['log', 'info', 'warn', 'error', 'debug']) {
        window.console[m] = (...args) => said.push(args.map((a) => (a && a.stack) || String(a)).join(' '));
      }
      new window.MutationObserver(() => said.push(window.document.body ? window.document.body.innerHTML : ''))
        .observe(window.document, { subtree: true, childList: true, characterData: true, attributes: true });
    },
  });
  try {
    const w = page.window;
    await settled(page);
    await w.syncFromObsidian(true);
    await w.testObsConnection();
    w.document.getElementById('obs-apikey').value = SECRET;
    w.saveObsSettings();
    await w.testObsConnection();
    await w.syncFromObsidian(true);
    vault.fail('Dives/dive-001-reef.md', 500);
    await w.pushToObsidian(w.dives[0]);
    await vault.down();
    await w.syncFromObsidian(true);
    await w.pushToObsidian(w.dives[0]).catch((e) => said.push(String(e && e.message)));
    await w.testObsConnection();
    said.push(w.document.body.innerHTML, page.document.querySelector('.toast-stack')?.textContent ?? '');
    assert.ok(said.length > 5);
    assert.deepEqual(said.filter((t) => t.includes(SECRET)), []);
    assert.ok(vault.requests.some((r) => r.auth === 'good') && vault.requests.some((r) => r.auth === 'wrong'));
    assert.ok(vault.requests.every((r) => !r.path.includes(SECRET)));
  } finally {
    page.close();
    await vault.close();
  }
});

test('desktop shell: the key goes to the keyring, never to local storage; one left there by an older build moves over', async () => {
  const { makeBridge } = await import('./harness.mjs');
  const vault = await startObsidianFake({ files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') } });
  const ring = {};
  const bridge = makeBridge({
    secret_read: ({ name }) => ring[name] ?? '',
    secret_store: ({ name, value }) => { ring[name] = value; return null; },
  });
  const page = await vaultPage(vault, { bridge, key: OBS_FAKE_KEY });
  try {
    const w = page.window;
    assert.equal(ring['obsidian-key'], OBS_FAKE_KEY, 'the stray key moved into the keyring');
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-obs-settings')), { folder: 'Dives' });
    assert.equal(w.dives.length, 1, 'the vault was read with the moved key');

    w.navTo('obsidian');
    await page.tick(0);
    const field = w.document.getElementById('obs-apikey');
    assert.equal(field.value, OBS_FAKE_KEY);
    field.value = 'typed-new-key';
    w.saveObsSettings();
    w.document.getElementById('obs-folder').value = 'Logbook';
    w.saveObsSettings();
    await until(() => ring['obsidian-key'] === 'typed-new-key', 'stored after the pause');
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-obs-settings')), { folder: 'Logbook' });
    assert.ok(!Object.values({ ...w.localStorage }).some((v) => String(v).includes('typed-new-key')));
    const stores = bridge.calls.filter((c) => c.name === 'secret_store');
    assert.equal(stores.length, 2, 'one store for the move, one after typing');
  } finally {
    page.close();
    await vault.close();
  }
});

test('plain browser: key and folder are kept together in orvane-obs-settings', async () => {
  const vault = await startObsidianFake({ files: {} });
  const page = await vaultPage(vault, { key: '' });
  try {
    const w = page.window;
    w.document.getElementById('obs-apikey').value = 'abc';
    w.document.getElementById('obs-folder').value = '';
    w.saveObsSettings();
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-obs-settings')), { folder: 'Dives', apikey: 'abc' });
    assert.equal(w.obsJsonHeaders().Authorization, 'Bearer abc');
    assert.equal(w.obsHeaders().Authorization, 'Bearer abc');
    assert.equal(w.obsHeaders()['Content-Type'], 'text/markdown');
  } finally {
    page.close();
    await vault.close();
  }
});

test('a read still under way when another storage place is chosen leaves the log alone', async () => {
  const vault = await startObsidianFake({ files: { 'Dives/dive-001-reef.md': diveNote(1, 'Reef') } });
  const page = await vaultPage(vault, { dives: [{ id: 9, divenum: '9', date: '2024-01-01', site: 'Local only', _pendingSync: true }] });
  try {
    const w = page.window;
    await until(() => !stored(page).some((d) => d._pendingSync), 'boot push');
    const before = JSON.stringify(stored(page));
    // Were this read to finish, dive 9 would leave the log with its note.
    vault.files.delete('Dives/dive-009-local-only.md');
    vault.delayMs = 100;
    const read = w.syncFromObsidian(false);
    await until(() => vault.requests.some((r) => ['Dives/dive-001-reef.md', '/search/'].includes(r.path) && r.status === 0), 'note read begun');
    w.setSyncMode('none');
    assert.equal(await read, false);
    assert.equal(JSON.stringify(stored(page)), before);
    assert.deepEqual([...w.dives].map((d) => d.site), ['Reef', 'Local only']);
    assert.equal(w.obsAvailable, false);
  } finally {
    page.close();
    await vault.close();
  }
});

test('the sidebar says "Synced to vault" only after the vault has answered', async () => {
  const vault = await startObsidianFake({ files: { [`Dives/${noteName(1, 'reef')}`]: diveNote(1, 'Reef') } });
  await vault.down();
  const page = await vaultPage(vault);
  const side = () => text(page, 'sidebar-sync');
  try {
    assert.equal(side(), 'Obsidian offline');
    page.window.updateCount();
    assert.equal(side(), 'Obsidian offline', 'a recount claims no sync that never happened');
    page.window.setSyncMode('obsidian');
    assert.equal(side(), 'Obsidian offline');
    await vault.up();
    assert.equal(await page.window.syncFromObsidian(false), true);
    assert.equal(side(), 'Synced to vault');
    page.window.updateCount();
    assert.equal(side(), 'Synced to vault');
  } finally {
    page.close();
    await vault.close();
  }
});

test('a connection test that passes in vault mode reads the vault at once', async () => {
  const vault = await startObsidianFake({ files: {} });
  const page = await vaultPage(vault);
  try {
    assert.equal(page.window.dives.length, 0);
    vault.files.set(`Dives/${noteName(3, 'reef')}`, Buffer.from(diveNote(3, 'Reef')));
    assert.equal(await page.window.testObsConnection(), true);
    await settled(page);
    assert.deepEqual([...page.window.dives].map((d) => d.site), ['Reef']);
    assert.match(text(page, 'sidebar-sync'), /Synced to vault/);
  } finally {
    page.close();
    await vault.close();
  }
});
