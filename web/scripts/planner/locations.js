// The places a diver plans for: up to five saved locations, one of them
// active, and the search that adds them (the diver's own logged sites at
// once, Nominatim after a pause). A change of place clears what was fetched
// for the old one and fetches again for the new.

'use strict';

var PLN_LOC_STORE = 'orvane-plan-locations';
var PLN_LOC_MAX = 5;
var PLN_SEARCH_MIN = 3;
var PLN_SEARCH_DELAY_MS = 400;
var PLN_SEARCH_HISTORY_MAX = 4;
var PLN_SEARCH_OSM_MAX = 6;

var _planLocIndex = 0;
var _planSearchOpen = false;
var _planSearchTimer = null;
var _planSearchSeq = 0;
var _planSearchHits = [];

// The stored list, with entries lacking a name or a coordinate dropped.
function planLocations() {
  var list;
  try { list = JSON.parse(_prefGet(PLN_LOC_STORE) || '[]'); } catch (e) { list = []; }
  if (!Array.isArray(list)) return [];
  var out = [];
  list.forEach(function (e) {
    if (!e || typeof e !== 'object') return;
    var name = _trimmedText(e.name);
    var lat = _parseCoord(e.lat), lng = _parseCoord(e.lng);
    if (name && lat !== null && lng !== null && out.length < PLN_LOC_MAX) out.push({ name: name, lat: lat, lng: lng });
  });
  return out;
}

function _planSaveLocations(list) {
  _prefSet(PLN_LOC_STORE, JSON.stringify(list));
}

function planActiveLocation() {
  var list = planLocations();
  if (!list.length) return null;
  if (_planLocIndex >= list.length || _planLocIndex < 0) _planLocIndex = 0;
  return list[_planLocIndex];
}

// What fetched data is tagged with: three decimals is about 100 m.
function planLocKey(loc) {
  return loc ? loc.lat.toFixed(3) + ',' + loc.lng.toFixed(3) : '';
}

function _planLocLabel(name) {
  return String(name).split(',')[0].trim();
}

// A new active place: nothing held for the old one survives it.
function _planPlaceChanged() {
  _call('_planConditionsClear');
  _call('_planTideClear');
  renderPlanPanel();
  _call('fetchPlanConditions');
  _call('fetchPlanTide');
}

function planPickLocation(name, lat, lng) {
  var nm = _trimmedText(name);
  var la = _parseCoord(lat), ln = _parseCoord(lng);
  if (!nm || la === null || ln === null) return false;
  var list = planLocations();
  var at = -1;
  list.forEach(function (e, i) { if (at < 0 && e.name === nm) at = i; });
  if (at < 0) {
    if (list.length >= PLN_LOC_MAX) return false;
    list.push({ name: nm, lat: la, lng: ln });
    _planSaveLocations(list);
    at = list.length - 1;
  }
  _planLocIndex = at;
  planCloseSearch(true);
  _planPlaceChanged();
  return true;
}

function planLocSelect(i) {
  var list = planLocations();
  if (i < 0 || i >= list.length) return;
  _planLocIndex = i;
  _planPlaceChanged();
}

function planLocRemove(i) {
  var list = planLocations();
  if (i < 0 || i >= list.length) return;
  list.splice(i, 1);
  _planSaveLocations(list);
  _planLocIndex = list.length - 1;
  if (!list.length) {
    _planLocIndex = 0;
    _planSearchOpen = true;
  }
  _planPlaceChanged();
}

/* The search --------------------------------------------------------- */

function planOpenSearch() {
  if (planLocations().length >= PLN_LOC_MAX) return;
  _planSearchOpen = true;
  renderPlanPanel();
  var input = _el('plan-search');
  if (input) input.focus();
}

function planCloseSearch(quiet) {
  _planSearchOpen = false;
  _planCancelSearch();
  var input = _el('plan-search');
  if (input) input.value = '';
  _planShowSearchList(null);
  if (!quiet) renderPlanPanel();
}

// The search stays open while there is no saved place to fall back on.
function planSearchIsOpen() {
  return _planSearchOpen || !planLocations().length;
}

function _planCancelSearch() {
  if (_planSearchTimer) clearTimeout(_planSearchTimer);
  _planSearchTimer = null;
  _planSearchSeq += 1;
}

function planSearchInput(text) {
  _planCancelSearch();
  var q = String(text === null || text === undefined ? '' : text).trim();
  if (q.length < PLN_SEARCH_MIN) {
    _planShowSearchList(null);
    return;
  }
  var seq = _planSearchSeq;
  var history = searchSiteHistory(q).filter(function (e) {
    return e.lat !== null && e.lng !== null;
  }).slice(0, PLN_SEARCH_HISTORY_MAX).map(function (e) {
    return { label: '\ud83d\udccc ' + e.site, name: e.site, lat: e.lat, lng: e.lng };
  });
  _planShowSearchList({ history: history, pending: true });
  _planSearchTimer = setTimeout(function () {
    _planSearchTimer = null;
    _planQueryPlaces(q).then(function (places) {
      if (seq !== _planSearchSeq) return;
      _planShowSearchList({ history: history, places: places });
    });
  }, PLN_SEARCH_DELAY_MS);
}

// Resolves with the places found, or null when the request failed.
function _planQueryPlaces(q) {
  return loadEndpoints().then(function () {
    var params = new URLSearchParams({ q: q, format: 'json', limit: '6', 'accept-language': 'en' });
    return _fetchJson(_endpointJoin('nominatim', 'search') + '?' + params.toString());
  }).then(function (list) {
    var out = [];
    (Array.isArray(list) ? list : []).forEach(function (hit) {
      if (out.length >= PLN_SEARCH_OSM_MAX || !hit) return;
      var name = String(hit.display_name || '').split(',').slice(0, 2)
        .map(function (p) { return p.trim(); }).filter(Boolean).join(', ');
      var lat = _parseCoord(hit.lat), lng = _parseCoord(hit.lon);
      if (name && lat !== null && lng !== null) out.push({ label: name, name: name, lat: lat, lng: lng });
    });
    return out;
  }).catch(function () { return null; });
}

function _planShowSearchList(parts) {
  var box = _el('plan-search-list');
  if (!box) return;
  _planSearchHits = [];
  if (!parts) {
    box.innerHTML = '';
    box.hidden = true;
    return;
  }
  var html = '';
  var add = function (hit, cls) {
    _planSearchHits.push(hit);
    html += '<li><button type="button" class="plan-hit ' + cls + '" onclick="_planSearchPick(' +
      (_planSearchHits.length - 1) + ')">' + esc(hit.label) + '</button></li>';
  };
  parts.history.forEach(function (h) { add(h, 'is-history'); });
  (parts.places || []).forEach(function (h) { add(h, 'is-place'); });
  if (parts.pending) html += '<li class="plan-hit-note" role="status">Searching\u2026</li>';
  else if (parts.places && !parts.places.length) html += '<li class="plan-hit-note">No matches \u2014 try a nearby town</li>';
  box.innerHTML = html;
  box.hidden = !html;
}

function _planSearchPick(i) {
  var hit = _planSearchHits[i];
  if (hit) planPickLocation(hit.name, hit.lat, hit.lng);
}

function _planSearchKey(ev) {
  if (ev.key === 'Escape' && planLocations().length) {
    ev.preventDefault();
    planCloseSearch();
  } else if (ev.key === 'Enter') {
    ev.preventDefault();
    if (_planSearchHits.length) _planSearchPick(0);
  }
}

// Pills for the saved places, then the "＋" while there is room for one more.
function _planLocationsHtml() {
  var list = planLocations();
  var active = planActiveLocation();
  var html = list.map(function (e, i) {
    var on = active && i === _planLocIndex;
    var label = esc(_planLocLabel(e.name));
    return '<span class="plan-pill' + (on ? ' is-active' : '') + '">' +
      '<button type="button" class="plan-pill-pick" aria-pressed="' + (on ? 'true' : 'false') +
      '" title="' + esc(e.name) + '" onclick="planLocSelect(' + i + ')">' + label + '</button>' +
      '<button type="button" class="plan-pill-x" aria-label="Remove ' + label + '" onclick="planLocRemove(' + i +
      ')">\u00d7</button></span>';
  }).join('');
  if (list.length < PLN_LOC_MAX && !planSearchIsOpen()) {
    html += '<button type="button" class="plan-pill-add" aria-label="Add a location" title="Add a location" onclick="planOpenSearch()">' +
      '<svg viewBox="0 0 16 16" aria-hidden="true"><path d="M8 2.5v11M2.5 8h11"/></svg><span class="plan-plus-text">\uff0b</span></button>';
  }
  return html;
}
