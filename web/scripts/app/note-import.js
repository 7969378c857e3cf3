// Importing notes, from the folder or from files the diver picks: reading
// their text strictly as UTF-8, merging them into the log (mergeNotes, in
// note-merge.js), then saving, redrawing and handing on the shared notes met
// on the way. Apart from the folder files because picked files come here too.

'use strict';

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

// The summary and its tone ('ok', 'warn' or '' for neither). `shared` is
// what became of the shared notes once the diver answered, or null.
function _importSummaryOf(c, shared) {
  var parts = [];
  if (c.added) parts.push(c.added + ' added');
  if (c.updated) parts.push(c.updated + ' updated');
  if (c.unchanged) parts.push(c.unchanged + ' unchanged');
  if (shared && shared.added) parts.push(_countText(shared.added, 'shared dive') + ' added');
  if (shared && shared.declined) parts.push(_countText(shared.declined, 'shared dive') + ' not added');
  if (shared && shared.viewOnly) parts.push(shared.viewOnly + ' shared for viewing only');
  var skipped = c.skipped + (shared ? shared.notDive : 0);
  if (skipped) parts.push(skipped + ' skipped (not a dive file)');
  if (c.unreadable) parts.push(c.unreadable + ' couldn\u2019t be read');
  if (_importReadDives(c) || (shared && shared.added)) return { text: '\u2713 ' + parts.join(', '), tone: 'ok' };
  // Shared notes the diver has seen or answered: nothing went wrong.
  if (shared && shared.declined + shared.viewOnly > 0) return { text: parts.join(', '), tone: '' };
  return { text: '\u26A0 ' + (parts.length ? parts.join(', ') : 'nothing imported'), tone: 'warn' };
}

// A summary told again: where a status line still shows the earlier one.
function _retellImportSummary(before, after) {
  [['import-status', 'import-status'], ['folder-sync-status', 'folder-status']].forEach(function (line) {
    var el = _el(line[0]);
    if (!el || el.textContent !== before.text) return;
    el.textContent = after.text;
    el.className = line[1] + (after.tone ? ' is-' + after.tone : '');
  });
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

  var status = _el('import-status');
  var told = _importSummaryOf(counts, null);
  if (shared.length) {
    _setAsideSharedNotes = _setAsideSharedNotes.concat(shared);
    if (typeof _handleSharedDives === 'function') {
      var handOver = _setAsideSharedNotes;
      _setAsideSharedNotes = [];
      var receiving = { fromFolder: !!opts.fromFolder };
      // Until the diver has answered, the summary says nothing about the
      // shared notes, and nothing alarming when they are all there is.
      if (!_importReadDives(counts) && !counts.skipped && !counts.unreadable) {
        told = { text: 'Waiting for your answer\u2026', tone: '' };
      }
      if (opts.fromFolder) {
        // Not awaited: a folder read at start must never wait on a question.
        // The summary is told again once the answers are in.
        Promise.resolve().then(function () { return _handleSharedDives(handOver, receiving); })
          .then(function (outcome) {
            if (!outcome) return;
            var before = told;
            told = _importSummaryOf(counts, outcome);
            _retellImportSummary(before, told);
          })
          .catch(function (e) { if (window.console) console.warn(e); });
      } else {
        // Files the diver picked: the summary waits for the answers.
        if (status) {
          status.textContent = 'Waiting for your answer\u2026';
          status.className = 'import-status';
        }
        try {
          told = _importSummaryOf(counts, await _handleSharedDives(handOver, receiving));
        } catch (e) {
          if (window.console) console.warn(e);
        }
      }
    }
  }

  var summary = told.text;
  if (status) {
    status.textContent = summary;
    status.className = 'import-status' + (told.tone ? ' is-' + told.tone : '');
  }
  return {
    added: counts.added,
    updated: counts.updated,
    unchanged: counts.unchanged,
    skipped: counts.skipped,
    unreadable: counts.unreadable,
    shared: shared.length,
    summary: summary,
    // The summary as it stands: a folder read's changes once the diver has
    // answered about its shared notes.
    summaryNow: function () { return told; },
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
