// The browser's own Bluetooth: its device chooser, then GATT. Opening
// resolves to { vendor, product, write, close }, or null when the user
// closed the chooser (not an error, nothing to say).

'use strict';

function _bleChooserDismissed(err) {
  return !!err && (err.name === 'NotFoundError' || err.name === 'AbortError');
}

function _bleErrorText(err) {
  if (typeof err === 'string') return err;
  if (!err) return 'unknown error';
  return String(err.message || err.name || err);
}

// Characteristic UUIDs differ between models of one family, so the pair is
// chosen by what each characteristic can do.
function _blePickCharacteristics(chars) {
  var receive = null, send = null;
  for (var i = 0; i < chars.length; i++) {
    var p = chars[i].properties || {};
    if (!receive && p.notify) receive = chars[i];
    if (!send && (p.write || p.writeWithoutResponse)) send = chars[i];
  }
  return receive && send ? { receive: receive, send: send } : null;
}

async function _openWebBluetoothTransport(queue, onDrop) {
  var uuids = BLE_SERVICES.map(function (f) { return f.uuid; });
  var device;
  try {
    device = await navigator.bluetooth.requestDevice({
      filters: uuids.map(function (u) { return { services: [u] }; }),
      optionalServices: uuids
    });
  } catch (err) {
    if (_bleChooserDismissed(err)) return null;
    throw new Error("Couldn't start pairing: " + _bleErrorText(err));
  }
  if (!device) return null;

  var server = await device.gatt.connect();
  var family = null, service = null;
  for (var i = 0; i < BLE_SERVICES.length && !service; i++) {
    try {
      service = await server.getPrimaryService(BLE_SERVICES[i].uuid);
      family = BLE_SERVICES[i];
    } catch (e) { service = null; }
  }
  if (!service) {
    try { device.gatt.disconnect(); } catch (e) { /* already gone */ }
    throw new Error('Paired device exposes none of the known dive-computer services');
  }
  var pair = _blePickCharacteristics(await service.getCharacteristics());
  if (!pair) {
    try { device.gatt.disconnect(); } catch (e) { /* already gone */ }
    throw new Error("Paired device's service has no notify+write characteristic pair");
  }

  var onValue = function (event) {
    var v = event.target.value;
    queue.push(new Uint8Array(v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength)));
  };
  var onGone = function () { onDrop(); };
  pair.receive.addEventListener('characteristicvaluechanged', onValue);
  device.addEventListener('gattserverdisconnected', onGone);
  await pair.receive.startNotifications();

  var withoutResponse = !!(pair.send.properties && pair.send.properties.writeWithoutResponse);
  return {
    vendor: family.vendor,
    product: family.product,
    write: function (bytes) {
      if (withoutResponse && pair.send.writeValueWithoutResponse) return pair.send.writeValueWithoutResponse(bytes);
      if (pair.send.writeValueWithResponse) return pair.send.writeValueWithResponse(bytes);
      return pair.send.writeValue(bytes);
    },
    close: async function () {
      pair.receive.removeEventListener('characteristicvaluechanged', onValue);
      device.removeEventListener('gattserverdisconnected', onGone);
      try { await pair.receive.stopNotifications(); } catch (e) { /* link already down */ }
      try { device.gatt.disconnect(); } catch (e) { /* already gone */ }
    }
  };
}
