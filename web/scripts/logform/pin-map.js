// The log form's pin map: building the map, dropping and dragging the pin,
// the coordinate readout, the reverse place look-up and the offline state.
// Separate because the map is the form's largest control; the other ways of
// placing the pin and the compact map live in pin-tools.js.

'use strict';

/* ------------------------------------------------------------------ */
/* Pin map                                                             */
/* ------------------------------------------------------------------ */

var LF_DEFAULT_CENTRE = [-2.0, 118.0];
var LF_DEFAULT_ZOOM = 4;
var LF_COORD_ZOOM = 11;
var LF_PIN_ZOOM = 12;
var LF_GEOCODE_DELAY_MS = 700;
var LF_TILE_FAILS_OFFLINE = 5;
var LF_PICKER_CLOSE_MS = 500;
var LF_GEO_TIMEOUT_MS = 15000;
var LF_TEXT_NO_PIN = 'Tap the map or use your location';
var LF_TEXT_OFFLINE = '\u26A0 Map unavailable offline \u2014 enter coordinates manually';
var LF_TEXT_LOCATE = '\u2295 Use my location';

var _lfMaps = {};

function _lfMapState(prefix) {
  if (!_lfMaps[prefix]) {
    _lfMaps[prefix] = {
      map: null, marker: null, geocodeTimer: null, pendingPlace: null, tried: false, loading: null,
      manualByChoice: false, compact: false, offline: false, tileFails: 0, tileLoads: 0, geocodeSeq: 0, pickerOpen: false,
      pickerCloseTimer: null
    };
  }
  return _lfMaps[prefix];
}

// The pin's position, or null when the fields hold none on the globe (a
// longitude of 1e20 would have the map load infinitely many tiles).
function _lfCoords(prefix) {
  return plausibleLatLng(_lfVal(prefix + '-gps-lat'), _lfVal(prefix + '-gps-lng'));
}

function _lfShowReadout(prefix) {
  var out = _lfEl(prefix + '-coords');
  if (!out) return;
  var c = _lfCoords(prefix);
  out.textContent = c ? c[0].toFixed(4) + ', ' + c[1].toFixed(4) : LF_TEXT_NO_PIN;
  out.classList.toggle('is-empty', !c);
}

function _lfGeoRow(prefix, text, sub, state) {
  var row = _lfEl(prefix + '-geo-row');
  if (!row) return;
  row.hidden = false;
  _lfEl(prefix + '-geo-text').textContent = text;
  _lfEl(prefix + '-geo-sub').textContent = sub || '';
  var btn = _lfEl(prefix + '-geo-confirm');
  btn.disabled = state === 'saved' || state === 'looking';
  btn.textContent = state === 'saved' ? '\u2713 Saved' : 'Confirm';
  row.classList.toggle('is-saved', state === 'saved');
  row.classList.toggle('is-looking', state === 'looking');
}

function _lfHideGeoRow(prefix) {
  var row = _lfEl(prefix + '-geo-row');
  if (row) row.hidden = true;
  var btn = _lfEl(prefix + '-geo-confirm');
  if (btn) { btn.disabled = false; btn.textContent = 'Confirm'; }
}

function _lfShowOffline(prefix) {
  var st = _lfMapState(prefix);
  st.offline = true;
  var map = _lfEl(prefix + '-map');
  if (map) map.hidden = true;
  var off = _lfEl(prefix + '-map-offline');
  if (off) off.hidden = false;
  var block = _lfEl(prefix + '-map-block');
  if (block) block.classList.add('is-offline');
  _lfOpenManual(prefix, false);
}

function _lfMapsKit() { return window.L; }

function lfEnsureMap(prefix) {
  prefix = prefix || 'f';
  var st = _lfMapState(prefix);
  if (st.map) {
    _lfRefreshMapSize(prefix);
    return Promise.resolve(st.map);
  }
  if (st.offline) return Promise.resolve(null);
  if (st.loading) return st.loading;
  var el = _lfEl(prefix + '-map');
  if (!el) return Promise.resolve(null);
  st.tried = true;
  var kit = typeof loadLeaflet === 'function' ? loadLeaflet() : Promise.reject(new Error('no map kit'));
  var ends = typeof loadEndpoints === 'function' ? loadEndpoints() : Promise.resolve();
  st.loading = Promise.all([kit, ends]).then(function () {
    return _lfBuildMap(prefix, el);
  }).catch(function (e) {
    if (window.console) console.warn('Velmora: map unavailable', e);
    // The page may be going away while the kit loads.
    try { _lfShowOffline(prefix); } catch (e2) { /* nothing left to show it in */ }
    return null;
  }).then(function (map) {
    st.loading = null;
    return map;
  });
  return st.loading;
}

function _lfBuildMap(prefix, el) {
  var L = _lfMapsKit();
  var st = _lfMapState(prefix);
  var c = _lfCoords(prefix);
  var map = L.map(el, { scrollWheelZoom: false, zoomControl: true, attributionControl: true });
  map.setView(c || LF_DEFAULT_CENTRE, c ? LF_COORD_ZOOM : LF_DEFAULT_ZOOM);
  var tiles = _mapTileLayer();
  tiles.on('tileerror', function () {
    st.tileFails += 1;
    if (st.tileFails > LF_TILE_FAILS_OFFLINE && !st.offline) _lfShowOffline(prefix);
  });
  tiles.on('tileload', function () { st.tileLoads += 1; });
  // A small map may ask for only four tiles: when the whole first view has
  // settled with none of them loaded, the diver is offline all the same.
  tiles.on('load', function () {
    if (!st.offline && st.tileLoads === 0 && st.tileFails > 0) _lfShowOffline(prefix);
  });
  tiles.addTo(map);
  var marker = L.marker(c || LF_DEFAULT_CENTRE, { draggable: true, keyboard: true, title: 'Dive site pin' }).addTo(map);
  st.map = map;
  st.marker = marker;
  map.on('click', function (ev) {
    if (st.compact) { lfOpenMapPicker(prefix); return; }
    _lfMovePin(prefix, ev.latlng.lat, ev.latlng.lng);
  });
  marker.on('click', function () { if (st.compact) lfOpenMapPicker(prefix); });
  marker.on('dragend', function () {
    var p = marker.getLatLng();
    _lfMovePin(prefix, p.lat, p.lng);
  });
  // A dive that already has coordinates shows them; the place was settled
  // when it was logged, so there is nothing to look up.
  _lfShowReadout(prefix);
  _lfApplyCompact(prefix);
  return map;
}

function _lfRefreshMapSize(prefix) {
  var st = _lfMapState(prefix || 'f');
  if (!st.map) return;
  // Let the layout settle (panel switch, rail move) before measuring.
  setTimeout(function () { if (st.map) st.map.invalidateSize(); }, 0);
}

// A tap or a drag moved the pin: write the fields, then look the place up
// once the diver stops moving it.
function _lfMovePin(prefix, lat, lng) {
  var st = _lfMapState(prefix);
  _lfSetVal(prefix + '-gps-lat', Number(lat).toFixed(6));
  _lfSetVal(prefix + '-gps-lng', Number(lng).toFixed(6));
  if (st.marker) st.marker.setLatLng([lat, lng]);
  _lfShowReadout(prefix);
  _lfScheduleGeocode(prefix, lat, lng);
}

function _lfScheduleGeocode(prefix, lat, lng) {
  var st = _lfMapState(prefix);
  // Ask about the point the form holds, not the pixel's full precision.
  lat = Number(Number(lat).toFixed(6));
  lng = Number(Number(lng).toFixed(6));
  clearTimeout(st.geocodeTimer);
  st.geocodeSeq += 1;
  st.pendingPlace = null;
  _lfGeoRow(prefix, 'Looking up place\u2026', '', 'looking');
  var seq = st.geocodeSeq;
  st.geocodeTimer = setTimeout(function () {
    st.geocodeTimer = null;
    _lfReverseGeocode(prefix, lat, lng, seq);
  }, LF_GEOCODE_DELAY_MS);
}

// Nominatim's address parts, from the most to the least useful for a diver.
function _lfPlaceFromAddress(address) {
  var a = address && typeof address === 'object' ? address : {};
  var pick = function (k) { return typeof a[k] === 'string' ? a[k].trim() : ''; };
  var region = '';
  ['state', 'county', 'region', 'island', 'city'].some(function (k) { region = pick(k); return !!region; });
  return { region: region, country: pick('country') };
}

function _lfReverseGeocode(prefix, lat, lng, seq) {
  var st = _lfMapState(prefix);
  return loadEndpoints().then(function () {
    return _fetchJson(_endpointJoin('nominatim', 'reverse') + '?format=jsonv2&lat=' + encodeURIComponent(lat) +
      '&lon=' + encodeURIComponent(lng) + '&zoom=8&accept-language=en');
  }).then(function (doc) {
    if (seq !== st.geocodeSeq) return;
    var place = _lfPlaceFromAddress(doc && doc.address);
    st.pendingPlace = place;
    var text = [place.region, place.country].filter(Boolean).join(' \u00b7 ') || 'Open water';
    _lfGeoRow(prefix, text, 'From the pin \u2014 tap to confirm', 'ready');
  }).catch(function () {
    if (seq !== st.geocodeSeq) return;
    st.pendingPlace = null;
    _lfGeoRow(prefix, 'Place lookup unavailable \u2014 confirm or skip', '', 'ready');
  });
}

function _lfConfirmPlace(prefix) {
  var st = _lfMapState(prefix);
  var place = st.pendingPlace;
  if (place) {
    var sel = _lfEl(prefix + '-location');
    var known = !!place.country && LF_COUNTRIES.indexOf(place.country) >= 0;
    if (sel) sel.value = known ? place.country : '';
    _lfSetVal(prefix + '-region', place.region);
    lfCountryChange(prefix);
  }
  var text = _lfEl(prefix + '-geo-text');
  _lfGeoRow(prefix, text ? text.textContent : '', 'Saved to Country / Region', 'saved');
  _updateSectionSummary('cs-dive');
  if (st.pickerOpen) {
    clearTimeout(st.pickerCloseTimer);
    st.pickerCloseTimer = setTimeout(function () {
      st.pickerCloseTimer = null;
      if (st.pickerOpen) closeMapPicker();
    }, LF_PICKER_CLOSE_MS);
  }
}

function lfSetPin(prefix, lat, lng, geocode) {
  prefix = prefix || 'f';
  // A position off the globe (from an import or an old record) sets no pin.
  var c = plausibleLatLng(lat, lng);
  if (!c) return;
  var a = c[0], b = c[1];
  var st = _lfMapState(prefix);
  _lfSetVal(prefix + '-gps-lat', a.toFixed(6));
  _lfSetVal(prefix + '-gps-lng', b.toFixed(6));
  _lfShowReadout(prefix);
  _lfRenderChips(prefix);
  if (st.marker) st.marker.setLatLng([a, b]);
  if (st.map) st.map.setView([a, b], LF_PIN_ZOOM);
  if (geocode) _lfScheduleGeocode(prefix, a, b);
  else {
    clearTimeout(st.geocodeTimer);
    st.geocodeSeq += 1;
    st.pendingPlace = null;
    _lfHideGeoRow(prefix);
  }
}

function lfCountryChange(prefix) {
  prefix = prefix || 'f';
  var country = _lfVal(prefix + '-location');
  _updateSectionSummary('cs-dive');
  if (typeof prefetchSearchBbox === 'function') prefetchSearchBbox(prefix);
  if (typeof updateSpeciesRegionFilter === 'function') {
    try { updateSpeciesRegionFilter(country); } catch (e) { if (window.console) console.warn(e); }
  }
  var st = _lfMapState(prefix);
  if (!st.map || !country) return Promise.resolve();
  return loadEndpoints().then(function () {
    return _fetchJson(_endpointJoin('nominatim', 'search') + '?q=' + encodeURIComponent(country) +
      '&format=json&limit=1&accept-language=en');
  }).then(function (list) {
    var box = Array.isArray(list) && list[0] && list[0].boundingbox;
    if (!Array.isArray(box) || box.length < 4 || !st.map) return;
    var s = parseFloat(box[0]), n = parseFloat(box[1]), w = parseFloat(box[2]), e = parseFloat(box[3]);
    if (![s, n, w, e].every(isFinite)) return;
    // The diver may have picked another country meanwhile.
    if (_lfVal(prefix + '-location') !== country) return;
    st.map.fitBounds([[s, w], [n, e]]);
  }).catch(function () { /* the map simply stays where it is */ });
}
