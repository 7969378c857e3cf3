// Importing notes, from the folder or from files the diver picks: reading
// their text strictly as UTF-8, merging them into the log, and handing on
// the shared notes met on the way.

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

var _NOTE_UID_RE = /^dl_[A-Za-z0-9]+$/;
var _NOTE_HEAD_KEYS_RE = /^(type|shared_intent|uid):(?:\s(.*))?$/gm;

// The three top-level keys the merge decides on, read straight from the
// frontmatter block so that each note is parsed once (by readDiveNote).
// Null when the text has no frontmatter block.
function _noteHead(text) {
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  var end = _mdBlockEnd(text);
  if (end < 0) return null;
  var block = end >= 4 ? text.slice(4, end) : '';
  var head = { type: undefined, sharedIntent: '', uid: '' };
  _NOTE_HEAD_KEYS_RE.lastIndex = 0;
  var m;
  while ((m = _NOTE_HEAD_KEYS_RE.exec(block))) {
    var raw = (m[2] || '').trim();
    // An empty value opens a list in the frontmatter: present, but no text.
    var v = raw === '' || raw === '[]' ? '' : String(_mdScalar(raw)).trim();
    if (m[1] === 'type') head.type = v;
    else if (m[1] === 'shared_intent') head.sharedIntent = v;
    else head.uid = v;
  }
  return head;
}

function _diveNumberKey(v) {
  if (v === undefined || v === null) return '';
  var s = String(v).trim();
  if (!s) return '';
  // Numeric text compares as a number, so "007" finds 7.
  return /^[-+]?(\d+\.?\d*|\.\d+)$/.test(s) ? 'n' + Number(s) : 's' + s;
}

function _sameSpecies(a, b) {
  return String(a && a.scientificName || '').toLowerCase() === String(b && b.scientificName || '').toLowerCase();
}

function _isEmptyList(v) {
  return !Array.isArray(v) || v.length === 0;
}

// The local record with the note laid over it, keeping what the note
// cannot carry or does not yet know.
function _mergeNoteIntoDive(local, note, noteHasUid) {
  var merged = Object.assign({}, local, note);
  // The page addresses dives by id (open edits, dive file); a re-read must
  // not pull it out from under them.
  if (local.id !== undefined && local.id !== null) merged.id = local.id;
  if (!noteHasUid && local.uid) merged.uid = local.uid;
  if (_isEmptyList(note.videos) && !_isEmptyList(local.videos)) merged.videos = local.videos;
  var localMarine = Array.isArray(local.marine) ? local.marine : [];
  merged.marine = (Array.isArray(note.marine) ? note.marine : []).map(function (s) {
    var twin = null;
    for (var i = 0; i < localMarine.length; i++) {
      if (localMarine[i] && _sameSpecies(localMarine[i], s)) { twin = localMarine[i]; break; }
    }
    if (!twin) return s;
    var out = Object.assign({}, s);
    if (!out.abundance && twin.abundance) out.abundance = twin.abundance;
    if (_isEmptyList(out.clips) && !_isEmptyList(twin.clips)) out.clips = twin.clips;
    return out;
  });
  delete merged._pendingSync;
  return merged;
}

function _importSummary(c) {
  var parts = [];
  if (c.added) parts.push(c.added + ' added');
  if (c.updated) parts.push(c.updated + ' updated');
  if (c.skipped) parts.push(c.skipped + ' skipped (not a dive file)');
  if (c.unreadable) parts.push(c.unreadable + ' couldn\u2019t be read');
  var text = parts.length ? parts.join(', ') : 'nothing imported';
  return (c.added + c.updated > 0 ? '\u2713 ' : '\u26A0 ') + text;
}

async function _importNotes(files, opts) {
  opts = opts || {};
  _lastImportFilenames = [];
  var list = Array.isArray(files) ? files : Array.prototype.slice.call(files || []);
  var texts = await Promise.all(list.map(function (f) {
    return _readNoteText(f).then(function (t) { return t; }, function () { return null; });
  }));
  if (opts.isCurrent && !opts.isCurrent()) return null;

  var counts = { added: 0, updated: 0, skipped: 0, unreadable: 0 };
  var changed = [];
  var shared = [];
  var names = list.map(function (f) { return f && typeof f.name === 'string' ? f.name : ''; });
  var incoming = new Set(names);

  // Look-ups built once: thousands of notes against thousands of dives.
  var byName = new Map();
  var byNumDate = new Map();
  dives.forEach(function (d) {
    if (!d) return;
    if (d._filename && !byName.has(d._filename)) byName.set(d._filename, d);
    var k = _diveNumberKey(d.divenum);
    if (!k) return;
    k += '\u0000' + (d.date || '');
    if (!byNumDate.has(k)) byNumDate.set(k, []);
    byNumDate.get(k).push(d);
  });
  var matched = new Set();
  var claimedUids = new Map();

  for (var i = 0; i < list.length; i++) {
    var name = names[i];
    // A note without a usable name could never be written back or matched.
    if (texts[i] === null || !name) { counts.unreadable++; continue; }
    var text = texts[i].indexOf('\r') >= 0 ? texts[i].replace(/\r\n?/g, '\n') : texts[i];
    var head = _noteHead(text);
    if (!head) { counts.skipped++; continue; }
    if (head.sharedIntent) {
      shared.push({ filename: name, fm: parseFrontmatter(text) });
      continue;
    }
    if (head.type !== undefined && head.type !== 'dive') { counts.skipped++; continue; }

    var note = readDiveNote(text, name);
    var hasUid = _NOTE_UID_RE.test(head.uid);
    var local = byName.get(name) || null;
    if (!local) {
      var k = _diveNumberKey(note.divenum);
      var cands = k ? byNumDate.get(k + '\u0000' + (note.date || '')) : null;
      // A dive whose own file is in this read is matched by that file; it
      // is never also taken by a second note with the same number and date.
      if (cands) {
        for (var c = 0; c < cands.length; c++) {
          var cand = cands[c];
          if (matched.has(cand) || (cand._filename && incoming.has(cand._filename))) continue;
          local = cand;
          break;
        }
      }
    }
    if (!local && hasUid && claimedUids.has(note.uid) && claimedUids.get(note.uid) !== name) {
      // The old copy of a renamed note whose delete failed: same dive, and
      // its current file has already been read.
      _lastImportFilenames.push(name);
      continue;
    }
    if (!local) {
      dives.push(note);
      matched.add(note);
      changed.push(note);
      counts.added++;
    } else {
      matched.add(local);
      if (!local._pendingSync) {
        var merged = _mergeNoteIntoDive(local, note, hasUid);
        var at = dives.indexOf(local);
        if (at >= 0) dives[at] = merged;
        matched.add(merged);
        if (byName.get(local._filename) === local) byName.delete(local._filename);
        byName.set(name, merged);
        changed.push(merged);
        counts.updated++;
      }
      // A pending dive keeps its unwritten change; Retry writes it later.
    }
    if (hasUid) claimedUids.set(note.uid, name);
    _lastImportFilenames.push(name);
  }

  // Notes of the same dive can come in any order; the log reads by number.
  var order = new Map();
  dives.forEach(function (d, idx) { order.set(d, idx); });
  dives.sort(function (a, b) {
    return (_intDiveNumber(a && a.divenum) - _intDiveNumber(b && b.divenum)) || (order.get(a) - order.get(b));
  });

  _call('_backfillRegistry', dives);
  _call('applyAllSidecars', dives);
  _call('migrateAbundance');
  _persistDives();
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
      try { await _handleSharedDives(handOver); } catch (e) { if (window.console) console.warn(e); }
    }
  }

  var summary = _importSummary(counts);
  var status = _el('import-status');
  if (status) {
    status.textContent = summary;
    status.className = 'import-status ' + (counts.added + counts.updated > 0 ? 'is-ok' : 'is-warn');
  }
  return {
    added: counts.added,
    updated: counts.updated,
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
