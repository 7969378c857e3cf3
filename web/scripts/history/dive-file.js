// The dive file: the full-page reading view of one dive inside the History
// panel, with its opening and closing, the overlay stack entry that lets the
// browser's back close it, and the hero map. Its markup is built in
// dive-file-markup.js and its species panel in dive-file-species.js. Later
// modules (profile chart, footage, sharing) are called only when they exist.

'use strict';

var _diveFileScrollY = 0;
var _diveFileHeroLeaflet = null;

var DF_WIDE_MIN = 900;
var DF_SPECIES_DELAY_MS = 50;
var DF_MAP_DELAY_MS = 80;
var DF_RESIZE_DELAY_MS = 50;
var DF_HERO_ZOOM = 11;

var _dfOpenId = null;          // id of the dive on show, null when closed
var _dfGen = 0;                // bumps on every render and close; late timers compare it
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
// A figure as logged, or a dash when there is none, or (given its range
// kind) one no dive has, such as a depth of 1e308 m.
function _dfFig(v, kind) {
  return _dfNum(v) === null || (kind && plausibleIsOut(kind, v)) ? '\u2014' : esc(_trimmedText(v));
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

function _dfIsWide() {
  return (window.innerWidth || 0) >= DF_WIDE_MIN;
}

function _dfCoords(dive) {
  var c = plausibleLatLng(dive.gps_lat, dive.gps_lng);
  return c ? { lat: c[0], lng: c[1] } : null;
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
    setTimeout(function () { if (gen === _dfGen) _dfSpInit(id); }, DF_SPECIES_DELAY_MS);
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
  // A long timeline may not have drawn this card yet.
  if (typeof _hsRenderThrough === 'function') _hsRenderThrough(Number(id));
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
  Object.keys(_dfSpPanels).forEach(function (key) {
    var st = _dfSpPanels[key];
    if (st && st.observer) st.observer.disconnect();
    if (st && st.lockTimer) clearTimeout(st.lockTimer);
    delete _dfSpPanels[key];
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
