// Where each dive computer left off: the newest dive's fingerprint from its
// last sync that read the computer to the end, keyed by the unit's serial so
// two divers with the same model never share one, with the dives that sync
// could not read. Belongs to the user, not the folder, so it outlives a
// disconnected folder. Also the Settings list of these units.

'use strict';

var BLE_FINGERPRINT_KEY = 'orvane-ble-fingerprint';
// Unread dives remembered per computer; the rest are only counted.
var BLE_UNREAD_KEPT = 20;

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

// `unread` (optional): the dives this sync could not read, { n, datetime }
// each, and `unreadCount` how many there were. A sync that read them all
// leaves no trace of an earlier one's.
function _bleStoreFingerprint(serial, hex, computer, diveCount, unread, unreadCount) {
  var store = _bleReadFingerprints();
  var entry = { hex: hex, computer: computer, syncedAt: new Date().toISOString(), diveCountAtSync: diveCount };
  var list = Array.isArray(unread) ? unread : [];
  var count = Math.max(Number(unreadCount) || 0, list.length);
  if (count) {
    entry.unread = list.slice(0, BLE_UNREAD_KEPT);
    if (count > entry.unread.length) entry.unreadCount = count;
  }
  store[String(serial)] = entry;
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

// Each stored computer as serial, computer and syncedAt; `unread` and
// `unreadCount` when its last sync could not read some dives, and
// `fullNext` once the diver asked for everything again.
function listSyncedBluetoothComputers() {
  var store = _bleReadFingerprints();
  return Object.keys(store).map(function (serial) {
    var e = store[serial] || {};
    var row = { serial: serial, computer: e.computer || '', syncedAt: e.syncedAt || '' };
    var unread = Array.isArray(e.unread) ? e.unread : [];
    if (unread.length) {
      row.unread = unread;
      row.unreadCount = Math.max(Number(e.unreadCount) || 0, unread.length);
      row.fullNext = typeof e.hex !== 'string' || !e.hex;
    }
    return row;
  });
}

// "Download everything again": the computer stays listed but loses its
// cut-off, so its next sync reads every dive (the unread ones included) and
// stores a fresh one. True when there was a cut-off to clear.
function resetBluetoothSyncFingerprint(serial) {
  var store = _bleReadFingerprints();
  var entry = store[String(serial)];
  if (!entry || typeof entry !== 'object' || typeof entry.hex !== 'string' || !entry.hex) return false;
  entry.hex = '';
  _bleWriteFingerprints(store);
  return true;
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
    var serial = esc(r.serial);
    var again = r.unread && !r.fullNext
      ? '<button type="button" class="btn btn-ghost btn-sm" data-ble-action="again" data-serial="' + serial +
        '">Download everything again</button>'
      : '';
    return '<div class="ble-history-row"><div class="ble-history-text"><strong>' + esc(r.computer || 'Unknown computer') +
      '</strong><span>Serial ' + serial + ' \u00b7 last synced ' + esc(_bleSyncedWhen(r.syncedAt)) + '</span>' +
      _bleUnreadLine(r) + '</div><div class="ble-history-actions">' + again +
      '<button type="button" class="btn btn-quiet btn-sm" data-ble-action="forget" data-serial="' + serial +
      '">Forget</button></div></div>';
  }).join('');
}

function _bleUnreadLine(r) {
  if (!r.unread) return '';
  var text = 'The last sync couldn\u2019t read ' + r.unreadCount + ' dive' + (r.unreadCount === 1 ? '' : 's') + ': ' +
    _bleUnreadNames(r.unread, r.unreadCount, 'that download') + '.' +
    (r.fullNext ? ' The next sync downloads everything again.' : '');
  return '<span class="ble-history-unread">' + esc(text) + '</span>';
}

function _bleHistoryClicked(event) {
  var button = event.target && event.target.closest ? event.target.closest('button[data-ble-action]') : null;
  if (!button) return;
  var serial = button.getAttribute('data-serial');
  if (button.getAttribute('data-ble-action') === 'forget') forgetBluetoothSyncHistory(serial);
  else resetBluetoothSyncFingerprint(serial);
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

(function () {
  var list = document.getElementById('ble-sync-history-list');
  if (list) list.addEventListener('click', _bleHistoryClicked);
  var families = document.querySelector('.ble-families button');
  if (families) families.addEventListener('click', function () { showBleFamilies(families); });
})();
