// Importing notes, from the folder or from files the diver picks: reading
// their text strictly as UTF-8, merging them into the log (mergeNotes, in
// note-merge.js), then saving, redrawing and handing on the shared notes met
// on the way. Apart from the folder files because picked files come here too.

// Shared notes met by an import wait here for the receiving step.
var _setAsideSharedNotes = [];

/* Importing notes ---------------------------------------------------- */

// Strict UTF-8: a note in another encoding would otherwise read with
// replacement characters and be written back that way on the next save.
var _utf8Strict = null;
function _decodeNote(buffer) {
  if (!_utf8Strict) _utf8Strict = new TextDecoder('utf-8', { fatal: true });
  return _utf8Strict.decode(buffer);
}

// Older WebKit has no Blob.arrayBuffer; FileReader reads the same bytes.
function _blobText(blob) {
  if (typeof TextDecoder === 'undefined') {
    return typeof blob.text === 'function' ? blob.text() : _readBlobAs(blob, 'readAsText');
  }
  var bytes = typeof blob.arrayBuffer === 'function' ? blob.arrayBuffer() : _readBlobAs(blob, 'readAsArrayBuffer');
  return Promise.resolve(bytes).then(_decodeNote);
}

function _readBlobAs(blob, method) {
  return new Promise(function (resolve, reject) {
    var r = new FileReader();
    r.onload = function () { resolve(r.result); };
    r.onerror = function () { reject(r.error); };
    r[method](blob);
  });
}

function _readNoteText(file) {
  return Promise.resolve().then(function () {
    if (!file) throw new Error('no file');
    if (typeof file.content === 'string') return file.content;
    if (typeof file.read === 'function') return file.read();
    var blob = file.handle && typeof file.handle.getFile === 'function' ? file.handle.getFile() : file;
    return Promise.resolve(blob).then(function (b) {
      if (!b || typeof b.slice !== 'function') throw new Error('unreadable');
      return _blobText(b);
    });
  }).then(function (text) {
    if (typeof text !== 'string') throw new Error('not text');
    return text;
  });
}

function _importSummary(c) {
  var parts = [];
  if (c.added) parts.push(c.added + ' added');
  if (c.updated) parts.push(c.updated + ' updated');
  if (c.unchanged) parts.push(c.unchanged + ' unchanged');
  if (c.skipped) parts.push(c.skipped + ' skipped (not a dive file)');
  if (c.unreadable) parts.push(c.unreadable + ' couldn\u2019t be read');
  var text = parts.length ? parts.join(', ') : 'nothing imported';
  return (_importReadDives(c) ? '\u2713 ' : '\u26A0 ') + text;
}

// Whether an import brought any dive into the log, changed or not.
function _importReadDives(c) {
  return c.added + c.updated + (c.unchanged || 0) > 0;
}

async function _importNotes(files, opts) {
  opts = opts || {};
  _lastImportFilenames = [];
  var list = Array.isArray(files) ? files : Array.prototype.slice.call(files || []);
  // A folder listing brings its texts along; only picked files need reading,
  // and three thousand promises would cost more than the notes' own parsing.
  var inline = list.every(function (f) { return f && typeof f.content === 'string'; });
  var texts = inline ? list.map(function (f) { return f.content; }) : await Promise.all(list.map(function (f) {
    return _readNoteText(f).then(function (t) { return t; }, function () { return null; });
  }));
  if (opts.isCurrent && !opts.isCurrent()) return null;

  var notes = list.map(function (f, i) {
    return { name: f && typeof f.name === 'string' ? f.name : '', text: texts[i] };
  });
  // A note copied with its uid gets one of its own before the merge, which
  // would otherwise take the two for one dive.
  var copies = await _settleUidCopies(notes, dives, opts.fromFolder ? _folderNoteHasSidecar : function () { return false; });
  if (opts.isCurrent && !opts.isCurrent()) return null;
  var result = mergeNotes(dives, notes);
  // The merge answers a new list; the log keeps its identity, so whoever
  // holds `dives` sees the merged log.
  dives.length = 0;
  for (var d = 0; d < result.dives.length; d++) dives.push(result.dives[d]);
  _lastImportFilenames = result.readNames;
  var counts = result.counts;
  var changed = result.changed;
  var shared = result.shared;

  _call('_backfillRegistry', dives);
  _call('applyAllSidecars', dives);
  _call('migrateAbundance');
  _persistDives();
  // Into the folder the copies were read from; picked files are written
  // whole by the caller when a folder is mounted.
  if (opts.fromFolder && copies.length) await _writeUidCopies(copies, _sidecarWriteFolder);
  _call('acBootstrap');
  renderHistory();
  updateCount();
  if (syncMode === 'obsidian') {
    if (typeof setSidebarSync === 'function') _call('setSidebarSync', 'Local');
    else { var side = _el('sidebar-sync'); if (side) side.textContent = 'Local'; }
  }
  var input = _el('import-files');
  if (input) input.value = '';

  if (shared.length) {
    _setAsideSharedNotes = _setAsideSharedNotes.concat(shared);
    if (typeof _handleSharedDives === 'function') {
      var handOver = _setAsideSharedNotes;
      _setAsideSharedNotes = [];
      // Not awaited: the receiving step may wait on the diver's answer, and
      // neither this import's summary nor a folder read at start may wait
      // on a question.
      var receiving = { fromFolder: !!opts.fromFolder };
      Promise.resolve().then(function () { return _handleSharedDives(handOver, receiving); })
        .catch(function (e) { if (window.console) console.warn(e); });
    }
  }

  var summary = _importSummary(counts);
  var status = _el('import-status');
  if (status) {
    status.textContent = summary;
    status.className = 'import-status ' + (_importReadDives(counts) ? 'is-ok' : 'is-warn');
  }
  return {
    added: counts.added,
    updated: counts.updated,
    unchanged: counts.unchanged,
    skipped: counts.skipped,
    unreadable: counts.unreadable,
    shared: shared.length,
    summary: summary,
    changed: changed
  };
}

function importDivesFromFiles(files) {
  return _importNotes(files, {});
}

// The settings panel's Import. With a folder mounted the folder is the
// truth, so imported dives are written into it; otherwise the next start's
// read would quietly put the older notes back.
async function importChosenNoteFiles(input) {
  var files = input && input.files ? Array.prototype.slice.call(input.files) : [];
  if (!files.length) return null;
  var result = await importDivesFromFiles(files);
  if (result && syncMode === 'folder') {
    await _folderHandleReady;
    if (_hasFolderMounted() && result.changed.length) {
      result.changed.forEach(function (d) { d._pendingSync = true; });
      _persistDives();
      renderSyncStatus();
      for (var i = 0; i < result.changed.length; i++) {
        if (dives.indexOf(result.changed[i]) >= 0) await writeToFolder(result.changed[i]);
      }
    }
  }
  return result;
}
