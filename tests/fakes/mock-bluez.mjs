// A mock BlueZ (org.bluez) on a private bus, backed by a simulated dive computer: adapter
// hci0, one dive computer that shows up on discovery advertising its family's service, and
// that GATT service with its characteristics: one Notify + Write characteristic, or, for a
// unit that names two (`sim.characteristics`), a Notify one and a Write one. Writes go to
// the simulator; a pump turns each of its notifications into one PropertiesChanged of the
// notifying characteristic's Value, as BlueZ does.
//
//   const bus = await startPrivateBus(t);
//   const mock = await startMockBluez(t, bus.address, { sim: { dives: [...] } });
//   ... a shell with bus.env as its environment ...
//
// The unit says what it advertises (`serviceUuid`, `deviceName`, `divesRequested()`); one
// that says nothing is taken for the Shearwater simulator.
//
// Options: simulator: a ready simulator (e.g. a SuuntoSimulator), else a Shearwater one is
// built from `sim`, its options; adapter: false (no adapter at all), powered: false, name
// (default: the unit's own), address,
// answer: false (writes are taken but the device never answers), vanishAfter: N (the
// device goes away after N notifications), vanishOnDive: N (it goes away as the host
// asks for dive N + 1, so exactly N dives came through).
import dbus from 'dbus-next';

import { ShearwaterSimulator } from './shearwater-sim.mjs';

const { Interface } = dbus.interface;
const { Variant, DBusError } = dbus;

export const SHEARWATER_SERVICE = 'fe25c237-0ece-443c-b0aa-e02033e7029d';
export { SUUNTO_SERVICE } from './suunto-sim.mjs';
export const SHEARWATER_CHARACTERISTIC = '27b7570b-359e-45a3-91bb-cf7e70049bd2';
export const ADAPTER_PATH = '/org/bluez/hci0';

// An interface class with read-only properties kept in `this.p` and methods that call
// `this.on[name]`.
function bluezInterface(name, properties, methods = {}, signals = {}) {
  class Iface extends Interface {
    constructor(values, on = {}) {
      super(name);
      this.p = values;
      this.on = on;
    }
  }
  for (const key of Object.keys(properties)) {
    Object.defineProperty(Iface.prototype, key, { get() { return this.p[key]; }, configurable: true });
  }
  for (const key of Object.keys(methods)) {
    Iface.prototype[key] = function (...args) { return this.on[key](...args); };
  }
  for (const [key, signature] of Object.entries(signals)) {
    Iface.prototype[key] = (...args) => args;
    signals[key] = { signature };
  }
  Iface.configureMembers({
    properties: Object.fromEntries(Object.entries(properties).map(([k, signature]) => [k, { signature, access: 'read' }])),
    methods,
    signals,
  });
  return Iface;
}

const ObjectManager = bluezInterface('org.freedesktop.DBus.ObjectManager', {},
  { GetManagedObjects: { outSignature: 'a{oa{sa{sv}}}' } },
  { InterfacesAdded: 'oa{sa{sv}}', InterfacesRemoved: 'oas' });
const Adapter = bluezInterface('org.bluez.Adapter1',
  { Address: 's', Name: 's', Powered: 'b', Discovering: 'b' },
  { SetDiscoveryFilter: { inSignature: 'a{sv}' }, StartDiscovery: {}, StopDiscovery: {} });
const Device = bluezInterface('org.bluez.Device1',
  { Address: 's', Name: 's', Alias: 's', Adapter: 'o', UUIDs: 'as', RSSI: 'n', Connected: 'b', ServicesResolved: 'b' },
  { Connect: {}, Disconnect: {} });
const GattService = bluezInterface('org.bluez.GattService1', { UUID: 's', Device: 'o', Primary: 'b' });
const GattCharacteristic = bluezInterface('org.bluez.GattCharacteristic1',
  { UUID: 's', Service: 'o', Flags: 'as', Value: 'ay', Notifying: 'b' },
  { ReadValue: { inSignature: 'a{sv}', outSignature: 'ay' }, WriteValue: { inSignature: 'aya{sv}' },
    StartNotify: {}, StopNotify: {} });

const failed = (text) => new DBusError('org.bluez.Error.Failed', text);
const notSupported = () => new DBusError('org.bluez.Error.NotSupported', 'Operation is not supported');
const notPermitted = () => new DBusError('org.bluez.Error.NotPermitted', 'Write not permitted');

function propsOf(iface) {
  return Object.fromEntries(Object.entries(iface.$properties).map(([k, o]) => [k, new Variant(o.signature, iface.p[k])]));
}

export async function startMockBluez(t, address, options = {}) {
  const o = { adapter: true, powered: true, address: 'C0:FF:EE:12:34:56',
    answer: true, vanishAfter: Infinity, vanishOnDive: Infinity, ...options };
  const bus = dbus.sessionBus({ busAddress: address });
  const sim = o.simulator ?? new ShearwaterSimulator({ readTimeoutMs: 200, ...o.sim });
  const serviceUuid = sim.serviceUuid ?? SHEARWATER_SERVICE;
  const name = o.name ?? sim.deviceName ?? 'Perdix 2 12345678';
  const split = sim.characteristics; // { notify, write } UUIDs, or one characteristic for both
  const devicePath = `${ADAPTER_PATH}/dev_${o.address.replaceAll(':', '_')}`;
  const servicePath = `${devicePath}/service0010`;
  const charPath = `${servicePath}/char0011`;
  const writePath = split ? `${servicePath}/char0013` : charPath;
  const objects = new Map(); // path -> [interfaces]
  const log = []; // what the shell asked, in order
  const sent = []; // every notification, as byte arrays, in order
  let link = null;
  let notified = 0;

  const manager = new ObjectManager({}, {
    GetManagedObjects: () => Object.fromEntries([...objects].map(([path, ifaces]) =>
      [path, Object.fromEntries(ifaces.map((i) => [i.$name, propsOf(i)]))])),
  });
  bus.export('/', manager);
  const add = (path, ...ifaces) => {
    objects.set(path, ifaces);
    for (const i of ifaces) bus.export(path, i);
    manager.InterfacesAdded(path, Object.fromEntries(ifaces.map((i) => [i.$name, propsOf(i)])));
  };
  const remove = (path) => {
    const ifaces = objects.get(path);
    if (!ifaces) return;
    objects.delete(path);
    for (const i of ifaces) bus.unexport(path, i);
    manager.InterfacesRemoved(path, ifaces.map((i) => i.$name));
  };
  const change = (iface, values) => {
    Object.assign(iface.p, values);
    Interface.emitPropertiesChanged(iface, values);
  };

  const writeValue = async (bytes, opts) => {
    if (!link) throw failed('Not connected');
    log.push(`WriteValue ${opts.type?.value ?? ''}`);
    if (o.answer) await link.write(Uint8Array.from(bytes));
    if (divesStarted() > o.vanishOnDive) vanish();
  };
  const characteristic = new GattCharacteristic(
    { UUID: split ? split.notify : SHEARWATER_CHARACTERISTIC, Service: servicePath, Flags: split ? ['notify'] : ['write', 'notify'],
      Value: Buffer.alloc(0), Notifying: false },
    {
      ReadValue: () => characteristic.p.Value,
      WriteValue: split ? () => { throw notPermitted(); } : writeValue,
      StartNotify: () => {
        log.push('StartNotify');
        if (characteristic.p.Notifying) return;
        change(characteristic, { Notifying: true });
        pump(link);
      },
      StopNotify: () => {
        log.push('StopNotify');
        if (characteristic.p.Notifying) change(characteristic, { Notifying: false });
      },
    });
  const writer = split ? new GattCharacteristic(
    { UUID: split.write, Service: servicePath, Flags: ['write'], Value: Buffer.alloc(0), Notifying: false },
    {
      ReadValue: () => writer.p.Value,
      WriteValue: writeValue,
      StartNotify: () => { throw notSupported(); },
      StopNotify: () => { throw notSupported(); },
    }) : null;
  const service = new GattService({ UUID: serviceUuid, Device: devicePath, Primary: true });

  // How many dive downloads the host has asked for: the unit's own count, or
  // Shearwater's start-download requests for any address but the manifest's.
  const divesStarted = () => (typeof sim.divesRequested === 'function' ? sim.divesRequested()
    : sim.requests.filter((r) => r[0] === 0x35 && !(r[3] === 0xe0 && r[4] === 0 && r[5] === 0 && r[6] === 0)).length);

  // One notification, as BlueZ hands it on: the characteristic's Value changes.
  const emit = (bytes) => {
    sent.push(Array.from(bytes));
    change(characteristic, { Value: Buffer.from(bytes) });
    if (++notified >= o.vanishAfter) vanish();
  };

  async function pump(current) {
    while (link === current && characteristic.p.Notifying) {
      const n = await current.read(512);
      if (link !== current || !characteristic.p.Notifying) return;
      if (n.length > 0) emit(n);
      else if (current.dropped) return vanish();
    }
  }

  // The device walks away: its link drops, then BlueZ forgets its objects.
  function vanish() {
    if (!objects.has(devicePath)) return;
    link?.close();
    link = null;
    characteristic.p.Notifying = false;
    change(device, { Connected: false, ServicesResolved: false });
    remove(charPath);
    remove(writePath);
    remove(servicePath);
    remove(devicePath);
  }

  const device = new Device(
    { Address: o.address, Name: name, Alias: name, Adapter: ADAPTER_PATH, UUIDs: [serviceUuid],
      RSSI: -60, Connected: false, ServicesResolved: false },
    {
      Connect: () => {
        log.push('Connect');
        if (link) return;
        link = sim.transport();
        change(device, { Connected: true });
        add(servicePath, service);
        add(charPath, characteristic);
        if (writer) add(writePath, writer);
        // BlueZ reports the services resolved once it has read the attribute table.
        setImmediate(() => { if (link) change(device, { ServicesResolved: true }); });
      },
      Disconnect: () => {
        log.push('Disconnect');
        if (!link) return;
        link.close();
        link = null;
        characteristic.p.Notifying = false;
        remove(charPath);
        remove(writePath);
        remove(servicePath);
        change(device, { Connected: false, ServicesResolved: false });
      },
    });

  const adapter = new Adapter({ Address: '00:1A:7D:DA:71:13', Name: 'mock', Powered: o.powered, Discovering: false }, {
    SetDiscoveryFilter: (filter) => {
      log.push(`SetDiscoveryFilter ${(filter.UUIDs?.value ?? []).join(',')} ${filter.Transport?.value ?? ''}`);
      adapter.filter = filter.UUIDs?.value ?? [];
    },
    StartDiscovery: () => {
      log.push('StartDiscovery');
      if (!adapter.p.Powered) throw new DBusError('org.bluez.Error.NotReady', 'Resource Not Ready');
      change(adapter, { Discovering: true });
      const wanted = adapter.filter ?? [];
      if (!objects.has(devicePath) && (wanted.length === 0 || wanted.includes(serviceUuid))) {
        add(devicePath, device);
      }
    },
    StopDiscovery: () => {
      log.push('StopDiscovery');
      change(adapter, { Discovering: false });
    },
  });
  if (o.adapter) add(ADAPTER_PATH, adapter);

  await bus.requestName('org.bluez', dbus.NameFlag.DO_NOT_QUEUE);

  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    link?.close();
    link = null;
    characteristic.p.Notifying = false;
    bus.disconnect();
  };
  t?.after?.(stop);

  return {
    sim, log, sent, bus, devicePath, charPath, writePath,
    connected: () => !!link,
    // Emits these notifications now, one Value change each, whatever the simulator says.
    burst(packets) {
      if (!characteristic.p.Notifying) throw new Error('nobody is subscribed');
      for (const p of packets) emit(p);
    },
    vanish,
    stop,
  };
}
