// Receiving dives someone shared: the note import sets aside every note
// that carries a shared intent and hands them here, in file order. A note
// shared for keeping ("copy") is offered for the log, renumbered after the
// last dive and given an identity of its own; anything else is for viewing
// and never added. The intent is the sender's wish, honoured here.

// "Blue Corner · 2026-03-04", or the file name when the note names neither.
function _sharedLabel(dive, filename) {
  var parts = [_trimmedText(dive.site), _trimmedText(dive.date)].filter(function (x) { return x !== ''; });
  return parts.length ? parts.join(' \u00b7 ') : String(filename || '');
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

function _isDiveFrontmatter(fm) {
  if (!fm || typeof fm !== 'object') return false;
  var type = Object.prototype.hasOwnProperty.call(fm, 'type') ? fm.type : undefined;
  return type === undefined || _trimmedText(type) === 'dive';
}

async function _handleSharedDives(list) {
  var notes = Array.isArray(list) ? list : [];
  for (var i = 0; i < notes.length; i++) {
    var item = notes[i] || {};
    var filename = _textOf(item.filename);
    if (!_isDiveFrontmatter(item.fm)) {
      showToast('\u201c' + filename + '\u201d isn\u2019t a dive note, so it was left out.', { variant: 'warning' });
      continue;
    }
    var dive = frontmatterToDive(item.fm, filename);
    var label = _sharedLabel(dive, filename);
    if (dive.shared_intent !== 'copy') {
      showToast('\u201c' + label + '\u201d was shared for viewing, so it hasn\u2019t been added to your log.',
        { duration: 7000 });
      continue;
    }
    var yes = await _shareConfirm('Add \u201c' + label + '\u201d to your dive log?', { confirmLabel: 'Add to my log' });
    if (yes) _addSharedDive(dive);
  }
}

function _addSharedDive(dive) {
  var senderUid = dive.uid;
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
  showToast('Added as dive #' + dive.divenum + '.', { variant: 'success' });
  return dive;
}
