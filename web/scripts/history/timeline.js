// The History timeline: every dive as a card, grouped by trip or country,
// sorted by number, depth or country. Renames and bulk edits are in
// timeline-edits.js, the group and trip maps in trip-maps.js, and the dive
// file a card opens in dive-file.js.
//
// The list is drawn as strings of markup, never card by card: a log of
// thousands of dives must not pay for per-card DOM building or layout reads.
// A long log comes in pieces, the first screen at once (see "Drawing in
// pieces"). Clicks are handled by one delegated listener on the list.

'use strict';

var sortKey = 'num';
var sortDir = -1;
// The bulk selection lives here because every card draws its part of it.
var _selectMode = false;
var _selectAction = 'trip';
var _selectedDiveIds = new Set();
var _selectAnchorId = null;

var HS_GLIMPSE_MAX = 70;

var _hsEmptyMarkup = null;
var _hsListWired = false;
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

// Only positions on the globe reach a trip map: one longitude of 1e20 would
// have it load infinitely many tiles, and freeze the start view.
function _hsCoordsOf(d) {
  return plausibleLatLng(d.gps_lat, d.gps_lng);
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
    var depthOf = function (d) { return plausibleNumber('depth', d.depth) || 0; };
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
    (_hsCoordSet(d.gps_lat) && _hsCoordSet(d.gps_lng) && _hsCoordsOf(d) ? '<span class="tl-pin"> \u{1F4CD}</span>' : '') +
    '</button>' +
    (d._pendingSync && syncMode === 'obsidian' ? '<span class="tl-pending" title="Not yet synced to the vault">\u25CF</span>' : '') +
    '</div>';
  h += '<div class="tl-meta"><span class="tl-date">' + esc(_formatDate(d.date, true)) + '</span>' +
    '<span class="tl-num">#' + (_hsHas(d.divenum) ? esc(_trimmedText(d.divenum)) : '\u2014') + ' \u00b7 ' + nSp + ' sp.</span>' +
    (hasVideos ? '<span class="tl-vids" title="Videos">\u25B6 ' + _hsVideoCount(d) + '</span>' : '') + '</div>';
  var facts = '';
  // A figure no dive has (1e308 m, -40 min) is not shown.
  if (_hsHas(d.depth) && !plausibleIsOut('depth', d.depth)) facts += '<span>\u2193 ' + esc(_trimmedText(d.depth)) + ' m</span>';
  if (_hsHas(d.time) && !plausibleIsOut('minutes', d.time)) facts += '<span>\u23F1 ' + esc(_trimmedText(d.time)) + ' min</span>';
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

function _hsGroupHeadHtml(g, mode) {
  if (mode === 'trip') {
    var named = _trimmedText(g.dives[0].trip) !== '';
    var when = _hsWhereWhen(g.dives, named);
    return '<header class="tl-group-head" data-key="' + esc(g.key) + '" data-named="' + (named ? '1' : '') + '">' +
      '<div class="tl-head-row"><h2 class="tl-group-title">' + esc(g.key) + '</h2>' +
      '<button type="button" class="tl-rename" data-act="rename" title="' + (named ? 'Rename trip' : 'Name this trip') + '"' +
      ' aria-label="' + (named ? 'Rename trip' : 'Name this trip') + '">\u270E</button></div>' +
      (when ? '<p class="tl-group-when">' + esc(when) + '</p>' : '') +
      '<p class="tl-group-stats">' + esc(_hsStats(g.dives, true)) + '</p>' +
      _hsMapContainerHtml(g.dives, g.key) + '</header>';
  }
  if (mode === 'country') {
    return '<header class="tl-group-head">' +
      '<div class="tl-head-row"><h2 class="tl-group-title">' + esc(g.key) + '</h2></div>' +
      '<p class="tl-group-stats">' + esc(_hsStats(g.dives, false)) + '</p>' +
      _hsMapContainerHtml(g.dives, g.key) + '</header>';
  }
  return '';
}

/* Drawing in pieces --------------------------------------------------- */

// A long log is drawn in pieces: the cards that fill the window at once,
// the rest on idle time, so the first screen does not wait for thousands of
// cards and scrolling stays smooth while they arrive. A short log is drawn
// whole, as one piece. Until the last piece lands, a spacer of estimated
// height stands in for the rest so the page keeps roughly its full length
// (a restored scroll position lands near where it was).
var HS_WHOLE_MAX = 200;        // up to this many cards, one piece
var HS_PIECE_CARDS = 80;       // cards per later piece
var HS_CARD_MIN_PX = 90;       // shortest card with its gap: over-counts the first screen, never under
var HS_CARD_EST_PX = 122;      // a card's estimated height with its gap
var HS_HEAD_EST_PX = 200;      // a group header with its map strip and the gap above
var HS_IDLE_TIMEOUT_MS = 120;  // a busy page still gets the rest this soon

var _hsPlan = null;            // the draw in progress, replaced by every redraw

// Every card in drawing order; a card that opens a group carries the group.
function _hsPlanItems(sorted) {
  var items = [];
  var push = function (groups, mode) {
    groups.forEach(function (g) {
      g.dives.forEach(function (d, i) { items.push({ dive: d, group: i === 0 ? g : null, mode: mode }); });
    });
  };
  if (sortKey === 'depth') push([{ key: '', dives: sorted }], 'flat');
  else if (sortKey === 'country') {
    push(_hsGroupBy(sorted, function (d) { return _trimmedText(d.location) || 'Unknown'; }), 'country');
  } else push(_hsGroupBy(sorted, _hsGroupKey), 'trip');
  return items;
}

function _hsOpenGroupHtml(it) {
  if (it.mode === 'flat') return '<section class="tl-group tl-flat"><div class="tl-cards">';
  return '<section class="tl-group">' + _hsGroupHeadHtml(it.group, it.mode) + '<div class="tl-cards">';
}

// Markup for items [from, to): cards that continue the group already on
// screen, then whole new groups.
function _hsPieceHtml(items, from, to) {
  var more = '';
  var groups = '';
  var open = false;
  for (var i = from; i < to; i++) {
    var it = items[i];
    if (it.group) {
      if (open) groups += '</div></section>';
      groups += _hsOpenGroupHtml(it);
      open = true;
    }
    if (open) groups += renderTlRow(it.dive);
    else more += renderTlRow(it.dive);
  }
  if (open) groups += '</div></section>';
  return { more: more, groups: groups };
}

function _hsSpacerHeight(plan) {
  var heads = 0;
  for (var i = plan.next; i < plan.items.length; i++) if (plan.items[i].group) heads++;
  return (plan.items.length - plan.next) * HS_CARD_EST_PX + heads * HS_HEAD_EST_PX;
}

function _hsDrawNext(plan, count) {
  if (plan !== _hsPlan || plan.done) return;
  var spacer = plan.spacer;
  // Something else replaced the list (a test, the empty state): stop quietly.
  if (!spacer.isConnected) { _hsFinish(plan); return; }
  var to = Math.min(plan.items.length, plan.next + count);
  var piece = _hsPieceHtml(plan.items, plan.next, to);
  var last = spacer.previousElementSibling;
  var cards = last ? last.querySelector('.tl-cards') : null;
  if (piece.more && cards) cards.insertAdjacentHTML('beforeend', piece.more);
  if (piece.groups) spacer.insertAdjacentHTML('beforebegin', piece.groups);
  plan.next = to;
  if (plan.next >= plan.items.length) _hsFinish(plan);
  else spacer.style.height = _hsSpacerHeight(plan) + 'px';
  if (piece.groups) _hsWireGroupMaps(plan.list);
}

function _hsFinish(plan) {
  plan.done = true;
  if (plan.spacer && plan.spacer.parentNode) plan.spacer.parentNode.removeChild(plan.spacer);
  _hsCancelPiece(plan);
}

function _hsCancelPiece(plan) {
  if (!plan || !plan.handle) return;
  if (plan.handle.idle !== undefined && typeof cancelIdleCallback === 'function') cancelIdleCallback(plan.handle.idle);
  if (plan.handle.timer !== undefined) clearTimeout(plan.handle.timer);
  plan.handle = null;
}

function _hsSchedulePiece(plan) {
  var run = function (deadline) {
    plan.handle = null;
    do {
      _hsDrawNext(plan, HS_PIECE_CARDS);
    } while (!plan.done && plan === _hsPlan && deadline && deadline.timeRemaining() > 8);
    if (!plan.done && plan === _hsPlan) _hsSchedulePiece(plan);
  };
  if (typeof requestIdleCallback === 'function') {
    plan.handle = { idle: requestIdleCallback(run, { timeout: HS_IDLE_TIMEOUT_MS }) };
  } else {
    plan.handle = { timer: setTimeout(run, 16) };
  }
}

// Draws the rest of the timeline now. For callers that need every card in
// the page at once (and tests of long logs); nothing to do for short ones.
function _hsRenderAll() {
  var plan = _hsPlan;
  while (plan && plan === _hsPlan && !plan.done) _hsDrawNext(plan, plan.items.length);
}

// Draws at least as far as the card of this dive, so it can be scrolled to
// before its piece would have come.
function _hsRenderThrough(id) {
  var plan = _hsPlan;
  if (!plan || plan.done) return;
  var want = String(id);
  for (var i = plan.next; i < plan.items.length; i++) {
    if (String(plan.items[i].dive.id) === want) {
      _hsDrawNext(plan, i + 1 - plan.next);
      return;
    }
  }
}

function _hsRenderPending() {
  return !!(_hsPlan && !_hsPlan.done);
}

// Cards needed to cover the window from the top of the page to one screen
// below the current scroll position.
function _hsFirstPieceCards() {
  var h = Number(window.innerHeight) || 900;
  var y = Number(window.scrollY || window.pageYOffset) || 0;
  return Math.ceil((y + 2 * h) / HS_CARD_MIN_PX);
}

function renderHistory() {
  var list = document.getElementById('history-list');
  if (!list) return;
  if (_hsPlan) {
    _hsCancelPiece(_hsPlan);
    _hsPlan.done = true;
    _hsPlan = null;
  }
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
  var items = _hsPlanItems(getSortedDives());
  var first = items.length <= HS_WHOLE_MAX ? items.length : Math.min(items.length, _hsFirstPieceCards());
  var piece = _hsPieceHtml(items, 0, first);
  var plan = { list: list, items: items, next: first, done: false, handle: null, spacer: null };
  _hsPlan = plan;
  if (first < items.length) {
    list.innerHTML = '<div class="tl">' + piece.groups +
      '<div class="tl-rest" aria-hidden="true" style="height:' + _hsSpacerHeight(plan) + 'px"></div></div>';
    plan.spacer = list.querySelector('.tl-rest');
    _hsSchedulePiece(plan);
  } else {
    list.innerHTML = '<div class="tl">' + piece.groups + '</div>';
    plan.done = true;
  }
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
