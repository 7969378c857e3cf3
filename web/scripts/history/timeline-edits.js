// Changes made from the timeline: renaming a trip in place, and the bulk
// selection that moves dives to a trip or shifts their numbers. Apart from
// the drawing because every change here is written back to the dives' notes.

'use strict';

/* ------------------------------------------------------------------ */
/* Trip rename                                                         */
/* ------------------------------------------------------------------ */

function startTripRename(button) {
  var head = button && button.closest ? button.closest('.tl-group-head') : null;
  if (!head) return;
  var row = head.querySelector('.tl-head-row');
  if (!row || row.querySelector('.tl-rename-field')) return;
  var key = head.getAttribute('data-key') || '';
  var named = head.getAttribute('data-named') === '1';
  var saved = row.innerHTML;
  row.innerHTML = '<input type="text" class="tl-rename-field" aria-label="Trip name" placeholder="' +
    (named ? 'Trip name' : 'Name this trip\u2026') + '">' +
    '<button type="button" class="tl-rename-ok" title="Save (Enter)" aria-label="Save (Enter)">\u2713</button>' +
    '<button type="button" class="tl-rename-cancel" title="Cancel (Esc)" aria-label="Cancel (Esc)">\u2715</button>';
  var field = row.querySelector('.tl-rename-field');
  var ok = row.querySelector('.tl-rename-ok');
  var cancel = row.querySelector('.tl-rename-cancel');
  field.value = named ? key : '';
  var done = false;
  function finish(commit) {
    if (done) return;
    done = true;
    if (commit) commitTripRename(key, field.value);
    else row.innerHTML = saved;
  }
  // Pressing a button must not blur the field first: the blur would cancel.
  [ok, cancel].forEach(function (b) {
    b.addEventListener('mousedown', function (ev) { ev.preventDefault(); });
  });
  ok.addEventListener('click', function (ev) { ev.stopPropagation(); finish(true); });
  cancel.addEventListener('click', function (ev) { ev.stopPropagation(); finish(false); });
  field.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter') { ev.preventDefault(); finish(true); }
    else if (ev.key === 'Escape' || ev.key === 'Esc') {
      ev.preventDefault();
      // The page's own Escape would close an overlay behind the panel.
      ev.stopPropagation();
      finish(false);
    }
  });
  field.addEventListener('blur', function () { finish(false); });
  field.focus();
  if (field.select) field.select();
}

function commitTripRename(oldKey, value) {
  var name = _trimmedText(value);
  if (!name || name === oldKey) {
    renderHistory();
    return Promise.resolve();
  }
  var list = dives.filter(function (d) { return _hsGroupKey(d) === oldKey; });
  return _applyTripToDiveList(list, name);
}

/* ------------------------------------------------------------------ */
/* Writing changes back                                                */
/* ------------------------------------------------------------------ */

// Notes are rewritten one at a time: the writers share the folder handle,
// the vault connection and the file-name collision test over `dives`.
async function _hsRewriteNotes(list) {
  for (var i = 0; i < list.length; i++) {
    var d = list[i];
    if (syncMode === 'obsidian') {
      if (!obsAvailable || typeof pushToObsidian !== 'function') continue;
      try { await pushToObsidian(d); } catch (e) { /* stays pending */ }
    } else if (syncMode === 'folder') {
      try { await writeToFolder(d); } catch (e) { /* the file keeps its old text until the next write */ }
    }
  }
  if (syncMode === 'obsidian' && list.length) {
    var anyOpenRename = document.querySelector('#history-list .tl-rename-field');
    if (!anyOpenRename) renderHistory();
  }
}

function _applyTripToDiveList(list, name) {
  list.forEach(function (d) {
    d.trip = name;
    d._pendingSync = true;
  });
  _persistDives();
  if (typeof acSave === 'function') acSave('trip', name);
  renderHistory();
  return _hsRewriteNotes(list);
}

/* ------------------------------------------------------------------ */
/* Bulk selection                                                      */
/* ------------------------------------------------------------------ */

function toggleSelectMode(on, action) {
  _selectMode = !!on;
  if (action === 'trip' || action === 'divenum') _selectAction = action;
  _selectedDiveIds = new Set();
  _selectAnchorId = null;
  var bulk = document.getElementById('hist-bulk-row');
  var sort = document.getElementById('hist-sort-row');
  var bar = document.getElementById('hist-select-bar');
  if (bulk) bulk.hidden = _selectMode;
  if (sort) sort.hidden = _selectMode;
  if (bar) bar.hidden = !_selectMode;
  var trip = document.getElementById('hist-sel-trip');
  var num = document.getElementById('hist-sel-num');
  if (trip) trip.hidden = _selectAction !== 'trip';
  if (num) num.hidden = _selectAction !== 'divenum';
  ['bulk-trip', 'bulk-shift'].forEach(function (fid) {
    var f = document.getElementById(fid);
    if (f) f.value = '';
  });
  renderHistory();
}

function _hsCardIdsAsDrawn() {
  var cards = document.querySelectorAll('#history-list .tl-card');
  var out = [];
  for (var i = 0; i < cards.length; i++) out.push(cards[i].getAttribute('data-id'));
  return out;
}

function _toggleDiveSelect(id) {
  var before = new Set(_selectedDiveIds);
  if (_selectedDiveIds.has(id)) {
    _selectedDiveIds.delete(id);
    if (_selectAnchorId === id) _selectAnchorId = null;
  } else if (!_selectedDiveIds.size || _selectAnchorId === null) {
    _selectedDiveIds = new Set([id]);
    _selectAnchorId = id;
  } else {
    var order = _hsCardIdsAsDrawn();
    var a = order.indexOf(String(_selectAnchorId));
    var b = order.indexOf(String(id));
    if (a < 0 || b < 0) {
      _selectedDiveIds = new Set([id]);
      _selectAnchorId = id;
    } else {
      var lo = Math.min(a, b), hi = Math.max(a, b);
      var next = new Set();
      for (var i = lo; i <= hi; i++) {
        var d = _hsDiveById(order[i]);
        if (d) next.add(d.id);
      }
      _selectedDiveIds = next;
    }
  }
  _hsRestyle(before);
  _hsUpdateSelectBar();
}

// Only cards whose state changed are touched; the list is never redrawn.
function _hsRestyle(before) {
  var changed = new Set();
  before.forEach(function (id) { if (!_selectedDiveIds.has(id)) changed.add(id); });
  _selectedDiveIds.forEach(function (id) { if (!before.has(id)) changed.add(id); });
  changed.forEach(function (id) {
    var card = document.getElementById('wrap-' + id);
    if (!card) return;
    var on = _selectedDiveIds.has(id);
    card.classList.toggle('selected', on);
    var check = card.querySelector('.tl-check');
    if (check) check.classList.toggle('checked', on);
  });
}

function _hsSelectedDives() {
  return dives.filter(function (d) { return _selectedDiveIds.has(d.id); });
}

function _hsUpdateSelectBar() {
  var count = document.getElementById('hist-sel-count');
  if (count) {
    count.textContent = _selectedDiveIds.size
      ? _selectedDiveIds.size + ' selected'
      : 'Tap a dive, then tap another to select the range between';
  }
  var tripField = document.getElementById('bulk-trip');
  var tripApply = document.getElementById('bulk-trip-apply');
  if (tripApply) tripApply.disabled = !(_selectedDiveIds.size && tripField && tripField.value.trim());
  _hsUpdateShift();
}

function _bulkTripKey(ev) {
  if (typeof acKey === 'function') acKey(ev, 'bulk-trip');
  if (ev.key === 'Enter' && !ev.defaultPrevented) {
    ev.preventDefault();
    applyBulkTrip();
  }
}

function applyBulkTrip() {
  var field = document.getElementById('bulk-trip');
  var name = field ? field.value.trim() : '';
  var list = _hsSelectedDives();
  if (!name || !list.length) return Promise.resolve();
  _selectedDiveIds = new Set();
  _selectAnchorId = null;
  if (field) field.value = '';
  return _applyTripToDiveList(list, name);
}

// The shift as an integer, or null when the field holds anything else.
function _hsShiftValue() {
  var f = document.getElementById('bulk-shift');
  var t = f ? f.value.trim() : '';
  if (!/^[+-]?\d+$/.test(t)) return null;
  var n = parseInt(t, 10);
  return n === 0 ? null : n;
}

function _hsCollisions(shift) {
  var taken = new Set();
  dives.forEach(function (d) {
    if (!_selectedDiveIds.has(d.id) && _hsIsIntNum(d.divenum)) taken.add(parseInt(d.divenum, 10));
  });
  var moves = _hsSelectedDives()
    .filter(function (d) { return _hsIsIntNum(d.divenum); })
    .map(function (d) { var old = parseInt(d.divenum, 10); return [old, old + shift]; })
    .sort(function (a, b) { return a[0] - b[0]; });
  return moves.filter(function (m) { return m[1] < 1 || taken.has(m[1]); });
}

function _hsUpdateShift() {
  var err = document.getElementById('bulk-shift-err');
  var apply = document.getElementById('bulk-num-apply');
  var shift = _hsShiftValue();
  var bad = shift !== null && _selectedDiveIds.size ? _hsCollisions(shift) : [];
  if (err) {
    err.textContent = bad.length
      ? 'Would collide: ' + bad.map(function (m) { return '#' + m[0] + '\u2192' + m[1]; }).join(', ')
      : '';
  }
  if (apply) apply.disabled = !(shift !== null && _selectedDiveIds.size && !bad.length);
}

function applyBulkRenumber() {
  var shift = _hsShiftValue();
  if (shift === null || !_selectedDiveIds.size || _hsCollisions(shift).length) {
    _hsUpdateShift();
    return Promise.resolve();
  }
  var moved = _hsSelectedDives().filter(function (d) { return _hsIsIntNum(d.divenum); });
  moved.forEach(function (d) {
    d.divenum = parseInt(d.divenum, 10) + shift;
    d._pendingSync = true;
  });
  // Rewrite from the far end of the shift back, so a note never takes a
  // name that the next dive's note still holds (which would give it a
  // uid-suffixed name instead of its plain one).
  moved.sort(function (a, b) { return (b.divenum - a.divenum) * (shift > 0 ? 1 : -1); });
  _persistDives();
  _selectedDiveIds = new Set();
  _selectAnchorId = null;
  var f = document.getElementById('bulk-shift');
  if (f) f.value = '';
  renderHistory();
  return _hsRewriteNotes(moved);
}
