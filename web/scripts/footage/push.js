// Saving a footage change (videos linked, clips tagged or removed): the
// sidecar first, then the note. The note writer leaves footage out, so a
// legacy note rewritten before its sidecar had landed would lose the only
// copy of its footage; after a failed sidecar the note is left alone.

'use strict';

var FM_STATUS_OK_MS = 3000;
var FM_STATUS_ERROR_MS = 6000;
var FM_SIDECAR_FOLDER_FAILED = 'Sidecar not saved \u2014 grant folder access via Data \u2192 Sync from folder';
var FM_FOLDER_NOTE_FAILED = 'Folder write failed \u2014 change kept locally, will retry from Settings';
var FM_VAULT_OFFLINE = 'Obsidian not reachable \u2014 change saved locally, will sync on next reload';
var FM_SIDECAR_VAULT_FAILED = 'Sidecar not saved \u2014 change kept locally, will sync on next reload';

var _fmStatusTimer = null;

// The footage view's line while that view is open, else the one of the
// capture-time matching section.
function _fmStatusLine() {
  var overlay = document.getElementById('footage-overlay');
  var open = overlay && overlay.isConnected && !overlay.hidden && !overlay.classList.contains('is-hidden');
  return document.getElementById(open ? 'footage-status' : 'fmatch-status');
}

// kind: 'ok' (success colour, gone after 3 s), 'error' (danger colour,
// gone after 6 s) or '' (plain, stays).
function _fmStatus(text, kind) {
  var line = _fmStatusLine();
  if (_fmStatusTimer) {
    clearTimeout(_fmStatusTimer);
    _fmStatusTimer = null;
  }
  if (!line) return;
  line.textContent = text || '';
  line.classList.toggle('is-ok', kind === 'ok');
  line.classList.toggle('is-error', kind === 'error');
  if (!text || (kind !== 'ok' && kind !== 'error')) return;
  _fmStatusTimer = setTimeout(function () {
    _fmStatusTimer = null;
    if (line.textContent !== text) return;
    line.textContent = '';
    line.classList.remove('is-ok', 'is-error');
  }, kind === 'ok' ? FM_STATUS_OK_MS : FM_STATUS_ERROR_MS);
}

// Persists the footage of `dive`; true once everything this storage mode
// keeps has landed. Runs in the dive's write queue, so a burst of edits
// writes the latest state once more rather than racing itself.
function _fmPush(dive) {
  if (!dive) return Promise.resolve(false);
  return _diveQueued(dive, 'footage', function () { return _fmPushNow(dive); });
}

function _fmMarkPending(dive) {
  dive._pendingSync = true;
  _persistDives();
}

async function _fmPushNow(dive) {
  if (syncMode === 'folder') {
    if (await writeSidecar(dive) === 'fail') {
      _persistDives();
      _fmStatus(FM_SIDECAR_FOLDER_FAILED, 'error');
      return false;
    }
    // Pending until the note lands, so Retry in Settings picks it up.
    _fmMarkPending(dive);
    if (await _writeNoteToFolder(dive)) return true;
    _fmStatus(FM_FOLDER_NOTE_FAILED, 'error');
    return false;
  }
  if (syncMode !== 'obsidian') return true;
  return _fmPushVault(dive);
}

// pushToObsidian comes with the vault code; it answers { ok, status,
// filename } or throws when the vault cannot be reached.
async function _fmPushNote(dive) {
  if (typeof pushToObsidian !== 'function') throw new Error('no vault code');
  var res = await pushToObsidian(dive);
  if (res === true) return { ok: true };
  if (!res || typeof res !== 'object') return { ok: false, status: 0 };
  return res;
}

async function _fmPushVault(dive) {
  if (!dive._filename) {
    var first = null;
    try { first = await _fmPushNote(dive); } catch (e) { first = null; }
    if (!first || !first.ok || !dive._filename) {
      _fmMarkPending(dive);
      _fmStatus(FM_VAULT_OFFLINE, 'error');
      return false;
    }
  }
  if (await writeSidecar(dive) !== 'ok') {
    _fmMarkPending(dive);
    _fmStatus(FM_SIDECAR_VAULT_FAILED, 'error');
    return false;
  }
  var res;
  try {
    res = await _fmPushNote(dive);
  } catch (e) {
    _fmMarkPending(dive);
    _fmStatus(FM_VAULT_OFFLINE, 'error');
    return false;
  }
  if (res.ok) {
    _fmStatus('\u2713 Saved to Obsidian (' + (res.filename || dive._filename || '') + ')', 'ok');
    return true;
  }
  _fmMarkPending(dive);
  _fmStatus('Obsidian sync failed (HTTP ' + (res.status || 0) + ') \u2014 check API key and vault folder', 'error');
  return false;
}
