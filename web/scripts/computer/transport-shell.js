// The desktop shell's Bluetooth, through its native commands: scan, pick,
// connect, then one bridge message per notification on a channel of its own.
// Resolves to { vendor, product, write, close }, or null when the user
// cancelled the device choice.

'use strict';

var BLE_SCAN_MS = 4000;
var _bleNativeReady = false;
var _blePickResolve = null;

function _bleFamilyOf(uuid) {
  var u = String(uuid || '').toLowerCase();
  for (var i = 0; i < BLE_SERVICES.length; i++) if (BLE_SERVICES[i].uuid === u) return BLE_SERVICES[i];
  return null;
}

// Several computers in range: the diver names the one to sync, in the log
// page's status line. Device names are whatever they advertise.
function _blePickDevice(devices) {
  return new Promise(function (resolve) {
    var st = document.getElementById('lf-uddf-status');
    if (!st) { resolve(null); return; }
    _blePickResolve = function (i) {
      _blePickResolve = null;
      st.textContent = '';
      resolve(i === null ? null : devices[i] || null);
    };
    st.hidden = false;
    st.innerHTML = '<span>Which dive computer?</span> ' + devices.map(function (d, i) {
      return '<button type="button" class="btn btn-quiet btn-sm" onclick="_blePicked(' + i + ')">' + esc(d.name) + '</button>';
    }).join(' ') + ' <button type="button" class="btn btn-ghost btn-sm" onclick="_blePicked(null)">Cancel</button>';
  });
}

function _blePicked(i) {
  if (_blePickResolve) _blePickResolve(i);
}

async function _openShellBluetoothTransport(queue, onDrop) {
  _bleStatus('Looking for your dive computer\u2026');
  var found = await _bridgeInvoke('ble_scan', {
    services: BLE_SERVICES.map(function (f) { return f.uuid; }), timeoutMs: BLE_SCAN_MS
  });
  var devices = Array.isArray(found) ? found : [];
  if (!devices.length) throw new Error('No dive computer found. Put it in Bluetooth mode and try again.');
  var device = devices.length === 1 ? devices[0] : await _blePickDevice(devices);
  if (!device) return null;

  var channel = new window.velmoraBridge.Channel();
  channel.onmessage = function (msg) {
    if (!msg) return;
    if (msg.kind === 'data') queue.push(new Uint8Array(msg.data || []));
    else if (msg.kind === 'closed') onDrop();
  };
  var connected;
  try {
    connected = await _bridgeInvoke('ble_connect', { id: device.id, onPacket: channel });
  } catch (err) {
    channel.close();
    throw err;
  }
  var family = _bleFamilyOf(connected && connected.service);
  if (!family) {
    channel.close();
    try { await _bridgeInvoke('ble_disconnect', {}); } catch (e) { /* nothing to undo */ }
    throw new Error('Connected device reports an unrecognised service');
  }
  return {
    vendor: family.vendor,
    product: family.product,
    write: function (bytes) {
      return _bridgeInvoke('ble_write', { data: Array.prototype.slice.call(bytes) });
    },
    close: async function () {
      try { await _bridgeInvoke('ble_disconnect', {}); } catch (e) { /* already gone */ }
      // The stream's own "closed" comes after our disconnect; it is not a drop.
      channel.onmessage = null;
      channel.close();
    }
  };
}

// Asked once: a computer with Bluetooth switched off never offers a sync
// that would fail.
function _bleProbeNative() {
  if (!isDesktopShell()) return Promise.resolve(false);
  return _bridgeInvoke('ble_available', {}).then(function (yes) {
    _bleNativeReady = yes === true;
    return _bleNativeReady;
  }, function () { return false; });
}
