// End-to-end runs of `velmora invoke NAME [JSON]`: one real process per call, a temporary
// configuration folder, scripted folder dialogs, and real files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { APP_VERSION, BIN } from './support/shell.mjs';

const skip = fs.existsSync(BIN) ? false : `velmora binary not found at ${BIN} (build it first)`;

const OUTSIDE =
  'Refused: path is outside the authorised dive folders — re-select the folder in Settings.';

function sandbox(t) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-invoke-')));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = { ...process.env, HOME: path.join(dir, 'home'), XDG_CONFIG_HOME: path.join(dir, 'xdg') };
  const script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(script, '[]');
  const invoke = (name, args) => {
    const argv = ['--scripted-dialogs', script, 'invoke', name];
    if (args !== undefined) argv.push(typeof args === 'string' ? args : JSON.stringify(args));
    const r = spawnSync(BIN, argv, { env, encoding: 'utf8', timeout: 20000 });
    return { status: r.status, stdout: r.stdout, stderr: r.stderr,
             value: r.status === 0 ? JSON.parse(r.stdout) : undefined };
  };
  const answer = (answers) => fs.writeFileSync(script, JSON.stringify(answers));
  return { dir, env, script, invoke, answer };
}

test('a picked folder is authorised, persisted and usable by later calls', { skip }, (t) => {
  const { dir, script, invoke, answer } = sandbox(t);
  const dives = path.join(dir, 'Dives');
  fs.mkdirSync(dives);
  const note = path.join(dives, '2024', '001 Blue Hole.md');

  // Before any pick the folder is outside the scope.
  let r = invoke('write_text_file', { path: note, content: 'x' });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, OUTSIDE + '\n');
  assert.equal(r.stdout, '');
  assert.equal(fs.existsSync(path.join(dives, '2024')), false);

  answer([{ path: dives }]);
  r = invoke('pick_folder', { title: 'Select dive vault folder', defaultPath: dives });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.value, dives);
  const store = path.join(dir, 'xdg', 'com.morvasti.orvane', 'allowed-folders.json');
  assert.equal(fs.readFileSync(store, 'utf8'), JSON.stringify([dives]));
  const logged = fs.readFileSync(script + '.log', 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(logged, [{ kind: 'pick_folder', title: 'Select dive vault folder', defaultPath: dives }]);

  const text = '---\ndive_number: 1\n---\n\nManta at the cleaning station 🐟\r\n';
  r = invoke('write_text_file', { path: note, content: text });
  assert.deepEqual([r.status, r.stdout, r.stderr], [0, 'null\n', '']);
  assert.equal(fs.readFileSync(note, 'utf8'), text);

  fs.writeFileSync(path.join(dives, 'a.md'), 'first');
  fs.writeFileSync(path.join(dives, 'notes.txt'), 'ignored');
  r = invoke('list_md_files', { folder: dives });
  assert.deepEqual(r.value, [{ content: 'first', name: 'a.md' }]);
  r = invoke('list_md_files', { folder: path.join(dives, '2024') });
  assert.deepEqual(r.value, [{ content: text, name: '001 Blue Hole.md' }]);

  assert.equal(invoke('read_text_file', { path: note }).value, text);
  assert.equal(invoke('remove_file', { path: note }).status, 0);
  assert.equal(fs.existsSync(note), false);
  r = invoke('read_text_file', { path: note });
  assert.deepEqual([r.status, r.stderr], [1, 'No such file or directory (os error 2)\n']);

  // A cancelled pick answers null and leaves the scope as it was.
  answer([{ cancel: true }]);
  r = invoke('pick_folder', { title: 'Export dives to folder' });
  assert.deepEqual([r.status, r.stdout], [0, 'null\n']);
  r = invoke('read_text_file', { path: path.join(dir, 'dialogs.json') });
  assert.deepEqual([r.status, r.stderr], [1, OUTSIDE + '\n']);
});

test('bad calls fail on stderr with exit status 1 and run nothing', { skip }, (t) => {
  const { dir, invoke } = sandbox(t);
  assert.deepEqual(invoke('get_app_version').value, APP_VERSION);
  const cases = [
    [['Get_App_Version'], 'unknown command: Get_App_Version\n'],
    [['write_text_file', { path: path.join(dir, 'a.md') }], 'missing argument `content` for write_text_file\n'],
    [['list_md_files', { folder: 42 }], 'argument `folder` of list_md_files must be text\n'],
    [['read_text_file', { path: 'relative/a.md' }], 'Refused: path is not absolute\n'],
    [['open_url', { url: 'http://example.org' }], 'only https URLs may be opened\n'],
    [['android_list_md_files', { folder: { uri: 'content://x' } }], 'SAF folder access is Android-only.\n'],
  ];
  for (const [[name, args], stderr] of cases) {
    const r = invoke(name, args);
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', stderr], name);
  }
  const r = invoke('read_text_file', '{"path": ');
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^invalid JSON arguments for read_text_file: .+\n$/);
  assert.equal(fs.existsSync(path.join(dir, 'a.md')), false);
});
