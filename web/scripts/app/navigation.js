// Panels, the overlay stack and the browser's back button: which panel is on
// show, hash routing at start and on every switch, and the history entries
// overlays push so that back closes them one by one. Every view that opens
// over a panel registers here, so this is the one place back is decided.

'use strict';

/* ------------------------------------------------------------------ */
/* Panels and navigation                                               */
/* ------------------------------------------------------------------ */

var PANEL_HASHES = ['history', 'species', 'log', 'plan', 'stats', 'obsidian'];
var PANEL_PUBLIC_HASH = { obsidian: 'settings' };
var PANEL_HASH_ALIASES = { settings: 'obsidian' };
var OVERLAY_CLOSERS = {
  diveFile: 'closeDiveFileDirect',
  tripMap: 'closeTripMapViewDirect',
  speciesProfile: 'closeSpeciesProfileDirect',
  footage: 'closeFootageDirect',
  mapPicker: 'closeMapPickerDirect',
  numScroller: 'closeNumScrollerDirect',
  confirm: 'closeConfirmDirect'
};

function _isPanelName(name) { return PANEL_HASHES.indexOf(name) >= 0; }
function _publicHash(name) { return PANEL_PUBLIC_HASH[name] || name; }

function _scrollToY(y) {
  try { window.scrollTo({ top: y, left: 0, behavior: 'instant' }); } catch (e) {
    try { window.scrollTo(0, y); } catch (e2) { /* no layout */ }
  }
}

function _teardownOverlay(overlay) {
  var closer = overlay && OVERLAY_CLOSERS[overlay.type];
  if (closer) _call(closer);
}

function _closeAllOverlaysDirect() {
  while (_openOverlays.length) {
    _teardownOverlay(_openOverlays.pop());
  }
}

function _historyPush(state, hash) {
  try {
    window.history.pushState(state, '', hash);
    return true;
  } catch (e) {
    return false; // restricted context: navigation still works without routing
  }
}

function show(name, button) {
  // 1. A panel switch closes every overlay without walking back through them.
  _closeAllOverlaysDirect();
  // 2. Leaving the form abandons an edit (and resets the form).
  if (name !== 'log' && editingId !== null) _clearEditMode();
  // 3.
  var leaving = _currentPanel;
  _panelScrollY[leaving] = window.scrollY || window.pageYOffset || 0;

  // 4.
  var target = _el('panel-' + name);
  document.querySelectorAll('.panel').forEach(function (p) { p.classList.remove('active'); });
  document.querySelectorAll('.nav-link').forEach(function (a) {
    a.classList.remove('active');
    a.removeAttribute('aria-current');
  });
  if (target) target.classList.add('active');
  var navCtl = button && button.classList && button.classList.contains('nav-link')
    ? button : document.querySelector('.nav-link[data-panel="' + name + '"]');
  if (navCtl) {
    navCtl.classList.add('active');
    navCtl.setAttribute('aria-current', 'page');
  }
  _currentPanel = name;
  document.body.setAttribute('data-panel', name);
  if (name === 'history') renderHistory();
  else if (name === 'stats') _call('renderStats');
  else if (name === 'species') _call('renderSpeciesPanel');
  else if (name === 'plan') _call('renderPlanPanel');
  // The site map is removed on the way out and rebuilt on the way back.
  _call('_mapPanelShown', name);

  // 5. A navigation tap always lands at the top; back restores the place.
  if (_navTapping) {
    _panelScrollY[name] = 0;
    _scrollToY(0);
  } else {
    _scrollToY(_panelScrollY[name] || 0);
  }

  // 6. Re-tapping the panel already on top adds no new entry, so back
  //    still leaves the panel.
  if (!_backDriven && _isPanelName(name)) {
    var st = window.history.state;
    var same = st && st.panel === name && !st.overlay && leaving === name;
    if (!same) _historyPush({ panel: name, overlay: null }, '#' + _publicHash(name));
  }

  // 7.
  updateMobileNav(name);
  _updateNavIndicator(name);

  // 8.
  var bar = _el('mob-save-bar');
  if (bar) bar.hidden = name !== 'log';

  // 9.
  if (name === 'log') {
    if (editingId === null) {
      var num = _el('f-divenum');
      if (num) num.placeholder = String(dives.length + 1);
    }
    _call('lfInitPickerInputs');
  }

  // 10.
  if (name === 'obsidian') setTimeout(_refreshSettingsPanel, 0);
}

function navTo(name, button) {
  _navTapping = true;
  try {
    show(name, button);
  } finally {
    _navTapping = false;
  }
}

function goPanel(name) {
  if (_isPanelName(name)) show(name);
}

// The History panel shows either its list (with the sort and bulk-edit
// rows) or the site map. The map lives only while its view is open.
var _historyView = 'list';
function setHistoryView(view) {
  var toMap = view === 'map';
  var listView = _el('history-list-view');
  var mapView = _el('history-map-view');
  if (listView) listView.hidden = toMap;
  if (mapView) mapView.hidden = !toMap;
  _historyView = toMap ? 'map' : 'list';
  if (toMap) _call('initMap');
  else _call('destroyMap');
}

function _showFromBack(name) {
  _backDriven = true;
  try {
    show(name);
  } finally {
    _backDriven = false;
  }
}

function updateMobileNav(name) {
  document.querySelectorAll('.mob-nav-btn').forEach(function (b) {
    var on = b.id === 'mob-' + name;
    b.classList.toggle('active', on);
    if (on) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
  });
  document.querySelectorAll('.sidebar .nav-link').forEach(function (a) {
    var on = a.getAttribute('data-panel') === name;
    a.classList.toggle('active', on);
    if (on) a.setAttribute('aria-current', 'page'); else a.removeAttribute('aria-current');
  });
}

function _updateNavIndicator(name) {
  var ind = _el('nav-indicator');
  var nav = _el('side-nav');
  if (!ind || !nav) return;
  var link = nav.querySelector('.nav-link[data-panel="' + name + '"]');
  if (!link) {
    ind.classList.add('is-hidden');
    return;
  }
  ind.style.top = link.offsetTop + 'px';
  ind.style.height = link.offsetHeight + 'px';
  ind.classList.remove('is-hidden');
}

/* Overlay stack ------------------------------------------------------ */

function _pushOverlayState(overlay) {
  _openOverlays.push(overlay);
  var pushed = _historyPush({ panel: _currentPanel, overlay: overlay }, '#' + _currentPanel);
  if (!pushed) overlay._noHistory = true;
}

function closeTopOverlay() {
  if (!_openOverlays.length) return;
  var top = _openOverlays[_openOverlays.length - 1];
  if (top && top._noHistory) {
    // Without history entries there is nothing to go back through.
    _openOverlays.pop();
    _teardownOverlay(top);
    return;
  }
  window.history.back();
}

// Steps back that an overlay takes itself after it already closed (the dive
// file's own back buttons): the entry it leaves is not a second overlay.
var _overlayPopsToSkip = 0;

function _onPopState(ev) {
  if (_overlayPopsToSkip > 0) {
    _overlayPopsToSkip -= 1;
    return;
  }
  var st = ev.state;
  if (!st) return; // in-page anchors
  if (_openOverlays.length) {
    _teardownOverlay(_openOverlays.pop());
    if (st.panel && st.panel !== _currentPanel && _isPanelName(st.panel)) _showFromBack(st.panel);
    return;
  }
  if (st.panel && _isPanelName(st.panel)) _showFromBack(st.panel);
}

function _lockScroll() {
  _scrollLocks++;
  document.body.style.overflow = 'hidden';
}
function _unlockScroll() {
  _scrollLocks = Math.max(0, _scrollLocks - 1);
  if (_scrollLocks === 0) document.body.style.overflow = '';
}

/* Routing at start: the address names the first panel. */
function _routeFromHash() {
  var h = String(window.location.hash || '').replace(/^#/, '');
  try { h = decodeURIComponent(h); } catch (e) { /* keep as is */ }
  var name = Object.prototype.hasOwnProperty.call(PANEL_HASH_ALIASES, h) ? PANEL_HASH_ALIASES[h] : h;
  if (!_isPanelName(name)) name = 'history';
  try {
    window.history.replaceState({ panel: name, overlay: null }, '', '#' + _publicHash(name));
  } catch (e) { /* restricted context: no routing */ }
  // The entry for this panel was just written, so showing it adds none.
  if (name !== 'history') _showFromBack(name);
  else {
    updateMobileNav('history');
    renderHistory();
  }
  _updateNavIndicator(name);
}
