// secret_store and secret_read through `velmora invoke` against a real gnome-keyring on a
// private session bus, checked with secret-tool as any other keyring client would; and
// what the commands answer when there is no keyring to reach.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { BIN, tempDir } from './support/shell.mjs';
import { startKeyring } from '../support/keyring.mjs';

const skip = fs.existsSync(BIN) ? false : `velmora binary not found at ${BIN} (build it first)`;
const UNAVAILABLE = 'The desktop keyring is not available.\n';

// One command in its own process. The keyring lives in other processes, so a synchronous
// run is fine here.
function invoker(env, secrets = []) {
  return (name, args) => {
    const json = typeof args === 'string' ? args : JSON.stringify(args);
    const r = spawnSync(BIN, ['invoke', name, json], { env, encoding: 'utf8', timeout: 20000 });
    for (const secret of secrets) {
      assert.ok(!r.stdout.includes(secret) || name === 'secret_read', `${name} printed a secret`);
      assert.ok(!r.stderr.includes(secret), `${name} wrote a secret to stderr`);
    }
    return { status: r.status, stdout: r.stdout, stderr: r.stderr };
  };
}

// Bus daemons that fork themselves away, as X11 autolaunch starts them (the tests' own run
// in the foreground), so other tests' buses running meanwhile do not count.
const forkedBuses = () =>
  spawnSync('pgrep', ['-a', '-x', 'dbus-daemon'], { encoding: 'utf8' }).stdout.split('\n')
    .filter((line) => /\s--fork\b/.test(line)).sort();

test('a stored key is in the desktop keyring, reads back, and a blank value forgets it', { skip }, async (t) => {
  const keyring = await startKeyring(t);
  const secrets = ['tide-key-7f3a', 'vault-key-91c2'];
  const invoke = invoker({ ...process.env, ...keyring.env }, secrets);

  assert.deepEqual(invoke('secret_read', { name: 'admiralty-key' }), { status: 0, stdout: 'null\n', stderr: '' });
  assert.deepEqual(invoke('secret_store', { name: 'admiralty-key', value: 'tide-key-7f3a' }),
    { status: 0, stdout: 'null\n', stderr: '' });
  assert.equal(keyring.lookup('admiralty-key'), 'tide-key-7f3a');
  assert.equal(invoke('secret_read', { name: 'admiralty-key' }).stdout, '"tide-key-7f3a"\n');

  // Another client's item under the same attributes is the same secret; names stay apart.
  keyring.store('obsidian-key', 'vault-key-91c2');
  assert.equal(invoke('secret_read', { name: 'obsidian-key' }).stdout, '"vault-key-91c2"\n');
  assert.equal(invoke('secret_store', { name: 'admiralty-key', value: 'tide-key-7f3a' }).status, 0);
  assert.equal(keyring.lookup('admiralty-key'), 'tide-key-7f3a');

  for (const blank of ['', '  \t ']) {
    assert.equal(invoke('secret_store', { name: 'obsidian-key', value: 'vault-key-91c2' }).status, 0);
    assert.equal(invoke('secret_store', { name: 'obsidian-key', value: blank }).status, 0);
    assert.equal(keyring.lookup('obsidian-key'), null);
    assert.equal(invoke('secret_read', { name: 'obsidian-key' }).stdout, 'null\n');
  }
  assert.equal(keyring.lookup('admiralty-key'), 'tide-key-7f3a');
});

test('names off the list are refused, and malformed arguments are not echoed', { skip }, async (t) => {
  const keyring = await startKeyring(t);
  keyring.store('login', 'someone-elses-secret');
  const invoke = invoker({ ...process.env, ...keyring.env }, ['someone-elses-secret', 'sekrit-5d1e']);
  for (const name of ['login', 'Admiralty-Key', '']) {
    assert.deepEqual(invoke('secret_read', { name }), { status: 1, stdout: '', stderr: `Unknown secret name: ${name}\n` });
    assert.equal(invoke('secret_store', { name, value: 'sekrit-5d1e' }).stderr, `Unknown secret name: ${name}\n`);
  }
  assert.equal(keyring.lookup('login'), 'someone-elses-secret');

  const r = invoke('secret_store', '{"name":"admiralty-key","value":"sekrit-5d1e');
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^invalid JSON arguments for secret_store: /);
  assert.equal(keyring.lookup('admiralty-key'), null);
});

test('without a reachable Secret Service the commands say so, and start no bus', { skip }, async (t) => {
  const bare = await startKeyring(t, { secrets: false });
  const dir = tempDir(t, 'velmora-nokeyring-');
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, DISPLAY: process.env.DISPLAY || ':99' };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const sessions = [
    ['no session bus', env],
    ['a bus address with nothing behind it', { ...env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(dir, 'none')}` }],
    ['a bus without a Secret Service', { ...env, ...bare.env }],
  ];
  const before = forkedBuses();
  for (const [what, sessionEnv] of sessions) {
    const invoke = invoker(sessionEnv, ['sekrit-5d1e']);
    for (const [name, args] of [['secret_store', { name: 'admiralty-key', value: 'sekrit-5d1e' }],
      ['secret_store', { name: 'admiralty-key', value: '' }], ['secret_read', { name: 'obsidian-key' }]]) {
      assert.deepEqual(invoke(name, args), { status: 1, stdout: '', stderr: UNAVAILABLE }, `${what}: ${name}`);
    }
  }
  assert.deepEqual(forkedBuses(), before);
});
