// One-tap sync with a Bluetooth dive computer: open a link (the browser's
// own Bluetooth, or the desktop shell's native commands), run the download
// engine over it, gather its records into dives and land them the way an
// import does (how each ending is told and remembered: outcome.js).

'use strict';

var BLE_SERVICES = [
  { uuid: 'fe25c237-0ece-443c-b0aa-e02033e7029d', vendor: 'Shearwater', product: 'Peregrine' },
  { uuid: '98ae7120-e62e-11e3-badd-0002a5d5c51b', vendor: 'Suunto', product: 'EON Steel' }
];
var BLE_NO_DESTINATION = 'Set a folder or connect Obsidian in Settings & data first \u2014 otherwise these dives would ' +
  'only be saved in your browser, with no way to move them into a vault afterward.';

var _activeSync = null;
// Set before the first await of a tap, so a second tap while the first is
// still checking or pairing finds it taken.
var _bleBusy = false;

function _bleWebAvailable() {
  return !!(window.navigator && window.navigator.bluetooth && typeof window.navigator.bluetooth.requestDevice === 'function');
}

function bleSyncSupported() {
  return _bleWebAvailable() || _bleNativeReady;
}

function bluetoothSyncAvailable() {
  return bleSyncSupported();
}

function _bleStatus(text) {
  if (typeof _setUddfStatus === 'function') _setUddfStatus(text);
}

function _bleS(n) { return n === 1 ? '' : 's'; }

function _bleShowCancel(on) {
  var b = document.getElementById('lf-ble-cancel');
  if (b) b.hidden = !on;
}

function _bleShowProgress(progress, diveCount) {
  var bar = document.getElementById('lf-ble-progress');
  if (!bar) return;
  if (!progress) { bar.hidden = true; return; }
  var max = Number(progress.maximum), cur = Number(progress.current);
  var pct = max > 0 ? Math.min(100, 100 * cur / max) : 0;
  var text = Math.round(pct) + '%' + (diveCount > 0 ? ' \u00b7 ' + diveCount + ' dive' + _bleS(diveCount) + ' so far' : '');
  bar.hidden = false;
  bar.setAttribute('aria-valuenow', String(Math.floor(pct)));
  bar.setAttribute('aria-valuetext', text);
  var fill = bar.querySelector('.dc-progress-fill');
  if (fill) fill.style.width = pct.toFixed(1) + '%';
  var label = bar.querySelector('.dc-progress-label');
  if (label) label.textContent = text;
}

// The dives must have somewhere lasting to go before any Bluetooth starts.
async function _bleDestinationReady() {
  if (syncMode === 'obsidian') return !!obsAvailable;
  if (syncMode !== 'folder') return false;
  var backend = _folderBackend();
  if (backend === 'android') return !!_androidFolder() && !_folderNeedsReconnect;
  if (backend === 'desktop') return !!_vaultPath();
  try { await _folderHandleReady; } catch (e) { /* no handle */ }
  return !!_folderHandleCache && !_folderNeedsReconnect;
}

function _bleCloseTransport(sync) {
  sync.closing = true;
  if (!sync.closed) {
    sync.closed = Promise.resolve().then(function () { return sync.transport && sync.transport.close(); })
      .catch(function () { /* already gone */ });
  }
  return sync.closed;
}

async function syncFromBluetooth() {
  if (_bleBusy || _activeSync) return;
  _bleBusy = true;
  try {
    await _bleSyncOnce();
  } catch (err) {
    _reportError(err);
  } finally {
    _bleBusy = false;
  }
}

async function _bleSyncOnce() {
  if (!bleSyncSupported()) { _bleStatus('Bluetooth sync needs Chrome, Edge, or the desktop app.'); return; }
  if (!(await _bleDestinationReady())) { _bleStatus(BLE_NO_DESTINATION); return; }

  var queue = _blePacketQueue();
  var sync = { queue: queue, transport: null, startedAt: Date.now(), reason: '', closing: false, closed: null, heard: false };
  var onDrop = function () {
    if (sync.closing) return;
    if (!sync.reason) sync.reason = 'disconnected';
    queue.fail();
  };
  var transport;
  try {
    transport = _bleWebAvailable() ? await _openWebBluetoothTransport(queue, onDrop)
      : await _openShellBluetoothTransport(queue, onDrop);
  } catch (err) {
    _bleStatus('Connection failed: ' + _bleErrorText(err));
    return;
  }
  if (!transport) {
    var st = document.getElementById('lf-uddf-status');
    if (st) { st.textContent = ''; st.hidden = true; }
    return;
  }
  sync.transport = transport;
  _activeSync = sync;
  _bleShowCancel(true);

  var label = transport.vendor + ' ' + transport.product;
  var asm = _bleAssembler(label);
  try {
    var guess = _bleGuessFingerprint(label, dives.length);
    if (guess.hex) {
      _bleStatus('Checking ' + label + ' for new dives\u2026 (Cancel if this doesn\u2019t finish)');
    } else if (guess.recovering) {
      _bleStatus('Some previously-synced dives seem to be missing from your log \u2014 doing a full check to help recover them. ' +
        'This can take a while; safe to stop anytime \u2014 dives already found are kept, and syncing again picks up the rest.');
    } else {
      _bleStatus('Downloading your full dive history from ' + label + ' \u2014 this can take 30\u201340 min. ' +
        'Safe to stop anytime; dives already downloaded are kept, and syncing again picks up the rest.');
    }
    await _bleRunEngine(sync, asm, transport, guess.hex || '');
    await _bleCloseTransport(sync);
    await _bleFinish(sync, asm, transport, !!guess.hex);
  } catch (err) {
    await _bleCloseTransport(sync);
    if (sync.reason) {
      await _bleFinish(sync, asm, transport, false);
    } else if (asm.dives.length) {
      await _bleLand(asm.dives, label, 'Sync failed (' + _bleErrorText(err) + '), but ' + asm.dives.length + ' dive' +
        _bleS(asm.dives.length) + ' came through first, reviewing those below.');
    } else {
      _bleStatus('Sync failed: ' + _bleErrorText(err));
    }
  } finally {
    await _bleCloseTransport(sync);
    if (_activeSync === sync) _activeSync = null;
    _bleShowCancel(false);
    _bleShowProgress(null);
  }
}

// Resolves when the engine has returned; rejects when it traps.
function _bleRunEngine(sync, asm, transport, fingerprint) {
  var queue = sync.queue;
  return new Promise(function (resolve, reject) {
    startDiveEngine({
      vendor: transport.vendor,
      product: transport.product,
      fingerprint: fingerprint,
      transport: {
        // Whether the computer ever sent anything tells silence from an
        // answer that went wrong.
        read: function (size) {
          return queue.read(size).then(function (bytes) {
            if (bytes.length) sync.heard = true;
            return bytes;
          });
        },
        // A failed write must not leave the engine waiting: the queue fails
        // instead, its next read is empty and the run winds down.
        write: function (bytes) {
          return Promise.resolve().then(function () { return transport.write(bytes); }).catch(function (err) {
            console.warn('dive-computer write failed', err);
            queue.fail();
          });
        }
      },
      onLine: function (line) {
        var rec = asm.line(line);
        if (rec && rec.type === 'progress') _bleShowProgress(asm.progress, asm.dives.length);
      },
      onExit: resolve,
      onAbort: function (reason) { reject(new Error('dive-computer engine aborted: ' + reason)); }
    }).catch(reject);
  });
}

// A cancel stops even a healthy download at once; the disconnect it causes
// is not reported as a dropped link.
function cancelBluetoothSync() {
  var sync = _activeSync;
  if (!sync || sync.reason) return;
  sync.reason = 'cancelled';
  sync.queue.fail();
  _bleCloseTransport(sync);
}

_updateDiveComputerBanner();
_bleProbeNative().then(function (ready) { if (ready) _updateDiveComputerBanner(); });
