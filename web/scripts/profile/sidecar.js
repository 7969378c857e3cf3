// The profile sidecar: <basename>.profile.json beside each dive's note,
// its in-memory cache, and its load, write and delete on every backend.
//
// The sidecar carries only the sampled curve and its events; the dive's
// scalars stay in the note. It is written through the same backends as the
// notes (folder.js, folder-write.js; the vault when that code is present)
// and follows the note's name, so a rename or delete of the note takes it
// along. Files on disk may be damaged or come from elsewhere: whatever is
// read is reduced to finite numbers before the chart sees it, and a file
// that is not a profile at all is passed over with a warning.

// uid → the sidecar object as read or last written. The chart, sharing and
// the rename clean-up all look a dive's profile up here, never on disk.
var _profiles = new Map();

var PROFILE_SUFFIX = '.profile.json';
// Written in this order, so files diff cleanly whoever wrote them.
var PROFILE_KEYS = ['diveUid', 'source', 'computer', 'startedAt', 'waypoints', 'events', 'imported'];
var PROFILE_EVENT_TYPES = { safetystop: true, decostop: true, gasswitch: true };

/* Names ----------------------------------------------------------------- */

// "<note name without .md>.profile.json", or null before the note has a name.
function _profileSidecarName(dive) {
  var name = dive && typeof dive._filename === 'string' ? dive._filename : '';
  if (!name) return null;
  return _noteBase(name) + PROFILE_SUFFIX;
}

function _profileVaultFolder() {
  return String((obsSettings && obsSettings.folder) || 'Dives').replace(/\/$/, '');
}

function _profileVaultUrl(name) {
  return OBS_BASE + '/vault/' + encodeURIComponent(_profileVaultFolder() + '/' + name);
}

// The vault code arrives in a later slot, or not at all in some builds.
function _profileVaultReady() {
  return typeof OBS_BASE !== 'undefined' && typeof obsAvailable !== 'undefined' && !!obsAvailable;
}

function _profileVaultHeaders(contentType) {
  if (contentType && typeof obsHeaders === 'function') return obsHeaders(contentType);
  if (typeof obsJsonHeaders === 'function') {
    var h = obsJsonHeaders();
    if (!contentType) return h;
    var out = {};
    Object.keys(h || {}).forEach(function (k) { if (k.toLowerCase() !== 'accept') out[k] = h[k]; });
    out['Content-Type'] = contentType;
    return out;
  }
  return contentType ? { 'Content-Type': contentType } : { Accept: 'application/json' };
}

/* Values read from disk --------------------------------------------------- */

// A finite number from a number or numeric text; NaN for anything else
// (null and empty text would otherwise read as 0).
function _profileNum(v) {
  if (typeof v === 'number') return isFinite(v) ? v : NaN;
  if (typeof v === 'string' && v.trim() !== '') {
    var n = Number(v);
    return isFinite(n) ? n : NaN;
  }
  return NaN;
}

function _profileWaypoints(list) {
  var out = [];
  for (var i = 0; i < list.length; i++) {
    var w = list[i];
    if (!w || typeof w !== 'object') continue;
    var t = _profileNum(w.t), d = _profileNum(w.d);
    if (t !== t || d !== d) continue;
    var p = { t: t, d: d };
    var temp = _profileNum(w.temp), ndl = _profileNum(w.ndl);
    if (temp === temp) p.temp = temp;
    if (ndl === ndl) p.ndl = ndl;
    out.push(p);
  }
  return out;
}

function _profileEvents(list) {
  var out = [];
  if (!Array.isArray(list)) return out;
  for (var i = 0; i < list.length; i++) {
    var e = list[i];
    if (!e || typeof e !== 'object') continue;
    var t = _profileNum(e.t);
    if (t !== t || typeof e.type !== 'string' || !PROFILE_EVENT_TYPES[e.type]) continue;
    var ev = { t: t, type: e.type };
    if (e.type === 'gasswitch') {
      if (typeof e.gas === 'string' || typeof e.gas === 'number') ev.gas = String(e.gas);
    } else {
      var depth = _profileNum(e.depth);
      if (depth === depth) ev.depth = depth;
    }
    out.push(ev);
  }
  return out;
}

// The sidecar as the chart may rely on it, or null when the value is not a
// profile. Other keys travel as they were.
function _profileSanitise(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  if (!Array.isArray(value.waypoints)) return null;
  var out = {};
  Object.keys(value).forEach(function (k) { out[k] = value[k]; });
  out.waypoints = _profileWaypoints(value.waypoints);
  out.events = _profileEvents(value.events);
  return out;
}

// Text of one sidecar file → cached object, or null with a warning that
// names the file.
function _profileFromText(text, name) {
  var parsed;
  try {
    parsed = JSON.parse(String(text));
  } catch (e) {
    if (window.console) console.warn('Velmora: ' + name + ' is not valid JSON; the dive keeps no profile');
    return null;
  }
  var clean = _profileSanitise(parsed);
  if (!clean && window.console) console.warn('Velmora: ' + name + ' is not a depth profile; the dive keeps no profile');
  return clean;
}

/* Loading ------------------------------------------------------------------- */

function _profileCandidates(list) {
  return (Array.isArray(list) ? list : []).filter(function (d) {
    return d && d.uid && _profileSidecarName(d);
  });
}

// Reads each candidate's sidecar with read(name) (text, or a rejection for a
// missing file), one after another. `listed` (a Set or null) skips names
// known to be absent. Stops when isCurrent() turns false.
async function _profileReadEach(candidates, listed, read, isCurrent) {
  for (var i = 0; i < candidates.length; i++) {
    var dive = candidates[i];
    var name = _profileSidecarName(dive);
    if (listed && !listed.has(name)) continue;
    var text;
    try {
      text = await read(name);
    } catch (e) {
      continue;
    }
    if (!isCurrent()) return;
    if (typeof text !== 'string') continue;
    var profile = _profileFromText(text, name);
    if (profile) _profiles.set(dive.uid, profile);
  }
}

async function _profileListVault() {
  try {
    var res = await fetch(OBS_BASE + '/vault/' + encodeURIComponent(_profileVaultFolder()) + '/',
      { headers: _profileVaultHeaders(), cache: 'no-store' });
    if (!res || !res.ok) return null;
    var body = await res.json();
    var files = body && Array.isArray(body.files) ? body.files : null;
    if (!files) return null;
    return new Set(files.filter(function (f) {
      return typeof f === 'string' && f.slice(-PROFILE_SUFFIX.length) === PROFILE_SUFFIX;
    }));
  } catch (e) {
    return null;
  }
}

async function _profileReadVault(name) {
  var res = await fetch(_profileVaultUrl(name), { headers: _profileVaultHeaders(), cache: 'no-store' });
  if (!res || !res.ok) throw new Error('HTTP ' + (res ? res.status : 0));
  return res.text();
}

async function loadAllProfileSidecars(list) {
  _profiles.clear();
  var candidates = _profileCandidates(list);
  if (!candidates.length) return;
  if (syncMode === 'obsidian') {
    if (!_profileVaultReady()) return;
    var mode = syncMode;
    var vaultCurrent = function () { return syncMode === mode; };
    await _profileReadEach(candidates, await _profileListVault(), _profileReadVault, vaultCurrent);
    return;
  }
  if (syncMode !== 'folder') return;
  // A folder ejected or switched meanwhile: its sidecars belong to it.
  var seq = _folderMountSeq;
  var isCurrent = function () { return seq === _folderMountSeq; };
  var backend = _folderBackend();
  if (backend === 'desktop') {
    var folder = _vaultPath();
    if (!folder) return;
    await _profileReadEach(candidates, null, function (name) {
      return _bridgeInvoke('read_text_file', { path: _folderJoin(folder, name) });
    }, isCurrent);
  } else if (backend === 'android') {
    var af = _androidFolder();
    if (!af) return;
    var listed = null;
    try {
      var names = await _bridgeInvoke('android_list_filenames', { folder: af });
      if (Array.isArray(names)) listed = new Set(names.map(String));
    } catch (e) { listed = null; }
    if (!isCurrent()) return;
    await _profileReadEach(candidates, listed, function (name) {
      return _bridgeInvoke('android_read_file', { folder: af, filename: name });
    }, isCurrent);
  } else {
    var handle = await getWritableFolderHandle();
    if (!handle || !isCurrent()) return;
    await _profileReadEach(candidates, null, async function (name) {
      var fh = await handle.getFileHandle(name);
      return (await fh.getFile()).text();
    }, isCurrent);
  }
}

/* Writing and deleting ------------------------------------------------------ */

// The sidecar's text: keys in the file's order (any others after them),
// two-space indentation.
function _profileOrdered(dive, data) {
  var src = data && typeof data === 'object' ? data : {};
  var out = {};
  PROFILE_KEYS.forEach(function (k) {
    if (k === 'diveUid') out.diveUid = dive.uid;
    else if (Object.prototype.hasOwnProperty.call(src, k)) out[k] = src[k];
  });
  Object.keys(src).forEach(function (k) { if (!(k in out)) out[k] = src[k]; });
  return out;
}

async function _profileWriteFolder(dive, name, body) {
  var backend = _folderBackend();
  try {
    if (backend === 'desktop') {
      var folder = _vaultPath();
      if (!folder) return 'fail';
      await _bridgeInvoke('write_text_file', { path: _folderJoin(folder, name), content: body });
      return 'ok';
    }
    if (backend === 'android') {
      var af = _androidFolder();
      if (!af) return 'fail';
      await _bridgeInvoke('android_write_file', { folder: af, filename: name, content: body });
      return 'ok';
    }
    var handle = await getWritableFolderHandle();
    if (!handle) return 'fail';
    return (await writeFileInDir(handle, name, body)) ? 'ok' : 'fail';
  } catch (e) {
    if (window.console) console.warn('Velmora: could not write ' + name, e);
    if (isShell() && _isFolderPermissionError(e)) {
      _folderNeedsReconnect = true;
      _call('renderSyncStatus');
    }
    return 'fail';
  }
}

async function _profileWriteVault(name, body) {
  try {
    var res = await fetch(_profileVaultUrl(name),
      { method: 'PUT', headers: _profileVaultHeaders('application/json'), body: body });
    return res && res.ok ? 'ok' : 'fail';
  } catch (e) {
    return 'fail';
  }
}

async function writeProfileSidecar(dive, data) {
  if (!dive) return 'fail';
  var result;
  var ordered;
  if (syncMode === 'folder') {
    if (!dive.uid) dive.uid = mintUid();
    if (!dive._filename) dive._filename = canonicalFilename(dive);
    ordered = _profileOrdered(dive, data);
    result = await _profileWriteFolder(dive, _profileSidecarName(dive), JSON.stringify(ordered, null, 2));
  } else if (syncMode === 'obsidian') {
    if (!_profileVaultReady()) return 'fail';
    if (!dive.uid) dive.uid = mintUid();
    // The note must be in the vault first, or the sidecar would be orphaned.
    if (!_profileSidecarName(dive)) return 'fail';
    ordered = _profileOrdered(dive, data);
    result = await _profileWriteVault(_profileSidecarName(dive), JSON.stringify(ordered, null, 2));
  } else {
    return 'skip';
  }
  if (result === 'ok') _profiles.set(dive.uid, ordered);
  return result;
}

async function deleteProfileSidecar(dive) {
  if (!dive) return;
  if (dive.uid) _profiles.delete(dive.uid);
  var name = _profileSidecarName(dive);
  if (name) await _deleteBackendFile(name);
}
