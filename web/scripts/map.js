// The site map: the loader of the map kit (Leaflet) that every map of the
// front end shares, the type pins, site popups and legend that the History
// map and the trip maps draw, and the History map itself.

'use strict';

var MAP_KIT_BASE = 'vendor/leaflet/';

var _leafletLoaded = false;
var _leafletLoading = null;
var _mapInstance = null; // the History map while its view is open

// Resolves once the kit is usable. Both the style sheet and the script must
// have loaded: the kit finds its default marker image through a rule of the
// style sheet, and a marker made before that rule applies keeps a broken
// image for the rest of the session. A failed load is not remembered, so
// the next call tries again (the diver may be back in coverage).
function loadLeaflet() {
  if (_leafletLoaded && window.L) return Promise.resolve(window.L);
  // Callers arriving while a load is under way share it rather than
  // appending the kit a second time.
  if (_leafletLoading) return _leafletLoading;
  _leafletLoading = new Promise(function (resolve, reject) {
    var head = document.head || document.getElementsByTagName('head')[0];
    var css = document.createElement('link');
    css.rel = 'stylesheet';
    css.href = MAP_KIT_BASE + 'leaflet.css';
    css.setAttribute('data-map-kit', '1');
    var js = document.createElement('script');
    js.src = MAP_KIT_BASE + 'leaflet.js';
    js.async = false;
    js.setAttribute('data-map-kit', '1');
    var pending = 2;
    var failed = false;
    function done() {
      if (failed) return;
      pending -= 1;
      if (pending === 0) resolve();
    }
    function fail() {
      if (failed) return;
      failed = true;
      // Leave no half-loaded kit behind for the retry to trip over.
      [css, js].forEach(function (el) { if (el.parentNode) el.parentNode.removeChild(el); });
      reject(new Error('The map kit could not be loaded'));
    }
    css.onload = done;
    css.onerror = fail;
    js.onload = done;
    js.onerror = fail;
    head.appendChild(css);
    head.appendChild(js);
  }).then(function () {
    // Every map draws on tiles whose address is in the endpoints file.
    return typeof loadEndpoints === 'function' ? loadEndpoints() : null;
  }).then(function () {
    if (!window.L || !window.L.Icon || !window.L.Icon.Default) throw new Error('The map kit did not start');
    // The path only: the kit prefixes icon file names with it itself.
    window.L.Icon.Default.imagePath = MAP_KIT_BASE + 'images/';
    _leafletLoaded = true;
    _leafletLoading = null;
    return window.L;
  }, function (e) {
    _leafletLoading = null;
    throw e;
  });
  return _leafletLoading;
}

/* ------------------------------------------------------------------ */
/* Pins, popups and legend (History map, trip maps, dive file hero)    */
/* ------------------------------------------------------------------ */

// Pixels of pointer below a pin's circle; the style sheet draws the tail
// this long and the icon's anchor sits at its tip.
var _PIN_TAIL = 7;
// Dive rows in a site popup before it points the diver at the timeline.
var _POP_MAX_ROWS = 5;

var MAP_DEFAULT_CENTRE = [5, 115];
var MAP_DEFAULT_ZOOM = 4;
var MAP_SITE_ZOOM = 13;
var MAP_FIT_PADDING = 50;
var MAP_NO_COORDS_TEXT = 'No dives with GPS coordinates yet \u2014 add coordinates when logging.';

// A dive's type on the map is its entry reduced to letters, so nothing but
// letters ever reaches a class name; anything that is not text has no type.
function _mapDiveType(entry) {
  return typeof entry === 'string' ? entry.replace(/[^\p{L}]+/gu, '') : '';
}

// Known types in the table's order; unknown names after them by their text
// so the order never depends on which dive came first; no type at all last.
function _mapTypeRank(type) {
  var known = Object.keys(TYPE_TEXTURE);
  var i = known.indexOf(type);
  if (i >= 0) return [0, i, ''];
  return type ? [1, 0, type] : [2, 0, ''];
}

function _mapTypeCompare(a, b) {
  var ra = _mapTypeRank(a);
  var rb = _mapTypeRank(b);
  if (ra[0] !== rb[0]) return ra[0] - rb[0];
  if (ra[1] !== rb[1]) return ra[1] - rb[1];
  return ra[2] < rb[2] ? -1 : ra[2] > rb[2] ? 1 : 0;
}

// [{ type, count }], most dives first, ties in dive-type order.
function _mapTypeCounts(diveList) {
  var counts = new Map();
  (diveList || []).forEach(function (d) {
    var t = _mapDiveType(d && d.entry);
    counts.set(t, (counts.get(t) || 0) + 1);
  });
  var rows = [];
  counts.forEach(function (count, type) { rows.push({ type: type, count: count }); });
  rows.sort(function (a, b) { return b.count - a.count || _mapTypeCompare(a.type, b.type); });
  return rows;
}

function _majorityType(diveList) {
  var rows = _mapTypeCounts(diveList);
  return rows.length ? rows[0].type : '';
}

function _mapTexture(type) {
  return type && TYPE_TEXTURE[type] ? TYPE_TEXTURE[type] : '';
}

function _typePinIcon(entry, texturesOn) {
  var type = _mapDiveType(entry);
  var tex = texturesOn ? _mapTexture(type) : '';
  var size = texturesOn ? 22 : 18;
  return window.L.divIcon({
    className: 'dv-pin' + (type ? ' t-' + type : ''),
    html: '<span class="dv-pin-dot' + (tex ? ' tex-' + tex : '') + '"></span>',
    iconSize: [size, size],
    iconAnchor: [size / 2, size + _PIN_TAIL],
    // Popups open just above the circle, not over it.
    popupAnchor: [0, -(size + _PIN_TAIL)]
  });
}

// Set means present and not zero; a value that is not a number counts as
// unset, so every dive counted in the subtitle also has a pin.
// A position off the globe (a longitude of 1e20) is no pin at all: the map
// would try to load infinitely many tiles to show it.
function _mapDiveCoords(d) {
  if (!d) return null;
  var c = plausibleLatLng(d.gps_lat, d.gps_lng);
  if (!c || c[0] === 0 || c[1] === 0) return null;
  return c;
}

function _mapCoordKey(n) {
  var s = n.toFixed(4);
  return s === '-0.0000' ? '0.0000' : s;
}

// Dives whose coordinates agree to four decimals share one site; the site
// sits where its first dive was logged.
function _mapSiteGroups(diveList) {
  var groups = new Map();
  (diveList || []).forEach(function (d) {
    var c = _mapDiveCoords(d);
    if (!c) return;
    var key = _mapCoordKey(c[0]) + ',' + _mapCoordKey(c[1]);
    var g = groups.get(key);
    if (!g) {
      g = { key: key, lat: c[0], lng: c[1], dives: [] };
      groups.set(key, g);
    }
    g.dives.push(d);
  });
  return Array.from(groups.values());
}

function _mapSiteName(d) {
  var site = d && d.site !== null && d.site !== undefined ? String(d.site).trim() : '';
  return site || 'Unknown site';
}

function _mapByDateDesc(list) {
  return list.slice().sort(function (a, b) {
    var da = _trimmedText(a && a.date);
    var db = _trimmedText(b && b.date);
    return da < db ? 1 : da > db ? -1 : 0;
  });
}

function _mapPopupHtml(group) {
  var sorted = _mapByDateDesc(group.dives);
  var head = sorted[0];
  var major = _majorityType(group.dives);
  var place = [_trimmedText(head.region), _trimmedText(head.location)].filter(Boolean).join(', ');
  var rows = sorted.slice(0, _POP_MAX_ROWS).map(function (d) {
    var num = _trimmedText(d.divenum);
    var type = _mapDiveType(d.entry);
    var depth = _trimmedText(d.depth);
    var meta = [_trimmedText(d.date), depth ? '\u2193' + depth + 'm' : ''].filter(Boolean).join(' \u00b7 ');
    return '<li><button type="button" class="map-pop-row" onclick="goToDiveFromMap(' +
      esc(JSON.stringify(d.id === undefined ? null : d.id)) + ')">' +
      '<span class="map-pop-num">#' + esc(num || '\u2014') + '</span>' +
      '<span class="map-pop-rtype">' + esc(type || '\u2014') + '</span>' +
      '<span class="map-pop-meta">' + esc(meta) + '</span>' +
      '</button></li>';
  }).join('');
  var more = sorted.length - _POP_MAX_ROWS;
  return '<div class="map-pop">' +
    '<div class="map-pop-head"><strong class="map-pop-site">' + esc(_mapSiteName(head)) + '</strong>' +
    (major ? '<span class="map-pop-type t-' + major + '">' + esc(major) + '</span>' : '') + '</div>' +
    (place ? '<div class="map-pop-place">' + esc(place) + '</div>' : '') +
    '<div class="map-pop-count">' + esc(_countText(sorted.length, 'dive') + ' here') + '</div>' +
    '<ul class="map-pop-rows">' + rows + '</ul>' +
    (more > 0 ? '<div class="map-pop-more">\u2026 ' + more + ' more \u2014 open the site from the timeline</div>' : '') +
    '</div>';
}

// One legend per map: a redraw replaces the one it added before.
function _addTypeLegend(map, diveList, texturesOn) {
  var L = window.L;
  if (map._dvLegend) {
    map.removeControl(map._dvLegend);
    map._dvLegend = null;
  }
  var rows = _mapTypeCounts(diveList);
  if (!rows.length) return null;
  var Legend = L.Control.extend({
    options: { position: 'topright' },
    onAdd: function () {
      var box = L.DomUtil.create('div', 'map-legend');
      box.setAttribute('role', 'group');
      box.setAttribute('aria-label', 'Dive types on this map');
      box.innerHTML = '<ul class="map-legend-rows">' + rows.map(function (r) {
        var tex = texturesOn ? _mapTexture(r.type) : '';
        return '<li class="map-legend-row">' +
          '<span class="map-legend-swatch' + (r.type ? ' t-' + r.type : '') + (tex ? ' tex-' + tex : '') + '" aria-hidden="true"></span>' +
          '<span class="map-legend-name">' + esc(r.type || 'Unspecified') + '</span>' +
          '<span class="map-legend-count">' + r.count + '</span></li>';
      }).join('') + '</ul>';
      // The legend is a card over the map: reading it must not pan or zoom.
      L.DomEvent.disableClickPropagation(box);
      L.DomEvent.disableScrollPropagation(box);
      return box;
    }
  });
  map._dvLegend = new Legend();
  map.addControl(map._dvLegend);
  return map._dvLegend;
}

function renderMapMarkers(map, diveList) {
  map = map || _mapInstance;
  if (!map || !window.L) return;
  var L = window.L;
  var list = diveList || dives;
  var located = (list || []).filter(function (d) { return _mapDiveCoords(d) !== null; });
  var sub = _el('map-subtitle');

  if (map._dvPins) map._dvPins.clearLayers();
  else map._dvPins = L.layerGroup().addTo(map);

  if (!located.length) {
    if (map._dvLegend) {
      map.removeControl(map._dvLegend);
      map._dvLegend = null;
    }
    map.setView(MAP_DEFAULT_CENTRE, MAP_DEFAULT_ZOOM);
    if (sub) sub.textContent = MAP_NO_COORDS_TEXT;
    return;
  }

  var texOn = _texTypesOn();
  var groups = _mapSiteGroups(located);
  if (sub) sub.textContent = _countText(located.length, 'dive') + ' at ' + _countText(groups.length, 'site');

  groups.forEach(function (g) {
    var marker = L.marker([g.lat, g.lng], {
      icon: _typePinIcon(_majorityType(g.dives), texOn),
      title: _mapSiteName(g.dives[0]) + ' \u2014 ' + _countText(g.dives.length, 'dive'),
      keyboard: true
    });
    // The padding keeps an opened popup clear of the zoom buttons and the legend.
    marker.bindPopup(_mapPopupHtml(g), {
      minWidth: 200, maxWidth: 280, className: 'map-popup',
      autoPanPaddingTopLeft: [56, 12], autoPanPaddingBottomRight: [12, 12]
    });
    map._dvPins.addLayer(marker);
  });

  _addTypeLegend(map, located, texOn);

  if (groups.length === 1) {
    map.setView([groups[0].lat, groups[0].lng], MAP_SITE_ZOOM);
  } else {
    map.fitBounds(L.latLngBounds(groups.map(function (g) { return [g.lat, g.lng]; })),
      { padding: [MAP_FIT_PADDING, MAP_FIT_PADDING] });
  }
}

/* ------------------------------------------------------------------ */
/* The History map                                                     */
/* ------------------------------------------------------------------ */

var MAP_LOAD_FAILED_TEXT = 'Could not load map library \u2014 check your connection.';
var MAP_TILE_ATTRIBUTION = '\u00a9 <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';

// Bumped whenever the History map is built or removed, so a build still
// waiting for the kit gives way to whatever the diver did since.
var _mapBuildSeq = 0;

// The tile layer every map of the front end draws on; the origin comes from
// the endpoints file so tests and forks can point it elsewhere.
function _mapTileLayer() {
  return window.L.tileLayer(typeof endpointUrl === 'function' ? endpointUrl('tiles') : '', {
    maxZoom: 18,
    subdomains: 'abc',
    attribution: MAP_TILE_ATTRIBUTION
  });
}

function _mapRemove() {
  if (!_mapInstance) return;
  var map = _mapInstance;
  _mapInstance = null;
  try { map.remove(); } catch (e) { /* already gone with its element */ }
}

function initMap() {
  _mapWatchView();
  var seq = ++_mapBuildSeq;
  _mapPending = seq;
  return loadLeaflet().then(function (L) {
    if (seq !== _mapBuildSeq) return null;
    _mapPending = 0;
    var el = _el('map-leaflet');
    if (!el) return null;
    _mapRemove();
    var map = L.map(el);
    _mapTileLayer().addTo(map);
    _mapInstance = map;
    renderMapMarkers(map, dives);
    // The view may still be settling (fonts, a scroll bar appearing) when
    // the map measures itself; measure again once it has.
    setTimeout(function () { if (_mapInstance === map) map.invalidateSize(); }, 60);
    return map;
  }, function (e) {
    if (seq !== _mapBuildSeq) return null;
    _mapPending = 0;
    if (window.console) console.warn('Velmora: map unavailable', e);
    var sub = _el('map-subtitle');
    if (sub) sub.textContent = MAP_LOAD_FAILED_TEXT;
    return null;
  });
}

function destroyMap() {
  _mapBuildSeq++;
  _mapPending = 0;
  _mapRemove();
}

// Other views cover the map view too (the dive file hides it while open and
// shows it again on close). The map follows its view: hidden, it goes;
// shown again in map view, it is built afresh at its real size.
var _mapPending = 0;
var _mapViewWatcher = null;
function _mapWatchView() {
  var view = _el('history-map-view');
  if (_mapViewWatcher || !view || typeof MutationObserver !== 'function') return;
  _mapViewWatcher = new MutationObserver(function () {
    if (view.hidden) {
      if (_mapInstance || _mapPending) destroyMap();
    } else if (!_mapInstance && !_mapPending && typeof _historyView !== 'undefined' && _historyView === 'map' &&
        (typeof _currentPanel === 'undefined' || _currentPanel === 'history')) {
      initMap();
    }
  });
  _mapViewWatcher.observe(view, { attributes: true, attributeFilter: ['hidden'] });
}

// A map laid out in a hidden panel has no size, and one kept while another
// panel is shown may miss a window resize. So leaving History removes the
// map (the panel keeps its map view) and coming back in map view builds it
// afresh.
function _mapPanelShown(name) {
  if (name !== 'history') {
    destroyMap();
    return;
  }
  var view = _el('history-map-view');
  if (typeof _historyView !== 'undefined' && _historyView === 'map' && view && !view.hidden) initMap();
}

function goToDiveFromMap(id) {
  var top = _openOverlays.length ? _openOverlays[_openOverlays.length - 1] : null;
  if (top && top.type === 'tripMap') {
    // The trip map's history entry stays behind: the dive file's own entry
    // goes on top of it, and back walks through both as usual.
    _openOverlays.pop();
    _call('closeTripMapViewDirect');
    _showFromBack('history');
  } else {
    setHistoryView('list');
  }
  _call('openDiveFile', id);
}
