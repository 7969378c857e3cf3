// The footage commands end to end: pick_video_folder answered by a scripted dialog, then
// scan_proxy_folder and read_file_range on what it authorised, through `velmora invoke`
// (one real process per call); and in the real window, a scan of 10,000 files that
// leaves the page and the shell's main thread free while it runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { BIN, skip as windowSkip, startShell, tempDir } from './support/shell.mjs';

const skip = fs.existsSync(BIN) ? false : `velmora binary not found at ${BIN} (build it first)`;

const OUTSIDE =
  'Refused: path is outside the authorised dive folders — re-select the folder in Settings.';
const TITLE = 'Select video originals folder';

function sandbox(t) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-video-')));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const env = { ...process.env, HOME: path.join(dir, 'home'), XDG_CONFIG_HOME: path.join(dir, 'xdg') };
  const script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(script, '[]');
  const invoke = (name, args) => {
    const argv = ['--scripted-dialogs', script, 'invoke', name];
    if (args !== undefined) argv.push(JSON.stringify(args));
    const r = spawnSync(BIN, argv, { env, encoding: 'utf8', timeout: 20000 });
    return { status: r.status, stdout: r.stdout, stderr: r.stderr,
             value: r.status === 0 ? JSON.parse(r.stdout) : undefined };
  };
  const answer = (answers) => fs.writeFileSync(script, JSON.stringify(answers));
  const store = path.join(dir, 'xdg', 'com.morvasti.orvane', 'allowed-folders.json');
  const logged = () => fs.readFileSync(script + '.log', 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  return { dir, invoke, answer, store, logged };
}

test('a picked video folder is authorised; its clips are scanned and read', { skip }, (t) => {
  const { dir, invoke, answer, store, logged } = sandbox(t);
  const originals = path.join(dir, 'Originals');
  fs.mkdirSync(path.join(originals, 'dive-142'), { recursive: true });
  const clip = path.join(originals, 'dive-142', 'GX010128.MP4');
  const head = Buffer.from([0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0x6d, 0x70, 0x34, 0x32]);
  fs.writeFileSync(clip, Buffer.concat([head, Buffer.alloc(100, 0xee)]));
  fs.writeFileSync(path.join(originals, '._GX010128.MP4'), 'resource fork');
  fs.writeFileSync(path.join(originals, 'notes.txt'), 'not a clip');
  spawnSync('mkfifo', [path.join(originals, 'pipe.mp4')]);

  // Before the pick the folder is outside the scope, for both commands.
  let r = invoke('scan_proxy_folder', { folder: originals });
  assert.deepEqual([r.status, r.stderr], [1, OUTSIDE + '\n']);
  r = invoke('read_file_range', { path: clip, offset: 0, len: 16 });
  assert.deepEqual([r.status, r.stderr], [1, OUTSIDE + '\n']);

  answer([{ path: originals }]);
  r = invoke('pick_video_folder');
  assert.deepEqual([r.status, r.value], [0, originals], r.stderr);
  assert.deepEqual(logged(), [{ kind: 'pick_folder', title: TITLE, defaultPath: null }]);
  assert.equal(fs.readFileSync(store, 'utf8'), JSON.stringify([originals]));

  r = invoke('scan_proxy_folder', { folder: originals });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(r.value, [{
    modified: Math.trunc(fs.statSync(clip).mtimeMs),
    name: 'GX010128.MP4',
    path: clip,
    relPath: 'dive-142/GX010128.MP4',
    size: 112,
  }]);
  assert.match(r.stdout, /^\[\{"modified":\d+,"name":"GX010128\.MP4","path":".+","relPath":"dive-142\/GX010128\.MP4","size":112\}\]\n$/);

  r = invoke('read_file_range', { path: clip, offset: 0, len: 12 });
  assert.deepEqual(r.value, [...head]);
  r = invoke('read_file_range', { path: clip, offset: 110, len: 4000000 });
  assert.deepEqual(r.value, [0xee, 0xee]);
  assert.deepEqual(invoke('read_file_range', { path: clip, offset: 5000, len: 16 }).value, []);
  assert.deepEqual(invoke('read_file_range', { path: clip, offset: 0, len: 0 }).value, []);

  const cases = [
    [{ path: clip, offset: -1, len: 16 },
      'argument `offset` of read_file_range must be a whole number of bytes from 0 to 9007199254740992\n'],
    [{ path: path.join(dir, 'elsewhere.mp4'), offset: 0, len: 1.5 },
      'argument `len` of read_file_range must be a whole number of bytes from 0 to 9007199254740992\n'],
    [{ path: path.join(originals, 'pipe.mp4'), offset: 0, len: 16 }, 'Not a regular file\n'],
    [{ path: path.join(originals, 'missing.mp4'), offset: 0, len: 16 }, 'No such file or directory (os error 2)\n'],
    [{ path: originals, offset: 0, len: 16 }, 'Is a directory (os error 21)\n'],
    [{ path: path.join(dir, 'dialogs.json'), offset: 0, len: 16 }, OUTSIDE + '\n'],
  ];
  for (const [args, stderr] of cases) {
    r = invoke('read_file_range', args);
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', stderr], JSON.stringify(args));
  }
});

test('a cancelled video folder pick answers null and authorises nothing', { skip }, (t) => {
  const { dir, invoke, answer, store, logged } = sandbox(t);
  const originals = path.join(dir, 'Originals');
  fs.mkdirSync(originals);
  fs.writeFileSync(path.join(originals, 'a.mp4'), 'clip');

  answer([{ cancel: true }]);
  let r = invoke('pick_video_folder', {});
  assert.deepEqual([r.status, r.stdout, r.stderr], [0, 'null\n', '']);
  assert.deepEqual(logged(), [{ kind: 'pick_folder', title: TITLE, defaultPath: null }]);
  assert.equal(fs.existsSync(store), false);
  r = invoke('scan_proxy_folder', { folder: originals });
  assert.deepEqual([r.status, r.stderr], [1, OUTSIDE + '\n']);

  // A dialog that ends without an answer is the command's error.
  answer([{ error: 'portal gone' }]);
  r = invoke('pick_video_folder');
  assert.deepEqual([r.status, r.stderr], [1, 'portal gone\n']);
  assert.equal(fs.existsSync(store), false);
});

// 10,000 clips, 1,250 in each of the eight levels of folders below the top, and a ninth
// level, too deep to be read, with a few more.
function makeTree(root) {
  let folder = root;
  for (let level = 1; level <= 9; level++) {
    folder = path.join(folder, `level-${level}`);
    fs.mkdirSync(folder, { recursive: true });
    for (let i = 0; i < (level <= 8 ? 1250 : 10); i++) {
      fs.writeFileSync(path.join(folder, `GX${level}${String(i).padStart(5, '0')}.MP4`), '');
    }
  }
}

test('a scan of 10,000 clips in the window leaves the page and the shell running', { skip: skip || windowSkip }, async (t) => {
  const root = tempDir(t);
  const originals = path.join(root, 'Originals');
  makeTree(originals);
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: originals }, { cancel: true }]));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'),
           '--scripted-dialogs', dialogs],
  });

  assert.deepEqual(await shell.run(() => velmoraBridge.invoke('pick_video_folder', {})), { value: originals });
  assert.deepEqual(await shell.run(() => velmoraBridge.invoke('pick_video_folder', {})), { value: null });

  // While the scan is pending: timers keep firing in the page, and calls that run on the
  // shell's main thread (get_app_version) keep coming back, which they could not if the
  // scan held that thread. (The page's timers run in WebKit's web process and would tick
  // even then, so the main-thread calls are the witness; frames are only reported, as an
  // unfocused window under Xvfb may draw none.)
  const result = await shell.eval(async (folder) => {
    let pending = true;
    const seen = { timers: 0, frames: 0, mainThreadCalls: 0 };
    const tick = () => {
      if (!pending) return;
      seen.timers++;
      setTimeout(tick, 0);
    };
    const frame = () => {
      if (!pending) return;
      seen.frames++;
      requestAnimationFrame(frame);
    };
    const ping = async () => {
      while (pending) {
        await velmoraBridge.invoke('get_app_version', {});
        if (pending) seen.mainThreadCalls++;
      }
    };
    // The scan is asked for first: a call sent after it can only come back before it if
    // the main thread was free meanwhile.
    const scanning = velmoraBridge.invoke('scan_proxy_folder', { folder });
    setTimeout(tick, 0);
    requestAnimationFrame(frame);
    const pinging = ping();
    const list = await scanning;
    pending = false;
    await pinging;
    const levels = new Set(list.map((e) => e.relPath.split('/').length - 1));
    return { count: list.length, levels: [...levels].sort(), first: list[0], ...seen };
  }, originals);

  t.diagnostic(`while pending: ${result.timers} timer ticks, ${result.frames} frames, ${result.mainThreadCalls} main-thread calls`);
  // Level 9's files lie beyond the depth the scan reads.
  assert.equal(result.count, 10000);
  assert.deepEqual(result.levels, [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.equal(result.first.path, path.join(originals, result.first.relPath));
  assert.ok(result.timers > 0, JSON.stringify(result));
  assert.ok(result.mainThreadCalls > 0, JSON.stringify(result));
});
