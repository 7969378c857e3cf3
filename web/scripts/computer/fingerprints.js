// Where each dive computer left off: the newest dive's fingerprint from its
// last clean sync, keyed by the unit's serial so two divers with the same
// model never share one. Belongs to the user, not the folder, so it
// outlives a disconnected folder. Also the Settings list of these units.

var BLE_FINGERPRINT_KEY = 'orvane-ble-fingerprint';

function _bleReadFingerprints() {
  try {
    var v = JSON.parse(window.localStorage.getItem(BLE_FINGERPRINT_KEY) || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch (e) {
    return {};
  }
}

function _bleWriteFingerprints(store) {
  window.localStorage.setItem(BLE_FINGERPRINT_KEY, JSON.stringify(store));
}

function _bleStoreFingerprint(serial, hex, computer, diveCount) {
  var store = _bleReadFingerprints();
  store[String(serial)] = {
    hex: hex, computer: computer, syncedAt: new Date().toISOString(), diveCountAtSync: diveCount
  };
  _bleWriteFingerprints(store);
}

// The serial is only known once the engine runs, but the fingerprint must
// be set before it starts: guess from the label. One unit of that model
// gives its fingerprint; two give none, since either may be the one in hand.
// Fewer dives in the log than at that sync means some were deleted, and a
// full check lets them come back. { hex } | { recovering: true } | {}.
function _bleGuessFingerprint(label, diveCount) {
  var store = _bleReadFingerprints();
  var hits = Object.keys(store).filter(function (k) { return store[k] && store[k].computer === label; });
  if (hits.length !== 1) return {};
  var entry = store[hits[0]];
  if (typeof entry.hex !== 'string' || !entry.hex) return {};
  if (typeof entry.diveCountAtSync === 'number' && diveCount < entry.diveCountAtSync) return { recovering: true };
  return { hex: entry.hex };
}

function listSyncedBluetoothComputers() {
  var store = _bleReadFingerprints();
  return Object.keys(store).map(function (serial) {
    var e = store[serial] || {};
    return { serial: serial, computer: e.computer || '', syncedAt: e.syncedAt || '' };
  });
}

function forgetBluetoothSyncHistory(serial) {
  var store = _bleReadFingerprints();
  var key = String(serial);
  if (!Object.prototype.hasOwnProperty.call(store, key)) return false;
  delete store[key];
  _bleWriteFingerprints(store);
  return true;
}

function _bleSyncedWhen(iso) {
  var t = iso ? new Date(iso) : null;
  if (!t || !isFinite(t.getTime())) return 'unknown time';
  // The log's own date style, in local time, to the minute.
  return t.getDate() + ' ' + DATE_MONTHS[t.getMonth()] + ' ' + t.getFullYear() + ', ' + _two(t.getHours()) + ':' + _two(t.getMinutes());
}

function _renderBleSyncHistory() {
  var list = document.getElementById('ble-sync-history-list');
  if (!list) return;
  var rows = listSyncedBluetoothComputers().sort(function (a, b) {
    return String(b.syncedAt).localeCompare(String(a.syncedAt));
  });
  if (!rows.length) {
    list.innerHTML = '<p class="ble-history-empty">No dive computers synced yet.</p>';
    return;
  }
  list.innerHTML = rows.map(function (r) {
    return '<div class="ble-history-row"><div class="ble-history-text"><strong>' + esc(r.computer || 'Unknown computer') +
      '</strong><span>Serial ' + esc(r.serial) + ' \u00b7 last synced ' + esc(_bleSyncedWhen(r.syncedAt)) + '</span></div>' +
      '<button type="button" class="btn btn-quiet btn-sm" data-serial="' + esc(r.serial) +
      '" onclick="_bleForgetClicked(this)">Forget</button></div>';
  }).join('');
}

function _bleForgetClicked(button) {
  forgetBluetoothSyncHistory(button.getAttribute('data-serial'));
  _renderBleSyncHistory();
}

// Which computers this build can download, by make: a build without the full
// dive-computer library speaks only some families. Asked on demand, since it
// loads the engine.
function _bleFamiliesText(families) {
  var byVendor = function (supported) {
    var groups = {};
    families.filter(function (f) { return !!f.supported === supported; }).forEach(function (f) {
      (groups[f.vendor] = groups[f.vendor] || []).push(f.product);
    });
    return Object.keys(groups).map(function (v) { return v + ' (' + groups[v].join(', ') + ')'; }).join('; ');
  };
  var yes = byVendor(true), no = byVendor(false);
  return (yes ? 'This version syncs ' + yes + '.' : 'This version syncs no dive computer over Bluetooth.') +
    (no ? ' Not in this version: ' + no + '.' : '');
}

function showBleFamilies(button) {
  var line = button && button.parentNode;
  if (!line || typeof listDiveEngineFamilies !== 'function') return Promise.resolve();
  button.disabled = true;
  return listDiveEngineFamilies().then(function (families) {
    line.textContent = _bleFamiliesText(Array.isArray(families) ? families : []);
  }, function () {
    line.textContent = 'The dive-computer engine could not be loaded.';
  });
}
