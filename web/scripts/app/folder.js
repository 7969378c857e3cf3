// Folder storage: which folder is mounted and how each host reaches it, the
// browser's remembered folder handle, and choosing (mounting) a folder.
// Reading, importing and writing notes follow in folder-read.js,
// note-import.js and folder-write.js.
//
// In folder mode the dive folder is the truth and the log is a view over
// it. Three hosts reach the folder three ways (the desktop shell by path,
// the browser by a File System Access handle, the mobile shell by an opaque
// folder object); each function branches once on _folderBackend(). Nothing
// here throws at the user: faults end as status text, the reconnect flag,
// or a dive left pending.

'use strict';

var FOLDER_DB_NAME = 'orvane-folder';
var FOLDER_DB_STORE = 'handles';
var FOLDER_DB_KEY = 'diveFolder';
var FOLDER_PICK_TITLE = 'Select dive vault folder';
var FOLDER_WRITE_BACKOFF_MS = 150;
var FOLDER_PERMISSION_RE = /refused|authoris|not permitted|denied|permission|invalid state|os error 1\b/i;

var _folderHandleReady = Promise.resolve(null);
var _lastImportFilenames = [];
// Bumped by every mount and eject. A read or write that started under an
// older value belongs to a folder that is no longer the target, so its
// result is dropped rather than merged into (or cleaned up in) the new one.
var _folderMountSeq = 0;

function _folderBackend() {
  if (isAndroidShell()) return 'android';
  if (isDesktopShell()) return 'desktop';
  return 'browser';
}

function _bridgeInvoke(name, args) {
  return Promise.resolve().then(function () { return window.velmoraBridge.invoke(name, args); });
}

function _folderSleep(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

function _errorText(error) {
  if (typeof error === 'string') return error;
  if (!error) return '';
  return String(error.message || error.name || error);
}

function _isFolderPermissionError(error) {
  return FOLDER_PERMISSION_RE.test(_errorText(error));
}

function _vaultPath() {
  return window.localStorage.getItem('orvane-shell-vault-path') || '';
}

function _androidFolder() {
  return _readStoredObject('orvane-android-folder');
}

// Stored without a trailing separator, so "folder + '/' + name" is exact.
function _trimFolderPath(path) {
  var p = String(path);
  while (p.length > 1 && /[\/\\]$/.test(p)) p = p.slice(0, -1);
  return p;
}

function _folderJoin(folder, name) {
  return folder + '/' + name;
}

function _folderLabelFromPath(path) {
  var parts = String(path).split(/[\/\\]/);
  return parts[parts.length - 1] || String(path);
}

function _hasFolderMounted() {
  var b = _folderBackend();
  if (b === 'desktop') return !!_vaultPath();
  if (b === 'android') return !!_androidFolder();
  return !!_folderHandleCache;
}

function _mountedFolderIdentity() {
  var b = _folderBackend();
  if (b === 'desktop') return _vaultPath();
  if (b === 'android') {
    var f = _androidFolder();
    return f && f.uri ? String(f.uri) : '';
  }
  return '';
}

function _pendingDives() {
  return dives.filter(function (d) { return d && d._pendingSync; });
}

/* Browser folder handle in IndexedDB --------------------------------- */

var _folderDbPromise = null;

// One connection for the page, so transactions run in the order they were
// asked for (an eject's delete always lands before the next pick's put).
function _folderDb() {
  if (_folderDbPromise) return _folderDbPromise;
  _folderDbPromise = new Promise(function (resolve, reject) {
    if (!window.indexedDB) { reject(new Error('IndexedDB is not available')); return; }
    var req = window.indexedDB.open(FOLDER_DB_NAME, 1);
    req.onupgradeneeded = function () {
      if (!req.result.objectStoreNames.contains(FOLDER_DB_STORE)) req.result.createObjectStore(FOLDER_DB_STORE);
    };
    req.onsuccess = function () { resolve(req.result); };
    req.onerror = function () { reject(req.error); };
  });
  _folderDbPromise.catch(function () { _folderDbPromise = null; });
  return _folderDbPromise;
}

function _folderDbRequest(mode, run) {
  return _folderDb().then(function (db) {
    return new Promise(function (resolve, reject) {
      var tx = db.transaction(FOLDER_DB_STORE, mode);
      var req = run(tx.objectStore(FOLDER_DB_STORE));
      var value;
      req.onsuccess = function () { value = req.result; };
      tx.oncomplete = function () { resolve(value); };
      tx.onerror = function () { reject(tx.error || req.error); };
      tx.onabort = function () { reject(tx.error || new Error('aborted')); };
    });
  });
}

function _loadFolderHandle() {
  if (isShell() || !window.indexedDB) {
    _folderHandleReady = Promise.resolve(null);
    return _folderHandleReady;
  }
  _folderHandleReady = _folderDbRequest('readonly', function (s) { return s.get(FOLDER_DB_KEY); })
    .then(function (h) {
      _folderHandleCache = h || null;
      return _folderHandleCache;
    }, function (e) {
      if (window.console) console.warn('Velmora: the saved folder could not be loaded', e);
      return null;
    })
    .then(function (h) {
      // The status line was first drawn before the handle was known.
      _call('renderSyncStatus');
      return h;
    });
  return _folderHandleReady;
}

function _storeFolderHandle(handle) {
  _folderHandleCache = handle;
  return _folderDbRequest('readwrite', function (s) { return s.put(handle, FOLDER_DB_KEY); })
    .catch(function (e) { if (window.console) console.warn('Velmora: the folder could not be remembered', e); });
}

function _forgetFolderHandle() {
  _folderHandleCache = null;
  _folderHandleReady = Promise.resolve(null);
  return _folderDbRequest('readwrite', function (s) { return s.delete(FOLDER_DB_KEY); })
    .catch(function () { /* nothing stored */ });
}

async function getWritableFolderHandle() {
  await _folderHandleReady;
  var handle = _folderHandleCache;
  if (!handle) return null;
  try {
    // Asked every time: a grant can lapse between two calls.
    var state = typeof handle.requestPermission === 'function'
      ? await handle.requestPermission({ mode: 'readwrite' }) : 'granted';
    if (state === 'granted') return handle;
  } catch (e) { /* outside a user gesture: treated as not granted */ }
  _folderNeedsReconnect = true;
  renderSyncStatus();
  return null;
}

async function writeFileInDir(directory, fileName, text, tries) {
  if (tries === undefined) tries = 4;
  for (var attempt = 1; attempt <= tries; attempt++) {
    var writable = null;
    try {
      var fileHandle = await directory.getFileHandle(fileName, { create: true });
      writable = await fileHandle.createWritable();
      await writable.write(text);
      await writable.close();
      return true;
    } catch (e) {
      if (writable) { try { await writable.abort(); } catch (e2) { /* already closed */ } }
      // Another tab or a sync client can hold the file for a moment.
      var transient = e && (e.name === 'NoModificationAllowedError' || e.name === 'InvalidStateError');
      if (!transient || attempt >= tries) {
        if (window.console) console.warn('Velmora: could not write ' + fileName, e);
        return false;
      }
      await _folderSleep(FOLDER_WRITE_BACKOFF_MS * attempt);
    }
  }
  return false;
}

/* Mounting ----------------------------------------------------------- */

// Asks the host for a folder. Resolves { identity, label, store, handle }
// or null when cancelled or refused.
async function _pickFolder() {
  var backend = _folderBackend();
  if (backend === 'desktop') {
    var args = { title: FOLDER_PICK_TITLE };
    var current = _vaultPath();
    if (current) args.defaultPath = current;
    var path;
    try {
      path = await _bridgeInvoke('pick_folder', args);
    } catch (e) {
      if (window.console) console.warn('Velmora: folder picker failed', e);
      return null;
    }
    if (typeof path !== 'string' || !path) return null;
    path = _trimFolderPath(path);
    return {
      identity: path,
      label: _folderLabelFromPath(path),
      store: function () { window.localStorage.setItem('orvane-shell-vault-path', path); }
    };
  }
  if (backend === 'android') {
    var folder;
    try {
      folder = await _bridgeInvoke('android_pick_folder', { offerDefault: !_androidFolder() });
    } catch (e) {
      if (window.console) console.warn('Velmora: folder picker failed', e);
      return null;
    }
    if (!folder || typeof folder !== 'object' || !folder.uri) return null;
    var name = '';
    try { name = await _bridgeInvoke('android_folder_name', { folder: folder }); } catch (e) { name = ''; }
    return {
      identity: String(folder.uri),
      label: typeof name === 'string' && name ? name : 'Selected folder',
      store: function () {
        window.localStorage.setItem('orvane-android-folder', JSON.stringify(folder));
        window.localStorage.removeItem('orvane-android-folder-sync-cursor');
      }
    };
  }
  if (typeof window.showDirectoryPicker !== 'function') {
    showToast('Your browser doesn\u2019t support folder access. On iPhone/iPad, use Import/Export below instead \u2014 Safari doesn\u2019t support live folder sync.', { variant: 'error' });
    return null;
  }
  var handle;
  try {
    handle = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    if (!e || e.name !== 'AbortError') { if (window.console) console.warn('Velmora: folder picker failed', e); }
    return null;
  }
  if (!handle) return null;
  return {
    identity: '',
    label: handle.name,
    handle: handle,
    store: function () { return _storeFolderHandle(handle); }
  };
}

async function _isSameMountedFolder(picked) {
  if (_folderBackend() !== 'browser') return picked.identity === _mountedFolderIdentity();
  await _folderHandleReady;
  if (!_folderHandleCache) return false;
  try {
    return !!(await _folderHandleCache.isSameEntry(picked.handle));
  } catch (e) {
    return false;
  }
}

async function setDiveFolder() {
  var picked = await _pickFolder();
  if (!picked) return false;
  await _folderHandleReady;
  var wasMounted = _hasFolderMounted();
  var same = wasMounted && await _isSameMountedFolder(picked);
  // Two folders' histories are never merged: a different folder starts
  // from an empty log. Without any folder mounted the log holds dives that
  // live only in this app; those are kept and written into the new folder.
  if (wasMounted && !same && dives.length) {
    if (!detachDiveFolder()) return false;
  }
  var adoptLocal = !wasMounted && dives.length > 0;
  if (!same) _folderMountSeq++;
  await picked.store();
  window.localStorage.setItem('orvane-folder-name', picked.label);
  _folderNeedsReconnect = false;
  updateFolderUI(picked.label);
  renderSyncStatus();
  var read = syncFromFolder(true).then(function (ok) {
    if (ok && adoptLocal) return _writeDivesMissingFromFolder();
    return ok;
  }).catch(function (e) { if (window.console) console.warn(e); });
  if (isShell()) await read;
  return true;
}

// After a first mount, every dive the folder did not provide is written
// into it, so dives kept only in this app are not left behind.
async function _writeDivesMissingFromFolder() {
  var read = new Set(_lastImportFilenames);
  var missing = dives.filter(function (d) { return d && !(d._filename && read.has(d._filename)); });
  if (!missing.length) return true;
  missing.forEach(function (d) { d._pendingSync = true; });
  _persistDives();
  renderSyncStatus();
  for (var i = 0; i < missing.length; i++) await writeToFolder(missing[i]);
  return true;
}
