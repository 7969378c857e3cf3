// The tagged moments of the video in the player, beside it in tag mode:
// jump to one, correct its time, note, abundance or even the animal, or
// remove it. A moment is one clip of one of the dive's sightings; it is
// addressed by the sighting's species key and the clip's index in its list.
//
// Loads after tag-form.js and uses its state and helpers at call time.

'use strict';

var TAG_REMOVE_TEXT = 'Remove this tagged moment? The sighting stays on the dive \u2014 only the video tag is removed.';
var TAG_SWAP_MAX = 5;

// The active video's moments by time; those without a time that parses go
// last, and equal times keep sighting and clip order.
function _tagMoments(dive) {
  var out = [];
  _fvSightings(dive).forEach(function (s) {
    _sightingClips(s).forEach(function (c, index) {
      if (!c || _trimmedText(c.video) !== _fv.active) return;
      out.push({ s: s, key: _tagKeyOf(s), index: index, clip: c, t: _fvParseClipTime(c.time), order: out.length });
    });
  });
  return out.sort(function (a, b) {
    if (a.t === null || b.t === null) return (a.t === null) - (b.t === null) || a.order - b.order;
    return a.t - b.t || a.order - b.order;
  });
}

function _tagMomentsHtml(dive) {
  var list = _tagMoments(dive);
  var h = '<div class="fv-col-head"><h3 class="fv-h">Tagged in this video <span class="fv-count">' + list.length + '</span></h3></div>';
  if (!list.length) {
    return h + '<p class="fv-empty tag-none">No sightings tagged yet.<br>Use <span class="fv-plus">\uFF0B</span> Tag here to start.</p>';
  }
  h += '<ul class="fv-scroll tag-list">';
  list.forEach(function (m) {
    var editing = m.key === _tag.editKey && m.index === _tag.editIndex;
    h += editing ? _tagEditRowHtml(m) : _tagMomentRowHtml(m);
  });
  return h + '</ul>';
}

function _tagMomentRowHtml(m) {
  var time = _trimmedText(m.clip.time);
  var jump = m.t === null
    ? '<span class="fv-jump-off tag-jump is-none" aria-label="No time">\u2014</span>'
    : '<button type="button" class="fv-jump tag-jump" data-fv="mark" data-time="' + m.t + '">\u25B6 ' + esc(time) + '</button>';
  var note = _trimmedText(m.clip.note);
  return '<li class="tag-moment">' + jump +
    '<span class="tag-m-text"><span class="tag-m-name">' + esc(_tagName(m.s)) + '</span>' +
    (note ? '<span class="tag-m-note">' + esc(note) + '</span>' : '') + '</span>' +
    '<button type="button" class="tag-m-edit" data-tag="edit" data-key="' + esc(m.key) + '" data-index="' + m.index +
    '" title="Edit" aria-label="Edit">\u270E</button></li>';
}

function _tagSwapLabel() {
  return _tag.swap ? '\u2192 ' + _tagName(_tag.swap) : '';
}

function _tagEditRowHtml(m) {
  return '<li class="tag-moment is-editing"><div class="tag-edit">' +
    '<p class="tag-edit-name">' + esc(_tagName(m.s)) + ' <span id="tag-edit-to" class="tag-edit-to">' + esc(_tagSwapLabel()) + '</span></p>' +
    '<input type="search" id="tag-edit-swap" class="tag-edit-swap" autocomplete="off" placeholder="\uD83D\uDD0D Change animal\u2026"' +
    ' aria-label="Change animal" oninput="onTagEditSwapInput()">' +
    '<div id="tag-edit-swaps" class="tag-swaps" role="list"></div>' +
    '<div class="tag-edit-fields"><input type="text" id="tag-edit-time" class="tag-edit-time" placeholder="mm:ss" aria-label="Time"' +
    ' value="' + esc(_textOf(m.clip.time)) + '">' +
    '<input type="text" id="tag-edit-note" class="tag-edit-note" placeholder="Note" aria-label="Note" value="' +
    esc(_textOf(m.clip.note)) + '"></div>' +
    '<div class="tag-edit-row">' + _tagAbundanceHtml(_tag.editAbundance, 'edit-abundance') +
    '<button type="button" class="tag-edit-delete" data-tag="edit-delete" title="Remove this tagged moment"' +
    ' aria-label="Remove this tagged moment">\uD83D\uDDD1</button>' +
    '<span class="tag-actions"><button type="button" class="btn btn-ghost btn-sm" data-tag="edit-cancel">Cancel</button>' +
    '<button type="button" class="btn btn-primary btn-sm" data-tag="edit-save">Save</button></span></div>' +
    '</div></li>';
}

/* Editing ------------------------------------------------------------- */

// What a diver types: M:SS, MM:SS or H:MM:SS. Two-digit minutes may run past
// an hour ("75:00"); the stored form then carries the hour.
function _tagParseEditTime(text) {
  var m = /^(\d{1,2}):([0-5]\d)$/.exec(text);
  if (m) return +m[1] * 60 + +m[2];
  m = /^(\d+):([0-5]\d):([0-5]\d)$/.exec(text);
  return m ? +m[1] * 3600 + +m[2] * 60 + +m[3] : null;
}

function _tagEditTarget(diveId, key, index) {
  var dive = _fvDive();
  if (!dive || (diveId !== undefined && diveId !== null && String(diveId) !== String(dive.id))) return null;
  var k = key === undefined ? _tag.editKey : _textOf(key);
  var i = index === undefined ? _tag.editIndex : Number(index);
  var s = k === null ? null : _tagSightingByKey(dive, k);
  if (!s || !(i >= 0) || i >= _sightingClips(s).length) return null;
  return { dive: dive, s: s, key: k, index: i };
}

function editTagMoment(diveId, key, index) {
  var t = _tagEditTarget(diveId, key, index);
  if (!t) return;
  _tag.editKey = t.key;
  _tag.editIndex = t.index;
  _tag.editAbundance = _trimmedText(t.s.abundance);
  _tag.swap = null;
  _tag.swapItems = [];
  _fvRefreshRight();
  var time = document.getElementById('tag-edit-time');
  if (time) time.focus();
}

function cancelTagMomentEdit() {
  _tagLeaveEdit();
  _fvRefreshRight();
}

function _tagLeaveEdit() {
  _tag.editKey = null;
  _tag.editIndex = -1;
  _tag.editAbundance = '';
  _tag.swap = null;
  _tag.swapItems = [];
}

function _tagSetEditAbundance(code) {
  if (code !== 'R' && code !== 'O' && code !== 'C') return;
  _tag.editAbundance = _tag.editAbundance === code ? '' : code;
  var box = document.querySelector('#fv-right .tag-edit .tag-abund');
  if (box) box.outerHTML = _tagAbundanceHtml(_tag.editAbundance, 'edit-abundance');
}

function saveTagMomentEdit(diveId, key, index) {
  var t = _tagEditTarget(diveId, key, index);
  if (!t) return null;
  var timeEl = document.getElementById('tag-edit-time');
  var noteEl = document.getElementById('tag-edit-note');
  var timeText = timeEl ? _trimmedText(timeEl.value) : _trimmedText(_sightingClips(t.s)[t.index].time);
  var seconds = timeText ? _tagParseEditTime(timeText) : null;
  if (timeText && seconds === null) {
    if (timeEl) {
      timeEl.classList.add(TAG_WARN);
      timeEl.focus();
    }
    return null;
  }
  var clip = _tagClipList(t.s)[t.index];
  if (timeText) clip.time = _fvClipTime(seconds);
  else delete clip.time;
  var note = noteEl ? _trimmedText(noteEl.value) : _trimmedText(clip.note);
  if (note) clip.note = note;
  else delete clip.note;
  if (_tag.editAbundance) t.s.abundance = _tag.editAbundance;

  var swap = _tag.swap;
  var to = swap && _tagKeyOf(swap) !== t.key ? _tagFindSighting(t.dive, swap) : t.s;
  if (to !== t.s) {
    // The old sighting stays on the dive even with no clips left: it was
    // logged, only this moment was filmed as something else.
    t.s.clips.splice(t.index, 1);
    if (!to) {
      to = Object.assign({}, swap, { abundance: '', clips: [] });
      t.dive.marine.push(to);
    }
    _tagClipList(to).push(clip);
  }
  _tagLeaveEdit();
  return _tagCommit(t.dive);
}

function deleteTagMoment(diveId, key, index) {
  var t = _tagEditTarget(diveId, key, index);
  if (!t) return Promise.resolve(false);
  return confirmAction(TAG_REMOVE_TEXT, { confirmLabel: 'Remove', danger: true }).then(function (ok) {
    // The list may have changed while the question was open.
    var now = ok ? _tagEditTarget(diveId, t.key, t.index) : null;
    if (!now || now.s !== t.s) return false;
    _tagClipList(now.s).splice(now.index, 1);
    _tagLeaveEdit();
    return Promise.resolve(_tagCommit(now.dive)).then(function () { return true; });
  });
}

/* Changing the animal ------------------------------------------------- */

function onTagEditSwapInput() {
  var input = document.getElementById('tag-edit-swap');
  var box = document.getElementById('tag-edit-swaps');
  if (!input || !box) return;
  _tag.swap = null;
  var to = document.getElementById('tag-edit-to');
  if (to) to.textContent = '';
  var q = _trimmedText(input.value);
  _tag.swapItems = q.length >= TAG_MIN_QUERY ? searchLocalSpecies(q, null).slice(0, TAG_SWAP_MAX) : [];
  box.innerHTML = _tag.swapItems.map(function (r, i) {
    var name = r.commonName || r.scientificName;
    return '<button type="button" class="tag-swap-row" role="listitem" data-tag="swap" data-i="' + i + '">' +
      '<span class="tag-swap-name">' + esc(name) + '</span>' +
      (r.scientificName && r.scientificName !== name ? '<span class="tag-swap-sci">' + esc(r.scientificName) + '</span>' : '') +
      '</button>';
  }).join('');
}

function pickTagEditSwap(row) {
  var r = row ? _tag.swapItems[parseInt(row.getAttribute('data-i'), 10)] : null;
  if (!r) return;
  _tag.swap = {
    scientificName: _textOf(r.scientificName), commonName: _textOf(r.commonName),
    aphiaId: typeof r.aphiaId === 'number' ? r.aphiaId : null, group: _textOf(r.group),
    validated: r.source !== 'custom'
  };
  if (r.source === 'custom' && r.customId) _tag.swap.customId = r.customId;
  var to = document.getElementById('tag-edit-to');
  if (to) to.textContent = _tagSwapLabel();
  var box = document.getElementById('tag-edit-swaps');
  if (box) box.innerHTML = '';
}

/* Events -------------------------------------------------------------- */

// Called by tag-form.js's delegated click handler for the actions it does
// not own.
function _tagOnMomentClick(act, el) {
  if (act === 'edit') editTagMoment(_fv.diveId, el.getAttribute('data-key'), Number(el.getAttribute('data-index')));
  else if (act === 'edit-abundance') _tagSetEditAbundance(el.getAttribute('data-code'));
  else if (act === 'edit-save') saveTagMomentEdit();
  else if (act === 'edit-cancel') cancelTagMomentEdit();
  else if (act === 'edit-delete') deleteTagMoment(_fv.diveId, _tag.editKey, _tag.editIndex);
  else if (act === 'swap') pickTagEditSwap(el);
}

// Enter in the time or note field saves the edit; typing clears a warning.
document.addEventListener('keydown', function (ev) {
  var t = ev.target;
  if (!t || (t.id !== 'tag-edit-time' && t.id !== 'tag-edit-note') || ev.key !== 'Enter') return;
  ev.preventDefault();
  saveTagMomentEdit();
});
document.addEventListener('input', function (ev) {
  if (ev.target && ev.target.id === 'tag-edit-time') ev.target.classList.remove(TAG_WARN);
});
