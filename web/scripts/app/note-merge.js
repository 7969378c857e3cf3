// Merging notes into the log: which stored dive a note belongs to, and what
// survives when the two meet. Pure (no storage, no drawing, no I/O), so it
// loads alone beside the note format and the shared helpers and is tested
// on its own; note-import.js reads the notes and does the saving and
// redrawing around it.

'use strict';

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
  if (noteHasUid) delete merged._uidUnwritten;
  delete merged._pendingSync;
  return merged;
}

// Whether two dive records hold the same fields and values. Lists and
// objects (sightings, footage) compare by their JSON; a number and its
// text differ, since the record then changed.
function _sameRecord(a, b) {
  var ka = Object.keys(a), kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (var i = 0; i < ka.length; i++) {
    var k = ka[i];
    if (!Object.prototype.hasOwnProperty.call(b, k)) return false;
    var x = a[k], y = b[k];
    if (x === y) continue;
    if (!x || !y || typeof x !== 'object' || typeof y !== 'object' || JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  return true;
}

// Merges notes into a log and answers the new log and what happened:
//
//   mergeNotes(dives, [{ name, text }])   text is null for a note that
//                                         could not be read
//   → { dives, changed, shared: [{ filename, fm }], readNames,
//       counts: { added, updated, unchanged, skipped, unreadable } }
//
// Neither the list given nor any record in it is changed. A note finds its
// dive by file name, else by dive number and date. The note wins over the
// stored record, except that a dive with a change not yet written keeps it,
// and a record keeps what a note cannot carry (see _mergeNoteIntoDive).
// readNames lists the notes whose dive is now in the log, for the steps
// that follow a read (sidecars, writing back dives the folder lacked).
function mergeNotes(dives, notes) {
  var list = Array.isArray(dives) ? dives.slice() : [];
  notes = Array.isArray(notes) ? notes : [];
  var counts = { added: 0, updated: 0, unchanged: 0, skipped: 0, unreadable: 0 };
  var changed = [];
  var shared = [];
  var readNames = [];
  var names = notes.map(function (n) { return n && typeof n.name === 'string' ? n.name : ''; });
  var incoming = new Set(names);

  // Look-ups built once: thousands of notes against thousands of dives.
  var byName = new Map();
  var byNumDate = new Map();
  var position = new Map();
  list.forEach(function (d, idx) {
    position.set(d, idx);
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

  for (var i = 0; i < notes.length; i++) {
    var name = names[i];
    var raw = notes[i] ? notes[i].text : null;
    // A note without a usable name could never be written back or matched.
    if (typeof raw !== 'string' || !name) { counts.unreadable++; continue; }
    var text = raw.indexOf('\r') >= 0 ? raw.replace(/\r\n?/g, '\n') : raw;
    var head = _noteHead(text);
    if (!head) { counts.skipped++; continue; }
    if (head.sharedIntent) {
      shared.push({ filename: name, fm: parseFrontmatter(text) });
      continue;
    }
    if (head.type !== undefined && head.type !== 'dive') { counts.skipped++; continue; }

    var note = readDiveNote(text, name);
    // Values no dive has (a depth of 1e308 m) stay in the note, not in the log.
    plausibleSetAside(note);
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
      readNames.push(name);
      continue;
    }
    // A uid minted while reading is not on disk yet, so a sidecar written
    // under the dive's earlier uid may still be its own (footage/sidecar.js).
    if (!hasUid) note._uidUnwritten = true;
    if (!local) {
      list.push(note);
      matched.add(note);
      changed.push(note);
      counts.added++;
    } else {
      matched.add(local);
      if (!local._pendingSync) {
        var merged = _mergeNoteIntoDive(local, note, hasUid);
        var at = position.has(local) ? position.get(local) : -1;
        if (at >= 0) {
          list[at] = merged;
          position.delete(local);
          position.set(merged, at);
        }
        matched.add(merged);
        if (byName.get(local._filename) === local) byName.delete(local._filename);
        byName.set(name, merged);
        changed.push(merged);
        // Every start reads every note again: only a note that changed
        // its dive counts as an update.
        if (_sameRecord(local, merged)) counts.unchanged++;
        else counts.updated++;
      }
      // A pending dive keeps its unwritten change; Retry writes it later.
    }
    if (hasUid) claimedUids.set(note.uid, name);
    readNames.push(name);
  }

  // Notes of the same dive can come in any order; the log reads by number.
  var order = new Map();
  list.forEach(function (d, idx) { order.set(d, idx); });
  list.sort(function (a, b) {
    return (_intDiveNumber(a && a.divenum) - _intDiveNumber(b && b.divenum)) || (order.get(a) - order.get(b));
  });


  return { dives: list, changed: changed, shared: shared, readNames: readNames, counts: counts };
}
