// Reading the mounted folder: listing its notes on each host, one read at a
// time, then importing them and loading their sidecars. Apart from mounting
// (folder.js): a folder is chosen once but read at every start and Sync.

'use strict';

var FOLDER_SYNC_LABEL = '\u21BB Sync from folder';
var _folderReadChain = Promise.resolve();

/* Reading ------------------------------------------------------------ */

function _setFolderStatus(text, tone) {
  var el = _el('folder-sync-status');
  if (!el) return;
  el.textContent = text;
  el.className = 'folder-status' + (tone ? ' is-' + tone : '');
}

function _setFolderReading(on, previous) {
  var btn = _el('folder-sync-btn');
  if (btn) {
    btn.disabled = on;
    btn.textContent = on ? 'Reading\u2026' : FOLDER_SYNC_LABEL;
  }
  var st = _el('folder-sync-status');
  if (on) _setFolderStatus('Reading folder\u2026');
  else if (st && st.textContent === 'Reading folder\u2026') st.textContent = previous || '';
}

// Reads run one after another: two overlapping reads of the same notes
// would each merge into a log the other is changing.
function syncFromFolder(verbose) {
  var run = _folderReadChain.then(function () { return _syncFromFolderNow(verbose); });
  _folderReadChain = run.catch(function () { return false; });
  return run;
}

// Entries of list_md_files. The shell lists a note it cannot read as UTF-8
// with empty text; such notes are asked for again, so a damaged note counts
// as unreadable rather than as an empty one.
function _desktopNoteFiles(folder, entries) {
  return (Array.isArray(entries) ? entries : []).map(function (e) {
    var name = e && typeof e.name === 'string' ? e.name : '';
    var content = e && typeof e.content === 'string' ? e.content : '';
    if (content) return { name: name, content: content };
    return {
      name: name,
      read: function () {
        if (!name) return Promise.reject(new Error('file name is not valid UTF-8'));
        return _bridgeInvoke('read_text_file', { path: _folderJoin(folder, name) });
      }
    };
  });
}

async function _browserNoteFiles(handle) {
  var files = [];
  for await (var entry of handle.values()) {
    if (entry.kind === 'file' && /\.md$/.test(entry.name)) files.push({ name: entry.name, handle: entry });
  }
  return files;
}

async function _syncFromFolderNow(verbose) {
  await _folderHandleReady;
  if (!_hasFolderMounted()) {
    if (verbose) showToast('No folder set. Click "Set folder" first.', { variant: 'warning' });
    return false;
  }
  var backend = _folderBackend();
  var seq = _folderMountSeq;
  var previous = (_el('folder-sync-status') || {}).textContent || '';
  _setFolderReading(true);
  try {
    var files;
    var cursor = null;
    var incremental = false;
    try {
      if (backend === 'desktop') {
        var folder = _vaultPath();
        files = _desktopNoteFiles(folder, await _bridgeInvoke('list_md_files', { folder: folder }));
      } else if (backend === 'android') {
        var af = _androidFolder();
        var args = { folder: af };
        var cur = _androidCursor();
        if (dives.length && cur && cur.uri === af.uri && typeof cur.ms === 'number') {
          args.sinceMs = cur.ms;
          incremental = true;
        }
        var res = await _bridgeInvoke('android_list_md_files', args);
        files = res && Array.isArray(res.files) ? res.files : [];
        cursor = { uri: af.uri, ms: res && typeof res.maxModified === 'number' ? res.maxModified : (cur ? cur.ms : 0) };
      } else {
        var handle = await getWritableFolderHandle();
        if (!handle) throw new Error('no folder permission');
        files = await _browserNoteFiles(handle);
      }
    } catch (e) {
      if (seq !== _folderMountSeq) return false;
      if (window.console) console.warn('Velmora: could not read the dive folder', e);
      if (backend === 'browser') {
        _setFolderStatus('\u26A0 Could not read folder \u2014 try refreshing and granting permission again', 'warn');
      } else if (_isFolderPermissionError(e)) {
        _folderNeedsReconnect = true;
        renderSyncStatus();
        _setFolderStatus('\u26A0 Folder needs re-authorising \u2014 click "Change folder" and re-select it', 'warn');
      } else {
        _setFolderStatus('\u26A0 Could not read folder', 'warn');
      }
      previous = null;
      return false;
    }
    if (seq !== _folderMountSeq) return false;
    if (!files.length) {
      if (incremental) {
        _storeAndroidCursor(cursor);
        _setFolderStatus('\u2713 Up to date', 'ok');
      } else {
        _setFolderStatus('No .md files found in this folder');
      }
      previous = null;
      return true;
    }

    var result = await _importNotes(files, {
      isCurrent: function () { return seq === _folderMountSeq; },
      fromFolder: true
    });
    if (!result) return false;

    await _loadSidecarsAfterRead();
    if (seq !== _folderMountSeq) return false;
    _persistDives();
    renderHistory();
    updateCount();
    if (cursor) _storeAndroidCursor(cursor);
    var told = result.summaryNow();
    _setFolderStatus(told.text, told.tone);
    previous = null;
    return true;
  } finally {
    _setFolderReading(false, previous);
  }
}

async function _loadSidecarsAfterRead() {
  var steps = [['loadAllSidecars', dives], ['loadAllProfileSidecars', dives], ['applyAllSidecars', dives]];
  for (var i = 0; i < steps.length; i++) {
    var fn = window[steps[i][0]];
    if (typeof fn !== 'function') continue;
    try { await fn(steps[i][1]); } catch (e) { if (window.console) console.warn(e); }
  }
  // The read-repair only touches dives this read brought in: the rest of
  // the log may still belong to a folder chosen earlier.
  if (typeof migrateLegacyFootage === 'function') {
    var names = new Set(_lastImportFilenames);
    var read = dives.filter(function (d) { return d && d._filename && names.has(d._filename); });
    try { await migrateLegacyFootage(read); } catch (e) { if (window.console) console.warn(e); }
  }
}

function _androidCursor() {
  return _readStoredObject('orvane-android-folder-sync-cursor');
}

function _storeAndroidCursor(cursor) {
  if (cursor) window.localStorage.setItem('orvane-android-folder-sync-cursor', JSON.stringify(cursor));
}
