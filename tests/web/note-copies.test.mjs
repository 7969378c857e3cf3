// A note duplicated with its uid (in Obsidian or the file manager): both
// dives are shown, the file with the sidecars keeps the uid, and the copy
// gets a fresh one written back into its own note. Over a folder behind a
// stand-in bridge, and over the Local REST API fake for the vault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, loadScripts } from './harness.mjs';
import { folderPage } from './memory-folder.mjs';
import { startObsidianFake, OBS_FAKE_KEY } from '../fakes/obsidian.mjs';
import { diveNote, noteName } from '../support/vault-notes.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const UID_RE = /^uid: (\S+)$/m;
const uidOf = (text) => UID_RE.exec(text)[1];

const note = (uid, num, site, body = '') =>
  `---\ntype: dive\nuid: ${uid}\ndive_number: ${num}\ndate: 2024-05-0${num}\nsite: "${site}"\n---\n\n# Dive ${num} \u2014 ${site}\n${body}`;
const profile = (uid) => JSON.stringify({ diveUid: uid, source: 'uddf', computer: 'T', startedAt: null,
  waypoints: [{ t: 0, d: 0 }, { t: 60, d: 12 }, { t: 120, d: 0 }], events: [], imported: '2024-05-03' });


test('a folder with a copied note shows every dive; the file with the profile keeps the uid, the copy gets its own', async () => {
  const original = note('dl_orig001', 3, 'Reef', '\nMy own line, kept.\n');
  // Listed first, and named so that a name order alone would pick it.
  const copy = original.replace('dive_number: 3', 'dive_number: 4');
  const { w, folder, doc, page } = await folderPage({ files: {
    'dive-003-reef (copy).md': copy,
    'dive-003-reef.md': original,
    'dive-003-reef.profile.json': profile('dl_orig001'),
    'dive-005-wall.md': note('dl_wall001', 5, 'Wall'),
  } });
  try {
    assert.equal(w.dives.length, 3);
    assert.equal(doc.getElementById('import-status').textContent, '\u2713 3 added');
    const byName = Object.fromEntries([...w.dives].map((d) => [d._filename, d]));
    assert.equal(byName['dive-003-reef.md'].uid, 'dl_orig001');
    assert.equal(w._profiles.get('dl_orig001').waypoints.length, 3, 'the original still shows its profile');
    const fresh = byName['dive-003-reef (copy).md'].uid;
    assert.match(fresh, /^dl_[0-9a-z]{7}$/);
    assert.notEqual(fresh, 'dl_orig001');
    // Written back into the copy alone, every other byte as it was.
    assert.equal(folder['dive-003-reef (copy).md'], copy.replace('uid: dl_orig001', 'uid: ' + fresh));
    assert.equal(folder['dive-003-reef.md'], original);
    assert.equal(byName['dive-003-reef (copy).md']._pendingSync, undefined);

    // The next read finds nothing to settle and changes nothing.
    const snapshot = { ...folder };
    await w.syncFromFolder(false);
    assert.deepEqual(folder, snapshot);
    assert.deepEqual([...w.dives].map((d) => d.uid).sort(), ['dl_orig001', 'dl_wall001', fresh].sort());
    assert.deepEqual(page.errors, []);
  } finally {
    page.close();
  }
});

test('a copy whose rewrite fails is still shown, keeps its uid on the next read, and waits to be written', async () => {
  const files = { 'a.md': note('dl_same001', 1, 'A'), 'a 2.md': note('dl_same001', 1, 'A') };
  let refuse = true;
  const { w, folder, page } = await folderPage({ files, failWrite: (n) => refuse && n === 'a 2.md' });
  try {
    assert.equal(w.dives.length, 2);
    const copy = [...w.dives].find((d) => d._filename === 'a 2.md');
    assert.equal(copy._pendingSync, true, 'the status line counts it as not synced');
    assert.equal(folder['a 2.md'], files['a 2.md']);
    const first = copy.uid;
    await w.syncFromFolder(false);
    assert.equal([...w.dives].find((d) => d._filename === 'a 2.md').uid, first, 'the same identity read after read');
    refuse = false;
    await w.retrySync(null);
    assert.equal(w.dives.length, 2);
    const written = Object.entries(folder).filter(([n]) => n.endsWith('.md') && uidOf(folder[n]) === first);
    assert.equal(written.length, 1, 'Retry writes the copy under its own uid');
  } finally {
    page.close();
  }
});

test('which file keeps the uid', async () => {
  const w = await loadScripts(['scripts/app/note-copies.js']);
  try {
    const cases = [
      ['the file with sidecars', ['b.md', 'a.md'], [true, false], '', 'b.md'],
      ['both with sidecars: the one the log knew', ['a.md', 'a 1.md'], [true, true], 'a 1.md', 'a 1.md'],
      ['none with sidecars: the one the log knew', ['x.md', 'y.md'], [false, false], 'y.md', 'y.md'],
      ['else the original a copy is named after', ['dive-003-reef (copy).md', 'dive-003-reef.md'], [false, false], '', 'dive-003-reef.md'],
      ['Obsidian numbers its copies', ['dive-003-reef 1.md', 'dive-003-reef.md', 'dive-003-reef 2.md'], [false, false, false], '', 'dive-003-reef.md'],
      ['unrelated names: the shorter, then name order', ['reef-b.md', 'reef-a.md'], [false, false], '', 'reef-a.md'],
      ['the log knew a file that has no sidecars', ['a.md', 'b.md'], [false, true], 'a.md', 'b.md'],
    ];
    for (const [name, names, owns, known, want] of cases) assert.equal(names[w._uidKeeper(names, owns, known)], want, name);
    const crlf = '\ufeff---\r\ntype: dive\r\nuid: dl_old0001\r\nsite: "uid: dl_old0001"\r\n---\r\nuid: dl_old0001\r\n';
    assert.equal(w._noteTextWithUid(crlf, 'dl_new0001'), crlf.replace('uid: dl_old0001\r\nsite', 'uid: dl_new0001\r\nsite'));
  } finally {
    w.close();
  }
});

test('a vault with a copied note shows all nine dives and writes the copy its own uid', async () => {
  const files = {};
  for (let n = 1; n <= 8; n++) files['Dives/' + noteName(n, 'reef')] = diveNote(n, 'Reef');
  files['Dives/' + noteName(4, 'reef').replace('.md', ' 1.md')] = diveNote(4, 'Reef');
  files['Dives/' + noteName(4, 'reef').replace('.md', '.footage.json')] = JSON.stringify({ diveUid: 'dl_n4x', videos: [] });
  const vault = await startObsidianFake({ files });
  const page = await loadPage({
    endpoints: { obsidian: vault.url }, fetch: (u, i) => fetch(u, i),
    localStorage: { ...SEEN, 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives', apikey: OBS_FAKE_KEY } },
  });
  try {
    await page.window._obsReadChain;
    const w = page.window;
    assert.equal(w.dives.length, 9);
    assert.equal(w.document.getElementById('sidebar-sync').textContent, '9 dives in vault');
    const copyName = noteName(4, 'reef').replace('.md', ' 1.md');
    const copy = [...w.dives].find((d) => d._filename === copyName);
    assert.notEqual(copy.uid, 'dl_n4x');
    assert.equal([...w.dives].find((d) => d._filename === noteName(4, 'reef')).uid, 'dl_n4x');
    assert.equal(uidOf(vault.text('Dives/' + copyName)), copy.uid);
    assert.equal(uidOf(vault.text('Dives/' + noteName(4, 'reef'))), 'dl_n4x');
  } finally {
    page.close();
    await vault.close();
  }
});
