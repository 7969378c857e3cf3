// Notes copied with their uid. A diver who duplicates a note (in Obsidian or
// the file manager) to log a similar dive gets two files with one uid, and a
// uid names one dive: merged on it, one of the two dives would vanish from
// the log. Both files sit in the same listing, so this is a copy, not a
// rename: one file keeps the uid, every other gets a fresh one, written back
// into its note, and all of them are shown.
//
// Which file keeps it: the one that owns sidecars (a profile or footage file
// beside it), else the one the log already knew under that uid, else the
// original by name, since copies are named after it ("dive-007-reef 1.md",
// "dive-007-reef copy.md"). File times cannot tell: a file manager's copy
// keeps the original's modified time.

'use strict';

var _NOTE_COPY_UID_RE = /^dl_[A-Za-z0-9]+$/;

function _noteCopyHead(text) {
  if (typeof text !== 'string') return null;
  return _noteHead(text.indexOf('\r') >= 0 ? text.replace(/\r\n?/g, '\n') : text);
}

// The text of a note's first "uid:" line before its block's end, found
// without reading the block: every read of a folder passes every note
// through here, and copies are rare. '' when there is none.
function _uidLineOf(text) {
  if (typeof text !== 'string') return '';
  var at = text.indexOf('\nuid:');
  if (at < 0) return '';
  var end = text.indexOf('\n---', 3);
  if (end >= 0 && at > end) return '';
  var eol = text.indexOf('\n', at + 5);
  return text.slice(at + 5, eol < 0 ? text.length : eol).trim();
}

// Groups of listed dive notes that carry the same uid: [[index, …], …],
// each in listing order. Shared notes and other files take no part.
function _uidCopyGroups(notes) {
  var list = Array.isArray(notes) ? notes : [];
  var byUid = new Map();
  var twice = false;
  list.forEach(function (n, i) {
    var uid = n && n.name ? _uidLineOf(n.text) : '';
    if (!uid) return;
    if (byUid.has(uid)) { byUid.get(uid).push(i); twice = true; } else byUid.set(uid, [i]);
  });
  var groups = [];
  if (!twice) return groups;
  // Only now is each candidate read properly.
  byUid.forEach(function (idx) {
    if (idx.length < 2) return;
    var byHead = new Map();
    idx.forEach(function (i) {
      var head = _noteCopyHead(list[i].text);
      if (!head || head.sharedIntent || (head.type !== undefined && head.type !== 'dive')) return;
      if (!_NOTE_COPY_UID_RE.test(head.uid)) return;
      if (!byHead.has(head.uid)) byHead.set(head.uid, []);
      byHead.get(head.uid).push(i);
    });
    byHead.forEach(function (g) { if (g.length > 1) groups.push(g); });
  });
  return groups;
}

// A copy's name is its original's with something added before ".md".
function _isCopyNameOf(copy, original) {
  var stem = original.replace(/\.md$/, '');
  return copy !== original && copy.slice(0, stem.length) === stem;
}

// The position in `names` of the file that keeps the uid. ownsSidecar[i]
// says whether names[i] has a sidecar; knownName is the file the log held
// the uid under, or ''.
function _uidKeeper(names, ownsSidecar, knownName) {
  var pool = names.map(function (_, i) { return i; });
  var owners = pool.filter(function (i) { return ownsSidecar[i]; });
  if (owners.length) pool = owners;
  if (pool.length === 1) return pool[0];
  for (var k = 0; k < pool.length; k++) {
    if (knownName && names[pool[k]] === knownName) return pool[k];
  }
  pool.sort(function (a, b) {
    if (_isCopyNameOf(names[a], names[b])) return 1;
    if (_isCopyNameOf(names[b], names[a])) return -1;
    return names[a].length - names[b].length || (names[a] < names[b] ? -1 : names[a] > names[b] ? 1 : 0);
  });
  return pool[0];
}

// The note's text with its frontmatter uid replaced; every other byte
// (line ends, order, the diver's own lines) stays as it was.
function _noteTextWithUid(text, uid) {
  var m = /^(\ufeff?---\r?\n)([\s\S]*?)(\r?\n---)/.exec(text);
  if (!m) return text;
  var block = m[2].replace(/^uid:[^\r\n]*/m, 'uid: ' + uid);
  return m[1] + block + text.slice(m[1].length + m[2].length);
}

// Gives every copy a uid of its own. notes: [{ name, text }], changed in
// place so the merge reads the new uids; log: the dives before this read;
// hasSidecar(name) → boolean or a promise of one. Answers the rewritten
// notes, [{ name, text, uid }], for the caller to write back.
async function _settleUidCopies(notes, log, hasSidecar) {
  var groups = _uidCopyGroups(notes);
  if (!groups.length) return [];
  var logList = Array.isArray(log) ? log : [];
  var taken = new Set();
  notes.forEach(function (n) {
    var uid = n ? _uidLineOf(n.text) : '';
    if (uid) taken.add(uid);
  });
  logList.forEach(function (d) { if (d && d.uid) taken.add(d.uid); });
  var rewritten = [];
  for (var g = 0; g < groups.length; g++) {
    var idx = groups[g];
    var names = idx.map(function (i) { return notes[i].name; });
    var uid = _noteCopyHead(notes[idx[0]].text).uid;
    var owns = [];
    for (var i = 0; i < names.length; i++) {
      var has = false;
      try { has = !!(await hasSidecar(names[i])); } catch (e) { has = false; }
      owns.push(has);
    }
    var known = '';
    for (var d = 0; d < logList.length; d++) {
      if (logList[d] && logList[d].uid === uid && logList[d]._filename) { known = logList[d]._filename; break; }
    }
    var keeper = _uidKeeper(names, owns, known);
    idx.forEach(function (noteIndex, k) {
      if (k === keeper) return;
      var fresh = _uidForCopy(names[k], uid, logList, taken);
      taken.add(fresh);
      notes[noteIndex].text = _noteTextWithUid(notes[noteIndex].text, fresh);
      rewritten.push({ name: names[k], text: notes[noteIndex].text, uid: fresh });
    });
  }
  return rewritten;
}

// The uid the log already gave this file (a copy whose rewrite did not
// land last time keeps the same identity), else a new one.
function _uidForCopy(name, sharedUid, logList, taken) {
  for (var i = 0; i < logList.length; i++) {
    var d = logList[i];
    if (d && d._filename === name && d.uid && d.uid !== sharedUid && _NOTE_COPY_UID_RE.test(d.uid)) return d.uid;
  }
  var uid;
  do { uid = mintUid(); } while (taken.has(uid));
  return uid;
}

// Writes the rewritten copies back with write(name, text) → 'ok' or a
// failure. A copy whose write fails is marked not yet written, so the sync
// status line shows it and Retry writes its note.
async function _writeUidCopies(rewritten, write) {
  var failed = 0;
  for (var i = 0; i < rewritten.length; i++) {
    var r = rewritten[i];
    var result = 'fail';
    try { result = await write(r.name, r.text); } catch (e) { result = 'fail'; }
    if (result === 'ok') continue;
    failed++;
    for (var d = 0; d < dives.length; d++) {
      if (dives[d] && dives[d]._filename === r.name && dives[d].uid === r.uid) dives[d]._pendingSync = true;
    }
  }
  if (failed) _persistDives();
  return failed;
}

// Whether a note in the mounted folder has a sidecar beside it.
async function _folderNoteHasSidecar(name) {
  var stem = name.replace(/\.md$/, '');
  var backend = _folderBackend();
  var names = [stem + '.profile.json', stem + '.footage.json'];
  if (backend === 'android') {
    var listed = await _bridgeInvoke('android_list_filenames', { folder: _androidFolder() });
    return Array.isArray(listed) && names.some(function (n) { return listed.indexOf(n) >= 0; });
  }
  for (var i = 0; i < names.length; i++) {
    try {
      if (backend === 'desktop') {
        await _bridgeInvoke('read_text_file', { path: _folderJoin(_vaultPath(), names[i]) });
      } else {
        var handle = await getWritableFolderHandle();
        if (!handle) return false;
        await handle.getFileHandle(names[i]);
      }
      return true;
    } catch (e) { /* not there */ }
  }
  return false;
}
