// How fast Bluetooth notifications cross the shell to the page, against a bare D-Bus
// client of the same mock BlueZ.
//
//   node bench/ble-notify.mjs [--count 10000] [--runs 5]
//
// A mock BlueZ (dbus-next, on a private bus) emits `count` notifications of 20 bytes
// back to back, each a PropertiesChanged of its characteristic's Value. Timed: from the
// first emission to the last notification received, checked in order and complete,
//   - in the velmora window (WebKitGTK, driven by WebKitWebDriver): the shell's
//     ble_connect subscription, forwarded one message per notification on its channel;
//   - by a bare client: a separate node process with dbus-next that connects, calls
//     StartNotify and matches PropertiesChanged itself.
// After one untimed round each, runs alternate; figures are medians. Goal: the window within 2× of the bare client.
// Needs the built binary (VELMORA_BIN, default build/velmora) and a display; without one
// it re-runs itself under xvfb-run.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { arg, ensureDisplay, windowSupport } from './support/window.mjs';

ensureDisplay(import.meta.url);
const { startShell } = await windowSupport('ble-notify');
const { startPrivateBus } = await import('../tests/fakes/private-bus.mjs');
const { startMockBluez, SHEARWATER_SERVICE } = await import('../tests/fakes/mock-bluez.mjs');
const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const COUNT = arg('count', 10000);
const RUNS = arg('runs', 5);
const SIZE = 20;

// Notification i carries i in its first two bytes, so order and loss show.
const packets = Array.from({ length: COUNT }, (_, i) => {
  const p = new Uint8Array(SIZE).fill(0xc0);
  p[0] = i & 0xff;
  p[1] = (i >> 8) & 0xff;
  p[2] = (i >> 16) & 0xff;
  return p;
});

// The stand-in for an ordinary BlueZ client, in a process of its own like the shell.
const BARE_CLIENT = `
const dbus = require('dbus-next');
const [address, device, characteristic, count] = process.argv.slice(1);
const bus = dbus.sessionBus({ busAddress: address });
const ask = (path, iface, member) => bus.call(new dbus.Message({ destination: 'org.bluez', path, interface: iface, member }));
let got = 0, ok = true;
bus.on('message', (m) => {
  if (m.path !== characteristic || m.member !== 'PropertiesChanged') return;
  const value = m.body[1].Value;
  if (!value) return;
  const v = value.value;
  if (v[0] + (v[1] << 8) + (v[2] << 16) !== got) ok = false;
  if (++got === Number(count)) {
    process.stdout.write('done ' + Date.now() + ' ' + ok + '\\n');
    ask(device, 'org.bluez.Device1', 'Disconnect').finally(() => bus.disconnect());
  }
});
(async () => {
  await bus.call(new dbus.Message({ destination: 'org.freedesktop.DBus', path: '/org/freedesktop/DBus',
    interface: 'org.freedesktop.DBus', member: 'AddMatch', signature: 's',
    body: ["type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',path='" + characteristic + "'"] }));
  await ask(device, 'org.bluez.Device1', 'Connect');
  await ask(characteristic, 'org.bluez.GattCharacteristic1', 'StartNotify');
  process.stdout.write('ready\\n');
})();
`;

async function bareRun(bus, mock) {
  const child = spawn(process.execPath, ['-e', BARE_CLIENT, bus.address, mock.devicePath, mock.charPath, String(COUNT)],
    { cwd: ROOT, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const next = () => new Promise((resolve) => lines.once('line', resolve));
  if ((await next()) !== 'ready') throw new Error('the bare client did not start');
  const start = Date.now();
  mock.burst(packets);
  const [, at, ok] = (await next()).split(' ');
  await new Promise((resolve) => child.once('exit', resolve));
  if (ok !== 'true') throw new Error('the bare client got notifications out of order');
  return Number(at) - start;
}

async function shellRun(shell, mock, id) {
  await shell.eval(async (deviceId, count) => {
    const box = (window.__bench = { got: 0, ok: true, doneAt: 0, closed: false });
    const channel = new velmoraBridge.Channel();
    channel.onmessage = (m) => {
      if (m.kind !== 'data') return void (box.closed = true);
      const d = m.data;
      if (d[0] + (d[1] << 8) + (d[2] << 16) !== box.got) box.ok = false;
      if (++box.got === count) box.doneAt = Date.now();
    };
    await velmoraBridge.invoke('ble_connect', { id: deviceId, onPacket: channel });
    return true;
  }, id, COUNT);
  const start = Date.now();
  mock.burst(packets);
  const box = await shell.waitFor(() => window.__bench.doneAt && window.__bench, 120000);
  await shell.eval(() => velmoraBridge.invoke('ble_disconnect'));
  await shell.waitFor(() => window.__bench.closed);
  if (!box.ok || box.got !== COUNT) throw new Error(`the page got ${box.got} notifications, in order: ${box.ok}`);
  return box.doneAt - start;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
try {
  const bus = await startPrivateBus(t);
  const mock = await startMockBluez(t, bus.address);
  const shell = await startShell(t, { env: bus.env });
  const [device] = await shell.eval((s) => velmoraBridge.invoke('ble_scan', { services: [s], timeoutMs: 500 }),
    SHEARWATER_SERVICE);
  // One untimed round each first: code paths warm, the bus's buffers grown.
  await bareRun(bus, mock);
  await shellRun(shell, mock, device.id);
  const bare = [], window = [];
  for (let r = 0; r < RUNS; r++) {
    bare.push(await bareRun(bus, mock));
    window.push(await shellRun(shell, mock, device.id));
  }
  const b = median(bare), w = median(window);
  console.log(`ble-notify: ${COUNT} notifications of ${SIZE} bytes, ${RUNS} runs, all received in order`);
  console.log(`  bare dbus-next client   median ${b} ms  (${bare.join(', ')})`);
  console.log(`  velmora window (page)   median ${w} ms  (${window.join(', ')})`);
  console.log(`  ratio window / bare: ${(w / b).toFixed(2)}× (goal ≤ 2×)`);
} finally {
  for (const fn of cleanups.reverse()) await fn();
}
