// An in-page stand-in for navigator.bluetooth backed by a simulated dive
// computer (Chromium's own Bluetooth emulation cannot push notifications).
// requestDevice → device.gatt.connect → the family's primary service → a
// notify and a write characteristic; each simulator notification becomes one
// characteristicvaluechanged event.
//
//   installWebBluetoothFake(() => sim, { dropAfterDives: 2 });
//
// `simulator()` is asked for the unit on every connect, so a test can swap
// in one with more dives. The unit itself says what it advertises: its
// `serviceUuid`, `deviceName`, `characteristics` ({ notify, write } UUIDs,
// for a family with two) and `divesRequested()`; a unit that says nothing is
// taken for the Shearwater simulator. dropAfterDives: the link goes down (and
// the device fires gattserverdisconnected) when the download of that many
// dives is done and the next one is requested.
import { MANIFEST_ADDRESS } from './shearwater-sim.mjs';

export const SHEARWATER_SERVICE = 'fe25c237-0ece-443c-b0aa-e02033e7029d';
export { SUUNTO_SERVICE } from './suunto-sim.mjs';
const SHEARWATER_CHARACTERISTIC = '27b7570b-359e-45a3-91bb-cf7e70049bd2';

// Dive downloads a unit has been asked for: its own count, or Shearwater's
// start-download requests for any address but the manifest's.
function divesRequested(sim) {
  if (typeof sim.divesRequested === 'function') return sim.divesRequested();
  return sim.requests.filter((r) => r[0] === 0x35 && r.length === 10 &&
    (((r[3] << 24) | (r[4] << 16) | (r[5] << 8) | r[6]) >>> 0) !== MANIFEST_ADDRESS).length;
}

class Characteristic extends EventTarget {
  constructor(uuid, properties) {
    super();
    this.uuid = uuid;
    this.properties = properties;
    this.value = null;
  }
}

export function installWebBluetoothFake(simulator, options = {}) {
  const stats = { requests: 0, connects: 0 };
  navigator.bluetooth = {
    async requestDevice(opts) {
      stats.requests++;
      if (options.dismiss) throw new DOMException('User cancelled the requestDevice() chooser.', 'NotFoundError');
      const unit = simulator();
      const serviceUuid = unit.serviceUuid ?? SHEARWATER_SERVICE;
      const device = new EventTarget();
      device.name = unit.deviceName ?? 'Perdix 2';
      let link = null;
      // One characteristic that does both (Shearwater), or a notify-only and
      // a write-only one; the page picks them by what they can do.
      const uuids = unit.characteristics ?? { notify: SHEARWATER_CHARACTERISTIC, write: SHEARWATER_CHARACTERISTIC };
      const both = !unit.characteristics;
      const receive = new Characteristic(uuids.notify, { notify: true, read: false, write: false, writeWithoutResponse: false });
      const send = new Characteristic(uuids.write, { notify: both, write: true, writeWithoutResponse: false });
      const gone = () => {
        if (device.gatt.connected === false) return;
        device.gatt.connected = false;
        device.dispatchEvent(new Event('gattserverdisconnected'));
      };
      // Pulls the simulator's notifications and pushes each as one event.
      const pump = async (l) => {
        while (link === l) {
          const bytes = await l.read(Infinity);
          if (link !== l) return;
          if (bytes.length) {
            receive.value = new DataView(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
            receive.dispatchEvent(new Event('characteristicvaluechanged'));
          } else if (l.dropped) { gone(); return; }
        }
      };
      let notifying = false;
      receive.startNotifications = async () => { notifying = true; pump(link); return receive; };
      receive.stopNotifications = async () => { notifying = false; return receive; };
      const write = async (data) => {
        if (!device.gatt.connected) throw new DOMException('GATT Server is disconnected.', 'NetworkError');
        const sim = link.sim;
        const before = sim.requests.length;
        await link.write(new Uint8Array(data.buffer ? data.buffer.slice(data.byteOffset || 0, (data.byteOffset || 0) + data.byteLength) : data));
        if (sim.requests.length > before && divesRequested(sim) > (options.dropAfterDives ?? Infinity)) link.close();
      };
      send.writeValueWithResponse = write;
      send.writeValue = write;
      const service = {
        uuid: serviceUuid,
        getCharacteristics: async () => [receive, send],
      };
      device.gatt = {
        connected: false,
        async connect() {
          stats.connects++;
          const sim = simulator();
          sim.requests.length = 0;
          link = sim.transport();
          link.sim = sim;
          device.gatt.connected = true;
          return device.gatt;
        },
        disconnect() {
          const l = link;
          link = null;
          if (l) l.close();
          gone();
        },
        async getPrimaryService(uuid) {
          if (uuid !== serviceUuid) throw new DOMException('No Services matching UUID found in Device.', 'NotFoundError');
          return service;
        },
      };
      return device;
    },
  };
  return stats;
}
