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

var HS_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
var HS_DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
var HS_GLIMPSE_MAX = 70;
var HS_MAP_MARGIN_PX = 120;
var HS_MAP_FILL = '#4A90B8';
var HS_TILE_ATTRIBUTION = '\u00a9 <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';

var _hsEmptyMarkup = null;
var _hsListWired = false;
var _hsGroupMaps = [];        // live group map instances, removed on every redraw
var _hsMapObserver = null;
var _hsCollator = (typeof Intl !== 'undefined' && Intl.Collator) ? new Intl.Collator() : null;

/* ------------------------------------------------------------------ */
/* Small readers                                                       */
/* ------------------------------------------------------------------ */

function _hsText(v) {
  if (v === null || v === undefined) return '';
  return String(v);
}

function _hsCompareText(a, b) {
  if (_hsCollator) return _hsCollator.compare(a, b);
  return a < b ? -1 : a > b ? 1 : 0;
}

// "YYYY-MM-DD" as a local calendar date. The Date constructor would read
// that form as UTC midnight, which is the previous day west of Greenwich.
function _hsParseDate(text) {
  var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(_hsText(text).trim());
  if (!m) return null;
  var y = +m[1], mo = +m[2] - 1, d = +m[3];
  var dt = new Date(y, mo, d);
  if (dt.getFullYear() !== y || dt.getMonth() !== mo || dt.getDate() !== d) return null;
  return dt;
}

function _hsFormatDate(text) {
  var dt = _hsParseDate(text);
  if (!dt) return _hsText(text);
  return HS_DAYS[dt.getDay()] + ' ' + dt.getDate() + ' ' + HS_MONTHS[dt.getMonth()] + ' ' + dt.getFullYear();
}

// Only the letters of a dive type ever reach a class name.
function _hsType(entry) {
  if (entry === null || entry === undefined) return '';
  return String(entry).replace(/[^A-Za-z]/g, '');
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
  var parse = typeof _parseCoord === 'function' ? _parseCoord : function (v) {
    var n = Number(v);
    return _hsHas(v) && Number.isFinite(n) ? n : null;
  };
  var lat = parse(d.gps_lat);
  var lng = parse(d.gps_lng);
  return lat === null || lng === null ? null : [lat, lng];
}

function _hsSightings(d) {
  return Array.isArray(d && d.marine) ? d.marine : [];
}

function _hsSciOf(s) {
  if (typeof s === 'string') return s;
  return s && typeof s === 'object' ? _hsText(s.scientificName) : '';
}
function _hsCommonOf(s) {
  if (typeof s === 'string') return s;
  return s && typeof s === 'object' ? _hsText(s.commonName) : '';
}

// A sighting counts by its scientific name, else its common name.
function _hsSpeciesKey(s) {
  return _hsSciOf(s).trim() || _hsCommonOf(s).trim();
}

function _hsDiveById(id) {
  for (var i = 0; i < dives.length; i++) if (String(dives[i].id) === String(id)) return dives[i];
  return null;
}

function _hsIsIntNum(v) {
  if (typeof v === 'number') return Number.isInteger(v);
  return /^\s*[+-]?\d+\s*$/.test(_hsText(v));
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
    cmp = function (a, b) { return _hsCompareText(_hsText(a.location), _hsText(b.location)) * dir; };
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
    var t = _hsText(fields[i]).trim();
    if (t) return t;
  }
  return 'Ungrouped';
}

function _hsMonthRange(list) {
  var dates = [];
  list.forEach(function (d) {
    var t = _hsText(d.date).trim();
    if (t && _hsParseDate(t)) dates.push(t);
  });
  if (!dates.length) return '';
  dates.sort();
  var a = _hsParseDate(dates[0]);
  var b = _hsParseDate(dates[dates.length - 1]);
  var ma = HS_MONTHS[a.getMonth()], mb = HS_MONTHS[b.getMonth()];
  if (a.getFullYear() === b.getFullYear()) {
    if (a.getMonth() === b.getMonth()) return ma + ' ' + a.getFullYear();
    return ma + '\u2013' + mb + ' ' + a.getFullYear();
  }
  return ma + ' ' + a.getFullYear() + '\u2013' + mb + ' ' + b.getFullYear();
}

function _hsDaySpan(list) {
  var dates = [];
  list.forEach(function (d) {
    var t = _hsText(d.date).trim();
    if (t && _hsParseDate(t)) dates.push(t);
  });
  if (dates.length < 2) return 1;
  dates.sort();
  var a = _hsParseDate(dates[0]);
  var b = _hsParseDate(dates[dates.length - 1]);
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
  var place = _hsText(first.liveaboard).trim() || _hsText(first.region).trim();
  var where = [place, _hsText(first.location).trim()].filter(Boolean).join(', ');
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
    var sci = _hsSciOf(s);
    var status = typeof SP_IUCN_MAP === 'object' && SP_IUCN_MAP && sci in SP_IUCN_MAP ? SP_IUCN_MAP[sci] : '';
    return typeof _iucnRank === 'function' ? _iucnRank(status) : -1;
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
  var title = _hsText(dive.title).trim();
  if (title) return { kind: 'title', text: title };
  var text = _hsText(dive.notes).trim().replace(/^[#*>\-]+\s*/, '');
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
      var v = c && _hsText(c.video).trim();
      if (v) names.add(v);
    });
  });
  return names.size;
}

function _hsThumbHtml(rare) {
  if (!rare) return '<span class="tl-thumb tl-thumb-empty" aria-hidden="true">\u{1F93F}</span>';
  var sci = _hsSciOf(rare);
  var photo = typeof SP_PHOTO_MAP === 'object' && SP_PHOTO_MAP && sci && sci in SP_PHOTO_MAP ? SP_PHOTO_MAP[sci] : '';
  if (photo) {
    return '<span class="tl-thumb"><img src="' + esc(photo) + '" alt="" loading="lazy" decoding="async"></span>';
  }
  var group = rare && typeof rare === 'object' ? _hsText(rare.group) : '';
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
    '<span class="tl-site">' + esc(_hsText(d.site).trim() || 'Unknown site') + '</span>' +
    (_hsCoordSet(d.gps_lat) && _hsCoordSet(d.gps_lng) ? '<span class="tl-pin"> \u{1F4CD}</span>' : '') +
    '</button>' +
    (d._pendingSync && syncMode === 'obsidian' ? '<span class="tl-pending" title="Not yet synced to the vault">\u25CF</span>' : '') +
    '</div>';
  h += '<div class="tl-meta"><span class="tl-date">' + esc(_hsFormatDate(d.date)) + '</span>' +
    '<span class="tl-num">#' + (_hsHas(d.divenum) ? esc(_hsText(d.divenum).trim()) : '\u2014') + ' \u00b7 ' + nSp + ' sp.</span>' +
    (hasVideos ? '<span class="tl-vids" title="Videos">\u25B6 ' + _hsVideoCount(d) + '</span>' : '') + '</div>';
  var facts = '';
  if (_hsHas(d.depth)) facts += '<span>\u2193 ' + esc(_hsText(d.depth).trim()) + ' m</span>';
  if (_hsHas(d.time)) facts += '<span>\u23F1 ' + esc(_hsText(d.time).trim()) + ' min</span>';
  if (_hsHas(d.vis)) facts += '<span>\u{1F441} ' + esc(_hsText(d.vis).trim()) + ' m</span>';
  if (facts) h += '<div class="tl-facts">' + facts + '</div>';
  if (glimpse) h += '<p class="tl-glimpse tl-glimpse-' + glimpse.kind + '">' + esc(glimpse.text) + '</p>';
  h += '</div>';
  h += '<div class="tl-side">' + _hsThumbHtml(rare);
  if (rare) {
    h += '<span class="tl-rare"><span class="tl-rare-name">' + esc(_hsCommonOf(rare) || _hsSciOf(rare)) + '</span>' +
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
    uids.push(_hsText(d.uid));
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
    var named = _hsText(g.dives[0].trip).trim() !== '';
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
    _hsGroupBy(sorted, function (d) { return _hsText(d.location).trim() || 'Unknown'; })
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
  var name = _hsText(value).trim();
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
    var tiles = typeof endpointUrl === 'function' ? endpointUrl('tiles') : '';
    L.tileLayer(tiles, { maxZoom: 18 }).addTo(map);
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
  var groupDives = dives.filter(function (d) { return want.has(_hsText(d.uid)); });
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
    var tiles = typeof endpointUrl === 'function' ? endpointUrl('tiles') : '';
    L.tileLayer(tiles, { maxZoom: 18, attribution: HS_TILE_ATTRIBUTION }).addTo(map);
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
