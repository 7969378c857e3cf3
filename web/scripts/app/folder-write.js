// Writing to the mounted folder: a dive's note (new name before old), the
// sidecars that follow a rename, deleting files, retrying pending dives,
// reconnecting and ejecting. Apart from reading: a write concerns one dive
// and may leave it pending, a read the whole folder.

'use strict';

var _retryingSync = false;

/* Writing ------------------------------------------------------------ */

function _noteText(dive) {
  return generateFrontmatter(dive) + '\n' + generateMD(dive);
}

// Queued behind the dive's other writes (app/dive-queue.js). A job already
// running in that queue calls _writeNoteToFolder instead, or it would wait
// for itself.
function writeToFolder(dive) {
  if (!dive) return Promise.resolve(false);
  return _diveQueued(dive, 'note', function () { return _writeNoteToFolder(dive); });
}

async function _writeNoteToFolder(dive) {
  if (!dive) return false;
  var backend = _folderBackend();
  var seq = _folderMountSeq;
  var name = canonicalFilename(dive);
  var text = _noteText(dive);
  var oldName = dive._filename;
  var ok = false;
  try {
    if (backend === 'desktop') {
      var folder = _vaultPath();
      if (folder) {
        await _bridgeInvoke('write_text_file', { path: _folderJoin(folder, name), content: text });
        ok = true;
      }
    } else if (backend === 'android') {
      var af = _androidFolder();
      if (af) {
        await _bridgeInvoke('android_write_file', { folder: af, filename: name, content: text });
        ok = true;
      }
    } else {
      var handle = await getWritableFolderHandle();
      if (handle) ok = await writeFileInDir(handle, name, text);
    }
  } catch (e) {
    if (window.console) console.warn('Velmora: could not write ' + name, e);
    if (isShell() && _isFolderPermissionError(e)) _folderNeedsReconnect = true;
    ok = false;
  }
  // Ejected or switched meanwhile: the note went to the old folder, and
  // nothing of the new one may be touched on its account.
  if (seq !== _folderMountSeq) return ok;
  if (ok) {
    dive._filename = name;
    delete dive._pendingSync;
    delete dive._uidUnwritten;
    _persistDives();
    _prefSet('orvane-last-sync', new Date().toISOString());
    if (oldName && oldName !== name) await _cleanupOldDiveFiles(dive, oldName);
  }
  renderSyncStatus();
  return ok;
}

function _noteBase(fileName) {
  return String(fileName).replace(/\.md$/i, '');
}

function _hasFootage(dive) {
  if (Array.isArray(dive.videos) && dive.videos.length) return true;
  return (Array.isArray(dive.marine) ? dive.marine : []).some(function (s) {
    return s && Array.isArray(s.clips) && s.clips.length;
  });
}

function _loadedProfile(dive) {
  if (typeof _profiles === 'undefined' || !_profiles || !dive.uid) return null;
  if (typeof _profiles.get === 'function') return _profiles.get(dive.uid) || null;
  return Object.prototype.hasOwnProperty.call(_profiles, dive.uid) ? _profiles[dive.uid] : null;
}

// The new note is already written. Sidecars follow it under the new name,
// and an old file is deleted only once its replacement has landed, so a
// failure leaves a harmless duplicate and never a loss.
async function _cleanupOldDiveFiles(dive, oldFileName) {
  var newName = dive._filename || '';
  var oldBase = _noteBase(oldFileName);
  var dropOld = [];
  if (_hasFootage(dive) && typeof writeSidecar === 'function') {
    var fr = null;
    try { fr = await writeSidecar(dive); } catch (e) { fr = null; }
    if (fr === 'ok' || (fr && fr.ok === true)) dropOld.push(oldBase + '.footage.json');
  }
  var profile = _loadedProfile(dive);
  if (profile && typeof writeProfileSidecar === 'function') {
    var pr = null;
    try { pr = await writeProfileSidecar(dive, profile); } catch (e) { pr = null; }
    if (pr === 'ok') dropOld.push(oldBase + '.profile.json');
  }
  // On a case-insensitive disk the old name is the new file.
  if (String(oldFileName).toLowerCase() !== newName.toLowerCase()) {
    await _deleteBackendFile(oldFileName);
    for (var i = 0; i < dropOld.length; i++) await _deleteBackendFile(dropOld[i]);
  }
}

async function _deleteBackendFile(fileName) {
  if (!fileName) return;
  try {
    if (syncMode === 'obsidian') {
      if (!obsAvailable || typeof _obsNoteUrl !== 'function') return;
      await fetch(_obsNoteUrl(fileName), { method: 'DELETE', headers: obsJsonHeaders() });
      return;
    }
    if (syncMode !== 'folder') return;
    var backend = _folderBackend();
    if (backend === 'desktop') {
      var path = _vaultPath();
      if (path) await _bridgeInvoke('remove_file', { path: _folderJoin(path, fileName) });
    } else if (backend === 'android') {
      var af = _androidFolder();
      if (af) await _bridgeInvoke('android_delete_file', { folder: af, filename: fileName });
    } else {
      var handle = await getWritableFolderHandle();
      if (handle) await handle.removeEntry(fileName);
    }
  } catch (e) { /* a missing file is already deleted */ }
}

/* Retry, reconnect, eject -------------------------------------------- */

async function _writePendingDives() {
  var list = _pendingDives();
  for (var i = 0; i < list.length; i++) {
    if (!list[i]._pendingSync || dives.indexOf(list[i]) < 0) continue;
    if (syncMode === 'obsidian') {
      if (typeof pushToObsidian === 'function') {
        try { await pushToObsidian(list[i]); } catch (e) { /* stays pending */ }
      }
    } else if (syncMode === 'folder') {
      await writeToFolder(list[i]);
    }
  }
}

async function retrySync(button) {
  if (_retryingSync) return;
  _retryingSync = true;
  if (button) {
    button.disabled = true;
    button.textContent = 'Retrying\u2026';
  }
  try {
    await _writePendingDives();
  } finally {
    _retryingSync = false;
    renderSyncStatus();
  }
}

async function reconnectDiveFolder(button) {
  if (button) {
    button.disabled = true;
    button.textContent = 'Reconnecting\u2026';
  }
  try {
    if (isShell()) {
      var before = _mountedFolderIdentity();
      if (await setDiveFolder()) {
        _folderNeedsReconnect = false;
        if (_mountedFolderIdentity() === before) await _writePendingDives();
        else showToast('Reconnected to a different folder \u2014 nothing was written to it.', { variant: 'warning' });
      }
    } else {
      var handle = await getWritableFolderHandle();
      if (handle) {
        _folderNeedsReconnect = false;
        await syncFromFolder(true);
        await _writePendingDives();
      }
    }
  } catch (e) {
    if (window.console) console.warn(e);
  } finally {
    if (button && button.isConnected) {
      button.disabled = false;
      button.textContent = 'Reconnect';
    }
    renderSyncStatus();
  }
}

function _clearCacheNamed(name) {
  var c = window[name];
  if (!c || typeof c !== 'object') return;
  if (typeof c.clear === 'function') c.clear();
  else Object.keys(c).forEach(function (k) { delete c[k]; });
}

function detachDiveFolder() {
  var pending = _pendingDives().length;
  if (pending) {
    showToast(pending === 1
      ? '1 dive is still being written to the folder. Give it a moment, then eject.'
      : pending + ' dives are still being written to the folder. Give it a moment, then eject.',
    { variant: 'warning' });
    return false;
  }
  // The write target goes first: a write still in flight then finds no
  // folder and does nothing.
  _folderMountSeq++;
  _forgetFolderHandle();
  ['orvane-android-folder', 'orvane-shell-vault-path', 'orvane-folder-name',
    'orvane-android-folder-sync-cursor', 'orvane-last-sync'].forEach(function (k) {
    window.localStorage.removeItem(k);
  });
  _folderNeedsReconnect = false;

  dives = [];
  window.localStorage.removeItem('orvane-dives');
  _clearCacheNamed('_profiles');
  _clearCacheNamed('_sidecarCache');
  _clearCacheNamed('_siteHistory');
  _lastImportFilenames = [];

  updateFolderUI(null);
  _setFolderStatus('');
  _call('buildSiteHistory');
  renderHistory();
  updateCount();
  showToast('Folder ejected. Your dives are safe in the folder.', { variant: 'success' });
  return true;
}
