// Receiving dives someone shared: the note import sets aside every note
// that carries a shared intent and hands them here, in file order. A note
// shared for keeping ("copy") is offered for the log, renumbered after the
// last dive and given an identity of its own; anything else is for viewing
// and never added. The intent is the sender's wish, honoured here.

'use strict';

// Longer names are cut to this many characters in questions and messages:
// a shared note can name its site with a megabyte of text.
var SHARED_LABEL_MAX = 80;

// "Blue Corner · 2026-03-04", or the file name when the note names neither.
function _sharedLabel(dive, filename) {
  var parts = [_clipText(_trimmedText(dive.site), SHARED_LABEL_MAX), _trimmedText(dive.date)]
    .filter(function (x) { return x !== ''; });
  return parts.length ? parts.join(' \u00b7 ') : _clipText(String(filename || ''), SHARED_LABEL_MAX);
}

// The next dive number: one past the largest whole number in the log.
function _nextSharedDiveNumber() {
  var top = 0;
  dives.forEach(function (d) {
    var n = d ? _intDiveNumber(d.divenum) : 0;
    if (n > top) top = n;
  });
  return top + 1;
}

// A uid of our own: never the sender's, never one the log already holds.
function _freshSharedUid(senderUid) {
  var uid;
  do {
    uid = mintUid();
  } while (uid === senderUid || dives.some(function (d) { return d && d.uid === uid; }));
  return uid;
}

// A shared note left lying in the dive folder comes back with every read
// of the folder. Once the diver has seen it (a note for viewing) or answered
// it (one to keep), the folder's reads pass over it: asked again at every
// start, a yes would add the same dive twice. A note picked with Import is
// always asked about, since picking it is asking. Kept by file name and a
// fingerprint of its frontmatter, so a changed note is new again.
var SHARED_SEEN_KEY = 'orvane-shared-seen';
var SHARED_SEEN_MAX = 500;

function _sharedFingerprint(item) {
  var text = String(item.filename) + '\n' + JSON.stringify(item.fm || {});
  var h = 0x811c9dc5;
  for (var i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return String(item.filename) + ':' + h.toString(16) + ':' + text.length;
}

function _sharedSeen() {
  try {
    var list = JSON.parse(window.localStorage.getItem(SHARED_SEEN_KEY) || '[]');
    return Array.isArray(list) ? list.filter(function (x) { return typeof x === 'string'; }) : [];
  } catch (e) {
    return [];
  }
}

function _rememberShared(fingerprint) {
  var list = _sharedSeen().filter(function (x) { return x !== fingerprint; });
  list.push(fingerprint);
  try {
    window.localStorage.setItem(SHARED_SEEN_KEY, JSON.stringify(list.slice(-SHARED_SEEN_MAX)));
  } catch (e) { /* asked again next time, nothing worse */ }
}

function _isDiveFrontmatter(fm) {
  if (!fm || typeof fm !== 'object') return false;
  var type = Object.prototype.hasOwnProperty.call(fm, 'type') ? fm.type : undefined;
  return type === undefined || _trimmedText(type) === 'dive';
}

// Notes of the folder whose question is open now: a second read of the
// folder meanwhile must not ask it twice.
var _sharedAsking = new Set();

// Answers what became of the notes: { added, viewOnly, declined, notDive },
// for the import's summary.
async function _handleSharedDives(list, options) {
  var notes = Array.isArray(list) ? list : [];
  var fromFolder = !!(options && options.fromFolder);
  var outcome = { added: 0, viewOnly: 0, declined: 0, notDive: 0 };
  for (var i = 0; i < notes.length; i++) {
    var item = notes[i] || {};
    var filename = _textOf(item.filename);
    var fingerprint = fromFolder ? _sharedFingerprint({ filename: filename, fm: item.fm }) : '';
    // Looked up afresh for each note: another read may have settled it while
    // this one waited on a question.
    if (fromFolder && (_sharedAsking.has(fingerprint) || _sharedSeen().indexOf(fingerprint) >= 0)) continue;
    if (fromFolder) _sharedAsking.add(fingerprint);
    try {
      outcome[await _receiveSharedNote(item, filename)]++;
      if (fromFolder) _rememberShared(fingerprint);
    } finally {
      _sharedAsking.delete(fingerprint);
    }
  }
  return outcome;
}

// One note: 'notDive', 'viewOnly', 'declined' or 'added'.
async function _receiveSharedNote(item, filename) {
  if (!_isDiveFrontmatter(item.fm)) {
    showToast('\u201c' + _clipText(filename, SHARED_LABEL_MAX) + '\u201d isn\u2019t a dive note, so it was left out.',
      { variant: 'warning' });
    return 'notDive';
  }
  var dive = frontmatterToDive(item.fm, filename);
  var label = _sharedLabel(dive, filename);
  if (dive.shared_intent !== 'copy') {
    showToast('\u201c' + label + '\u201d was shared for viewing, so it hasn\u2019t been added to your log.',
      { duration: 7000 });
    return 'viewOnly';
  }
  var yes = await _shareConfirm('Add \u201c' + label + '\u201d to your dive log?', { confirmLabel: 'Add to my log' });
  if (!yes) return 'declined';
  _addSharedDive(dive);
  return 'added';
}

// What a received note holds beyond any real dive is left out before it
// joins the log: values outside the plausible ranges, and sightings past
// the cap. Answers the sentence that says so, or ''.
function _sharedLeftOut(dive) {
  var parts = [];
  var odd = plausibleSetAside(dive);
  delete dive._implausible;
  if (odd.length) parts.push(plausibleListText(odd));
  var marine = Array.isArray(dive.marine) ? dive.marine : [];
  if (marine.length > PLAUSIBLE_SIGHTINGS_MAX) {
    parts.push(_countText(marine.length - PLAUSIBLE_SIGHTINGS_MAX, 'sighting') + ' beyond the first ' +
      PLAUSIBLE_SIGHTINGS_MAX);
    dive.marine = marine.slice(0, PLAUSIBLE_SIGHTINGS_MAX);
  }
  return parts.length ? ' Left out: ' + parts.join('; ') + '.' : '';
}

function _addSharedDive(dive) {
  var senderUid = dive.uid;
  var leftOut = _sharedLeftOut(dive);
  delete dive.shared_intent;
  delete dive._filename;
  dive.id = Date.now() + Math.floor(Math.random() * 1000);
  dive.uid = _freshSharedUid(senderUid);
  dive.divenum = _nextSharedDiveNumber();
  dive._pendingSync = true;
  dives.push(dive);
  // Stable: dives with equal numbers keep their order.
  var order = new Map();
  dives.forEach(function (d, idx) { order.set(d, idx); });
  dives.sort(function (a, b) {
    return (_intDiveNumber(a && a.divenum) - _intDiveNumber(b && b.divenum)) || (order.get(a) - order.get(b));
  });
  _persistDives();
  _call('acSaveDiveFields', dive);
  _call('buildSiteHistory');
  renderHistory();
  updateCount();
  // Not awaited: a failed write leaves the dive pending, and the sync
  // status says so.
  _call('_pushToBackend', dive);
  showToast('Added as dive #' + dive.divenum + '.' + leftOut, { variant: leftOut ? 'warning' : 'success' });
  return dive;
}
