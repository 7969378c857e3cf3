// The native Bluetooth commands in the real window, against a mock BlueZ on a private
// bus that the shell takes for its system bus. The mock's device is the simulated
// Shearwater computer, so requests written through the shell get the unit's answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import dbus from 'dbus-next';

import { startPrivateBus } from '../fakes/private-bus.mjs';
import { SHEARWATER_SERVICE, startMockBluez } from '../fakes/mock-bluez.mjs';
import { ID_SERIAL, slipDecode, slipEncode, splitFrames, wrapRequest } from '../fakes/shearwater-sim.mjs';
import { BIN, processRunning, skip, startShell } from './support/shell.mjs';

const NO_ADAPTER = 'No Bluetooth adapter found. Check Bluetooth is turned on for this computer.';
const NOT_CONNECTED = 'Not connected to a dive computer';
const CLOSED = { kind: 'closed', reason: 'notification stream ended' };
const SUUNTO = '98ae7120-e62e-11e3-badd-0002a5d5c51b';

// The host frames of one request, as a downloader writes them.
const requestFrames = (payload) => splitFrames(slipEncode(wrapRequest(Uint8Array.from(payload))), 32).map((f) => [...f]);
const readIdentifier = (id) => requestFrames([0x22, id >> 8, id & 0xff]);

// One answer put back together from its notifications: frame headers off, SLIP undone,
// the 4-byte response header off.
function answerOf(packets) {
  const slip = packets.flatMap((p) => p.slice(2));
  return [...slipDecode(Uint8Array.from(slip)).subarray(4)];
}

const page = {
  scan: (services) => velmoraBridge.invoke('ble_scan', { services, timeoutMs: 500 }),
  // Connects with a fresh channel whose messages collect in window.__ble.
  connect: (id) => {
    const box = (window.__ble = { messages: [] });
    const channel = new velmoraBridge.Channel();
    channel.onmessage = (m) => box.messages.push(m);
    return velmoraBridge.invoke('ble_connect', { id, onPacket: channel });
  },
  write: async (frames) => {
    for (const data of frames) await velmoraBridge.invoke('ble_write', { data });
    return null;
  },
};
const call = (shell, name, ...args) => shell.run(`(...a) => (${page[name]})(...a)`, ...args);
const messages = (shell) => shell.eval(() => window.__ble.messages);
const countAtLeast = (shell, n) => shell.waitFor(`() => window.__ble.messages.length >= ${n}`);

// The match rules the shell's own connection holds on the bus.
async function shellMatchRules(mock, pid) {
  const ask = (member, signature = '', body = []) => mock.bus.call(new dbus.Message({
    destination: 'org.freedesktop.DBus', path: '/org/freedesktop/DBus', member, signature, body,
    interface: member === 'GetAllMatchRules' ? 'org.freedesktop.DBus.Debug.Stats' : 'org.freedesktop.DBus',
  }));
  const all = (await ask('GetAllMatchRules')).body[0];
  const rules = [];
  for (const [name, list] of Object.entries(all)) {
    const owner = await ask('GetConnectionUnixProcessID', 's', [name]).catch(() => null);
    if (owner?.body[0] === pid) rules.push(...list);
  }
  return rules;
}

async function bluetoothShell(t, bus) {
  return startShell(t, { env: bus.env });
}

test('availability and scan follow the adapter', { skip }, async (t) => {
  const bus = await startPrivateBus(t);
  const shell = await bluetoothShell(t, bus);
  const available = () => shell.eval(() => velmoraBridge.invoke('ble_available'));

  // Nobody owns org.bluez: unavailable, and the scan says what the bus said.
  assert.equal(await available(), false);
  const noBluez = await call(shell, 'scan', [SHEARWATER_SERVICE]);
  assert.equal(typeof noBluez.rejected, 'string');
  assert.notEqual(noBluez.rejected, NO_ADAPTER);

  for (const options of [{ adapter: false }, { powered: false }]) {
    const mock = await startMockBluez(t, bus.address, options);
    assert.equal(await available(), false, JSON.stringify(options));
    assert.deepEqual(await call(shell, 'scan', [SHEARWATER_SERVICE]), { rejected: NO_ADAPTER, type: 'string' });
    await mock.stop();
  }

  const mock = await startMockBluez(t, bus.address, { name: 'Perdix 2 12345678', address: 'C0:FF:EE:00:00:01' });
  assert.equal(await available(), true);
  const found = await call(shell, 'scan', [SUUNTO, SHEARWATER_SERVICE.toUpperCase()]);
  assert.deepEqual(found, { value: [{ id: 'C0:FF:EE:00:00:01', name: 'Perdix 2 12345678', service: SHEARWATER_SERVICE }] });
  const keys = await shell.eval(async (s) => Object.keys((await velmoraBridge.invoke('ble_scan', { services: [s], timeoutMs: 500 }))[0]), SHEARWATER_SERVICE);
  assert.deepEqual(keys, ['id', 'name', 'service']);
  assert.deepEqual(mock.log.slice(0, 3), [`SetDiscoveryFilter ${SUUNTO},${SHEARWATER_SERVICE} le`, 'StartDiscovery', 'StopDiscovery']);
  assert.deepEqual(await call(shell, 'scan', []), { value: [] });
  const bad = await call(shell, 'scan', ['fe25c237-nope']);
  assert.match(bad.rejected, /invalid UUID "fe25c237-nope"/);
});

test('a connection streams every notification as its own message, in order', { skip }, async (t) => {
  const bus = await startPrivateBus(t);
  const mock = await startMockBluez(t, bus.address, { sim: { serial: 0x0badcafe, splitNotifications: 4 } });
  const shell = await bluetoothShell(t, bus);
  const [device] = (await call(shell, 'scan', [SHEARWATER_SERVICE])).value;

  await t.test('before a connect', async () => {
    assert.deepEqual(await call(shell, 'write', [[1]]), { rejected: NOT_CONNECTED, type: 'string' });
    assert.deepEqual(await shell.run(() => velmoraBridge.invoke('ble_disconnect')), { value: null });
    const stale = await call(shell, 'connect', 'C0:FF:EE:99:99:99');
    assert.deepEqual(stale, { rejected: 'That dive computer is no longer in range — scan again.', type: 'string' });
  });

  await t.test('a read-by-identifier answer arrives split as the unit sent it', async () => {
    assert.deepEqual(await call(shell, 'connect', device.id), { value: device });
    assert.deepEqual(await call(shell, 'write', readIdentifier(ID_SERIAL)), { value: null });
    assert.ok(mock.log.includes('WriteValue request'), mock.log.join());
    await countAtLeast(shell, mock.sent.length);
    const got = await messages(shell);
    assert.ok(mock.sent.length > 1, 'the answer spans several notifications');
    assert.deepEqual(got, mock.sent.map((data) => ({ kind: 'data', data })));
    const serial = mock.sim.identifier(ID_SERIAL);
    assert.deepEqual(answerOf(got.map((m) => m.data)), [0x62, ID_SERIAL >> 8, ID_SERIAL & 0xff, ...serial]);
  });

  await t.test('a burst with duplicates arrives whole and in order', async () => {
    const before = mock.sent.length;
    const burst = [];
    for (let i = 0; i < 400; i++) burst.push([i & 0xff, i >> 8, 0xc0], [i & 0xff, i >> 8, 0xc0]);
    burst.push([], [0xff]);
    mock.burst(burst);
    await countAtLeast(shell, before + burst.length);
    const got = (await messages(shell)).slice(before);
    assert.deepEqual(got, burst.map((data) => ({ kind: 'data', data })));
  });

  await t.test('a disconnect closes the stream once and leaves no subscription', async () => {
    const pid = shell.pid();
    const held = await shellMatchRules(mock, pid);
    assert.ok(held.some((r) => r.includes(mock.charPath)), held.join('\n'));
    const count = (await messages(shell)).length;
    assert.deepEqual(await shell.run(() => velmoraBridge.invoke('ble_disconnect')), { value: null });
    await countAtLeast(shell, count + 1);
    assert.deepEqual((await messages(shell)).slice(count), [CLOSED]);
    assert.deepEqual(mock.log.slice(-2), ['StopNotify', 'Disconnect']);
    assert.equal(mock.connected(), false);
    const left = await shellMatchRules(mock, pid);
    assert.deepEqual(left.filter((r) => r.includes(mock.devicePath) || r.includes("path='/'") ||
      r.includes("arg0='org.bluez'")), []);
    assert.deepEqual(await call(shell, 'write', [[1]]), { rejected: NOT_CONNECTED, type: 'string' });
  });

  await t.test('a second connect works like the first', async () => {
    assert.deepEqual(await call(shell, 'connect', device.id), { value: device });
    const before = mock.sent.length;
    await call(shell, 'write', readIdentifier(ID_SERIAL));
    await shell.waitFor(`() => window.__ble.messages.length >= ${mock.sent.length - before} && ${mock.sent.length > before}`);
    assert.deepEqual(await messages(shell), mock.sent.slice(before).map((data) => ({ kind: 'data', data })));
  });

  await t.test('connecting again releases the session before', async () => {
    const old = await shell.eval(() => window.__ble);
    await shell.eval(() => { window.__old = window.__ble; return true; });
    assert.deepEqual(await call(shell, 'connect', device.id), { value: device });
    await shell.waitFor(() => window.__old.messages.some((m) => m.kind === 'closed'));
    const oldMessages = await shell.eval(() => window.__old.messages);
    assert.deepEqual(oldMessages.slice(old.messages.length), [CLOSED]);
    mock.burst([[7, 7]]);
    await countAtLeast(shell, 1);
    assert.deepEqual(await messages(shell), [{ kind: 'data', data: [7, 7] }]);
  });
});

test('ble_connect takes only a message channel the page opened', { skip }, async (t) => {
  const bus = await startPrivateBus(t);
  const mock = await startMockBluez(t, bus.address, { name: 'Perdix 2', address: 'C0:FF:EE:00:00:02' });
  const shell = await bluetoothShell(t, bus);
  const [{ id }] = (await call(shell, 'scan', [SHEARWATER_SERVICE])).value;
  const refused = { rejected: 'Refused: not a message channel this page opened', type: 'string' };
  const tries = {
    'a made-up id': (id) => velmoraBridge.invoke('ble_connect', { id, onPacket: { __channel: 1 } }),
    'a closed channel': (id) => {
      const channel = new velmoraBridge.Channel();
      channel.close();
      return velmoraBridge.invoke('ble_connect', { id, onPacket: channel });
    },
  };
  for (const [what, fn] of Object.entries(tries)) assert.deepEqual(await shell.run(fn, id), refused, what);
  assert.ok(!mock.log.includes('Connect'), mock.log.join(', '));
  // A channel of its own connects.
  assert.deepEqual(await call(shell, 'connect', id), { value: { id, name: 'Perdix 2', service: SHEARWATER_SERVICE } });
  assert.ok(mock.log.includes('Connect'));
});

test('a device that walks away ends the stream; one that never answers stays quiet', { skip }, async (t) => {
  const bus = await startPrivateBus(t);
  const shell = await bluetoothShell(t, bus);

  await t.test('vanishing mid-answer', async () => {
    const mock = await startMockBluez(t, bus.address, { vanishAfter: 3, sim: { splitNotifications: 3 } });
    const [device] = (await call(shell, 'scan', [SHEARWATER_SERVICE])).value;
    await call(shell, 'connect', device.id);
    await call(shell, 'write', readIdentifier(ID_SERIAL));
    await shell.waitFor(() => window.__ble.messages.some((m) => m.kind === 'closed'));
    const got = await messages(shell);
    assert.equal(mock.sent.length, 3);
    assert.deepEqual(got, [...mock.sent.map((data) => ({ kind: 'data', data })), CLOSED]);
    const late = await call(shell, 'write', [[1]]);
    assert.equal(typeof late.rejected, 'string');
    assert.notEqual(late.rejected, '');
    assert.deepEqual(await shell.run(() => velmoraBridge.invoke('ble_disconnect')), { value: null });
    assert.deepEqual(await call(shell, 'write', [[1]]), { rejected: NOT_CONNECTED, type: 'string' });
    assert.deepEqual(await messages(shell), got, 'no second closed message');
    await mock.stop();
  });

  await t.test('BlueZ itself going away', async () => {
    const mock = await startMockBluez(t, bus.address);
    const [device] = (await call(shell, 'scan', [SHEARWATER_SERVICE])).value;
    await call(shell, 'connect', device.id);
    mock.burst([[1], [2]]);
    await countAtLeast(shell, 2);
    await mock.stop();
    await countAtLeast(shell, 3);
    assert.deepEqual(await messages(shell), [{ kind: 'data', data: [1] }, { kind: 'data', data: [2] }, CLOSED]);
    assert.deepEqual(await shell.run(() => velmoraBridge.invoke('ble_disconnect')), { value: null });
  });

  await t.test('a unit that never answers, then a cancel', async () => {
    const mock = await startMockBluez(t, bus.address, { answer: false });
    const [device] = (await call(shell, 'scan', [SHEARWATER_SERVICE])).value;
    await call(shell, 'connect', device.id);
    assert.deepEqual(await call(shell, 'write', readIdentifier(ID_SERIAL)), { value: null });
    // Order is kept, so the marker coming first shows the write brought nothing.
    mock.burst([[0xaa]]);
    await countAtLeast(shell, 1);
    assert.deepEqual(await messages(shell), [{ kind: 'data', data: [0xaa] }]);
    assert.deepEqual(mock.sim.requests, []);
    assert.deepEqual(await shell.run(() => velmoraBridge.invoke('ble_disconnect')), { value: null });
    await countAtLeast(shell, 2);
    assert.deepEqual((await messages(shell)).at(-1), CLOSED);
    assert.equal(mock.connected(), false);
  });
});

test('closing the window lets go of the device', { skip }, async (t) => {
  const bus = await startPrivateBus(t);
  const mock = await startMockBluez(t, bus.address);
  const shell = await bluetoothShell(t, bus);
  const [device] = (await call(shell, 'scan', [SHEARWATER_SERVICE])).value;
  await call(shell, 'connect', device.id);
  assert.equal(mock.connected(), true);
  const pid = shell.pid();
  process.kill(pid, 'SIGTERM');
  while (processRunning(pid)) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(mock.log.slice(-2), ['StopNotify', 'Disconnect']);
  assert.equal(mock.connected(), false);
});

// One `velmora invoke` run; spawned without blocking, since the mock answers from this
// process's own event loop.
function invoke(env, name, args) {
  return new Promise((resolve) => {
    const child = spawn(BIN, ['invoke', name, JSON.stringify(args ?? {})], { env: { ...process.env, ...env } });
    let stdout = '', stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('exit', (status) => resolve({ status, stdout, stderr }));
  });
}

test('the commands answer on the command line too', { skip: fs.existsSync(BIN) ? false : 'no velmora binary' }, async (t) => {
  const bus = await startPrivateBus(t);
  const mock = await startMockBluez(t, bus.address, { name: 'Perdix 2 87654321' });
  const scan = { services: [SHEARWATER_SERVICE], timeoutMs: 500 };
  const cases = [
    ['ble_available', {}, { status: 0, stdout: 'true\n', stderr: '' }],
    ['ble_scan', scan, { status: 0, stdout: JSON.stringify([{ id: 'C0:FF:EE:12:34:56', name: 'Perdix 2 87654321', service: SHEARWATER_SERVICE }]) + '\n', stderr: '' }],
    // Each run is a process of its own: no scan before it, so no device to reach.
    ['ble_connect', { id: 'C0:FF:EE:12:34:56', onPacket: { __channel: 1 } },
      { status: 1, stdout: '', stderr: 'That dive computer is no longer in range — scan again.\n' }],
    ['ble_write', { data: [1, 2] }, { status: 1, stdout: '', stderr: NOT_CONNECTED + '\n' }],
    ['ble_disconnect', {}, { status: 0, stdout: 'null\n', stderr: '' }],
  ];
  for (const [name, args, expected] of cases) {
    assert.deepEqual(await invoke(bus.env, name, args), expected, name);
  }
  await mock.stop();
  assert.deepEqual(await invoke(bus.env, 'ble_available'), { status: 0, stdout: 'false\n', stderr: '' });
});
