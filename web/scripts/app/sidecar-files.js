// Reading and writing the JSON files that sit beside a dive's note (its
// footage, its depth profile) on whichever backend holds the notes. Every
// kind of sidecar shares this: what differs between kinds is only the
// file's suffix, what a file must contain, and what a dive's file says.
//
// A sidecar follows its note, so it needs the note's file name; the
// content is the kind's business and arrives here as text.

'use strict';

/* The vault ------------------------------------------------------------ */

// Paths as the vault code builds them for notes (vault/requests.js).
function _sidecarVaultUrl(name) {
  return _obsNoteUrl(name);
}

// The vault code arrives in a later slot, or not at all in some builds.
function _sidecarVaultReady() {
  return typeof OBS_BASE !== 'undefined' && typeof obsAvailable !== 'undefined' && !!obsAvailable;
}

function _sidecarVaultHeaders(contentType) {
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

// The names in the vault folder that end in suffix, or null when the
// folder cannot be listed (the caller then asks for every file).
async function _sidecarListVault(suffix) {
  try {
    var res = await fetch(_obsFolderUrl(),
      { headers: _sidecarVaultHeaders(), cache: 'no-store' });
    if (!res || !res.ok) return null;
    var body = await res.json();
    var files = body && Array.isArray(body.files) ? body.files : null;
    if (!files) return null;
    return new Set(files.filter(function (f) {
      return typeof f === 'string' && f.slice(-suffix.length) === suffix;
    }));
  } catch (e) {
    return null;
  }
}

async function _sidecarReadVault(name) {
  var res = await fetch(_sidecarVaultUrl(name), { headers: _sidecarVaultHeaders(), cache: 'no-store' });
  if (!res || !res.ok) throw new Error('HTTP ' + (res ? res.status : 0));
  return res.text();
}

/* Reading ---------------------------------------------------------------- */

// Reads each dive's file, one after another in list order, and hands the
// text to take(dive, text, name). A file that is missing or unreadable is
// simply not handed over. `listed` (a Set or null) skips names known to be
// absent; reading stops once isCurrent() turns false.
async function _sidecarReadEach(list, nameOf, listed, read, isCurrent, take) {
  for (var i = 0; i < list.length; i++) {
    var dive = list[i];
    var name = nameOf(dive);
    if (listed && !listed.has(name)) continue;
    var text;
    try {
      text = await read(name);
    } catch (e) {
      continue;
    }
    if (!isCurrent()) return;
    if (typeof text === 'string') take(dive, text, name);
  }
}

// Reads the sidecar of every dive in `list` that has a uid and a note name
// from the active backend. nameOf(dive) gives the sidecar's file name.
async function _sidecarLoadAll(list, nameOf, suffix, take) {
  var candidates = (Array.isArray(list) ? list : []).filter(function (d) {
    return d && d.uid && nameOf(d);
  });
  if (!candidates.length) return;
  if (syncMode === 'obsidian') {
    if (!_sidecarVaultReady()) return;
    var mode = syncMode;
    var vaultCurrent = function () { return syncMode === mode; };
    var inVault = await _sidecarListVault(suffix);
    await _sidecarReadEach(candidates, nameOf, inVault, _sidecarReadVault, vaultCurrent, take);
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
    await _sidecarReadEach(candidates, nameOf, null, function (name) {
      return _bridgeInvoke('read_text_file', { path: _folderJoin(folder, name) });
    }, isCurrent, take);
  } else if (backend === 'android') {
    var af = _androidFolder();
    if (!af) return;
    var listed = null;
    try {
      var names = await _bridgeInvoke('android_list_filenames', { folder: af });
      if (Array.isArray(names)) listed = new Set(names.map(String));
    } catch (e) { listed = null; }
    if (!isCurrent()) return;
    await _sidecarReadEach(candidates, nameOf, listed, function (name) {
      return _bridgeInvoke('android_read_file', { folder: af, filename: name });
    }, isCurrent, take);
  } else {
    var handle = await getWritableFolderHandle();
    if (!handle || !isCurrent()) return;
    await _sidecarReadEach(candidates, nameOf, null, async function (name) {
      var fh = await handle.getFileHandle(name);
      return (await fh.getFile()).text();
    }, isCurrent, take);
  }
}

/* Writing ---------------------------------------------------------------- */

// One named file into the mounted folder: 'ok' or 'fail'. A refusal of the
// folder's permission raises Reconnect, as a refused note write does.
async function _sidecarWriteFolder(name, body) {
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

async function _sidecarWriteVault(name, body) {
  try {
    var res = await fetch(_sidecarVaultUrl(name),
      { method: 'PUT', headers: _sidecarVaultHeaders('application/json'), body: body });
    if (res && res.ok) return 'ok';
    if (window.console) console.warn('Velmora: could not write ' + name + ' (HTTP ' + (res ? res.status : 0) + ')');
    return 'fail';
  } catch (e) {
    if (window.console) console.warn('Velmora: could not write ' + name, e);
    return 'fail';
  }
}

// Far beyond any real sidecar (a day-long profile is under 1 MB): a larger
// one comes from a broken or hostile import and is not written.
var SIDECAR_MAX_CHARS = 16 * 1024 * 1024;

// The file's text, or null (with a warning) when it would be too large.
function _sidecarBody(name, data) {
  var body = JSON.stringify(data, null, 2);
  if (typeof body === 'string' && body.length <= SIDECAR_MAX_CHARS) return body;
  if (window.console) console.warn('Velmora: ' + name + ' would be too large to keep; not written');
  return null;
}

// Writes one dive's sidecar on the active backend and answers 'ok', 'fail'
// or 'skip' (no backend keeps sidecars). build(dive) gives the content,
// asked for only once the dive has its uid; on 'ok', landed(data) is told.
async function _sidecarWrite(dive, nameOf, build, landed) {
  if (!dive) return 'fail';
  var data;
  var result;
  var body;
  if (syncMode === 'folder') {
    if (!dive.uid) dive.uid = mintUid();
    if (!dive._filename) dive._filename = canonicalFilename(dive);
    data = build(dive);
    body = _sidecarBody(nameOf(dive), data);
    result = body === null ? 'fail' : await _sidecarWriteFolder(nameOf(dive), body);
  } else if (syncMode === 'obsidian') {
    if (!_sidecarVaultReady()) return 'fail';
    if (!dive.uid) dive.uid = mintUid();
    // The note must be in the vault first, or the sidecar would be orphaned.
    if (!nameOf(dive)) return 'fail';
    data = build(dive);
    body = _sidecarBody(nameOf(dive), data);
    result = body === null ? 'fail' : await _sidecarWriteVault(nameOf(dive), body);
  } else {
    return 'skip';
  }
  if (result === 'ok' && landed) landed(data);
  return result;
}

// Keys that would reach an object's prototype when a parsed object is
// copied key by key ({"__proto__": {"path": 123}} would lend every copy a
// path). A sidecar's data never needs them.
function _sidecarDropUnsafe(key, value) {
  return key === '__proto__' || key === 'constructor' || key === 'prototype' ? undefined : value;
}

// JSON text → value, or undefined with a warning naming the file. Only a
// text that could hold such a key (an escape could spell one) pays for the
// reviver; profiles run to megabytes.
function _sidecarParse(text, name, consequence) {
  try {
    var t = String(text);
    return /__proto__|constructor|prototype|\\u/.test(t) ? JSON.parse(t, _sidecarDropUnsafe) : JSON.parse(t);
  } catch (e) {
    if (window.console) console.warn('Velmora: ' + name + ' is not valid JSON; ' + consequence);
    return undefined;
  }
}
