// An in-page stand-in for navigator.bluetooth backed by the simulated
// Shearwater computer (Chromium's own Bluetooth emulation cannot push
// notifications). requestDevice → device.gatt.connect → the family's primary
// service → a notify and a write characteristic; each simulator
// notification becomes one characteristicvaluechanged event.
//
//   installWebBluetoothFake(() => sim, { dropAfterDives: 2 });
//
// `simulator()` is asked for the unit on every connect, so a test can swap
// in one with more dives. dropAfterDives: the link goes down (and the device
// fires gattserverdisconnected) when the download of that many dives is
// done and the next one is requested.
import { MANIFEST_ADDRESS } from './shearwater-sim.mjs';

export const SHEARWATER_SERVICE = 'fe25c237-0ece-443c-b0aa-e02033e7029d';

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
      const device = new EventTarget();
      device.name = 'Perdix 2';
      let link = null;
      const receive = new Characteristic('27b7570b-359e-45a3-91bb-cf7e70049bd2', { notify: true, read: false, write: false, writeWithoutResponse: false });
      const send = new Characteristic('27b7570b-359e-45a3-91bb-cf7e70049bd2', { notify: true, write: true, writeWithoutResponse: false });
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
        const dives = sim.requests.filter((r) => r[0] === 0x35 && r.length === 10 &&
          (((r[3] << 24) | (r[4] << 16) | (r[5] << 8) | r[6]) >>> 0) !== MANIFEST_ADDRESS).length;
        if (sim.requests.length > before && dives > (options.dropAfterDives ?? Infinity)) link.close();
      };
      send.writeValueWithResponse = write;
      send.writeValue = write;
      const service = {
        uuid: SHEARWATER_SERVICE,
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
          if (uuid !== SHEARWATER_SERVICE) throw new DOMException('No Services matching UUID found in Device.', 'NotFoundError');
          return service;
        },
      };
      return device;
    },
  };
  return stats;
}
