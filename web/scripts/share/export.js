// "Export all": every dive's note, and its footage sidecar when it has
// footage, written into a folder the diver picks (the shells, or a browser
// with a folder picker) or handed over as one zip. A write that fails is
// counted and reported; it never stops the rest.

'use strict';

var EXPORT_BUSY_LABEL = 'Exporting\u2026';
var EXPORT_FOLDER_TITLE = 'Export dives to folder';
var EXPORT_FOOTAGE_SUFFIX = '.footage.json';

var _exportRunning = false;

// { files: [{ name, text }], minted }. A dive with footage but no uid gets
// one first, so its note and its sidecar name the same dive.
function _exportFilesForDive(dive) {
  var data = typeof buildSidecarData === 'function' ? buildSidecarData(dive) : null;
  var hasFootage = !!data && ((Array.isArray(data.videos) && data.videos.length > 0) ||
    Object.keys(data.clips || {}).length > 0);
  var minted = false;
  if (hasFootage && !dive.uid) {
    dive.uid = mintUid();
    data.diveUid = dive.uid;
    minted = true;
  }
  var name = _safeFileName(dive._filename || canonicalFilename(dive));
  var files = [{ name: name, text: _noteText(dive) }];
  if (hasFootage) files.push({ name: _noteBase(name) + EXPORT_FOOTAGE_SUFFIX, text: JSON.stringify(data, null, 2) });
  return { files: files, minted: minted };
}

// Every file of the log, each dive's names made unique against the dives
// before it (two dives never logged to a folder can share a canonical
// name), and the dives whose uid was minted on the way.
function _exportAllFiles() {
  var taken = new Set();
  var out = { files: [], dives: 0, sidecars: 0, minted: [] };
  dives.forEach(function (dive) {
    if (!dive) return;
    var one = _exportFilesForDive(dive);
    if (one.minted) out.minted.push(dive);
    // The note and its sidecar share a base name, and are renumbered together.
    var base = _noteBase(one.files[0].name);
    var renamed = function (f, stem) { return stem + f.name.slice(base.length); };
    var clashes = function (stem) {
      return one.files.some(function (f) { return taken.has(renamed(f, stem).toLowerCase()); });
    };
    var unique = base;
    for (var n = 2; clashes(unique); n++) unique = base + ' (' + n + ')';
    one.files.forEach(function (f, i) {
      var name = renamed(f, unique);
      taken.add(name.toLowerCase());
      out.files.push({ name: name, text: f.text });
      if (i === 0) out.dives++;
      else out.sidecars++;
    });
  });
  return out;
}

// The uids minted for an export become part of the log: the cache is
// written once, and each of those dives' files is rewritten where the log
// lives (sidecar, then note), so the folder or vault and the log agree.
async function _exportKeepMinted(minted) {
  if (!minted.length) return;
  var backed = syncMode === 'folder' || syncMode === 'obsidian';
  if (backed) minted.forEach(function (d) { d._pendingSync = true; });
  _persistDives();
  if (!backed) return;
  for (var i = 0; i < minted.length; i++) {
    try {
      if (typeof _fmPush === 'function') await _fmPush(minted[i]);
      else await _call('_pushToBackend', minted[i]);
    } catch (e) {
      if (window.console) console.warn(e);
    }
  }
  _call('renderSyncStatus');
}

function _exportStatus(text, ok) {
  var el = _el('export-status');
  if (!el) {
    showToast(text, { variant: ok ? 'success' : 'warning' });
    return;
  }
  el.textContent = text;
  el.className = 'import-status export-status ' + (ok ? 'is-ok' : 'is-warn');
}

function _exportWrittenText(written, failed, folderName) {
  return '\u2713 ' + written + ' file(s) written' + (folderName ? ' to ' + folderName : '') +
    (failed ? ', ' + failed + ' failed' : '');
}

async function exportAllDives(button) {
  if (_exportRunning) return null;
  if (!dives.length) {
    showToast('No dives to export.');
    return null;
  }
  var backend = _folderBackend();
  // The zip is built and handed over before anything is awaited: the
  // share sheet may only open inside this click.
  if (backend === 'browser' && typeof window.showDirectoryPicker !== 'function') return _exportAsZip();

  var target = await _exportPickTarget(backend);
  if (!target) return null;
  _exportRunning = true;
  var label = button ? button.textContent : '';
  if (button) {
    button.disabled = true;
    button.textContent = EXPORT_BUSY_LABEL;
  }
  try {
    var all = _exportAllFiles();
    var written = 0;
    var failed = 0;
    for (var i = 0; i < all.files.length; i++) {
      if (await _exportWriteOne(target, all.files[i])) written++;
      else failed++;
    }
    await _exportKeepMinted(all.minted);
    var text = _exportWrittenText(written, failed, target.label);
    _exportStatus(text, failed === 0);
    return text;
  } finally {
    _exportRunning = false;
    if (button) {
      button.disabled = false;
      button.textContent = label;
    }
  }
}

function _exportAsZip() {
  var all = _exportAllFiles();
  var name = 'orvane-export-' + new Date().toISOString().slice(0, 10) + '.zip';
  var entries = all.files.map(function (f) { return { name: f.name, data: f.text }; });
  var zipped = _buildZipSoon(entries);
  return zipped.then(function (blob) {
    var handed = shareOrDownload(name, blob);
    return _exportKeepMinted(all.minted).then(function () { return handed; });
  }).then(function (outcome) {
    if (outcome === 'cancelled') return null;
    var text = '\u2713 ' + all.dives + ' dive(s)' + (all.sidecars ? ' + ' + all.sidecars + ' sidecar(s)' : '') +
      ' \u2192 ' + name;
    _exportStatus(text, true);
    return text;
  }, function (e) {
    showToast('Could not export: ' + _errorText(e), { variant: 'error' });
    return null;
  });
}

// The folder to write into: { kind, path | folder | handle, label }, or
// null when the diver cancelled (or the picker failed, which is said).
async function _exportPickTarget(backend) {
  try {
    if (backend === 'desktop') {
      var args = { title: EXPORT_FOLDER_TITLE };
      var current = _vaultPath();
      if (current) args.defaultPath = current;
      var path = await _bridgeInvoke('pick_folder', args);
      if (typeof path !== 'string' || !path) return null;
      path = _trimFolderPath(path);
      return { kind: 'desktop', path: path, label: _folderLabelFromPath(path) };
    }
    if (backend === 'android') {
      var folder = await _bridgeInvoke('android_pick_folder', { offerDefault: false });
      if (!folder || typeof folder !== 'object' || !folder.uri) return null;
      return { kind: 'android', folder: folder, label: _exportUriLabel(folder.uri) };
    }
    var handle = await window.showDirectoryPicker({ mode: 'readwrite' });
    return handle ? { kind: 'browser', handle: handle, label: '' } : null;
  } catch (e) {
    if (e && e.name === 'AbortError') return null;
    showToast('Could not export: ' + _errorText(e), { variant: 'error' });
    return null;
  }
}

// The last segment of a folder's decoded document URI.
function _exportUriLabel(uri) {
  var text = String(uri);
  try { text = decodeURIComponent(text); } catch (e) { /* shown as it is */ }
  var parts = text.split('/').filter(function (p) { return p !== ''; });
  return parts.length ? parts[parts.length - 1] : 'Selected folder';
}

async function _exportWriteOne(target, file) {
  try {
    if (target.kind === 'desktop') {
      await _bridgeInvoke('write_text_file', { path: _folderJoin(target.path, file.name), content: file.text });
      return true;
    }
    if (target.kind === 'android') {
      await _bridgeInvoke('android_write_file', { folder: target.folder, filename: file.name, content: file.text });
      return true;
    }
    return await writeFileInDir(target.handle, file.name, file.text);
  } catch (e) {
    if (window.console) console.warn('Velmora: could not export ' + file.name, e);
    return false;
  }
}
