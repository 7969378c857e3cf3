// A private D-Bus message bus for one test: a dbus-daemon of its own (session
// configuration: everything is allowed for this user), standing in as the system bus of
// the processes a test starts. Stopped after the test, or by stop().
import { spawn } from 'node:child_process';
import { once } from 'node:events';

const DAEMON = '/usr/bin/dbus-daemon';

export async function startPrivateBus(t) {
  const daemon = spawn(DAEMON, ['--session', '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  daemon.stderr.on('data', (d) => (log += d));
  let text = '';
  const address = await new Promise((resolve, reject) => {
    daemon.on('error', reject);
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon ended (${code}): ${log}`)));
    daemon.stdout.on('data', (d) => {
      text += d;
      const line = text.split('\n');
      if (line.length > 1) resolve(line[0].trim());
    });
  });
  daemon.removeAllListeners('exit');
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    if (daemon.exitCode === null && daemon.signalCode === null) {
      daemon.kill('SIGTERM');
      await once(daemon, 'exit');
    }
  };
  t?.after?.(stop);
  return {
    address,
    // The environment a child needs to take this bus for its system bus.
    env: { DBUS_SYSTEM_BUS_ADDRESS: address },
    pid: daemon.pid,
    stop,
  };
}
