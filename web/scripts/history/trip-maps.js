// The timeline's maps: a small map per trip or country group, built only
// when its strip scrolls near, and the full-screen trip map it opens. Apart
// from the timeline because they wait on the map kit, which loads on demand.

'use strict';

var HS_MAP_MARGIN_PX = 120;
var HS_MAP_FILL = '#4A90B8';

var _hsGroupMaps = [];        // live group map instances, removed on every redraw
var _hsMapObserver = null;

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

// Called again as each piece of a long timeline lands: only boxes not seen
// before are taken up.
function _hsWireGroupMaps(root) {
  var found = root.querySelectorAll('.tl-map');
  var boxes = [];
  for (var k = 0; k < found.length; k++) {
    if (found[k]._hsSeen) continue;
    found[k]._hsSeen = true;
    boxes.push(found[k]);
  }
  if (!boxes.length) return;
  if (typeof navigator !== 'undefined' && navigator.onLine === false) {
    for (var i = 0; i < boxes.length; i++) boxes[i].hidden = true;
    return;
  }
  if (typeof IntersectionObserver !== 'function') return;
  if (!_hsMapObserver) {
    var obs = new IntersectionObserver(function (entries) {
      entries.forEach(function (en) {
        if (!en.isIntersecting) return;
        obs.unobserve(en.target);
        _hsBuildGroupMap(en.target);
      });
    }, { rootMargin: HS_MAP_MARGIN_PX + 'px' });
    _hsMapObserver = obs;
  }
  for (var j = 0; j < boxes.length; j++) _hsMapObserver.observe(boxes[j]);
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
