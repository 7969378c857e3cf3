// Connected video folders: the folders of footage the diver points Velmora
// at (one per trip, typically), scanned for video files so a dive's videos
// can play and capture-time matching can read the camera originals. Files
// are never copied or moved; playback gets a URL for the file where it is.
//
// The desktop shell remembers folders as absolute paths, scans them with
// scan_proxy_folder and plays through the shell's media URLs. A browser
// holds one read-only directory handle, walks it itself and plays object
// URLs. Anything below a folder named `proxies` is a smaller playback copy.

'use strict';

var VIDEO_EXTENSIONS = ['mp4', 'mov', 'm4v', 'avi', 'mkv', 'webm'];
var VIDEO_MAX_DEPTH = 8;                 // levels below the connected folder
var VIDEO_PATHS_KEY = 'orvane-shell-proxy-paths';
var VIDEO_LEGACY_PATH_KEY = 'orvane-shell-proxy-path';
var VIDEO_HANDLE_KEY = 'proxyFolder';    // in the dive folder's IndexedDB store
var VIDEO_PICK_TITLE = 'Choose a video folder';
var VIDEO_NO_FS_ACCESS = 'Folder access needs Chrome or Edge (File System Access API).';

// Every video the last scan found, in scan order, nothing de-duplicated.
var _proxyEntries = [];
// Normalised relPath → { name, relPath, url }: one entry, one URL per file.
var _proxyPathUrls = new Map();
// File stem → { name, relPath, url }: one winner per stem.
var _proxyUrls = new Map();
// "<folder>/<stem>" of an original → the proxy directly beside it.
var _proxyBeside = new Map();
var _proxyPaths = _readProxyPaths();
var _proxyHandle = null;
var _proxyScanSeq = 0;
var _proxyRestore = null;

/* Names and paths ---------------------------------------------------- */

function _videoExt(name) {
  var s = String(name || '');
  var dot = s.lastIndexOf('.');
  return dot > 0 ? s.slice(dot + 1).toLowerCase() : '';
}

function _isVideoName(name) {
  return VIDEO_EXTENSIONS.indexOf(_videoExt(name)) >= 0;
}

// Backslashes as "/", one leading "./" or "/" dropped, lower case.
function _videoNormPath(path) {
  return String(path || '').replace(/\\/g, '/').replace(/^\.?\//, '').toLowerCase();
}

function _videoLastElement(path) {
  var parts = String(path || '').split(/[\/\\]/);
  return parts[parts.length - 1];
}

function _videoStem(path) {
  var last = _videoLastElement(path);
  var dot = last.lastIndexOf('.');
  return (dot > 0 ? last.slice(0, dot) : last).toLowerCase();
}

function _videoDirOf(norm) {
  var i = norm.lastIndexOf('/');
  return i >= 0 ? norm.slice(0, i) : '';
}

function _videoIsProxyPath(relPath) {
  var dirs = String(relPath || '').replace(/\\/g, '/').split('/').slice(0, -1);
  return dirs.some(function (d) { return d.toLowerCase() === 'proxies'; });
}

// Where an original sits, as "<folder>/<stem>"; its proxy answers the same
// key from "<folder>/proxies/<stem>.<ext>". A proxy anywhere else (another
// trip's, another camera's) is never taken for this original's.
function _videoOriginalKey(relPath) {
  var norm = _videoNormPath(relPath);
  return _videoDirOf(norm) + '/' + _videoStem(norm);
}

function _videoProxyKey(relPath) {
  var dir = _videoDirOf(_videoNormPath(relPath));
  if (_videoLastElement(dir) !== 'proxies') return null;
  return _videoDirOf(dir) + '/' + _videoStem(relPath);
}

// A connected folder's own name, the first element of its files' relPaths.
function _videoRootName(folder) {
  return _videoLastElement(String(folder || '').replace(/[\/\\]+$/, '')) || 'videos';
}

/* Remembered folders ------------------------------------------------- */

// The desktop shell's folders in the order they were connected. The older
// single-folder key is read when the list key is missing or damaged.
function _readProxyPaths() {
  var list = null;
  try { list = JSON.parse(window.localStorage.getItem(VIDEO_PATHS_KEY)); } catch (e) { list = null; }
  if (!Array.isArray(list)) {
    var one = window.localStorage.getItem(VIDEO_LEGACY_PATH_KEY);
    list = one ? [one] : [];
  }
  var out = [];
  list.forEach(function (p) {
    if (typeof p !== 'string' || !p.trim()) return;
    var path = _trimFolderPath(p);
    if (out.indexOf(path) < 0) out.push(path);
  });
  return out;
}

function _saveProxyPaths() {
  window.localStorage.setItem(VIDEO_PATHS_KEY, JSON.stringify(_proxyPaths));
}

function _loadProxyHandle() {
  if (_proxyHandle || isShell() || !window.indexedDB) return Promise.resolve(_proxyHandle);
  return _folderDbRequest('readonly', function (s) { return s.get(VIDEO_HANDLE_KEY); })
    .then(function (h) {
      if (h && !_proxyHandle) _proxyHandle = h;
      return _proxyHandle;
    }, function (e) {
      if (window.console) console.warn('Velmora: the video folder could not be loaded', e);
      return _proxyHandle;
    });
}

function _storeProxyHandle(handle) {
  return _folderDbRequest('readwrite', function (s) { return s.put(handle, VIDEO_HANDLE_KEY); })
    .catch(function (e) { if (window.console) console.warn('Velmora: the video folder could not be remembered', e); });
}

/* Scanning ----------------------------------------------------------- */

function _proxyClearMaps() {
  _proxyPathUrls.forEach(function (v) {
    if (/^blob:/.test(v.url)) {
      try { URL.revokeObjectURL(v.url); } catch (e) { /* already gone */ }
    }
  });
  _proxyPathUrls.clear();
  _proxyUrls.clear();
  _proxyBeside.clear();
  _proxyEntries = [];
}

// The shell answers a name that is not valid UTF-8 as empty; such a file
// cannot be named in a note, and AppleDouble "._" companions are not videos.
function _proxyUsableName(name) {
  return typeof name === 'string' && !!name && !/^\._/.test(name) && _isVideoName(name);
}

async function _scanShellFolders(out) {
  for (var i = 0; i < _proxyPaths.length; i++) {
    var folder = _proxyPaths[i];
    var list;
    try {
      list = await _bridgeInvoke('scan_proxy_folder', { folder: folder });
    } catch (e) {
      if (window.console) console.warn('Velmora: shell video scan failed for', folder, e);
      continue;
    }
    var root = _videoRootName(folder);
    (Array.isArray(list) ? list : []).forEach(function (e) {
      if (!e || !_proxyUsableName(e.name) || typeof e.path !== 'string' || !e.path) return;
      out.push({
        name: e.name,
        relPath: root + '/' + (typeof e.relPath === 'string' && e.relPath ? e.relPath : e.name),
        path: e.path,
        size: Number(e.size) || 0,
        modified: Number(e.modified) || 0
      });
    });
  }
}

async function _walkVideoHandle(dir, prefix, level, out) {
  for await (var entry of dir.values()) {
    if (entry.kind === 'directory') {
      if (level < VIDEO_MAX_DEPTH) await _walkVideoHandle(entry, prefix + '/' + entry.name, level + 1, out);
    } else if (entry.kind === 'file' && _proxyUsableName(entry.name)) {
      try {
        var f = await entry.getFile();
        out.push({ name: entry.name, relPath: prefix + '/' + entry.name, file: f, size: f.size, modified: f.lastModified });
      } catch (e) { /* unreadable: left out */ }
    }
  }
}

function _mintVideoUrl(entry) {
  if (entry.path) return window.velmoraBridge.mediaUrl(entry.path);
  return URL.createObjectURL(entry.file);
}

// Rebuilds the entry list and both maps from every connected folder;
// answers how many videos (stems) can be seen.
async function _scanProxyFolder() {
  var seq = ++_proxyScanSeq;
  _proxyClearMaps();
  var backend = _folderBackend();
  var found = [];
  if (backend === 'desktop') {
    if (!_proxyPaths.length) return 0;
    await _scanShellFolders(found);
  } else if (backend === 'browser') {
    if (!_proxyHandle) return 0;
    try {
      await _walkVideoHandle(_proxyHandle, _proxyHandle.name || 'videos', 0, found);
    } catch (e) {
      if (window.console) console.warn('Velmora: video folder scan failed', e);
    }
  } else {
    return 0;
  }
  // A newer scan has started meanwhile: its maps are the truth.
  if (seq !== _proxyScanSeq) return _proxyUrls.size;

  var winners = new Map();
  found.forEach(function (e) {
    e.isProxy = _videoIsProxyPath(e.relPath);
    var stem = _videoStem(e.name);
    var current = winners.get(stem);
    var ownProxy = current && e.isProxy && !current.isProxy &&
      _videoProxyKey(e.relPath) === _videoOriginalKey(current.relPath);
    if (!current || ownProxy) winners.set(stem, e);
    var key = e.isProxy ? _videoProxyKey(e.relPath) : null;
    if (key && !_proxyBeside.has(key)) _proxyBeside.set(key, e);
  });
  found.forEach(function (e) {
    var norm = _videoNormPath(e.relPath);
    var known = _proxyPathUrls.get(norm);
    if (known) { e.url = known.url; return; }
    try { e.url = _mintVideoUrl(e); } catch (err) { e.url = null; }
    _proxyPathUrls.set(norm, { name: e.name, relPath: e.relPath, url: e.url });
  });
  winners.forEach(function (e, stem) {
    _proxyUrls.set(stem, { name: e.name, relPath: e.relPath, url: e.url });
  });
  _proxyEntries = found;
  return _proxyUrls.size;
}

// The file playback prefers for a video entry: with a path, the proxy
// beside that very file, else the file itself; a bare name (added by hand)
// takes its stem's winner.
function _proxyForVideo(video) {
  if (typeof video.path === 'string' && video.path) {
    var beside = _proxyBeside.get(_videoOriginalKey(video.path));
    if (beside) return beside.relPath;
    var own = _proxyPathUrls.get(_videoNormPath(video.path));
    return own ? own.relPath : null;
  }
  var winner = _proxyUrls.get(_videoStem(video.file));
  return winner ? winner.relPath : null;
}

// Sets each dive video's `proxy` from the last scan; the value reaches the
// sidecar at that dive's next write. Answers how many changed.
function _annotateProxies(list) {
  if (!_proxyUrls.size) return 0;
  var changed = 0;
  (Array.isArray(list) ? list : dives).forEach(function (dive) {
    (dive && Array.isArray(dive.videos) ? dive.videos : []).forEach(function (v) {
      if (!v || typeof v.file !== 'string' || !v.file) return;
      var proxy = _proxyForVideo(v);
      if (proxy && v.proxy !== proxy) {
        v.proxy = proxy;
        changed++;
      }
    });
  });
  return changed;
}

/* Resolving ---------------------------------------------------------- */

function _resolveLocalUrl(ref) {
  if (typeof ref !== 'string' || !ref) return null;
  var byPath = _proxyPathUrls.get(_videoNormPath(ref));
  if (byPath) return byPath.url;
  var byStem = _proxyUrls.get(_videoStem(ref));
  return byStem ? byStem.url : null;
}

// A playable URL for a clip's sources, or null. options.prefer: 'proxy'
// (default) or 'original'; options.allowKinds: kinds to try (['local']).
function resolveVideoUrl(clip, options) {
  var o = options || {};
  var roles = o.prefer === 'original' ? ['original', 'proxy'] : ['proxy', 'original'];
  var kinds = Array.isArray(o.allowKinds) ? o.allowKinds : ['local'];
  var sources = clip && Array.isArray(clip.sources) ? clip.sources : [];
  for (var r = 0; r < roles.length; r++) {
    for (var i = 0; i < sources.length; i++) {
      var s = sources[i];
      if (!s || s.role !== roles[r] || kinds.indexOf(s.kind) < 0 || s.kind !== 'local') continue;
      var url = _resolveLocalUrl(s.ref);
      if (url) return url;
    }
  }
  return null;
}

// The absolute path behind a ref, to explain a playback failure; null in
// a browser.
function _localPathForRef(ref) {
  if (typeof ref !== 'string' || !ref) return null;
  var norm = _videoNormPath(ref);
  var hit = _proxyEntries.find(function (e) {
    return _videoNormPath(e.relPath || e.name) === norm;
  }) || _proxyEntries.find(function (e) { return _videoStem(e.name) === _videoStem(ref); });
  return hit && hit.path ? hit.path : null;
}

// Cloud-storage folders on a Mac are named "<provider>-<account>".
function cloudProviderNameForPath(path) {
  var marker = '/Library/CloudStorage/';
  var s = String(path || '');
  var i = s.indexOf(marker);
  if (i < 0) return null;
  var name = /^[^\/@-]*/.exec(s.slice(i + marker.length))[0];
  return name || null;
}

/* Status and the folder row ------------------------------------------ */

function proxyStatus() {
  var count = _proxyUrls.size;
  if (_folderBackend() === 'browser') {
    return { state: count ? 'connected' : (_proxyHandle ? 'stored' : 'none'), count: count,
      name: _proxyHandle ? String(_proxyHandle.name || '') : '' };
  }
  var n = _proxyPaths.length;
  return { state: count ? 'connected' : (n ? 'stored' : 'none'), count: count, name: _countText(n, 'folder') };
}

function _proxyButton(cls, label, hover, action) {
  return '<button type="button" class="proxy-btn' + (cls ? ' ' + cls : '') + '" title="' + esc(hover) +
    '"' + (action ? ' onclick="' + action + '"' : ' disabled') + '>' + esc(label) + '</button>';
}

function _proxyRowHtml() {
  var st = proxyStatus();
  var none = _proxyButton('', '\u{1F39E} Connect the folder your videos are in\u2026',
    'Point Velmora at the folder your footage lives in so the videos above can play.', 'connectProxyFolder()');
  if (_folderBackend() === 'browser') {
    if (typeof window.showDirectoryPicker !== 'function') return _proxyButton('', 'Video folders need Chrome/Edge', '', '');
    if (st.state === 'connected') {
      return _proxyButton('on', '\u{1F39E} Can see ' + st.count + ' videos',
        'Velmora plays videos from this folder. It can currently see ' + st.count + '. Click to choose a different one.',
        'connectProxyFolder()');
    }
    if (st.state === 'stored') {
      return _proxyButton('', '\u{1F39E} Reconnect video folder\u2026', 'Re-grant access to: ' + st.name, 'reconnectProxyFolder()');
    }
    return none;
  }
  if (st.state === 'connected') {
    return _proxyButton('on', '\u{1F39E} Can see ' + st.count + ' videos \u00B7 add folder',
      'Velmora plays videos from the folders you connect here. It can currently see ' + st.count + ' across ' +
      st.name + '. Click to add another folder.', 'connectProxyFolder()');
  }
  if (st.state === 'stored') {
    return _proxyButton('', '\u{1F39E} Re-scan video folder\u2026',
      st.name + ' remembered from last time \u2014 click to re-scan it for videos.', 'reconnectProxyFolder()');
  }
  return none;
}

/* Connecting, re-scanning, restoring ---------------------------------- */

// The footage view comes separately; it redraws only while it is open.
function _proxyRedraw() {
  if (typeof renderFootage === 'function') _call('renderFootage');
}

async function _proxyRescan() {
  var count = await _scanProxyFolder();
  _annotateProxies();
  _proxyRedraw();
  return count;
}

// Picks a folder and adds it (desktop shell) or puts it in place of the
// previous one (browser), then scans. Answers whether a folder was chosen.
async function connectProxyFolder() {
  var backend = _folderBackend();
  if (backend === 'desktop') {
    var args = { title: VIDEO_PICK_TITLE };
    var start = _proxyPaths[_proxyPaths.length - 1] || _vaultPath();
    if (start) args.defaultPath = start;
    var picked;
    try {
      picked = await _bridgeInvoke('pick_folder', args);
    } catch (e) {
      if (window.console) console.warn('Velmora: video folder picker failed', e);
      return false;
    }
    if (typeof picked !== 'string' || !picked) return false;
    var path = _trimFolderPath(picked);
    if (_proxyPaths.indexOf(path) < 0) {
      _proxyPaths.push(path);
      _saveProxyPaths();
    }
    await _proxyRescan();
    return true;
  }
  if (backend !== 'browser') return false;
  if (typeof window.showDirectoryPicker !== 'function') {
    showToast(VIDEO_NO_FS_ACCESS, { variant: 'error' });
    return false;
  }
  var handle;
  try {
    handle = await window.showDirectoryPicker({ mode: 'read' });
  } catch (e) {
    if (!e || e.name !== 'AbortError') { if (window.console) console.warn('Velmora: video folder picker failed', e); }
    return false;
  }
  if (!handle) return false;
  _proxyHandle = handle;
  await _storeProxyHandle(handle);
  await _proxyRescan();
  return true;
}

// Scans the remembered folders again (desktop shell) or asks for read
// access again (browser); with nothing remembered it connects instead.
async function reconnectProxyFolder() {
  if (_folderBackend() === 'desktop') {
    if (!_proxyPaths.length) return connectProxyFolder();
    await _proxyRescan();
    return true;
  }
  if (_folderBackend() !== 'browser') return false;
  var handle = await _loadProxyHandle();
  if (!handle) return connectProxyFolder();
  var state;
  try {
    state = typeof handle.requestPermission === 'function' ? await handle.requestPermission({ mode: 'read' }) : 'granted';
  } catch (e) {
    return connectProxyFolder();
  }
  if (state !== 'granted') return false;
  await _proxyRescan();
  return true;
}

// At the footage view's first opening since start: 'connected', 'stored'
// or 'none'. Later calls only report.
function restoreProxyFolder() {
  if (_proxyRestore) {
    return _proxyRestore.then(function () {
      var s = proxyStatus().state;
      return s === 'connected' || _folderBackend() === 'browser' ? s : 'none';
    });
  }
  var before = proxyStatus().state;
  _proxyRestore = _restoreProxyFolderNow().then(function (answer) {
    if (answer !== before) _proxyRedraw();
    return answer;
  });
  return _proxyRestore;
}

async function _restoreProxyFolderNow() {
  var backend = _folderBackend();
  if (backend === 'desktop') {
    if (!_proxyPaths.length) _proxyPaths = _readProxyPaths();
    if (!_proxyPaths.length) return 'none';
    var seen = await _scanProxyFolder();
    _annotateProxies();
    return seen ? 'connected' : 'none';
  }
  if (backend !== 'browser') return 'none';
  var handle = await _loadProxyHandle();
  if (!handle) return 'none';
  try {
    var state = typeof handle.queryPermission === 'function' ? await handle.queryPermission({ mode: 'read' }) : 'prompt';
    if (state === 'granted' && await _scanProxyFolder()) {
      _annotateProxies();
      return 'connected';
    }
  } catch (e) {
    if (window.console) console.warn('Velmora: video folder scan failed', e);
  }
  return 'stored';
}

// After the start-up folder read: the shell's folders are scanned again
// without asking. A browser's read grant does not survive a reload, so it
// waits for the footage view.
async function autoReconnectProxyFolderOnBoot() {
  if (_folderBackend() !== 'desktop' || !_proxyPaths.length) return 0;
  try {
    return await _proxyRescan();
  } catch (e) {
    if (window.console) console.warn('Velmora: video folders could not be scanned at start', e);
    return 0;
  }
}
