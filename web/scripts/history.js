// The History timeline: every dive as a card, grouped by trip or country,
// with trip renames, bulk trip and dive-number edits, and a small map per
// group that opens into a full-screen trip map.
//
// The list is drawn as one string of markup per redraw and set once: a log
// of thousands of dives must not pay for per-card DOM building or layout
// reads. Clicks are handled by one delegated listener on the list.

var sortKey = 'num';
var sortDir = -1;
var _selectMode = false;
var _selectAction = 'trip';
var _selectedDiveIds = new Set();
var _selectAnchorId = null;

var HS_GLIMPSE_MAX = 70;
var HS_MAP_MARGIN_PX = 120;
var HS_MAP_FILL = '#4A90B8';

var _hsEmptyMarkup = null;
var _hsListWired = false;
var _hsGroupMaps = [];        // live group map instances, removed on every redraw
var _hsMapObserver = null;
var _hsCollator = (typeof Intl !== 'undefined' && Intl.Collator) ? new Intl.Collator() : null;

/* ------------------------------------------------------------------ */
/* Small readers                                                       */
/* ------------------------------------------------------------------ */

function _hsCompareText(a, b) {
  if (_hsCollator) return _hsCollator.compare(a, b);
  return a < b ? -1 : a > b ? 1 : 0;
}

// Only the letters of a dive type ever reach a class name.
function _hsType(entry) {
  if (entry === null || entry === undefined) return '';
  return String(entry).replace(/[^\p{L}]+/gu, '');
}

function _hsHas(v) {
  return v !== null && v !== undefined && String(v).trim() !== '';
}

// "Set" for the pin mark: present and not zero (an unset coordinate is
// often written as 0).
function _hsCoordSet(v) {
  return _hsHas(v) && Number(v) !== 0;
}

function _hsCoordsOf(d) {
  var lat = _parseCoord(d.gps_lat);
  var lng = _parseCoord(d.gps_lng);
  return lat === null || lng === null ? null : [lat, lng];
}

function _hsSightings(d) {
  return Array.isArray(d && d.marine) ? d.marine : [];
}

function _hsCommonOf(s) {
  if (typeof s === 'string') return s;
  return s && typeof s === 'object' ? _textOf(s.commonName) : '';
}

// A sighting counts by its scientific name, else its common name.
function _hsSpeciesKey(s) {
  return _spSciOf(s).trim() || _hsCommonOf(s).trim();
}

function _hsDiveById(id) {
  for (var i = 0; i < dives.length; i++) if (String(dives[i].id) === String(id)) return dives[i];
  return null;
}

function _hsIsIntNum(v) {
  if (typeof v === 'number') return Number.isInteger(v);
  return /^\s*[+-]?\d+\s*$/.test(_textOf(v));
}

/* ------------------------------------------------------------------ */
/* Sorting                                                             */
/* ------------------------------------------------------------------ */

function setSort(key) {
  if (key !== 'num' && key !== 'depth' && key !== 'country') return;
  if (key === sortKey) sortDir = -sortDir;
  else {
    sortKey = key;
    sortDir = key === 'depth' ? -1 : 1;
  }
  _hsSyncSortButtons();
  renderHistory();
}

function _hsSyncSortButtons() {
  ['num', 'depth', 'country'].forEach(function (k) {
    var b = document.getElementById('sort-' + k);
    var on = k === sortKey;
    if (b) {
      b.classList.toggle('active', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    var arr = document.getElementById('arr-' + k);
    if (arr) arr.textContent = on && sortDir === 1 ? '\u2191' : '\u2193';
  });
}

function getSortedDives() {
  var list = Array.isArray(dives) ? dives.slice() : [];
  var dir = sortDir;
  var cmp;
  if (sortKey === 'depth') {
    var depthOf = function (d) { var n = parseFloat(d.depth); return Number.isFinite(n) ? n : 0; };
    cmp = function (a, b) { return (depthOf(a) - depthOf(b)) * dir; };
  } else if (sortKey === 'country') {
    cmp = function (a, b) { return _hsCompareText(_textOf(a.location), _textOf(b.location)) * dir; };
  } else {
    var numOf = function (d) { var n = parseInt(d.divenum, 10); return Number.isFinite(n) ? n : 0; };
    cmp = function (a, b) { return (numOf(a) - numOf(b)) * dir; };
  }
  // Array.prototype.sort is stable: ties keep the list order.
  return list.sort(cmp);
}

/* ------------------------------------------------------------------ */
/* Groups, ranges, statistics                                          */
/* ------------------------------------------------------------------ */

function _hsGroupKey(d) {
  var fields = [d.trip, d.region, d.location];
  for (var i = 0; i < fields.length; i++) {
    var t = _trimmedText(fields[i]);
    if (t) return t;
  }
  return 'Ungrouped';
}

function _hsMonthRange(list) {
  var dates = [];
  list.forEach(function (d) {
    var t = _trimmedText(d.date);
    if (t && _readDate(t)) dates.push(t);
  });
  if (!dates.length) return '';
  dates.sort();
  var a = _readDate(dates[0]);
  var b = _readDate(dates[dates.length - 1]);
  var ma = DATE_MONTHS[a.getMonth()], mb = DATE_MONTHS[b.getMonth()];
  if (a.getFullYear() === b.getFullYear()) {
    if (a.getMonth() === b.getMonth()) return ma + ' ' + a.getFullYear();
    return ma + '\u2013' + mb + ' ' + a.getFullYear();
  }
  return ma + ' ' + a.getFullYear() + '\u2013' + mb + ' ' + b.getFullYear();
}

function _hsDaySpan(list) {
  var dates = [];
  list.forEach(function (d) {
    var t = _trimmedText(d.date);
    if (t && _readDate(t)) dates.push(t);
  });
  if (dates.length < 2) return 1;
  dates.sort();
  var a = _readDate(dates[0]);
  var b = _readDate(dates[dates.length - 1]);
  // Rounded: a daylight-saving change makes one day 23 or 25 hours long.
  return Math.round((b - a) / 86400000) + 1;
}

function _hsSpeciesCount(list) {
  var seen = new Set();
  list.forEach(function (d) {
    _hsSightings(d).forEach(function (s) {
      var k = _hsSpeciesKey(s);
      if (k) seen.add(k);
    });
  });
  return seen.size;
}

function _hsStats(list, withDays) {
  var parts = [list.length + (list.length === 1 ? ' dive' : ' dives')];
  var sp = _hsSpeciesCount(list);
  if (sp > 0) parts.push(sp + ' sp.');
  if (withDays) {
    var days = _hsDaySpan(list);
    if (days > 1) parts.push(days + ' days');
  }
  return parts.join(' \u00b7 ');
}

function _hsWhereWhen(list, named) {
  var range = _hsMonthRange(list);
  if (!named) return range;
  var first = list[0];
  var place = _trimmedText(first.liveaboard) || _trimmedText(first.region);
  var where = [place, _trimmedText(first.location)].filter(Boolean).join(', ');
  return [where, range].filter(Boolean).join(' \u00b7 ');
}

// Groups in order of first occurrence; each keeps the sorted order.
function _hsGroupBy(list, keyOf) {
  var groups = [];
  var byKey = new Map();
  list.forEach(function (d) {
    var k = keyOf(d);
    var g = byKey.get(k);
    if (!g) {
      g = { key: k, dives: [] };
      byKey.set(k, g);
      groups.push(g);
    }
    g.dives.push(d);
  });
  return groups;
}

/* ------------------------------------------------------------------ */
/* Card content                                                        */
/* ------------------------------------------------------------------ */

function rarestSighting(dive) {
  var list = _hsSightings(dive).filter(function (s) { return s !== null && s !== undefined; });
  if (!list.length) return null;
  var rank = function (s) {
    var sci = _spSciOf(s);
    var status = typeof SP_IUCN_MAP === 'object' && SP_IUCN_MAP && sci in SP_IUCN_MAP ? SP_IUCN_MAP[sci] : '';
    return _iucnRank(status);
  };
  var ranked = list.map(function (s, i) { return { s: s, r: rank(s), name: _hsCommonOf(s), i: i }; });
  ranked.sort(function (a, b) {
    return (b.r - a.r) || _hsCompareText(a.name, b.name) || (a.i - b.i);
  });
  return ranked[0].s;
}

// The one line under the site: the diver's title, else the opening of the
// journal, short enough to read at a glance.
function _hsGlimpse(dive) {
  var title = _trimmedText(dive.title);
  if (title) return { kind: 'title', text: title };
  var text = _trimmedText(dive.notes).replace(/^[#*>\-]+\s*/, '');
  if (!text) return null;
  var m = /^[^\r\n]+?[.!?](?=\s|$)/.exec(text);
  if (m && m[0].length <= HS_GLIMPSE_MAX) return { kind: 'snippet', text: m[0] };
  if (text.length <= HS_GLIMPSE_MAX) return { kind: 'snippet', text: text };
  var cut = text.lastIndexOf(' ', HS_GLIMPSE_MAX);
  var head = cut > 10 ? text.slice(0, cut) : text.slice(0, HS_GLIMPSE_MAX);
  return { kind: 'snippet', text: head + '\u2026' };
}

function _hsVideoCount(dive) {
  var names = new Set();
  var clipsOf = typeof _sightingClips === 'function' ? _sightingClips : function (s) {
    return s && Array.isArray(s.clips) ? s.clips : [];
  };
  _hsSightings(dive).forEach(function (s) {
    clipsOf(s).forEach(function (c) {
      var v = c && _trimmedText(c.video);
      if (v) names.add(v);
    });
  });
  return names.size;
}

function _hsThumbHtml(rare) {
  if (!rare) return '<span class="tl-thumb tl-thumb-empty" aria-hidden="true">\u{1F93F}</span>';
  var sci = _spSciOf(rare);
  var photo = typeof SP_PHOTO_MAP === 'object' && SP_PHOTO_MAP && sci && sci in SP_PHOTO_MAP ? SP_PHOTO_MAP[sci] : '';
  if (photo) {
    return '<span class="tl-thumb"><img src="' + esc(photo) + '" alt="" loading="lazy" decoding="async"></span>';
  }
  var group = rare && typeof rare === 'object' ? _textOf(rare.group) : '';
  var emoji = typeof GROUP_EMOJI === 'object' && GROUP_EMOJI && Object.prototype.hasOwnProperty.call(GROUP_EMOJI, group)
    ? GROUP_EMOJI[group] : '\u{1F41F}';
  return '<span class="tl-thumb" aria-hidden="true">' + emoji + '</span>';
}

function renderTlRow(dive) {
  var d = dive || {};
  var id = esc(d.id);
  var type = _hsType(d.entry);
  var tex = type && typeof _texLabelsOn === 'function' && _texLabelsOn() && typeof TYPE_TEXTURE === 'object'
    ? TYPE_TEXTURE[type] : '';
  var selected = _selectedDiveIds.has(d.id);
  var sightings = _hsSightings(d);
  var nSp = sightings.length;
  var hasVideos = Array.isArray(d.videos) && d.videos.length > 0;
  var rare = rarestSighting(d);
  var glimpse = _hsGlimpse(d);

  var h = '<div class="tl-card' + (selected ? ' selected' : '') + '" id="wrap-' + id + '" data-id="' + id + '">';
  h += '<span class="tl-spine' + (type ? ' t-' + type : '') + (tex && tex !== 'solid' ? ' tex-' + tex : '') + '">' +
    '<span class="tl-type">' + (type ? esc(type) : '\u2014') + '</span></span>';
  h += '<span class="tl-check' + (selected ? ' checked' : '') + '" aria-hidden="true"></span>';
  h += '<div class="tl-body">';
  h += '<div class="tl-top"><button type="button" class="tl-open">' +
    '<span class="tl-site">' + esc(_trimmedText(d.site) || 'Unknown site') + '</span>' +
    (_hsCoordSet(d.gps_lat) && _hsCoordSet(d.gps_lng) ? '<span class="tl-pin"> \u{1F4CD}</span>' : '') +
    '</button>' +
    (d._pendingSync && syncMode === 'obsidian' ? '<span class="tl-pending" title="Not yet synced to the vault">\u25CF</span>' : '') +
    '</div>';
  h += '<div class="tl-meta"><span class="tl-date">' + esc(_formatDate(d.date, true)) + '</span>' +
    '<span class="tl-num">#' + (_hsHas(d.divenum) ? esc(_trimmedText(d.divenum)) : '\u2014') + ' \u00b7 ' + nSp + ' sp.</span>' +
    (hasVideos ? '<span class="tl-vids" title="Videos">\u25B6 ' + _hsVideoCount(d) + '</span>' : '') + '</div>';
  var facts = '';
  if (_hsHas(d.depth)) facts += '<span>\u2193 ' + esc(_trimmedText(d.depth)) + ' m</span>';
  if (_hsHas(d.time)) facts += '<span>\u23F1 ' + esc(_trimmedText(d.time)) + ' min</span>';
  if (_hsHas(d.vis)) facts += '<span>\u{1F441} ' + esc(_trimmedText(d.vis)) + ' m</span>';
  if (facts) h += '<div class="tl-facts">' + facts + '</div>';
  if (glimpse) h += '<p class="tl-glimpse tl-glimpse-' + glimpse.kind + '">' + esc(glimpse.text) + '</p>';
  h += '</div>';
  h += '<div class="tl-side">' + _hsThumbHtml(rare);
  if (rare) {
    h += '<span class="tl-rare"><span class="tl-rare-name">' + esc(_hsCommonOf(rare) || _spSciOf(rare)) + '</span>' +
      '<span class="tl-rare-count">\u{1F41F} ' + nSp + ' sp.</span></span>';
  }
  h += '</div>';
  h += '<div class="tl-actions">' +
    (hasVideos
      ? '<button type="button" class="tl-act tl-footage" data-act="footage" title="Footage" aria-label="Footage">\u{1F3AC}</button>'
      : '<button type="button" class="tl-act tl-footage no-footage" data-act="footage" title="No footage yet \u2014 link video clips to this dive" aria-label="No footage yet">\u{1F3AC}</button>') +
    '<button type="button" class="tl-act tl-edit" data-act="edit" title="Edit" aria-label="Edit">\u270E</button>' +
    '<button type="button" class="tl-act tl-delete" data-act="delete" title="Delete \u2014 click again to confirm" aria-label="Delete" aria-pressed="false">\u{1F5D1}</button>' +
    '<button type="button" class="tl-act tl-edit-narrow" data-act="edit" title="Edit dive" aria-label="Edit dive">\u270E</button>' +
    '</div>';
  h += '</div>';
  return h;
}

/* ------------------------------------------------------------------ */
/* Rendering                                                           */
/* ------------------------------------------------------------------ */

function _hsMapContainerHtml(list, title) {
  var coords = [];
  var uids = [];
  list.forEach(function (d) {
    var c = _hsCoordsOf(d);
    if (!c) return;
    coords.push(c);
    uids.push(_textOf(d.uid));
  });
  if (!coords.length) return '';
  return '<div class="tl-map" data-act="tripmap" role="button" tabindex="0" aria-label="Open the map of ' + esc(title) + '"' +
    ' data-coords="' + esc(JSON.stringify(coords)) + '" data-uids="' + esc(JSON.stringify(uids)) + '"' +
    ' data-title="' + esc(title) + '"><div class="tl-map-inner"></div>' +
    '<span class="tl-map-expand" aria-hidden="true">\u2922</span></div>';
}

function _hsGroupHtml(g, mode) {
  var h = '<section class="tl-group">';
  if (mode === 'trip') {
    var named = _trimmedText(g.dives[0].trip) !== '';
    var when = _hsWhereWhen(g.dives, named);
    h += '<header class="tl-group-head" data-key="' + esc(g.key) + '" data-named="' + (named ? '1' : '') + '">' +
      '<div class="tl-head-row"><h2 class="tl-group-title">' + esc(g.key) + '</h2>' +
      '<button type="button" class="tl-rename" data-act="rename" title="' + (named ? 'Rename trip' : 'Name this trip') + '"' +
      ' aria-label="' + (named ? 'Rename trip' : 'Name this trip') + '">\u270E</button></div>' +
      (when ? '<p class="tl-group-when">' + esc(when) + '</p>' : '') +
      '<p class="tl-group-stats">' + esc(_hsStats(g.dives, true)) + '</p>' +
      _hsMapContainerHtml(g.dives, g.key) + '</header>';
  } else if (mode === 'country') {
    h += '<header class="tl-group-head">' +
      '<div class="tl-head-row"><h2 class="tl-group-title">' + esc(g.key) + '</h2></div>' +
      '<p class="tl-group-stats">' + esc(_hsStats(g.dives, false)) + '</p>' +
      _hsMapContainerHtml(g.dives, g.key) + '</header>';
  }
  h += '<div class="tl-cards">';
  for (var i = 0; i < g.dives.length; i++) h += renderTlRow(g.dives[i]);
  return h + '</div></section>';
}

function renderHistory() {
  var list = document.getElementById('history-list');
  if (!list) return;
  _hsDestroyGroupMaps();
  _hsWireList(list);
  ['hist-pager-top', 'hist-pager-bottom'].forEach(function (pid) {
    var p = document.getElementById(pid);
    if (p) p.hidden = true;
  });
  if (_hsEmptyMarkup === null) _hsEmptyMarkup = list.innerHTML;
  _hsSyncSortButtons();
  var view = document.getElementById('history-list-view');
  if (view) view.classList.toggle('is-selecting', _selectMode);
  if (!Array.isArray(dives) || !dives.length) {
    list.innerHTML = _hsEmptyMarkup;
    _hsUpdateSelectBar();
    return;
  }
  var sorted = getSortedDives();
  var html = '';
  if (sortKey === 'depth') {
    html = '<section class="tl-group tl-flat"><div class="tl-cards">';
    for (var i = 0; i < sorted.length; i++) html += renderTlRow(sorted[i]);
    html += '</div></section>';
  } else if (sortKey === 'country') {
    _hsGroupBy(sorted, function (d) { return _trimmedText(d.location) || 'Unknown'; })
      .forEach(function (g) { html += _hsGroupHtml(g, 'country'); });
  } else {
    _hsGroupBy(sorted, _hsGroupKey).forEach(function (g) { html += _hsGroupHtml(g, 'trip'); });
  }
  list.innerHTML = '<div class="tl">' + html + '</div>';
  _hsUpdateSelectBar();
  _hsWireGroupMaps(list);
}

/* Clicks ------------------------------------------------------------- */

function _hsWireList(list) {
  if (_hsListWired) return;
  _hsListWired = true;
  list.addEventListener('click', _hsListClick);
  list.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Enter' && ev.key !== ' ') return;
    var m = ev.target && ev.target.closest ? ev.target.closest('.tl-map') : null;
    if (m && ev.target === m) {
      ev.preventDefault();
      openTripMapView(m);
    }
  });
}

function _hsListClick(ev) {
  var t = ev.target;
  if (!t || !t.closest) return;
  var act = t.closest('[data-act]');
  var card = t.closest('.tl-card');
  var dive = card ? _hsDiveById(card.getAttribute('data-id')) : null;
  if (act) {
    var what = act.getAttribute('data-act');
    if (what === 'rename') { startTripRename(act); return; }
    if (what === 'tripmap') { openTripMapView(act); return; }
    if (!dive) return;
    var id = dive.id;
    ev.stopPropagation();
    if (what === 'footage') _call('openFootage', id);
    else if (what === 'edit') openEdit(id);
    else if (what === 'delete') armDelete(act, function () { return deleteDive(id); });
    return;
  }
  if (!dive) return;
  if (_selectMode) _toggleDiveSelect(dive.id);
  else if (typeof openDiveFile === 'function') openDiveFile(dive.id);
  else openEdit(dive.id);
}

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

/* ------------------------------------------------------------------ */
/* Group maps                                                          */
/* ------------------------------------------------------------------ */

function _hsDestroyGroupMaps() {
  if (_hsMapObserver) {
    _hsMapObserver.disconnect();
    _hsMapObserver = null;
  }
  _hsGroupMaps.forEach(function (m) { try { m.remove(); } catch (e) { /* already gone */ } });
  _hsGroupMaps = [];
}

function _hsWireGroupMaps(root) {
  var boxes = root.querySelectorAll('.tl-map');
  if (!boxes.length) return;
  if (typeof navigator !== 'undefined' && navigator.onLine === false) {
    for (var i = 0; i < boxes.length; i++) boxes[i].hidden = true;
    return;
  }
  if (typeof IntersectionObserver !== 'function') return;
  var obs = new IntersectionObserver(function (entries) {
    entries.forEach(function (en) {
      if (!en.isIntersecting) return;
      obs.unobserve(en.target);
      _hsBuildGroupMap(en.target);
    });
  }, { rootMargin: HS_MAP_MARGIN_PX + 'px' });
  _hsMapObserver = obs;
  for (var j = 0; j < boxes.length; j++) obs.observe(boxes[j]);
}

function _hsBuildGroupMap(box) {
  if (box._hsBuilt) return;
  box._hsBuilt = true;
  var hide = function () { box.hidden = true; };
  var coords;
  try { coords = JSON.parse(box.getAttribute('data-coords') || '[]'); } catch (e) { coords = []; }
  if (!coords.length || typeof loadLeaflet !== 'function') { hide(); return; }
  loadLeaflet().then(function (L) {
    L = L || window.L;
    // A redraw while the kit loaded took this container away.
    if (!box.isConnected) return;
    var inner = box.querySelector('.tl-map-inner') || box;
    var map = L.map(inner, {
      zoomControl: false, attributionControl: false, dragging: false, scrollWheelZoom: false,
      touchZoom: false, doubleClickZoom: false, boxZoom: false, keyboard: false, tap: false
    });
    _hsGroupMaps.push(map);
    // Without tiles the strip is an empty grey box: better no strip at all.
    _mapTileLayer().on('tileerror', hide).addTo(map);
    coords.forEach(function (c) {
      L.circleMarker(c, { radius: 5, fillColor: HS_MAP_FILL, fillOpacity: 0.9, color: '#fff', weight: 1.5, interactive: false })
        .addTo(map);
    });
    if (coords.length === 1) map.setView(coords[0], 9);
    else map.fitBounds(coords, { padding: [24, 24] });
    setTimeout(function () { try { map.invalidateSize(); } catch (e) { /* removed meanwhile */ } }, 60);
  }).catch(hide);
}

/* ------------------------------------------------------------------ */
/* Full-screen trip map                                                */
/* ------------------------------------------------------------------ */

var _tripMap = null;
var _tripMapOpen = false;
var _tripMapSeq = 0;
var _tripMapReturnFocus = null;

function openTripMapView(element) {
  if (_tripMapOpen || !element) return;
  var uids;
  try { uids = JSON.parse(element.getAttribute('data-uids') || '[]'); } catch (e) { uids = []; }
  var want = new Set(uids.map(String).filter(Boolean));
  var groupDives = dives.filter(function (d) { return want.has(_textOf(d.uid)); });
  if (!groupDives.length) return;
  var overlay = document.getElementById('trip-map-overlay');
  var box = document.getElementById('trip-map-leaflet');
  if (!overlay || !box) return;
  _tripMapOpen = true;
  var seq = ++_tripMapSeq;
  _tripMapReturnFocus = document.activeElement;
  var title = document.getElementById('trip-map-title');
  if (title) title.textContent = element.getAttribute('data-title') || 'Trip map';
  overlay.hidden = false;
  _pushOverlayState({ type: 'tripMap' });
  _lockScroll();
  var close = document.getElementById('trip-map-close');
  if (close) close.focus();
  loadLeaflet().then(function (L) {
    L = L || window.L;
    if (seq !== _tripMapSeq || !_tripMapOpen) return; // closed while loading
    var map = L.map(box, { zoomControl: true, scrollWheelZoom: false });
    _tripMap = map;
    _mapTileLayer().addTo(map);
    renderMapMarkers(map, groupDives);
    setTimeout(function () { if (_tripMap === map) map.invalidateSize(); }, 60);
  }).catch(function () {
    if (seq !== _tripMapSeq || !_tripMapOpen) return;
    closeTopOverlay();
  });
}

function closeTripMapView() {
  var top = _openOverlays.length ? _openOverlays[_openOverlays.length - 1] : null;
  if (top && top.type === 'tripMap') closeTopOverlay();
  else closeTripMapViewDirect();
}

function closeTripMapViewDirect() {
  _tripMapSeq++;
  if (_tripMap) {
    try { _tripMap.remove(); } catch (e) { /* already gone */ }
    _tripMap = null;
  }
  // The kit leaves its classes on the element; the next map starts clean.
  var box = document.getElementById('trip-map-leaflet');
  if (box) {
    box.className = 'trip-map-leaflet';
    box.textContent = '';
  }
  var overlay = document.getElementById('trip-map-overlay');
  if (overlay) overlay.hidden = true;
  if (_tripMapOpen) {
    _tripMapOpen = false;
    _unlockScroll();
    var back = _tripMapReturnFocus;
    _tripMapReturnFocus = null;
    if (back && back.isConnected && typeof back.focus === 'function') {
      try { back.focus({ preventScroll: true }); } catch (e) { /* not focusable */ }
    }
  }
}

/* ================================================================== */

// The dive file: the full-page reading view of one dive inside the History
// panel. It sits on the overlay stack, so the browser's back closes it.
// Later modules (profile chart, footage, sharing) are called only when they
// exist.
//
// Both layouts are in the markup at once and the style sheet shows one:
// narrow windows get a tab strip, wide ones columns. The overview therefore
// exists twice, and everything in it that needs an id (the cylinder's clip
// path) gets one per drawing.

/* ------------------------------------------------------------------ */
/* State                                                               */
/* ------------------------------------------------------------------ */

var _diveFileScrollY = 0;
var _diveFileHeroLeaflet = null;
// Dive id → carousel state of that dive's species panel.
var spReg = Object.create(null);
// Photo size of the carousel slides, fixed at load like the layout it suits.
var SP_HERO = (window.innerWidth || 0) <= 759 ? 'medium' : 'large';
// Index = number of filled chevrons.
var DF_CURRENT_LEVELS = ['', 'Slight', 'Moderate', 'Strong'];

var DF_WIDE_MIN = 900;
var DF_SPECIES_DELAY_MS = 50;
var DF_MAP_DELAY_MS = 80;
var DF_RESIZE_DELAY_MS = 50;
var DF_HERO_ZOOM = 11;
// A row tap's scroll normally ends on its slide; this only frees the lock
// when something (a resize, a second tap) stops it short.
var SP_LOCK_MAX_MS = 1500;
var DF_TEXT_NO_SIGHTINGS = 'No marine life logged on this dive.';
var DF_TEXT_NO_FOOTAGE = 'No footage yet \u2014 link video clips to this dive';
var DF_TEXT_INVITE = 'Nothing written yet \u2014 tap to add a title or notes.';
var DF_CHEVRON_SIZES = [14, 19, 25];
var DF_TANK_PATH = 'M 56 6 L 266 6 Q 292 6 292 30 Q 292 54 266 54 L 56 54 Q 38 54 38 36 L 38 24 Q 38 6 56 6 Z';

// Small outline icons (24 × 24, stroked in the current colour).
var DF_ICONS = {
  clock: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  stop: '<path d="M3 8c2-1.4 4-1.4 6 0s4 1.4 6 0 4-1.4 6 0"/><path d="M12 11v8"/><path d="M8.5 16l3.5 3.5 3.5-3.5"/>',
  suit: '<path d="M9 3.5h6l1.5 3 3 1.5-1.5 5-2-.8V21h-8v-8.8l-2 .8-1.5-5 3-1.5z"/><path d="M12 3.5v6"/>',
  buddy: '<circle cx="9" cy="8.5" r="3"/><path d="M3.5 19a5.5 5.5 0 0 1 11 0"/><circle cx="16.5" cy="9.5" r="2.4"/><path d="M15.5 14.2a4.6 4.6 0 0 1 5 4.8"/>',
  boat: '<path d="M3 15h18l-2.5 4.5h-13z"/><path d="M6 15V11h10l2 4"/><path d="M9 11V7h4v4"/>',
  pen: '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>',
  sun: '<circle cx="12" cy="12" r="4.2"/><path d="M12 2.8v2.4M12 18.8v2.4M21.2 12h-2.4M5.2 12H2.8M18.5 5.5l-1.7 1.7M7.2 16.8l-1.7 1.7M18.5 18.5l-1.7-1.7M7.2 7.2L5.5 5.5"/>',
  cloud: '<path d="M7.5 18.5h9.2a4.3 4.3 0 0 0 .6-8.56A5.8 5.8 0 0 0 6.2 11a3.8 3.8 0 0 0 1.3 7.5z"/>',
  rain: '<path d="M7.5 14.5h9.2a4.3 4.3 0 0 0 .6-8.56A5.8 5.8 0 0 0 6.2 7a3.8 3.8 0 0 0 1.3 7.5z"/><path d="M8.5 17.5l-1 2.5M12.5 17.5l-1 2.5M16.5 17.5l-1 2.5"/>',
  thermo: '<path d="M10 13.5V5a2 2 0 0 1 4 0v8.5a4 4 0 1 1-4 0z"/><path d="M12 9v7"/>'
};

var _dfOpenId = null;          // id of the dive on show, null when closed
var _dfGen = 0;                // bumps on every render and close; late timers compare it
var _dfDrawSeq = 0;            // makes each cylinder's clip-path id unique
var _dfMenuSeq = 0;
var _dfPrevViews = null;       // which History views were visible before opening
var _dfCogWasHidden = false;
var _dfClickListening = false;
var _dfHeroExpanded = false;

/* ------------------------------------------------------------------ */
/* Small helpers                                                       */
/* ------------------------------------------------------------------ */

function _dfFind(id) {
  var n = Number(id);
  if (id === null || id === undefined || id === '' || !isFinite(n)) return null;
  var list = typeof dives !== 'undefined' && Array.isArray(dives) ? dives : [];
  for (var i = 0; i < list.length; i++) {
    if (list[i] && Number(list[i].id) === n) return list[i];
  }
  return null;
}

// Ids go into inline handlers and element ids; only a finite number may.
function _dfIdText(dive) {
  return String(Number(dive.id));
}

// A number from a stored field, or null: empty text, empty lists (what an
// empty frontmatter key reads as) and words are unknown, not zero.
function _dfNum(v) {
  if (typeof v === 'number') return isFinite(v) ? v : null;
  if (typeof v !== 'string') return null;
  var t = v.trim();
  if (!t) return null;
  var n = Number(t);
  return isFinite(n) ? n : null;
}

// Stored numbers are shown as stored (a typed "18.0" stays), known or "—".
function _dfFig(v) {
  return _dfNum(v) === null ? '\u2014' : esc(_trimmedText(v));
}

function _dfClamp(x, lo, hi) {
  return Math.min(hi, Math.max(lo, x));
}

function _dfRound2(x) {
  return Math.round(x * 100) / 100;
}

function _dfHasType(letters) {
  return !!letters && typeof TYPE_TEXTURE !== 'undefined' && !!TYPE_TEXTURE[letters];
}

function _dfIcon(name, extraClass) {
  var body = Object.prototype.hasOwnProperty.call(DF_ICONS, name) ? DF_ICONS[name] : '';
  return '<svg class="df-icon' + (extraClass ? ' ' + extraClass : '') + '" data-icon="' + name +
    '" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><g fill="none" stroke="currentColor"' +
    ' stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round">' + body + '</g></svg>';
}

function _dfIsWide() {
  return (window.innerWidth || 0) >= DF_WIDE_MIN;
}

function _dfCoords(dive) {
  var lat = _parseCoord(dive.gps_lat);
  var lng = _parseCoord(dive.gps_lng);
  if (lat === null || lng === null) return null;
  if (Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return { lat: lat, lng: lng };
}

function _dfTripLabel(dive) {
  return _trimmedText(dive.trip) || _trimmedText(dive.region) || _trimmedText(dive.location);
}

function _dfHasVideos(dive) {
  return Array.isArray(dive.videos) && dive.videos.length > 0;
}

function _dfTopOverlay() {
  if (typeof _openOverlays === 'undefined' || !_openOverlays.length) return null;
  return _openOverlays[_openOverlays.length - 1];
}

/* ------------------------------------------------------------------ */
/* Opening and closing                                                 */
/* ------------------------------------------------------------------ */

function openDiveFile(id) {
  var dive = _dfFind(id);
  if (!dive) return;
  var view = document.getElementById('dive-file-view');
  if (!view) return;

  // The file lives in the History panel; links from other panels land there.
  if (typeof _currentPanel !== 'undefined' && _currentPanel !== 'history' && typeof show === 'function') {
    show('history');
  }

  var top = _dfTopOverlay();
  if (_dfOpenId !== null && top && top.type === 'diveFile') {
    // Only one dive file at a time: another dive replaces it in place, so
    // back still returns to the list rather than to the first file.
    _dfTeardownMaps();
    top.id = dive.id;
  } else {
    if (_dfOpenId !== null) closeDiveFileDirect();
    _pushOverlayState({ type: 'diveFile', id: dive.id });
    _diveFileScrollY = window.scrollY || window.pageYOffset || 0;
    _dfHideHistoryViews();
  }

  _dfOpenId = dive.id;
  _dfRender(view, dive);
  view.hidden = false;
  _dfScrollTo(0, false);
  if (!_dfClickListening) {
    document.addEventListener('click', _dfDocClick);
    _dfClickListening = true;
  }
}

function _dfHideHistoryViews() {
  var list = document.getElementById('history-list-view');
  var map = document.getElementById('history-map-view');
  _dfPrevViews = { list: !!(list && !list.hidden), map: !!(map && !map.hidden) };
  if (list) list.hidden = true;
  if (map) map.hidden = true;
  var cog = document.getElementById('mob-obsidian');
  _dfCogWasHidden = !!(cog && cog.hidden);
  if (cog) cog.hidden = true;
  var panel = document.getElementById('panel-history');
  if (panel) panel.classList.add('df-open');
}

function _dfShowHistoryViews() {
  var list = document.getElementById('history-list-view');
  var map = document.getElementById('history-map-view');
  var prev = _dfPrevViews || { list: true, map: false };
  if (!prev.list && !prev.map) prev = { list: true, map: false };
  if (list) list.hidden = !prev.list;
  if (map) map.hidden = !prev.map;
  _dfPrevViews = null;
  var cog = document.getElementById('mob-obsidian');
  if (cog) cog.hidden = _dfCogWasHidden;
  var panel = document.getElementById('panel-history');
  if (panel) panel.classList.remove('df-open');
}

// Renders the dive into the view and schedules the parts that need layout.
function _dfRender(view, dive) {
  _dfGen += 1;
  var gen = _dfGen;
  _dfDropPanels();
  view.innerHTML = renderDiveFile(dive);
  var id = dive.id;
  var hasSightings = Array.isArray(dive.marine) && dive.marine.length > 0;
  if (hasSightings) {
    setTimeout(function () { if (gen === _dfGen) initSpeciesPanel(id); }, DF_SPECIES_DELAY_MS);
  }
  if (_dfCoords(dive)) {
    setTimeout(function () { if (gen === _dfGen) _initDiveHeroMap(dive); }, DF_MAP_DELAY_MS);
  }
}

function closeDiveFile() {
  var top = _dfTopOverlay();
  if (top && top.type === 'diveFile' && typeof closeTopOverlay === 'function') closeTopOverlay();
  else closeDiveFileDirect();
}

function closeDiveFileDirect() {
  if (_dfClickListening) {
    document.removeEventListener('click', _dfDocClick);
    _dfClickListening = false;
  }
  _dfGen += 1;
  _dfTeardownMaps();
  _dfDropPanels();
  var view = document.getElementById('dive-file-view');
  var wasOpen = _dfOpenId !== null;
  if (view) {
    view.hidden = true;
    view.innerHTML = '';
  }
  _dfOpenId = null;
  if (!wasOpen) return;
  _dfShowHistoryViews();
  _dfScrollTo(_diveFileScrollY, false);
}

// The back buttons of the file itself: back to the list, never further.
// The file's own history entry is taken off the stack here and the browser
// is stepped back past it silently, so the entry does not linger for the
// next back press to trip over.
function goBackToHistory(id) {
  _dfPopOwnEntry();
  closeDiveFileDirect();
  var card = document.getElementById('wrap-' + String(Number(id)));
  if (!card) return;
  var group = card.closest('.tl-group');
  var target = (group && group.querySelector('.tl-group-head')) || card;
  var bar = document.querySelector('.topbar');
  var offset = 8;
  if (bar && window.getComputedStyle(bar).display !== 'none') offset += bar.getBoundingClientRect().height;
  _dfAlignTo(target, offset, true, 2);
}

// Cards far off screen are laid out at an estimated height until they come
// into view, so a scroll aimed from the first measurement can land a little
// off once they render. Measure again when the scroll has settled and
// correct, a bounded number of times (a target near the end of the page may
// never reach the top).
function _dfAlignTo(target, offset, smooth, tries) {
  var y = Math.max(0, target.getBoundingClientRect().top + (window.scrollY || window.pageYOffset || 0) - offset);
  _dfScrollTo(y, smooth);
  if (tries <= 0) return;
  var done = false;
  function settle() {
    if (done) return;
    done = true;
    window.removeEventListener('scrollend', settle);
    if (!target.isConnected || _dfOpenId !== null) return;
    if (Math.abs(target.getBoundingClientRect().top - offset) > 2) _dfAlignTo(target, offset, false, tries - 1);
  }
  if (smooth) {
    window.addEventListener('scrollend', settle);
    setTimeout(settle, 900); // engines without scrollend, or no scroll at all
  } else {
    setTimeout(settle, 50);
  }
}

function _dfPopOwnEntry() {
  var top = _dfTopOverlay();
  if (!top || top.type !== 'diveFile') return;
  _openOverlays.pop();
  if (top._noHistory) return;
  if (typeof _overlayPopsToSkip !== 'undefined') {
    _overlayPopsToSkip += 1;
    try { window.history.back(); } catch (e) { _overlayPopsToSkip -= 1; }
  }
}

function _dfScrollTo(y, smooth) {
  try {
    window.scrollTo({ top: y, left: 0, behavior: smooth ? 'smooth' : 'instant' });
  } catch (e) {
    try { window.scrollTo(0, y); } catch (e2) { /* no layout */ }
  }
}

function _dfTeardownMaps() {
  if (_dfHeroExpanded) {
    _dfHeroExpanded = false;
    if (typeof _unlockScroll === 'function') _unlockScroll();
  }
  if (_diveFileHeroLeaflet) {
    try { _diveFileHeroLeaflet.remove(); } catch (e) { /* already gone */ }
    _diveFileHeroLeaflet = null;
  }
}

function _dfDropPanels() {
  Object.keys(spReg).forEach(function (key) {
    var st = spReg[key];
    if (st && st.observer) st.observer.disconnect();
    if (st && st.lockTimer) clearTimeout(st.lockTimer);
    delete spReg[key];
  });
}

// Redraws an open file in place (the theme changed: the chart's colours
// follow it). The overlay stack and the scroll stay as they are.
function _dfRerenderProfileIfOpen() {
  var top = _dfTopOverlay();
  if (!top || top.type !== 'diveFile' || _dfOpenId === null) return;
  if (Number(top.id) !== Number(_dfOpenId)) return;
  var dive = _dfFind(_dfOpenId);
  var view = document.getElementById('dive-file-view');
  if (!dive || !view) return;
  _dfTeardownMaps();
  _dfRender(view, dive);
}

/* ------------------------------------------------------------------ */
/* Markup                                                              */
/* ------------------------------------------------------------------ */

function renderDiveFile(dive) {
  var idt = _dfIdText(dive);
  var chart = '';
  if (typeof renderProfileChart === 'function') {
    try { chart = renderProfileChart(dive) || ''; } catch (e) {
      if (window.console) console.warn(e);
      chart = '';
    }
  }
  var hasChart = typeof chart === 'string' && chart.trim() !== '';
  var marine = Array.isArray(dive.marine) ? dive.marine : [];
  var hasJournal = !!(_trimmedText(dive.title) || _trimmedText(dive.notes));
  var letters = _hsType(dive.entry);
  var h = '<article class="df' + (letters ? ' df-type-' + letters : '') + '" data-dive-id="' + idt + '"' +
    ' aria-label="Dive file">';
  h += _dfAppBarHtml(dive);
  h += _dfHeroHtml(dive);
  h += hasChart ? '<section class="df-chart">' + chart + '</section>' : _dfBandHtml(dive);

  h += '<div class="df-tabs" role="tablist" aria-label="Dive sections">';
  h += _dfTabHtml(idt, 'marine', 'Marine', marine.length, true);
  h += _dfTabHtml(idt, 'overview', 'Overview', null, false);
  if (hasJournal) h += _dfTabHtml(idt, 'journal', 'Journal', null, false);
  h += '</div>';

  h += '<div class="df-cols">';
  h += '<section class="df-panel df-marine is-active" data-df-panel="marine" id="df-panel-marine-' + idt +
    '" role="tabpanel" aria-labelledby="df-tab-marine-' + idt + '">' + spBuildPanel(marine, dive.id) + '</section>';
  h += '<section class="df-panel df-overview df-narrow-only" data-df-panel="overview" id="df-panel-overview-' + idt +
    '" role="tabpanel" aria-labelledby="df-tab-overview-' + idt + '">' + _dfOverviewHtml(dive, hasChart) + '</section>';
  if (hasJournal) {
    h += '<section class="df-panel df-journal df-narrow-only" data-df-panel="journal" id="df-panel-journal-' + idt +
      '" role="tabpanel" aria-labelledby="df-tab-journal-' + idt + '">' + _dfJournalHtml(dive) + '</section>';
  }
  h += '<div class="df-wide-row df-wide-only">';
  h += '<section class="df-journal-wide" aria-label="Journal">' +
    (hasJournal ? _dfJournalHtml(dive)
      : '<button type="button" class="df-invite" onclick="openEdit(' + idt + ')">' +
        _dfIcon('pen') + '<span>' + DF_TEXT_INVITE + '</span></button>') + '</section>';
  h += '<section class="df-overview-wide" aria-label="Overview">' + _dfOverviewHtml(dive, hasChart) + '</section>';
  h += '</div></div></article>';
  return h;
}

function _dfTabHtml(idt, name, label, count, selected) {
  return '<button type="button" class="df-tab' + (selected ? ' is-active' : '') + '" role="tab" id="df-tab-' + name +
    '-' + idt + '" data-df-tab="' + name + '" aria-selected="' + (selected ? 'true' : 'false') + '" aria-controls="df-panel-' +
    name + '-' + idt + '" tabindex="' + (selected ? '0' : '-1') + '" onclick="dfTab(\'' + name + '\', this)"' +
    ' onkeydown="_dfTabKey(event)">' + label +
    (count !== null ? ' <span class="df-tab-count">' + count + '</span>' : '') + '</button>';
}

function _dfActionsHtml(dive, wide) {
  var idt = _dfIdText(dive);
  var has = _dfHasVideos(dive);
  var title = has ? 'Footage' : DF_TEXT_NO_FOOTAGE;
  _dfMenuSeq += 1;
  var menuId = 'df-more-' + idt + '-' + _dfMenuSeq;
  var h = '<div class="df-actions">';
  h += '<button type="button" class="df-act df-footage' + (has ? '' : ' no-footage') + '" title="' + esc(title) +
    '" aria-label="' + esc(title) + '" onclick="_dfFootage(' + idt + ')"><span aria-hidden="true">\u{1F3AC}</span>' +
    (wide ? '<span class="df-act-label">Footage</span>' : '') + '</button>';
  h += '<button type="button" class="df-act df-edit" title="Edit" aria-label="Edit" onclick="openEdit(' + idt + ')">' +
    '<span aria-hidden="true">\u270E</span>' + (wide ? '<span class="df-act-label">Edit</span>' : '') + '</button>';
  h += '<div class="df-more-wrap"><button type="button" class="df-act df-more-btn" title="More" aria-label="More"' +
    ' aria-haspopup="true" aria-expanded="false" aria-controls="' + menuId + '"' +
    ' onclick="dfToggleMore(event, \'' + menuId + '\')"><span aria-hidden="true">\u22EF</span></button>';
  h += '<div class="df-more-menu" id="' + menuId + '" role="menu" hidden>';
  h += '<button type="button" class="df-more-item df-more-delete" role="menuitem" aria-pressed="false"' +
    ' onclick="armDelete(this, function () { return _dfDeleteFromFile(' + idt + '); }, \'Confirm delete?\')">' +
    'Delete dive</button>';
  if (typeof shareDiveMenu === 'function') {
    h += '<button type="button" class="df-more-item" role="menuitem" onclick="_dfShare(' + idt + ')">Share or save\u2026</button>';
  }
  h += '</div></div></div>';
  return h;
}

function _dfAppBarHtml(dive) {
  var idt = _dfIdText(dive);
  var label = _dfTripLabel(dive);
  return '<div class="df-appbar">' +
    '<button type="button" class="df-back" onclick="goBackToHistory(' + idt + ')" aria-label="Back to ' +
    esc(label || 'History') + '"><span class="df-back-arrow" aria-hidden="true">\u2039</span>' +
    '<span class="df-back-label">' + esc(label) + '</span></button>' +
    _dfActionsHtml(dive, false) + '</div>';
}

function _dfHeroHtml(dive) {
  var idt = _dfIdText(dive);
  var coords = _dfCoords(dive);
  var letters = _hsType(dive.entry);
  var typed = _dfHasType(letters);
  var pillStyle = typed ? ' style="--df-type: var(--type-' + letters.toLowerCase() + ')"' : '';
  var tex = typed ? TYPE_TEXTURE[letters] : '';
  var textured = typed && tex && tex !== 'solid' && typeof _texLabelsOn === 'function' && _texLabelsOn();
  var pill = '<span class="df-pill' + (typed ? '' : ' is-neutral') + (textured ? ' df-pill-tex tex-' + tex : '') + '"' +
    pillStyle + '>' + (letters ? esc(letters) : '\u2014') + '</span>';

  var num = _trimmedText(dive.divenum);
  var numText = '#' + (num ? num : '\u2014');
  var region = _trimmedText(dive.region);
  var country = _trimmedText(dive.location);
  var narrow = [numText, region || country, _formatDate(dive.date, false)].filter(Boolean).join(' \u00b7 ');
  var wide = [numText, [region, country].filter(Boolean).join(', '), _formatDate(dive.date, true)]
    .filter(Boolean).join(' \u00b7 ');

  var label = _dfTripLabel(dive);
  var bar = '<div class="df-hero-bar"><button type="button" class="df-hero-back" onclick="goBackToHistory(' + idt +
    ')">\u2039 ' + (label ? 'Back to ' + esc(label) : 'Back') + '</button>' + _dfActionsHtml(dive, true) + '</div>';

  var h = '<header class="df-hero ' + (coords ? 'df-hero-has-map' : 'df-hero-plain') + '" id="df-hero-' + idt + '">';
  if (coords) {
    h += '<div class="df-hero-map" id="df-hero-map-' + idt + '" onclick="dfHeroExpand(' + idt + ')"' +
      ' aria-hidden="true"></div>';
    h += '<div class="df-hero-shade" aria-hidden="true"></div>';
    h += '<button type="button" class="df-hero-close" hidden aria-label="Close map" onclick="dfHeroCollapse(' + idt +
      ')">\u2715</button>';
    // The tiles' licence asks for credit wherever they are shown.
    h += '<span class="df-hero-credit">\u00a9 OpenStreetMap contributors</span>';
  }
  h += bar;
  h += '<div class="df-identity">' + pill + '<h2 class="df-site">' + esc(_trimmedText(dive.site) || 'Unknown site') + '</h2>' +
    '<p class="df-meta df-meta-narrow">' + esc(narrow) + '</p>' +
    '<p class="df-meta df-meta-wide">' + esc(wide) + '</p></div>';
  h += '</header>';
  return h;
}

function _dfBandHtml(dive) {
  var cells = [];
  cells.push(_dfFigCell('depth', '\u2193', _dfFig(dive.depth), 'm', 'max', ''));
  cells.push(_dfFigCell('time', '\u23F1', _dfFig(dive.time), 'min', '', ''));
  cells.push(_dfFigCell('vis', '\u{1F441}', _dfFig(dive.vis), 'm', 'vis', _dfVisBarHtml(dive.vis)));
  var avg = _dfNum(dive.avgdepth);
  if (avg !== null && avg > 0) cells.push(_dfFigCell('avg', '', esc(_trimmedText(dive.avgdepth)), 'm', 'avg', ''));
  return '<section class="df-band df-band-' + cells.length + '" aria-label="Key figures">' + cells.join('') + '</section>';
}

// The label carries the icon and the unit ("↓ max m"), so the big number
// stands alone.
function _dfFigCell(kind, icon, value, unit, label, extra) {
  return '<div class="df-fig df-fig-' + kind + '">' +
    '<span class="df-fig-value">' + value + '</span>' +
    '<span class="df-fig-label">' + (icon ? '<span class="df-fig-icon" aria-hidden="true">' + icon + '</span> ' : '') +
    (label ? label + ' ' : '') + unit + '</span>' + extra + '</div>';
}

function _dfVisBarHtml(vis) {
  var n = _dfNum(vis);
  if (n === null || !(n > 0)) return '';
  var pct = _dfRound2(_dfClamp(n / 30, 0, 1) * 100);
  return '<span class="df-visbar" aria-hidden="true"><span class="df-visbar-tick" style="left:' + pct + '%"></span></span>';
}

/* Overview ------------------------------------------------------------ */

function _dfOverviewHtml(dive, hasChart) {
  var h = '<div class="df-tiles">';
  var temp = _dfNum(dive.temp);
  if (temp !== null) {
    var tpct = _dfRound2(_dfClamp(temp / 35, 0, 1) * 100);
    h += '<div class="df-tile df-tile-temp"><span class="df-tile-label">' + _dfIcon('thermo') + 'Water temp</span>' +
      '<span class="df-tile-value">' + esc(_trimmedText(dive.temp)) + ' \u00b0C</span>' +
      '<span class="df-temp-bar" aria-hidden="true"><span class="df-temp-tick" style="left:' + tpct + '%"></span></span></div>';
  }
  var current = _trimmedText(dive.current);
  var level = DF_CURRENT_LEVELS.indexOf(current);
  if (level < 0) level = 0;
  var chev = DF_CHEVRON_SIZES.map(function (px, i) {
    return '<svg class="df-chev' + (i < level ? ' is-on' : '') + '" width="' + px + '" height="' + px +
      '" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M5 6l7 6-7 6M12 6l7 6-7 6" fill="none"' +
      ' stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></svg>';
  }).join('');
  h += '<div class="df-tile df-tile-current" data-level="' + level + '"><span class="df-chevs">' + chev + '</span>' +
    '<span class="df-tile-value">' + esc(current || 'None') + '</span><span class="df-tile-label">Current</span></div>';

  var weather = _trimmedText(dive.weather);
  var icon = _dfWeatherIcon(weather);
  var water = _trimmedText(dive.watertype);
  h += '<div class="df-tile df-tile-weather">' + (icon ? _dfIcon(icon, 'df-weather-icon') : '') +
    '<span class="df-tile-value">' + esc(weather || '\u2014') + '</span>' +
    '<span class="df-tile-label">Weather' + (water ? ' \u00b7 ' + esc(water) : '') + '</span></div>';
  h += '</div>';

  h += _dfTankHtml(dive);

  var rows = [];
  if (!hasChart) {
    var times = [_trimmedText(dive.entrytime), _trimmedText(dive.exittime)].filter(Boolean).join(' \u2192 ');
    if (times) rows.push(_dfRow('clock', 'Entry \u00b7 exit', esc(times)));
    var sd = _dfNum(dive.safety_stop_depth);
    var stime = _dfNum(dive.safety_stop_time);
    if (sd !== null || stime !== null) {
      rows.push(_dfRow('stop', 'Safety stop', (sd !== null ? esc(String(sd)) : '\u2014') + ' m / ' +
        (stime !== null ? esc(String(stime)) : '\u2014') + ' min'));
    }
  }
  var suit = _trimmedText(dive.suit);
  var weight = _dfNum(dive.weight) !== null ? _trimmedText(dive.weight) + ' kg' : '';
  var sw = [suit, weight].filter(Boolean).join(' \u00b7 ');
  if (sw) rows.push(_dfRow('suit', 'Suit \u00b7 weight', esc(sw)));
  var buddy = _trimmedText(dive.buddy);
  if (buddy) rows.push(_dfRow('buddy', 'Buddy', esc(buddy)));
  var op = [_trimmedText(dive.liveaboard), _trimmedText(dive.trip)].filter(Boolean).map(esc);
  if (op.length) rows.push(_dfRow('boat', 'Operator \u00b7 trip', op.join('<br>')));
  var sign = [_trimmedText(dive.signoff), _trimmedText(dive.certnum)].filter(Boolean).join(' \u00b7 ');
  if (sign) rows.push(_dfRow('pen', 'Sign-off', esc(sign)));
  if (rows.length) h += '<dl class="df-rows">' + rows.join('') + '</dl>';
  return h;
}

function _dfWeatherIcon(text) {
  var t = String(text || '').toLowerCase();
  if (t.indexOf('rain') >= 0) return 'rain';
  if (t.indexOf('cloud') >= 0 || t.indexOf('overcast') >= 0) return 'cloud';
  if (t.indexOf('sun') >= 0) return 'sun';
  return '';
}

function _dfRow(icon, label, valueHtml) {
  return '<div class="df-row">' + _dfIcon(icon) + '<dt>' + label + '</dt><dd>' + valueHtml + '</dd></div>';
}

/* Cylinder ------------------------------------------------------------ */

function _dfTankHtml(dive) {
  var start = _dfNum(dive.pstart);
  var end = _dfNum(dive.pend);
  if (start === null || !(start > 0) || end === null || end < 0) return '';
  _dfDrawSeq += 1;
  var clipId = 'df-tank-clip-' + _dfDrawSeq;
  var s = Math.round(start);
  var e = Math.round(end);
  var fraction = _dfClamp(end / start, 0, 1);
  var fillW = 254 * fraction;
  var left = 292 - fillW;
  var startOn = left <= 58;
  var endOn = left <= 272 - 14 * String(e).length;

  var h = '<figure class="df-tank">';
  h += '<svg class="df-tank-svg" viewBox="0 0 300 60" role="img" aria-label="Cylinder pressure ' + s + ' down to ' + e + ' bar">';
  h += '<defs><clipPath id="' + clipId + '"><path d="' + DF_TANK_PATH + '"/></clipPath></defs>';
  h += '<g class="df-tank-valve">' +
    '<rect x="29" y="21" width="10" height="18" rx="2.5"/>' +
    '<rect x="19" y="25" width="11" height="10" rx="2"/>' +
    '<rect x="6" y="18" width="14" height="24" rx="3.5"/></g>';
  h += '<path class="df-tank-body" d="' + DF_TANK_PATH + '"/>';
  h += '<rect class="df-tank-fill" x="' + _dfRound2(left) + '" y="0" width="' + _dfRound2(fillW) +
    '" height="60" clip-path="url(#' + clipId + ')"/>';
  h += '<path class="df-tank-outline" d="' + DF_TANK_PATH + '"/>';
  h += '<text class="df-tank-num df-tank-start' + (startOn ? ' is-on-fill' : '') + '" x="58" y="36" text-anchor="start">' + s + '</text>';
  h += '<text class="df-tank-num df-tank-end' + (endOn ? ' is-on-fill' : '') + '" x="272" y="36" text-anchor="end">' + e + '</text>';
  h += '</svg>';

  var size = _dfNum(dive.tanksize) !== null ? _trimmedText(dive.tanksize) + ' L' : '';
  var cylinder = [_trimmedText(dive.tanktype), size].filter(Boolean).join(' ');
  var foot = [_trimmedText(dive.gas), cylinder].filter(Boolean).join(' \u00b7 ');
  var sac = typeof calcSAC === 'function' ? calcSAC(dive) : null;
  var sacHtml = sac !== null && sac !== undefined && typeof sacClass === 'function'
    ? '<span class="df-sac"><span class="df-sac-value ' + sacClass(sac) + '">' + esc(String(sac)) + '</span> SAC</span>' : '';
  if (foot || sacHtml) {
    h += '<figcaption class="df-tank-foot"><span class="df-tank-gas">' + esc(foot) + '</span>' + sacHtml + '</figcaption>';
  }
  h += '</figure>';
  return h;
}

/* Journal ------------------------------------------------------------- */

function _dfJournalHtml(dive) {
  var title = _trimmedText(dive.title);
  var notes = dive.notes === null || dive.notes === undefined ? '' : String(dive.notes).trim();
  var h = '<div class="df-journal-body">';
  if (title) h += '<h3 class="df-journal-title">' + esc(title) + '</h3>';
  if (notes) {
    h += notes.split(/\n\s*\n/).map(function (para) {
      return '<p>' + esc(para).replace(/\n/g, '<br>') + '</p>';
    }).join('');
  }
  return h + '</div>';
}

/* ------------------------------------------------------------------ */
/* Actions                                                             */
/* ------------------------------------------------------------------ */

function dfTab(name, button) {
  var root = button && button.closest ? button.closest('.df') : document.querySelector('#dive-file-view .df');
  if (!root) return;
  var found = false;
  root.querySelectorAll('.df-tab').forEach(function (t) {
    var on = t.getAttribute('data-df-tab') === name;
    if (on) found = true;
    t.classList.toggle('is-active', on);
    t.setAttribute('aria-selected', on ? 'true' : 'false');
    t.tabIndex = on ? 0 : -1;
  });
  if (!found) return;
  root.querySelectorAll('.df-panel').forEach(function (p) {
    p.classList.toggle('is-active', p.getAttribute('data-df-panel') === name);
  });
}

// Arrow keys, Home and End move between tabs, as in any tab list.
function _dfTabKey(ev) {
  var tab = ev.currentTarget || ev.target;
  var list = tab && tab.closest ? tab.closest('[role="tablist"]') : null;
  if (!list) return;
  var tabs = Array.prototype.slice.call(list.querySelectorAll('[role="tab"]'));
  var i = tabs.indexOf(tab);
  var next = -1;
  if (ev.key === 'ArrowRight') next = (i + 1) % tabs.length;
  else if (ev.key === 'ArrowLeft') next = (i - 1 + tabs.length) % tabs.length;
  else if (ev.key === 'Home') next = 0;
  else if (ev.key === 'End') next = tabs.length - 1;
  if (next < 0) return;
  ev.preventDefault();
  dfTab(tabs[next].getAttribute('data-df-tab'), tabs[next]);
  tabs[next].focus();
}

function _dfCloseMenus(except) {
  document.querySelectorAll('.df-more-menu').forEach(function (m) {
    if (m === except) return;
    m.hidden = true;
    var btn = document.querySelector('[aria-controls="' + m.id + '"]');
    if (btn) btn.setAttribute('aria-expanded', 'false');
  });
}

function dfToggleMore(event, menuId) {
  if (event && event.stopPropagation) event.stopPropagation();
  var menu = document.getElementById(menuId);
  if (!menu) return;
  var open = menu.hidden;
  _dfCloseMenus(menu);
  menu.hidden = !open;
  var btn = document.querySelector('[aria-controls="' + menuId + '"]');
  if (btn) btn.setAttribute('aria-expanded', open ? 'true' : 'false');
}

function _dfDocClick(ev) {
  var t = ev && ev.target;
  if (t && t.closest && t.closest('.df-more-wrap')) return;
  _dfCloseMenus(null);
}

function _dfDeleteFromFile(id) {
  _dfPopOwnEntry();
  closeDiveFileDirect();
  if (typeof deleteDive === 'function') return deleteDive(id);
  return undefined;
}

function _dfShare(id) {
  _dfCloseMenus(null);
  if (typeof shareDiveMenu === 'function') shareDiveMenu(id);
}

function _dfFootage(id) {
  if (typeof openFootage === 'function') openFootage(id);
}

/* ------------------------------------------------------------------ */
/* Hero map                                                            */
/* ------------------------------------------------------------------ */

function _initDiveHeroMap(dive) {
  var idt = _dfIdText(dive);
  var el = document.getElementById('df-hero-map-' + idt);
  var c = _dfCoords(dive);
  if (!el || !c || typeof loadLeaflet !== 'function') return Promise.resolve(null);
  var gen = _dfGen;
  return Promise.resolve().then(loadLeaflet).then(function (L) {
    if (gen !== _dfGen || !el.isConnected) return null;
    _dfTeardownMaps();
    var map = L.map(el, {
      zoomControl: false,
      attributionControl: false,
      dragging: false,
      scrollWheelZoom: false,
      touchZoom: false,
      doubleClickZoom: false,
      boxZoom: false,
      keyboard: false
    });
    map.setView([c.lat, c.lng], DF_HERO_ZOOM);
    _mapTileLayer().addTo(map);
    var letters = _hsType(dive.entry);
    var opts = { keyboard: false, interactive: false };
    if (typeof _typePinIcon === 'function') {
      var textured = typeof _texTypesOn === 'function' && _texTypesOn();
      var icon = _typePinIcon(letters, textured);
      if (icon) opts.icon = icon;
    }
    L.marker([c.lat, c.lng], opts).addTo(map);
    _diveFileHeroLeaflet = map;
    var hero = document.getElementById('df-hero-' + idt);
    if (hero) hero.classList.add('has-map');
    return map;
  }).catch(function (e) {
    // The hero keeps its plain background.
    if (window.console) console.warn('Velmora: hero map unavailable', e);
    return null;
  });
}

function _dfHeroMapSet(on) {
  var map = _diveFileHeroLeaflet;
  if (!map) return;
  ['dragging', 'touchZoom', 'doubleClickZoom'].forEach(function (k) {
    if (map[k]) { if (on) map[k].enable(); else map[k].disable(); }
  });
  setTimeout(function () {
    try { if (_diveFileHeroLeaflet === map) map.invalidateSize(); } catch (e) { /* removed */ }
  }, DF_RESIZE_DELAY_MS);
}

function dfHeroExpand(id) {
  if (_dfIsWide() || _dfHeroExpanded) return;
  var hero = document.getElementById('df-hero-' + String(Number(id)));
  if (!hero) return;
  hero.classList.add('is-expanded');
  var x = hero.querySelector('.df-hero-close');
  if (x) x.hidden = false;
  _dfHeroExpanded = true;
  if (typeof _lockScroll === 'function') _lockScroll();
  _dfHeroMapSet(true);
}

function dfHeroCollapse(id) {
  var hero = document.getElementById('df-hero-' + String(Number(id)));
  if (!hero) return;
  hero.classList.remove('is-expanded');
  var x = hero.querySelector('.df-hero-close');
  if (x) x.hidden = true;
  if (_dfHeroExpanded) {
    _dfHeroExpanded = false;
    if (typeof _unlockScroll === 'function') _unlockScroll();
  }
  _dfHeroMapSet(false);
}

/* ------------------------------------------------------------------ */
/* Species panel                                                       */
/* ------------------------------------------------------------------ */

function _spLabel(s) {
  if (typeof s === 'string') return s;
  if (!s || typeof s !== 'object') return '';
  return _trimmedText(s.commonName) || _trimmedText(s.scientificName);
}

function _spGroup(s) {
  return s && typeof s === 'object' ? _trimmedText(s.group) : '';
}

function spOrderMarine(sightings) {
  var list = Array.isArray(sightings) ? sightings.slice() : [];
  var groups = typeof BROWSE_GROUPS !== 'undefined' && Array.isArray(BROWSE_GROUPS) ? BROWSE_GROUPS : [];
  var rank = function (s) {
    var i = groups.indexOf(_spGroup(s));
    return i < 0 ? groups.length : i;
  };
  var keyed = list.map(function (s, i) { return { s: s, i: i, g: rank(s), n: _spLabel(s).toLowerCase() }; });
  keyed.sort(function (a, b) {
    if (a.g !== b.g) return a.g - b.g;
    var c = a.n.localeCompare(b.n);
    return c !== 0 ? c : a.i - b.i;
  });
  return keyed.map(function (k) { return k.s; });
}

function _spEmoji(group) {
  if (typeof groupEmoji === 'function') return groupEmoji(group);
  return typeof GROUP_EMOJI !== 'undefined' && Object.prototype.hasOwnProperty.call(GROUP_EMOJI, group)
    ? GROUP_EMOJI[group] : '\u{1F41F}';
}

function _spPhoto(sci, size) {
  var map = typeof SP_PHOTO_MAP !== 'undefined' ? SP_PHOTO_MAP : null;
  var url = map && Object.prototype.hasOwnProperty.call(map, sci) ? String(map[sci] || '') : '';
  if (!url || size === 'square') return url;
  if (typeof speciesPhotoVariant === 'function') return speciesPhotoVariant(url, size);
  return url.replace('square', size);
}

function _spHasClips(s) {
  if (!s || typeof s !== 'object') return false;
  if (typeof _sightingHasClips === 'function') return !!_sightingHasClips(s);
  return typeof _sightingClips === 'function' && _sightingClips(s).length > 0;
}

function _spMarksHtml(s, diveId) {
  var h = '';
  var sci = _spSciOf(s).trim();
  var iucn = typeof SP_IUCN_MAP !== 'undefined' && Object.prototype.hasOwnProperty.call(SP_IUCN_MAP, sci) ? SP_IUCN_MAP[sci] : '';
  if (iucn && typeof iucnBadge === 'function') {
    var badge = iucnBadge(iucn);
    if (badge && badge.outerHTML) h += badge.outerHTML;
  }
  var group = _spGroup(s);
  if (group) h += '<span class="sp-group">' + esc(group) + '</span>';
  if (typeof _vidMarkHtml === 'function' && _spHasClips(s)) {
    try { h += _vidMarkHtml(s, diveId) || ''; } catch (e) { /* the mark is optional */ }
  }
  var ab = s && typeof s === 'object' ? _trimmedText(s.abundance) : '';
  if (ab) h += '<span class="sp-abund" title="Abundance">' + esc(ab) + '</span>';
  if (s && typeof s === 'object' && s.validated === false) {
    h += '<span class="sp-unval" title="Unvalidated \u2014 needs attention">\u25CF unvalidated</span>';
  }
  return h ? '<span class="sp-marks">' + h + '</span>' : '';
}

function spBuildPanel(sightings, id) {
  var idt = String(Number(id));
  var list = spOrderMarine(sightings);
  var n = list.length;
  var h = '<div class="sp-panel" id="sp-panel-' + idt + '" data-dive-id="' + idt + '">';
  h += '<div class="sp-head"><h3 class="sp-title">Sightings</h3><span class="sp-total">' + n + '</span></div>';
  if (!n) return h + '<p class="sp-none">' + DF_TEXT_NO_SIGHTINGS + '</p></div>';

  var counts = Object.create(null);
  list.forEach(function (s) {
    var g = _spGroup(s) || 'Other';
    counts[g] = (counts[g] || 0) + 1;
  });

  var slides = '';
  var rows = '';
  var lastGroup = null;
  list.forEach(function (s, i) {
    var sci = _spSciOf(s).trim();
    var name = _spLabel(s) || '\u2014';
    var group = _spGroup(s);
    var showSci = sci && sci.toLowerCase() !== name.toLowerCase();
    var big = _spPhoto(sci, SP_HERO);
    var square = _spPhoto(sci, 'square');
    var marks = _spMarksHtml(s, Number(id));
    var canPlay = typeof openFootage === 'function' && _spHasClips(s);

    slides += '<figure class="sp-slide" data-sp-index="' + i + '" aria-roledescription="slide" aria-label="' +
      (i + 1) + ' of ' + n + ': ' + esc(name) + '">';
    slides += '<div class="sp-slide-media">' + (big
      ? '<img class="sp-slide-photo" src="' + esc(big) + '" alt="" loading="lazy" decoding="async">'
      : '<span class="sp-slide-emoji" aria-hidden="true">' + _spEmoji(group) + '</span>') +
      (canPlay ? '<button type="button" class="sp-play" title="Watch footage" aria-label="Watch footage"' +
        ' onclick="_spWatch(' + idt + ', ' + i + ')">\u25B6</button>' : '') + '</div>';
    slides += '<figcaption class="sp-slide-cap"><span class="sp-slide-name">' + esc(name) + '</span>' +
      (showSci ? '<span class="sp-slide-sci">' + esc(sci) + '</span>' : '') + marks + '</figcaption></figure>';

    var g = group || 'Other';
    if (g !== lastGroup) {
      lastGroup = g;
      rows += '<li class="sp-group-head" role="presentation"><span aria-hidden="true">' + _spEmoji(group) + '</span>' +
        '<span class="sp-group-name">' + esc(g) + '</span><span class="sp-group-count">' + counts[g] + '</span></li>';
    }
    rows += '<li><button type="button" class="sp-row' + (i === 0 ? ' is-active' : '') + '" data-sp-index="' + i + '"' +
      (i === 0 ? ' aria-current="true"' : '') + ' onclick="spJump(' + idt + ', ' + i + ')">' +
      '<span class="sp-thumb">' + (square
        ? '<img src="' + esc(square) + '" alt="" loading="lazy" decoding="async">'
        : '<span aria-hidden="true">' + _spEmoji(group) + '</span>') + '</span>' +
      '<span class="sp-names"><span class="sp-row-name">' + esc(name) + '</span>' +
      (showSci ? '<span class="sp-row-sci">' + esc(sci) + '</span>' : '') + '</span>' + marks + '</button></li>';
  });

  h += '<div class="sp-body"><div class="sp-stage">';
  h += '<div class="sp-carousel" id="sp-carousel-' + idt + '" tabindex="0" aria-roledescription="carousel"' +
    ' aria-label="Sighting photos">' + slides + '</div>';
  h += '<div class="sp-nav"><button type="button" class="sp-arrow sp-prev" aria-label="Previous sighting" disabled' +
    ' onclick="spStep(' + idt + ', -1)">\u2039</button><span class="sp-counter" aria-live="polite">1 / ' + n + '</span>' +
    '<button type="button" class="sp-arrow sp-next" aria-label="Next sighting"' + (n < 2 ? ' disabled' : '') +
    ' onclick="spStep(' + idt + ', 1)">\u203A</button></div>';
  h += '</div><ol class="sp-list" aria-label="Sightings by group">' + rows + '</ol></div></div>';
  return h;
}

function initSpeciesPanel(id) {
  var idt = String(Number(id));
  var root = document.getElementById('sp-panel-' + idt);
  if (!root || root.getAttribute('data-sp-wired') === '1') return;
  var carousel = root.querySelector('.sp-carousel');
  if (!carousel) return;
  root.setAttribute('data-sp-wired', '1');
  var st = {
    carousel: carousel,
    list: root.querySelector('.sp-list'),
    slides: Array.prototype.slice.call(root.querySelectorAll('.sp-slide')),
    rows: Array.prototype.slice.call(root.querySelectorAll('.sp-row')),
    counter: root.querySelector('.sp-counter'),
    prev: root.querySelector('.sp-prev'),
    next: root.querySelector('.sp-next'),
    active: 0,
    lock: null,
    lockTimer: null,
    observer: null
  };
  spReg[idt] = st;
  _spSetActive(st, 0, false);
  if (typeof window.IntersectionObserver !== 'function') return;
  st.observer = new window.IntersectionObserver(function (entries) {
    entries.forEach(function (en) {
      if (!en.isIntersecting || en.intersectionRatio < 0.6) return;
      var i = Number(en.target.getAttribute('data-sp-index'));
      if (st.lock !== null) {
        // A row tap is scrolling past other slides: they still light up as
        // they pass, but only the target may release the lock, and the list
        // stays where the diver tapped it.
        if (i === st.lock) _spUnlock(st);
        _spSetActive(st, i, false);
        return;
      }
      _spSetActive(st, i, _dfIsWide());
    });
  }, { root: carousel, threshold: 0.6 });
  st.slides.forEach(function (s) { st.observer.observe(s); });
}

function _spUnlock(st) {
  st.lock = null;
  if (st.lockTimer) clearTimeout(st.lockTimer);
  st.lockTimer = null;
}

function _spSetActive(st, index, revealRow) {
  var n = st.slides.length;
  if (!n) return;
  var i = _dfClamp(index, 0, n - 1);
  st.active = i;
  st.rows.forEach(function (r) {
    var on = Number(r.getAttribute('data-sp-index')) === i;
    r.classList.toggle('is-active', on);
    if (on) r.setAttribute('aria-current', 'true'); else r.removeAttribute('aria-current');
  });
  if (st.counter) st.counter.textContent = (i + 1) + ' / ' + n;
  if (st.prev) st.prev.disabled = i === 0;
  if (st.next) st.next.disabled = i === n - 1;
  if (revealRow) _spRevealRow(st, i);
}

// Scrolls only the list, never the page.
function _spRevealRow(st, i) {
  var list = st.list;
  var row = null;
  st.rows.forEach(function (r) { if (Number(r.getAttribute('data-sp-index')) === i) row = r; });
  if (!list || !row || list.scrollHeight <= list.clientHeight) return;
  var top = row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
  var bottom = top + row.offsetHeight;
  var y = null;
  if (top < list.scrollTop + 36) y = top - 36;
  else if (bottom > list.scrollTop + list.clientHeight) y = bottom - list.clientHeight + 8;
  if (y === null) return;
  try { list.scrollTo({ top: Math.max(0, y), behavior: 'smooth' }); } catch (e) { list.scrollTop = Math.max(0, y); }
}

function _spScrollToSlide(st, i) {
  var slide = st.slides[i];
  if (!slide) return;
  var left = slide.getBoundingClientRect().left - st.carousel.getBoundingClientRect().left + st.carousel.scrollLeft;
  try { st.carousel.scrollTo({ left: left, behavior: 'smooth' }); } catch (e) { st.carousel.scrollLeft = left; }
}

function spJump(id, index) {
  var st = spReg[String(Number(id))];
  if (!st || !st.slides.length) return;
  var i = _dfClamp(Number(index) || 0, 0, st.slides.length - 1);
  if (!_dfIsWide()) {
    try { st.carousel.scrollIntoView({ behavior: 'smooth', block: 'nearest' }); } catch (e) { /* no layout */ }
  }
  if (i === st.active || !st.observer) {
    _spUnlock(st);
    _spSetActive(st, i, false);
    _spScrollToSlide(st, i);
    return;
  }
  _spUnlock(st);
  st.lock = i;
  st.lockTimer = setTimeout(function () {
    if (st.lock === null) return;
    var target = st.lock;
    _spUnlock(st);
    _spSetActive(st, target, false);
  }, SP_LOCK_MAX_MS);
  _spScrollToSlide(st, i);
}

function spStep(id, direction) {
  var st = spReg[String(Number(id))];
  if (!st || !st.slides.length) return;
  var i = _dfClamp(st.active + (direction < 0 ? -1 : 1), 0, st.slides.length - 1);
  if (i === st.active) return;
  _spUnlock(st);
  // Without an observer nothing would report the arrival.
  if (!st.observer) _spSetActive(st, i, _dfIsWide());
  _spScrollToSlide(st, i);
}

function _spWatch(id, index) {
  var dive = _dfFind(id);
  if (!dive || typeof openFootage !== 'function') return;
  var s = spOrderMarine(dive.marine)[index];
  if (!s || typeof s !== 'object') return;
  var key = _trimmedText(s.scientificName) || _trimmedText(s.customId);
  openFootage(dive.id, { mode: 'watch', expandKey: key });
}
