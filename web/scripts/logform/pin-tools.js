// Other ways to place the log form's pin: the diver's own location, typed
// coordinates, the full-screen map picker and the compact map for narrow
// screens. Separate from pin-map.js so each stays a readable size; these
// only call into the pin map.

'use strict';

/* Use my location ---------------------------------------------------- */

function lfUseMyLocation(prefix) {
  prefix = prefix || 'f';
  var btn = _lfEl(prefix + '-locate-btn');
  var geo = window.navigator && window.navigator.geolocation;
  if (!geo || typeof geo.getCurrentPosition !== 'function') {
    _lfShowOffline(prefix);
    return;
  }
  if (btn) { btn.textContent = '\u2026 locating'; btn.disabled = true; }
  var restore = function () { if (btn) { btn.textContent = LF_TEXT_LOCATE; btn.disabled = false; } };
  try {
    geo.getCurrentPosition(function (pos) {
      restore();
      lfSetPin(prefix, pos.coords.latitude, pos.coords.longitude, true);
      var status = _lfEl(prefix + '-gps-status');
      if (status) status.textContent = '';
    }, function () {
      restore();
      var status = _lfEl(prefix + '-gps-status');
      if (status) status.textContent = 'Location unavailable \u2014 drop the pin manually.';
    }, { enableHighAccuracy: true, timeout: LF_GEO_TIMEOUT_MS, maximumAge: 0 });
  } catch (e) {
    restore();
    _lfShowOffline(prefix);
  }
}

/* Manual coordinates ------------------------------------------------- */

function _lfOpenManual(prefix, byChoice) {
  var st = _lfMapState(prefix);
  var panel = _lfEl(prefix + '-manual');
  if (!panel) return;
  if (byChoice) st.manualByChoice = true;
  if (panel.hidden) {
    var c = _lfCoords(prefix);
    _lfSetVal(prefix + '-man-lat', c ? c[0].toFixed(6) : '');
    _lfSetVal(prefix + '-man-lng', c ? c[1].toFixed(6) : '');
    var msg = _lfEl(prefix + '-man-msg');
    if (msg) { msg.textContent = ''; msg.className = 'lf-man-msg'; }
  }
  panel.hidden = false;
  var t = _lfEl(prefix + '-manual-toggle');
  if (t) { t.textContent = '\u2715 Hide'; t.setAttribute('aria-expanded', 'true'); }
}

function _lfCloseManual(prefix) {
  var st = _lfMapState(prefix);
  // Offline, the fields are the only way in: they stay.
  if (st.offline) return;
  st.manualByChoice = false;
  var panel = _lfEl(prefix + '-manual');
  if (panel) panel.hidden = true;
  var t = _lfEl(prefix + '-manual-toggle');
  if (t) { t.textContent = '\u270E Enter coordinates'; t.setAttribute('aria-expanded', 'false'); }
  _lfShowReadout(prefix);
}

function lfToggleManualCoords(prefix) {
  prefix = prefix || 'f';
  var panel = _lfEl(prefix + '-manual');
  if (!panel) return;
  if (panel.hidden) _lfOpenManual(prefix, true);
  else _lfCloseManual(prefix);
}

function _lfManualReadout(prefix) {
  var out = _lfEl(prefix + '-coords');
  if (!out) return;
  var a = _lfVal(prefix + '-man-lat');
  var b = _lfVal(prefix + '-man-lng');
  out.textContent = (a || '\u2014') + ', ' + (b || '\u2014');
  out.classList.remove('is-empty');
}

function _lfParseCoord(text) {
  var t = String(text || '').trim().replace(',', '.');
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return NaN;
  return Number(t);
}

function lfApplyManualCoords(prefix) {
  prefix = prefix || 'f';
  var msg = _lfEl(prefix + '-man-msg');
  var say = function (text, ok) {
    if (!msg) return;
    msg.textContent = text;
    msg.className = 'lf-man-msg ' + (ok ? 'is-ok' : 'is-error');
  };
  var lat = _lfParseCoord(_lfVal(prefix + '-man-lat'));
  var lng = _lfParseCoord(_lfVal(prefix + '-man-lng'));
  if (!isFinite(lat) || !isFinite(lng)) { say('Enter both latitude and longitude.', false); return false; }
  if (lat < -90 || lat > 90 || lng < -180 || lng > 180) {
    say('Latitude must be -90..90, longitude -180..180.', false);
    return false;
  }
  lfSetPin(prefix, lat, lng, true);
  say('\u2713 Pin set', true);
  return true;
}

/* Full-screen map picker --------------------------------------------- */

function lfOpenMapPicker(prefix) {
  prefix = prefix || 'f';
  var st = _lfMapState(prefix);
  var block = _lfEl(prefix + '-map-block');
  if (st.pickerOpen || !block) return;
  var overlay = document.createElement('div');
  overlay.id = 'map-picker';
  overlay.className = 'lf-map-picker';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-labelledby', 'map-picker-title');
  overlay.innerHTML = '<div class="lf-map-picker-bar"><h2 id="map-picker-title" class="lf-map-picker-title">Set location</h2>' +
    '<button type="button" class="btn btn-quiet btn-sm lf-map-picker-close">Done</button></div>' +
    '<div class="lf-map-picker-body"></div>';
  document.body.appendChild(overlay);
  st.pickerOpen = true;
  st.pickerHome = block.parentNode;
  st.pickerPrevFocus = document.activeElement;
  overlay.querySelector('.lf-map-picker-body').appendChild(block);
  overlay.querySelector('.lf-map-picker-close').addEventListener('click', closeMapPicker);
  _lockScroll();
  _pushOverlayState({ type: 'mapPicker', prefix: prefix });
  _lfApplyCompact(prefix);
  _lfRefreshMapSize(prefix);
  try { overlay.querySelector('.lf-map-picker-close').focus({ preventScroll: true }); } catch (e) { /* ignore */ }
}

function closeMapPicker() {
  if (_lfMapState('f').pickerOpen) closeTopOverlay();
}

function closeMapPickerDirect() {
  Object.keys(_lfMaps).forEach(function (prefix) {
    var st = _lfMaps[prefix];
    if (!st.pickerOpen) return;
    st.pickerOpen = false;
    clearTimeout(st.pickerCloseTimer);
    st.pickerCloseTimer = null;
    var overlay = _lfEl('map-picker');
    var block = _lfEl(prefix + '-map-block');
    if (block && st.pickerHome) st.pickerHome.appendChild(block);
    if (overlay && overlay.parentNode) overlay.parentNode.removeChild(overlay);
    _unlockScroll();
    _lfApplyLayout();
    if (st.pickerPrevFocus && document.contains(st.pickerPrevFocus)) {
      try { st.pickerPrevFocus.focus({ preventScroll: true }); } catch (e) { /* ignore */ }
    }
  });
}

function _lfApplyCompact(prefix) {
  var st = _lfMapState(prefix);
  st.compact = !_lfWide() && !st.pickerOpen;
  var block = _lfEl(prefix + '-map-block');
  if (block) block.classList.toggle('is-compact', st.compact);
  if (!st.map) return;
  var on = !st.compact;
  ['dragging', 'touchZoom', 'doubleClickZoom', 'boxZoom', 'keyboard'].forEach(function (h) {
    if (st.map[h]) { if (on) st.map[h].enable(); else st.map[h].disable(); }
  });
  // The wheel scrolls the page in the form; in the picker it zooms.
  if (st.map.scrollWheelZoom) { if (st.pickerOpen) st.map.scrollWheelZoom.enable(); else st.map.scrollWheelZoom.disable(); }
  if (st.marker && st.marker.dragging) { if (on) st.marker.dragging.enable(); else st.marker.dragging.disable(); }
}
