// Folder sync in the real velmora window under Xvfb: real notes in a temporary
// folder, folder picks answered by --scripted-dialogs, the shell's own scope
// deciding what may be written, and restarts with the same data folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { skip, startShell, tempDir } from './support/shell.mjs';

const note = (num, site, date, uid) => ['---', 'type: dive', uid ? 'uid: ' + uid : null, 'dive_number: ' + num,
  'date: ' + date, 'site: "' + site + '"', '---', '', '# Dive ' + num, ''].filter((l) => l !== null).join('\n');

function setup(t) {
  const root = tempDir(t);
  const dialogs = path.join(root, 'dialogs.json');
  const folder = (name, files = {}) => {
    const dir = path.join(root, name);
    fs.mkdirSync(dir, { recursive: true });
    for (const [f, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, f), text);
    return dir;
  };
  return {
    root,
    folder,
    // The next folder pick chooses `dir`.
    answer: (...dirs) => fs.writeFileSync(dialogs, JSON.stringify(dirs.map((d) => ({ path: d })))),
    asked: () => (fs.existsSync(dialogs + '.log') ? fs.readFileSync(dialogs + '.log', 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []),
    args: (config = 'config') => ['--config-dir', path.join(root, config), '--data-dir', path.join(root, 'data'),
      '--scripted-dialogs', dialogs],
  };
}

const listing = (dir) => fs.readdirSync(dir).sort();
const status = () => document.querySelector('#sidebar-sync .sync-text')?.textContent;

// Saves through the log form the way the save button does.
function saveForm(shell, fields, editId) {
  return shell.eval((f, id) => {
    if (id !== null) openEdit(id); else show('log');
    for (const [k, v] of Object.entries(f)) document.getElementById(k).value = v;
    saveDive();
  }, fields, editId ?? null);
}

test('a diver points the shell at a folder, logs and renames a dive, restarts and sees hand edits', { skip }, async (t) => {
  const s = setup(t);
  const dir = s.folder('Dives', {
    'dive-007-reef.md': note(7, 'Reef', '2025-05-01', 'dl_reef007'),
    'crlf.md': note(8, 'Windows Bay', '2025-05-02').replace(/\n/g, '\r\n'),
    'README.md': 'Dive notes live here.\n',
    'empty.md': '',
  });
  fs.writeFileSync(path.join(dir, 'latin1.md'), Buffer.from('---\ntype: dive\nsite: "Caf\xe9"\n---\n', 'latin1'));
  s.answer(dir);
  let shell = await startShell(t, { args: s.args() });
  assert.equal(await shell.eval(async () => { setSyncMode('folder'); return setDiveFolder(); }), true);
  assert.deepEqual(s.asked().map((a) => [a.title, a.defaultPath ?? null]), [['Select dive vault folder', null]]);
  assert.equal(await shell.eval(() => document.getElementById('folder-sync-status').textContent),
    '✓ 2 added, 2 skipped (not a dive file), 1 couldn’t be read');
  assert.equal(await shell.eval(() => document.getElementById('folder-name-label').textContent), '📁 Dives');
  assert.deepEqual(await shell.eval(() => dives.map((d) => [d.divenum, d.site])), [[7, 'Reef'], [8, 'Windows Bay']]);

  // A new dive and a site change that renames its note.
  await saveForm(shell, { 'f-divenum': '9', 'f-date': '2025-05-03', 'f-site': 'Turtle Town' });
  const reefId = await shell.eval(() => dives.find((d) => d.site === 'Reef').id);
  await saveForm(shell, { 'f-site': 'Reef North' }, reefId);
  await shell.waitFor(() => dives.every((d) => !d._pendingSync) && dives.length === 3);
  assert.equal(await shell.eval(status), 'Synced to your folder');
  assert.deepEqual(listing(dir), ['README.md', 'crlf.md', 'dive-007-reef-north.md', 'dive-009-turtle-town.md', 'empty.md', 'latin1.md']);
  const renamed = fs.readFileSync(path.join(dir, 'dive-007-reef-north.md'), 'utf8');
  assert.match(renamed, /^---\ntype: dive\nuid: dl_reef007\ndive_number: 7\ndate: 2025-05-01\nsite: "Reef North"\n/);
  await shell.quit();

  // Edited by hand while Velmora was closed.
  fs.writeFileSync(path.join(dir, 'dive-009-turtle-town.md'),
    fs.readFileSync(path.join(dir, 'dive-009-turtle-town.md'), 'utf8').replace('site: "Turtle Town"', 'site: "Turtle Town South"'));
  shell = await startShell(t, { args: s.args() });
  await shell.waitFor(() => document.getElementById('folder-sync-status').textContent.startsWith('✓'));
  assert.deepEqual(await shell.eval(() => dives.map((d) => [Number(d.divenum), d.site])),
    [[7, 'Reef North'], [8, 'Windows Bay'], [9, 'Turtle Town South']]);
  assert.equal(await shell.eval(() => dives.find((d) => d.site === 'Reef North').uid), 'dl_reef007');
  assert.equal(await shell.eval(status), 'Synced to your folder');
  // Nothing was rewritten by reading.
  assert.equal(fs.readFileSync(path.join(dir, 'dive-007-reef-north.md'), 'utf8'), renamed);
});

test('a failed write stays pending across a restart until Retry; eject refuses meanwhile', { skip }, async (t) => {
  const s = setup(t);
  const dir = s.folder('Log', { 'dive-001-a.md': note(1, 'A', '2025-01-01', 'dl_aaaaaaa') });
  // A folder where the note should go makes the write fail without any permission error.
  fs.mkdirSync(path.join(dir, 'dive-002-cove.md'));
  s.answer(dir);
  let shell = await startShell(t, { args: s.args() });
  await shell.eval(async () => { setSyncMode('folder'); return setDiveFolder(); });
  await saveForm(shell, { 'f-divenum': '2', 'f-date': '2025-01-02', 'f-site': 'Cove' });
  await shell.waitFor(() => document.querySelector('#sidebar-sync .sync-text')?.textContent === '1 dive not synced');
  assert.equal(await shell.eval(() => document.querySelector('#sync-banner-history .sync-action').textContent), 'Retry');

  const before = await shell.eval(() => ({ ...localStorage }));
  assert.equal(await shell.eval(() => detachDiveFolder()), false);
  assert.equal(await shell.eval(() => document.querySelector('.toast-text').textContent),
    '1 dive is still being written to the folder. Give it a moment, then eject.');
  assert.deepEqual(await shell.eval(() => ({ ...localStorage })), before, 'eject refused and changed nothing');
  await shell.quit();

  shell = await startShell(t, { args: s.args() });
  await shell.waitFor(() => document.getElementById('folder-sync-status').textContent.startsWith('✓'));
  assert.deepEqual(await shell.eval(() => dives.map((d) => [d.site, !!d._pendingSync])), [['A', false], ['Cove', true]]);
  assert.equal(await shell.eval(status), '1 dive not synced');

  fs.rmdirSync(path.join(dir, 'dive-002-cove.md'));
  await shell.eval(() => document.querySelector('#sync-banner-history .sync-action').click());
  await shell.waitFor(() => document.querySelector('#sidebar-sync .sync-text')?.textContent === 'Synced to your folder');
  assert.match(fs.readFileSync(path.join(dir, 'dive-002-cove.md'), 'utf8'), /site: "Cove"/);
});

test('a folder the shell no longer authorises asks to reconnect; a different folder starts a fresh log', { skip }, async (t) => {
  const s = setup(t);
  const dirA = s.folder('A', { 'dive-001-a.md': note(1, 'A', '2025-01-01', 'dl_aaaaaaa') });
  const dirB = s.folder('B', { 'dive-005-b.md': note(5, 'B', '2025-01-05', 'dl_bbbbbbb') });
  s.answer(dirA);
  let shell = await startShell(t, { args: s.args() });
  await shell.eval(async () => { setSyncMode('folder'); return setDiveFolder(); });
  await shell.quit();

  // A new configuration folder: the page still names dirA, the shell's scope does not.
  shell = await startShell(t, { args: s.args('config-2') });
  await shell.waitFor(() => document.querySelector('#sidebar-sync .sync-text')?.textContent === 'Folder sync disconnected');
  assert.equal(await shell.eval(() => document.getElementById('folder-sync-status').textContent),
    '⚠ Folder needs re-authorising — click "Change folder" and re-select it');
  await saveForm(shell, { 'f-divenum': '2', 'f-date': '2025-01-02', 'f-site': 'Refused' });
  assert.equal(await shell.eval(() => writeToFolder(dives.find((d) => d.site === 'Refused'))), false);
  assert.equal(await shell.eval(() => dives.find((d) => d.site === 'Refused')._pendingSync), true);
  assert.equal(await shell.eval(() => document.querySelector('#sync-banner-log .sync-action').textContent), 'Reconnect');
  assert.deepEqual(listing(dirA), ['dive-001-a.md']);

  s.answer(dirA);
  await shell.eval(() => document.querySelector('#sync-banner-log .sync-action').click());
  await shell.waitFor(() => document.querySelector('#sidebar-sync .sync-text')?.textContent === 'Synced to your folder');
  assert.deepEqual(listing(dirA), ['dive-001-a.md', 'dive-002-refused.md']);
  assert.equal(s.asked().at(-1).defaultPath, dirA, 'the re-pick opens where the folder is');

  s.answer(dirB);
  assert.equal(await shell.eval(() => setDiveFolder()), true);
  assert.deepEqual(await shell.eval(() => dives.map((d) => d.site)), ['B']);
  assert.deepEqual(listing(dirB), ['dive-005-b.md'], 'nothing is written into the new folder');
  assert.deepEqual(listing(dirA), ['dive-001-a.md', 'dive-002-refused.md']);
});
