// A real, private, unlocked desktop keyring for one test: a dbus-daemon of its own as the
// session bus (no service activation, so nothing else is ever started on it), and
// gnome-keyring-daemon's Secret Service on that bus with a temporary HOME whose "login"
// collection is created and unlocked from a password on stdin, so storing needs no prompt.
//
//   const keyring = await startKeyring(t);      // stopped after the test, or by stop()
//   spawn(BIN, [...], { env: { ...process.env, ...keyring.env } });
//   keyring.lookup('admiralty-key')             // the stored text, or null
//   keyring.store('obsidian-key', 'k')          // seeds a secret as another client would
//   await keyring.stop();
//
// startKeyring(t, { secrets: false }) gives the bus alone: a session with no Secret
// Service on it.
//
// `env` holds DBUS_SESSION_BUS_ADDRESS, HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR; `pids` the two daemons, which stop() ends and waits for.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const KEYRING_SERVICE = 'com.morvasti.orvane';

const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (d) => {
      text += d;
      const end = text.indexOf('\n');
      if (end >= 0) resolve(text.slice(0, end).trim());
    });
    stream.on('end', () => reject(new Error('ended before a line arrived')));
  });
}

async function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await once(child, 'exit');
}

export async function startKeyring(t, { secrets = true } = {}) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-keyring-')));
  const env = {
    HOME: path.join(dir, 'home'),
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_RUNTIME_DIR: path.join(dir, 'run'),
  };
  for (const d of Object.values(env)) fs.mkdirSync(d, { mode: 0o700 });
  fs.mkdirSync(path.join(dir, 'bus'));
  const config = path.join(dir, 'bus.conf');
  fs.writeFileSync(config, BUS_CONFIG.replace('@DIR@', path.join(dir, 'bus')));

  const children = [];
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    for (const child of children.slice().reverse()) await ended(child);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  t?.after?.(stop);

  // env gains the bus address below, before the handle is given out.
  const secretTool = (args, input) =>
    spawnSync('secret-tool', args, { env: { ...process.env, ...env }, input, encoding: 'utf8', timeout: 10000 });
  const handle = {
    env,
    pids: [],
    lookup(account) {
      const r = secretTool(['lookup', 'service', KEYRING_SERVICE, 'account', account]);
      return r.status === 0 ? r.stdout : null;
    },
    store(account, value) {
      const r = secretTool(['store', `--label=${account}`, 'service', KEYRING_SERVICE, 'account', account], value);
      if (r.status !== 0) throw new Error(`secret-tool store failed: ${r.stderr}`);
    },
    stop,
  };

  try {
    const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--nopidfile', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ...env },
    });
    children.push(bus);
    handle.pids.push(bus.pid);
    let busLog = '';
    bus.stderr.on('data', (d) => (busLog += d));
    env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.stdout).catch((err) => {
      throw new Error(`dbus-daemon did not start: ${err.message}\n${busLog}`);
    });
    if (!secrets) return handle;

    const childEnv = { ...process.env, ...env };
    delete childEnv.DISPLAY;  // no prompter, no X11 autolaunch
    const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      stdio: ['pipe', 'ignore', 'pipe'],
      env: childEnv,
    });
    children.push(keyring);
    handle.pids.push(keyring.pid);
    let log = '';
    keyring.stderr.on('data', (d) => (log += d));
    // The login keyring's password; --unlock reads it to the end of stdin.
    keyring.stdin.end('velmora-test');

    const gdbus = (args) =>
      spawnSync('gdbus', ['call', '--session', ...args], { env: childEnv, encoding: 'utf8', timeout: 10000 });
    // Ready once the default collection answers and says it is unlocked.
    for (let i = 0; ; i++) {
      const r = gdbus(['--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets/aliases/default',
        '--method', 'org.freedesktop.DBus.Properties.Get', 'org.freedesktop.Secret.Collection', 'Locked']);
      if (r.status === 0 && /false/.test(r.stdout)) break;
      if (r.status === 0 && /true/.test(r.stdout)) throw new Error('the login collection is locked');
      if (keyring.exitCode !== null || i >= 100) {
        throw new Error(`gnome-keyring-daemon did not come up: ${r.stderr}${log}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } catch (err) {
    await stop();
    throw err;
  }
  return handle;
}
