// The two Bluetooth fakes serve whichever simulated unit they are given: the
// EON Steel-family unit advertises its own service and name behind a
// notify-only and a write-only characteristic, and a unit that says nothing
// about itself is still taken for the Shearwater one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import dbus from 'dbus-next';

import { SuuntoSimulator, SUUNTO_SERVICE, decodePacket, encodePacket, hdlcEncode, createHdlcDecoder, splitPieces } from '../fakes/suunto-sim.mjs';
import { ShearwaterSimulator } from '../fakes/shearwater-sim.mjs';
import { installWebBluetoothFake, SHEARWATER_SERVICE } from '../fakes/web-bluetooth-fake.mjs';
import { startMockBluez, ADAPTER_PATH } from '../fakes/mock-bluez.mjs';
import { startPrivateBus } from '../fakes/private-bus.mjs';

const INIT = hdlcEncode(encodePacket({ cmd: 0, magic: 1, seq: 0, data: Uint8Array.of(2, 0, 0x2a, 0) }));
const OPEN_DIR = (seq) => hdlcEncode(encodePacket({ cmd: 0x0810, magic: 0x12340005, seq,
  data: Uint8Array.from([0, 0, 0, 0, ...new TextEncoder().encode('0:/dives'), 0]) }));
const OPEN_FILE = (seq, name) => hdlcEncode(encodePacket({ cmd: 0x0010, magic: 0x12340005, seq,
  data: Uint8Array.from([0, 0, 0, 0, ...new TextEncoder().encode(`0:/dives/${name}`), 0]) }));
const suunto = (opts) => new SuuntoSimulator({ model: 'EON Core', serial: '2011100117', readTimeoutMs: 50,
  dives: [{ start: '2027-05-01T10:00:00', samples: [] }, { start: '2027-05-02T10:00:00', samples: [] }], ...opts });
const wait = (ms) => new Promise((r) => setTimeout(r, ms));

// What the page does: choose, connect, find the service, pick by properties.
async function pair() {
  const device = await navigator.bluetooth.requestDevice({ filters: [{ services: [SUUNTO_SERVICE] }, { services: [SHEARWATER_SERVICE] }] });
  const server = await device.gatt.connect();
  let service = null;
  for (const uuid of [SHEARWATER_SERVICE, SUUNTO_SERVICE]) service ??= await server.getPrimaryService(uuid).catch(() => null);
  const chars = await service.getCharacteristics();
  return { device, service, chars, receive: chars.find((c) => c.properties.notify), send: chars.find((c) => c.properties.write) };
}

test('the Web Bluetooth fake offers each unit as it advertises itself', async (t) => {
  const had = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
  t.after(() => { if (had) Object.defineProperty(globalThis, 'navigator', had); else delete globalThis.navigator; });
  Object.defineProperty(globalThis, 'navigator', { value: {}, configurable: true, writable: true });

  installWebBluetoothFake(() => new ShearwaterSimulator({ readTimeoutMs: 50 }));
  const sw = await pair();
  assert.deepEqual([sw.device.name, sw.service.uuid, sw.chars.length, sw.receive.uuid === sw.send.uuid], ['Perdix 2', SHEARWATER_SERVICE, 2, true]);

  let unit;
  installWebBluetoothFake(() => (unit = suunto()), { dropAfterDives: 1 });
  const { device, service, chars, receive, send } = await pair();
  assert.deepEqual([device.name, service.uuid], ['EON Core 2011100117', SUUNTO_SERVICE]);
  assert.deepEqual(chars.map((c) => [c.properties.notify, c.properties.write]), [[true, false], [false, true]]);
  const frames = [];
  const rx = createHdlcDecoder();
  receive.addEventListener('characteristicvaluechanged', (e) => frames.push(...rx.feed(new Uint8Array(e.target.value.buffer))));
  await receive.startNotifications();
  for (const p of splitPieces(INIT, 20)) await send.writeValue(p);
  for (const p of splitPieces(OPEN_DIR(1), 20)) await send.writeValue(p);
  await wait(20);
  assert.deepEqual(frames.map((f) => decodePacket(f).cmd), [0x0000, 0x0810]);

  // The second dive file asked for takes the link down.
  let gone = false;
  device.addEventListener('gattserverdisconnected', () => { gone = true; });
  for (const p of splitPieces(OPEN_FILE(2, unit.files[0].name), 20)) await send.writeValue(p);
  assert.equal(gone, false);
  for (const p of splitPieces(OPEN_FILE(3, unit.files[1].name), 20)) await send.writeValue(p);
  await wait(20);
  assert.deepEqual([unit.divesRequested(), gone], [2, true]);
});

test('mock BlueZ advertises the unit it is given and splits notify from write', async (t) => {
  const bus = await startPrivateBus(t);
  const unit = suunto();
  const mock = await startMockBluez(t, bus.address, { simulator: unit, vanishOnDive: 1 });
  const client = dbus.sessionBus({ busAddress: bus.address });
  t.after(() => client.disconnect());
  const iface = async (path, name) => (await client.getProxyObject('org.bluez', path)).getInterface(name);
  const objects = async () => (await iface('/', 'org.freedesktop.DBus.ObjectManager')).GetManagedObjects();

  const adapter = await iface(ADAPTER_PATH, 'org.bluez.Adapter1');
  await adapter.SetDiscoveryFilter({ UUIDs: new dbus.Variant('as', [SUUNTO_SERVICE]) });
  await adapter.StartDiscovery();
  const found = (await objects())[mock.devicePath]['org.bluez.Device1'];
  assert.deepEqual([found.Name.value, found.UUIDs.value], ['EON Core 2011100117', [SUUNTO_SERVICE]]);

  await (await iface(mock.devicePath, 'org.bluez.Device1')).Connect();
  const all = await objects();
  const chars = Object.entries(all).filter(([, i]) => i['org.bluez.GattCharacteristic1'])
    .map(([path, i]) => [path, i['org.bluez.GattCharacteristic1'].Flags.value]);
  assert.deepEqual(chars, [[mock.charPath, ['notify']], [mock.writePath, ['write']]]);
  assert.equal(all[`${mock.devicePath}/service0010`]['org.bluez.GattService1'].UUID.value, SUUNTO_SERVICE);

  const notify = await iface(mock.charPath, 'org.bluez.GattCharacteristic1');
  const write = await iface(mock.writePath, 'org.bluez.GattCharacteristic1');
  await assert.rejects(write.StartNotify(), /not supported/);
  await assert.rejects(notify.WriteValue(Buffer.from([0x7e]), {}), /not permitted/);
  await notify.StartNotify();
  for (const p of splitPieces(INIT, 20)) await write.WriteValue(Buffer.from(p), {});
  for (let i = 0; i < 50 && mock.sent.length < 4; i++) await wait(10);
  const [frame] = createHdlcDecoder().feed(Uint8Array.from(mock.sent.flat()));
  assert.equal(new TextDecoder().decode(decodePacket(frame).data.subarray(0, 8)), 'EON Core');

  // vanishOnDive counts the unit's own dive downloads.
  for (const p of splitPieces(OPEN_FILE(1, unit.files[0].name), 20)) await write.WriteValue(Buffer.from(p), {});
  assert.equal(mock.connected(), true);
  for (const p of splitPieces(OPEN_FILE(2, unit.files[1].name), 20)) await write.WriteValue(Buffer.from(p), {});
  assert.equal(mock.connected(), false);
});
