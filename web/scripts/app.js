// Velmora core: shared state, platform tests, helpers every module leans on
// (escaping, toasts, confirm and choice overlays, the two-tap guard), panel
// navigation with hash routing and the overlay stack, theme and texture
// preferences, and saving, editing and deleting dives from the log form.
//
// Classic script: everything here shares one global scope with the other
// modules, so state lives in `var`s (visible on window) and functions are
// plain declarations. Hooks into modules that load later are only called
// when they exist.

/* ------------------------------------------------------------------ */
/* Storage                                                             */
/* ------------------------------------------------------------------ */

// Preferences tolerate a storage that throws (private browsing): reads fall
// back to the default and writes are dropped. Everything else assumes a
// working storage, as the log itself cannot live without one.
function _prefGet(key) {
  try { return window.localStorage.getItem(key); } catch (e) { return null; }
}
function _prefSet(key, value) {
  try { window.localStorage.setItem(key, value); } catch (e) { /* preference not kept */ }
}

function _loadDives() {
  var raw = window.localStorage.getItem('orvane-dives');
  if (!raw) return [];
  try {
    var list = JSON.parse(raw);
    if (Array.isArray(list)) return list.filter(function (d) { return d && typeof d === 'object'; });
  } catch (e) { /* fall through */ }
  // A damaged cache must not take the page down; the dive folder or vault
  // re-fills the log at the next read.
  if (window.console) console.warn('Velmora: the local dive cache could not be read and was ignored');
  return [];
}

// Writes the whole log to the local cache. Returns false when the browser
// refused (storage full); the caller decides how loud to be about it.
function _persistDives() {
  try {
    window.localStorage.setItem('orvane-dives', JSON.stringify(dives));
    return true;
  } catch (e) {
    showToast('Could not save to this browser\u2019s storage \u2014 it may be full.', { variant: 'error' });
    return false;
  }
}

// A stored JSON object, or null when the key is absent, unreadable or not an object.
function _readStoredObject(key) {
  try {
    var o = JSON.parse(window.localStorage.getItem(key) || 'null');
    return o && typeof o === 'object' ? o : null;
  } catch (e) {
    return null;
  }
}

function _loadObsSettings() {
  var out = { folder: 'Dives' };
  var o = _readStoredObject('orvane-obs-settings');
  if (o) {
    if (typeof o.folder === 'string' && o.folder) out.folder = o.folder;
    if (typeof o.apikey === 'string') out.apikey = o.apikey;
  }
  return out;
}

/* ------------------------------------------------------------------ */
/* Platform tests: the one place that tells the hosts apart            */
/* ------------------------------------------------------------------ */

function isShell() {
  return typeof window !== 'undefined' && !!window.velmoraBridge;
}
function isAndroidShell() {
  return isShell() && /android/i.test((window.navigator && window.navigator.userAgent) || '');
}
function isDesktopShell() {
  return isShell() && !isAndroidShell();
}

/* ------------------------------------------------------------------ */
/* Global state                                                        */
/* ------------------------------------------------------------------ */

var dives = _loadDives();
var sightings = [];
var syncMode = (function () {
  var m = window.localStorage.getItem('orvane-sync-mode');
  if (m !== 'folder' && m !== 'obsidian') m = 'none';
  // A folder is the only backend the mobile shell can reach; settle that
  // before anything reads the mode.
  if (isAndroidShell() && m !== 'folder') {
    m = 'folder';
    window.localStorage.setItem('orvane-sync-mode', m);
  }
  return m;
})();
var editingId = null;
var lastSavedDiveId = null;
// Owned by the vault, folder and site-search modules; declared here so the
// core can read them before (or without) those modules.
var obsSettings = (typeof obsSettings === 'object' && obsSettings) || _loadObsSettings();
var obsAvailable = typeof obsAvailable === 'boolean' ? obsAvailable : false;
var _folderHandleCache = typeof _folderHandleCache !== 'undefined' ? _folderHandleCache : null;
var _folderNeedsReconnect = typeof _folderNeedsReconnect === 'boolean' ? _folderNeedsReconnect : false;
var _siteHistory = typeof _siteHistory !== 'undefined' && _siteHistory ? _siteHistory : new Map();
var _openOverlays = [];
var _panelScrollY = {};

var _currentPanel = 'history';
var _navTapping = false;   // set by navTo for the duration of one show()
var _backDriven = false;   // set while the back button drives show()
var _scrollLocks = 0;

/* ------------------------------------------------------------------ */
/* Small helpers                                                       */
/* ------------------------------------------------------------------ */

var _ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, function (c) { return _ESC_MAP[c]; });
}

function _el(id) { return document.getElementById(id); }

function _call(name) {
  var fn = window[name];
  if (typeof fn !== 'function') return undefined;
  try {
    return fn.apply(window, Array.prototype.slice.call(arguments, 1));
  } catch (e) {
    _reportError(e);
    return undefined;
  }
}

// The front end never throws at the user: unexpected faults become a toast
// and a console entry for whoever maintains it.
function _reportError(e) {
  if (window.console) console.error(e);
  var msg = e && e.message ? e.message : String(e);
  showToast('Something went wrong: ' + msg, { variant: 'error' });
}

/* ------------------------------------------------------------------ */
/* Toasts                                                              */
/* ------------------------------------------------------------------ */

var TOAST_MAX = 3;
var TOAST_FADE_MS = 220;
var _TOAST_ICONS = {
  neutral: '<svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M10 9v5M10 6.2v.1" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/></svg>',
  success: '<svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M6.6 10.3l2.2 2.2 4.6-4.8" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  warning: '<svg viewBox="0 0 20 20" aria-hidden="true"><path d="M10 3.2l7.3 12.6H2.7z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/><path d="M10 8.2v3.6M10 13.9v.1" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/></svg>',
  error: '<svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M7.5 7.5l5 5M12.5 7.5l-5 5" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/></svg>'
};

function _toastStack() {
  var stack = _el('toast-stack');
  if (!stack) {
    stack = document.createElement('div');
    stack.id = 'toast-stack';
    stack.className = 'toast-stack';
    document.body.appendChild(stack);
  }
  return stack;
}

function _dismissToast(toast) {
  if (!toast || toast._leaving) return;
  toast._leaving = true;
  clearTimeout(toast._timer);
  toast.classList.add('is-leaving');
  setTimeout(function () { if (toast.parentNode) toast.parentNode.removeChild(toast); }, TOAST_FADE_MS);
}

function showToast(message, options) {
  options = options || {};
  var variant = options.variant;
  if (variant !== 'success' && variant !== 'warning' && variant !== 'error') variant = 'neutral';
  var duration = typeof options.duration === 'number' && options.duration >= 0
    ? options.duration : (variant === 'error' ? 7000 : 4000);

  var stack = _toastStack();
  // Only the newest three stay; the oldest goes at once, without its fade.
  var existing = stack.querySelectorAll('.toast');
  for (var i = 0; i <= existing.length - TOAST_MAX; i++) {
    clearTimeout(existing[i]._timer);
    existing[i]._leaving = true;
    if (existing[i].parentNode) existing[i].parentNode.removeChild(existing[i]);
  }

  var toast = document.createElement('div');
  toast.className = 'toast toast-' + variant;
  if (variant === 'error') {
    toast.setAttribute('role', 'alert');
    toast.setAttribute('aria-live', 'assertive');
  } else {
    toast.setAttribute('role', 'status');
    toast.setAttribute('aria-live', 'polite');
  }
  toast.innerHTML = '<span class="toast-icon">' + _TOAST_ICONS[variant] + '</span><span class="toast-text"></span>';
  toast.querySelector('.toast-text').textContent = message === null || message === undefined ? '' : String(message);
  if (typeof options.onClick === 'function') {
    toast.classList.add('is-actionable');
    toast.tabIndex = 0;
  }
  var onClick = options.onClick;
  toast.addEventListener('click', function () {
    if (typeof onClick === 'function') {
      try { onClick(); } catch (e) { if (window.console) console.error(e); }
    }
    _dismissToast(toast);
  });
  toast.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter' && typeof onClick === 'function') toast.click();
  });
  stack.appendChild(toast);
  toast._timer = setTimeout(function () { _dismissToast(toast); }, duration);
  return toast;
}

/* ------------------------------------------------------------------ */
/* Confirm and choice overlays                                         */
/* ------------------------------------------------------------------ */

var _confirmState = null; // { el, settle, prevFocus, focusables }

function _buildDialog(kind) {
  var overlay = document.createElement('div');
  overlay.id = 'confirm-overlay';
  overlay.className = 'overlay-backdrop confirm-overlay is-' + kind;
  overlay.innerHTML =
    '<div class="dialog-card" role="' + (kind === 'confirm' ? 'alertdialog' : 'dialog') + '" aria-modal="true"' +
    ' aria-describedby="confirm-message">' +
    '<p class="dialog-message" id="confirm-message"></p>' +
    '<div class="dialog-actions"></div></div>';
  return overlay;
}

function _trapTab(ev) {
  if (!_confirmState || ev.key !== 'Tab') return;
  var list = _confirmState.focusables;
  if (!list.length) return;
  ev.preventDefault();
  var idx = list.indexOf(document.activeElement);
  if (idx < 0) idx = ev.shiftKey ? 0 : list.length - 1;
  var next = ev.shiftKey ? (idx - 1 + list.length) % list.length : (idx + 1) % list.length;
  list[next].focus();
}

function _openDialog(overlay, focusables, first, settle) {
  _confirmState = {
    el: overlay,
    settle: settle,
    prevFocus: document.activeElement,
    focusables: focusables
  };
  overlay.addEventListener('click', function (ev) {
    if (ev.target === overlay) closeTopOverlay();
  });
  overlay.addEventListener('keydown', _trapTab);
  document.body.appendChild(overlay);
  _lockScroll();
  _pushOverlayState({ type: 'confirm' });
  try { first.focus(); } catch (e) { /* not focusable yet */ }
}

function confirmAction(message, options) {
  if (_confirmState) return Promise.resolve(false);
  options = options || {};
  return new Promise(function (resolve) {
    var settled = false;
    function settle(v) { if (!settled) { settled = true; resolve(v); } }
    var overlay = _buildDialog('confirm');
    overlay.querySelector('.dialog-message').textContent = message === null || message === undefined ? '' : String(message);
    var actions = overlay.querySelector('.dialog-actions');
    var cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'btn btn-ghost';
    cancel.textContent = options.cancelLabel || 'Cancel';
    var ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'btn ' + (options.danger ? 'btn-danger' : 'btn-primary');
    ok.textContent = options.confirmLabel || 'Confirm';
    actions.appendChild(cancel);
    actions.appendChild(ok);
    cancel.addEventListener('click', function () { closeTopOverlay(); });
    ok.addEventListener('click', function () { settle(true); closeTopOverlay(); });
    _openDialog(overlay, [cancel, ok], cancel, settle);
  });
}

function chooseAction(message, choices) {
  if (_confirmState) return;
  var overlay = _buildDialog('choice');
  overlay.querySelector('.dialog-message').textContent = message === null || message === undefined ? '' : String(message);
  var actions = overlay.querySelector('.dialog-actions');
  actions.classList.add('is-stacked');
  var buttons = [];
  (choices || []).forEach(function (choice) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = 'choice-btn';
    b.innerHTML = '<span class="choice-label">' + esc(choice.label) + '</span>' +
      (choice.detail ? '<span class="choice-detail">' + esc(choice.detail) + '</span>' : '');
    // The pick runs inside this very click: sharing and saving dialogs are
    // only allowed during a user gesture on some platforms.
    b.addEventListener('click', function () {
      try { if (typeof choice.onPick === 'function') choice.onPick(); } catch (e) { _reportError(e); }
      closeTopOverlay();
    });
    actions.appendChild(b);
    buttons.push(b);
  });
  var cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'btn btn-ghost';
  cancel.textContent = 'Cancel';
  cancel.addEventListener('click', function () { closeTopOverlay(); });
  actions.appendChild(cancel);
  buttons.push(cancel);
  _openDialog(overlay, buttons, buttons[0], function () {});
}

// Teardown of the confirm/choice overlay; every way out ends here, so an
// unanswered confirm resolves false.
function closeConfirmDirect() {
  var st = _confirmState;
  if (!st) return;
  _confirmState = null;
  if (st.el.parentNode) st.el.parentNode.removeChild(st.el);
  _unlockScroll();
  st.settle(false);
  if (st.prevFocus && typeof st.prevFocus.focus === 'function' && document.contains(st.prevFocus)) {
    try { st.prevFocus.focus(); } catch (e) { /* gone */ }
  }
}

/* ------------------------------------------------------------------ */
/* Two-tap guard                                                       */
/* ------------------------------------------------------------------ */

var ARM_TIMEOUT_MS = 3000;
var _armedLabels = new WeakMap();

function _disarm(button) {
  clearTimeout(button._armTimer);
  button._armTimer = null;
  button.classList.remove('is-armed');
  button.setAttribute('aria-pressed', 'false');
  if (_armedLabels.has(button)) {
    button.innerHTML = _armedLabels.get(button);
    _armedLabels.delete(button);
  }
}

function armDelete(button, action, armedLabel) {
  if (!button) return;
  if (button.classList.contains('is-armed')) {
    _disarm(button);
    try {
      var r = action();
      if (r && typeof r.catch === 'function') r.catch(_reportError);
    } catch (e) {
      _reportError(e);
    }
    return;
  }
  button.classList.add('is-armed');
  button.setAttribute('aria-pressed', 'true');
  if (armedLabel) {
    _armedLabels.set(button, button.innerHTML);
    button.textContent = armedLabel;
  }
  button._armTimer = setTimeout(function () { _disarm(button); }, ARM_TIMEOUT_MS);
}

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

function _teardownOverlay(spec) {
  var closer = spec && OVERLAY_CLOSERS[spec.type];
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

function _pushOverlayState(spec) {
  _openOverlays.push(spec);
  var pushed = _historyPush({ panel: _currentPanel, overlay: spec }, '#' + _currentPanel);
  if (!pushed) spec._noHistory = true;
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

/* ------------------------------------------------------------------ */
/* Theme and textures                                                  */
/* ------------------------------------------------------------------ */

var THEME_COLOR_DARK = '#111E1D';
var THEME_COLOR_LIGHT = '#F5EBD8';
var _darkQuery = null;
try { _darkQuery = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null; } catch (e) { _darkQuery = null; }

function _themePref() {
  var v = _prefGet('orvane-theme');
  return v === 'light' || v === 'dark' ? v : 'system';
}

function applyTheme() {
  var pref = _themePref();
  var dark = pref === 'dark' || (pref !== 'light' && !!(_darkQuery && _darkQuery.matches));
  document.documentElement.classList.toggle('theme-harbour', dark);
  var meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', dark ? THEME_COLOR_DARK : THEME_COLOR_LIGHT);
  _call('_dfRerenderProfileIfOpen');
  _syncAppearanceControls();
}

function setThemePreference(pref) {
  if (pref !== 'light' && pref !== 'dark') pref = 'system';
  _prefSet('orvane-theme', pref);
  applyTheme();
}

function _syncAppearanceControls() {
  var pref = _themePref();
  document.querySelectorAll('[data-theme-val]').forEach(function (b) {
    var on = b.getAttribute('data-theme-val') === pref;
    b.classList.toggle('active', on);
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.tabIndex = on ? 0 : -1;
  });
}

// The only copy of the dive-type pattern table. No prototype, so a look-up
// of "constructor" or "__proto__" finds nothing.
var TYPE_TEXTURE = Object.freeze(Object.assign(Object.create(null), {
  Boat: 'solid',
  Shore: 'dots',
  Drift: 'arcs',
  Night: 'dots',
  Cave: 'horizontal',
  Wreck: 'diagR',
  Reef: 'solid',
  Wall: 'vertical',
  Pinnacle: 'diagL',
  Muck: 'horizontal'
}));

function _texTypesOn() {
  return _prefGet('orvane-tex-types') === '1';
}
function _texLabelsOn() {
  return _texTypesOn() && _prefGet('orvane-tex-labels') === '1';
}

function applyTexPrefs() {
  document.documentElement.classList.toggle('tex-types', _texTypesOn());
  document.documentElement.classList.toggle('tex-labels', _texLabelsOn());
  _syncTextureControls();
}

function toggleTexTypes() {
  _prefSet('orvane-tex-types', _texTypesOn() ? '0' : '1');
  applyTexPrefs();
}

function toggleTexLabels() {
  if (!_texTypesOn()) return;
  _prefSet('orvane-tex-labels', _prefGet('orvane-tex-labels') === '1' ? '0' : '1');
  applyTexPrefs();
}

function _syncTextureControls() {
  var types = _el('tex-types-switch');
  var labels = _el('tex-labels-switch');
  var on = _texTypesOn();
  if (types) types.setAttribute('aria-checked', on ? 'true' : 'false');
  if (labels) {
    labels.setAttribute('aria-checked', _texLabelsOn() ? 'true' : 'false');
    labels.disabled = !on;
    var row = labels.closest('.switch-row');
    if (row) row.classList.toggle('is-disabled', !on);
  }
}

/* ------------------------------------------------------------------ */
/* Settings panel refresh                                              */
/* ------------------------------------------------------------------ */

function _refreshSettingsPanel() {
  _call('_restoreSyncModeControl');
  var key = _el('obs-apikey');
  if (key && typeof obsSettings.apikey === 'string') key.value = obsSettings.apikey;
  var folder = _el('obs-folder');
  if (folder) folder.value = obsSettings.folder || 'Dives';
  _syncAppearanceControls();
  _syncTextureControls();
  var tide = _el('tide-settings');
  if (tide) {
    tide.hidden = !isDesktopShell();
    var tideKey = _el('admiralty-key');
    if (tideKey && isDesktopShell()) tideKey.value = window.localStorage.getItem('orvane-admiralty-key') || '';
  }
  _call('_renderBleSyncHistory');
}

/* ------------------------------------------------------------------ */
/* Welcome card, home-screen hint, count                               */
/* ------------------------------------------------------------------ */

function showWelcome() {
  var card = _el('welcome-overlay');
  if (!card || !card.hidden) return;
  card.hidden = false;
  _lockScroll();
  var btn = _el('welcome-start');
  if (btn) try { btn.focus(); } catch (e) { /* ignore */ }
}

function dismissWelcome() {
  try { window.localStorage.setItem('orvane-welcome-seen', '1'); } catch (e) { /* shown again next time */ }
  var card = _el('welcome-overlay');
  if (!card || card.hidden) return;
  card.hidden = true;
  _unlockScroll();
}

function _isIosBrowser() {
  var nav = window.navigator || {};
  var ua = nav.userAgent || '';
  var ios = /iphone|ipad|ipod/i.test(ua) || (nav.platform === 'MacIntel' && nav.maxTouchPoints > 1);
  if (!ios) return false;
  var standalone = nav.standalone === true;
  try { standalone = standalone || window.matchMedia('(display-mode: standalone)').matches; } catch (e) { /* ignore */ }
  return !standalone;
}

function maybeShowIosInstallCard() {
  var card = _el('ios-install-card');
  if (!card) return;
  var seen = false;
  try { seen = !!window.localStorage.getItem('orvane-ios-install-seen'); } catch (e) { seen = true; }
  card.hidden = isShell() || seen || !_isIosBrowser();
}

function dismissIosInstallCard() {
  try { window.localStorage.setItem('orvane-ios-install-seen', '1'); } catch (e) { /* ignore */ }
  var card = _el('ios-install-card');
  if (card) card.hidden = true;
}

function updateCount() {
  var n = dives.length;
  var count = _el('total-count');
  if (count) count.textContent = String(n);
  var label = _el('total-count-label');
  if (label) label.textContent = n === 1 ? 'dive logged' : 'dives logged';
  if (syncMode === 'obsidian') {
    if (typeof setSidebarSync === 'function') _call('setSidebarSync', 'Synced to vault');
    else {
      var side = _el('sidebar-sync');
      if (side) side.textContent = 'Synced to vault';
    }
  }
  var log = _el('panel-log');
  if (log) log.classList.toggle('has-dives', n > 0);
  _call('renderSyncStatus');
}

/* ------------------------------------------------------------------ */
/* Legal texts                                                         */
/* ------------------------------------------------------------------ */

var _legalLoaded = {};
var _legalLoading = {};

function loadLegalText(url, elementId) {
  var el = _el(elementId);
  if (!el) return Promise.resolve(false);
  if (_legalLoaded[elementId]) return Promise.resolve(true);
  if (_legalLoading[elementId]) return _legalLoading[elementId];
  var fileName = String(url).split('/').pop();
  el.textContent = 'Loading\u2026';
  var p = Promise.resolve()
    .then(function () { return fetch(url, { credentials: 'same-origin' }); })
    .then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.text();
    })
    .then(function (text) {
      el.textContent = text;
      _legalLoaded[elementId] = true;
      return true;
    })
    .catch(function () {
      el.textContent = 'Could not load this offline. It also ships as ' + fileName + ' alongside the app.';
      return false;
    })
    .then(function (ok) {
      delete _legalLoading[elementId];
      return ok;
    });
  _legalLoading[elementId] = p;
  return p;
}

function loadNotices() { return loadLegalText('THIRD-PARTY-NOTICES.txt', 'notices-text'); }
function loadLicence() { return loadLegalText('LICENSE.md', 'licence-text'); }

/* ------------------------------------------------------------------ */
/* The log form: fields, saving, editing, deleting                     */
/* ------------------------------------------------------------------ */

// Form field id -> Dive record field, for everything read as typed.
var LOG_TEXT_FIELDS = [
  ['f-title', 'title'], ['f-date', 'date'], ['f-site', 'site'],
  ['f-region', 'region'], ['f-location', 'location'], ['f-watertype', 'watertype'], ['f-vis', 'vis'],
  ['f-temp', 'temp'], ['f-current', 'current'], ['f-weather', 'weather'], ['f-depth', 'depth'],
  ['f-avgdepth', 'avgdepth'], ['f-time', 'time'], ['f-entrytime', 'entrytime'],
  ['f-exittime', 'exittime'], ['f-entry', 'entry'], ['f-liveaboard', 'liveaboard'], ['f-trip', 'trip'],
  ['f-pstart', 'pstart'], ['f-pend', 'pend'], ['f-gas', 'gas'], ['f-suit', 'suit'],
  ['f-weight', 'weight'], ['f-tanktype', 'tanktype'], ['f-tanksize', 'tanksize'],
  ['f-buddy', 'buddy'], ['f-notes', 'notes'], ['f-signoff', 'signoff'], ['f-certnum', 'certnum']
];
// Form field id -> Dive record field, read as a decimal number or null.
var LOG_NUMBER_FIELDS = [
  ['f-gps-lat', 'gps_lat'], ['f-gps-lng', 'gps_lng'],
  ['f-safety-stop-depth', 'safety_stop_depth'], ['f-safety-stop-time', 'safety_stop_time'],
  ['f-deco-stop-depth', 'deco_stop_depth'], ['f-deco-stop-time', 'deco_stop_time']
];
var LOG_DEFAULTS = {
  'f-gas': 'Air', 'f-watertype': 'Salt', 'f-tanktype': 'Steel', 'f-tanksize': '12',
  'f-safety-stop-depth': '5', 'f-safety-stop-time': '3'
};
var LOG_SECTIONS = ['cs-dive', 'cs-profile', 'cs-notes', 'cs-marine', 'cs-conditions', 'cs-equipment', 'cs-signoff'];

function _fieldVal(id) {
  var el = _el(id);
  return el ? String(el.value) : '';
}
function _setField(id, value) {
  var el = _el(id);
  if (el) el.value = value === null || value === undefined ? '' : String(value);
}
function _readDecimal(id) {
  var n = parseFloat(_fieldVal(id).replace(',', '.'));
  return isFinite(n) && n !== 0 ? n : null;
}
function _selectHas(id, value) {
  var el = _el(id);
  if (!el || !el.options) return true;
  for (var i = 0; i < el.options.length; i++) if (el.options[i].value === value) return true;
  return false;
}

function _intDiveNumber(value) {
  var n = parseInt(String(value === null || value === undefined ? '' : value), 10);
  return isFinite(n) ? n : 0;
}

// The number a save uses when the field is left empty on a new dive.
function _nextDiveNumberByCount() { return dives.length + 1; }

function _readLogForm(isEdit) {
  var f = {};
  LOG_TEXT_FIELDS.forEach(function (pair) { f[pair[1]] = _fieldVal(pair[0]); });
  var num = _fieldVal('f-divenum');
  f.divenum = num !== '' ? num : (isEdit ? '' : _nextDiveNumberByCount());
  LOG_NUMBER_FIELDS.forEach(function (pair) { f[pair[1]] = _readDecimal(pair[0]); });
  f.marine = sightings.map(function (s) { return Object.assign({}, s); });
  return f;
}

function _setMobileSaveLabel(text, cls) {
  var b = _el('mob-save-btn');
  if (!b) return;
  b.textContent = text;
  b.classList.remove('saving', 'saved');
  if (cls) b.classList.add(cls);
}

function _pushToBackend(dive) {
  try {
    var p = null;
    if (syncMode === 'obsidian') {
      if (obsAvailable && typeof pushToObsidian === 'function') p = pushToObsidian(dive);
    } else if (syncMode === 'folder') {
      if (typeof writeToFolder === 'function') p = writeToFolder(dive);
    }
    // A failed write leaves the dive pending; the status line reports it.
    if (p && typeof p.then === 'function') {
      p.then(function () { _call('renderSyncStatus'); }, function () { _call('renderSyncStatus'); });
    }
  } catch (e) {
    if (window.console) console.warn(e);
  }
}

function _goBackOrHistory() {
  var st = window.history.state;
  if (window.history.length > 1 && st && st.panel) window.history.back();
  else show('history');
}

function saveDive() {
  var isEdit = editingId !== null;
  if (_el('mob-save-btn')) _setMobileSaveLabel('Saving\u2026', 'saving');
  var fields = _readLogForm(isEdit);
  var dive;

  if (isEdit) {
    var idx = -1;
    for (var i = 0; i < dives.length; i++) if (dives[i].id === editingId) { idx = i; break; }
    if (idx < 0) {
      _clearEditMode();
      showToast('This dive is no longer in your log, so the changes were not saved.', { variant: 'warning' });
      return;
    }
    dive = Object.assign({}, dives[idx], fields);
    if (!dive.uid) dive.uid = mintUid();
    dives[idx] = dive;
  } else {
    dive = Object.assign({ id: Date.now(), uid: mintUid(), videos: [] }, fields);
    dives.unshift(dive);
    lastSavedDiveId = dive.id;
  }

  dive._pendingSync = true;
  _persistDives();
  _call('acSaveDiveFields', dive);
  _call('buildSiteHistory');
  _pushToBackend(dive);
  updateCount();

  if (isAndroidShell() && typeof _needsFirstDiveFolderPrompt === 'function' && _call('_needsFirstDiveFolderPrompt')) {
    return;
  }

  if (isEdit) {
    renderHistory();
    _clearEditMode();
    _setMobileSaveLabel('Save dive');
    _goBackOrHistory();
    return;
  }

  var bar = _el('saved-bar');
  var name = _el('saved-bar-file');
  if (name) name.textContent = typeof canonicalFilename === 'function' ? canonicalFilename(dive) : '';
  if (bar) bar.hidden = false;
  _afterSaveReset(dive);
  _setMobileSaveLabel('\u2713 Saved', 'saved');
  setTimeout(function () { _setMobileSaveLabel('Save dive'); }, 1500);
}

function viewLastSavedDive() {
  show('history');
  if (lastSavedDiveId !== null) _call('openDiveFile', lastSavedDiveId);
}

function _afterSaveReset(savedDive) {
  var keep = {
    'f-date': _fieldVal('f-date'),
    'f-trip': _fieldVal('f-trip'),
    'f-region': _fieldVal('f-region'),
    'f-location': _fieldVal('f-location'),
    'f-watertype': _fieldVal('f-watertype') || 'Salt',
    'f-tanktype': _fieldVal('f-tanktype') || 'Steel',
    'f-tanksize': _fieldVal('f-tanksize') || '12',
    'f-liveaboard': _fieldVal('f-liveaboard')
  };
  _resetLogFormFull();
  Object.keys(keep).forEach(function (id) { _setField(id, keep[id]); });
  _call('lfSyncPickerDisplay', 'f-date');
  _setField('f-divenum', _intDiveNumber(savedDive && savedDive.divenum) + 1);
  _showAutoAnnot('divenum-auto-label');
  _call('_updateSectionSummary', 'cs-dive');
  _call('_updateSectionSummary', 'cs-equipment');
  _call('lfSyncFromFields');
}

function _showAutoAnnot(id) {
  if (typeof showAutoAnnot === 'function') _call('showAutoAnnot', id);
  else { var el = _el(id); if (el) el.hidden = false; }
}
function _hideAutoAnnot(id) {
  if (typeof hideAutoAnnot === 'function') _call('hideAutoAnnot', id);
  else { var el = _el(id); if (el) el.hidden = true; }
}

function _resetLogFormFull() {
  LOG_TEXT_FIELDS.forEach(function (pair) { _setField(pair[0], ''); });
  LOG_NUMBER_FIELDS.forEach(function (pair) { _setField(pair[0], ''); });
  _setField('f-divenum', '');
  Object.keys(LOG_DEFAULTS).forEach(function (id) { _setField(id, LOG_DEFAULTS[id]); });
  ['f-date', 'f-entrytime', 'f-exittime'].forEach(function (id) { _call('lfSyncPickerDisplay', id); });
  _showAutoAnnot('divenum-auto-label');
  _hideAutoAnnot('divetype-auto-label');
  var gps = _el('f-gps-status');
  if (gps) gps.textContent = '';
  sightings = [];
  _call('renderSightings');
  _call('closeMobileSpeciesPicker');
  _openOnlySection('cs-dive');
  _call('lfSyncFromFields');
  var log = _el('panel-log');
  if (log && log.classList.contains('active')) _scrollToY(0);
}

// Closes every form section but one and refreshes the summaries.
function _openOnlySection(openId) {
  LOG_SECTIONS.forEach(function (id) {
    var sec = _el(id);
    if (!sec) return;
    var open = id === openId;
    sec.classList.toggle('open', open);
    var head = sec.querySelector('.cs-head');
    if (head) head.setAttribute('aria-expanded', open ? 'true' : 'false');
    _call('_updateSectionSummary', id);
  });
}

function openEdit(id) {
  var dive = null;
  for (var i = 0; i < dives.length; i++) if (dives[i].id === id) { dive = dives[i]; break; }
  if (!dive) return;
  if (typeof _pendingNewDiveProfile !== 'undefined') window._pendingNewDiveProfile = null;

  editingId = dive.id;
  show('log');

  LOG_TEXT_FIELDS.forEach(function (pair) { _setField(pair[0], dive[pair[1]]); });
  _setField('f-divenum', dive.divenum);
  LOG_NUMBER_FIELDS.forEach(function (pair) { _setField(pair[0], dive[pair[1]]); });
  if (!dive.watertype) _setField('f-watertype', 'Salt');
  if (!dive.tanktype) _setField('f-tanktype', 'Steel');
  if (dive.tanksize === undefined || dive.tanksize === null || dive.tanksize === '') _setField('f-tanksize', '12');
  if (dive.safety_stop_depth === undefined || dive.safety_stop_depth === null) _setField('f-safety-stop-depth', '5');
  if (dive.safety_stop_time === undefined || dive.safety_stop_time === null) _setField('f-safety-stop-time', '3');
  if (!_selectHas('f-gas', String(dive.gas || '')) || !dive.gas) _setField('f-gas', 'Air');
  if (!_selectHas('f-location', String(dive.location || ''))) _setField('f-location', '');
  ['f-date', 'f-entrytime', 'f-exittime'].forEach(function (fid) { _call('lfSyncPickerDisplay', fid); });
  _hideAutoAnnot('divenum-auto-label');
  _hideAutoAnnot('divetype-auto-label');

  sightings = (Array.isArray(dive.marine) ? dive.marine : []).map(function (s) { return Object.assign({}, s); });
  _call('renderSightings');
  _call('lfSyncFromFields');
  if (typeof dive.gps_lat === 'number' && typeof dive.gps_lng === 'number') {
    _call('lfSetPin', 'f', dive.gps_lat, dive.gps_lng, false);
  }
  _openOnlySection('cs-marine');
  _call('prefetchSearchBbox', 'f');

  var panel = _el('panel-log');
  if (panel) panel.classList.add('editing');
  var title = _el('log-title');
  if (title) title.textContent = 'Edit a dive';
  var banner = _el('edit-banner');
  var text = _el('edit-banner-text');
  var num = dive.divenum === undefined || dive.divenum === null || dive.divenum === '' ? '?' : dive.divenum;
  if (text) {
    text.textContent = '\u270E Editing dive ' + num + ' \u2014 ' + (dive.site || 'Unknown site') +
      ' \u2014 saving updates the existing dive.';
  }
  if (banner) banner.hidden = false;
  var saved = _el('saved-bar');
  if (saved) saved.hidden = true;
  var btn = _el('save-btn');
  if (btn) btn.textContent = 'Save changes \u2192';
  _setMobileSaveLabel('Save changes');
  _scrollToY(0);
}

function _clearEditMode() {
  if (editingId === null) return;
  editingId = null;
  var panel = _el('panel-log');
  if (panel) panel.classList.remove('editing');
  var title = _el('log-title');
  if (title) title.textContent = 'Log a dive';
  var banner = _el('edit-banner');
  if (banner) banner.hidden = true;
  var btn = _el('save-btn');
  if (btn) btn.textContent = 'Save dive \u2192';
  _setMobileSaveLabel('Save dive');
  _resetLogFormFull();
  var num = _el('f-divenum');
  if (num) num.placeholder = String(dives.length + 1);
}

function cancelEdit() {
  _clearEditMode();
  _goBackOrHistory();
}

async function deleteDive(id) {
  var dive = null;
  for (var i = 0; i < dives.length; i++) if (dives[i].id === id) { dive = dives[i]; break; }
  if (!dive) return;
  // Sidecars go before the note, so a failure halfway leaves a note that
  // still explains the leftovers rather than orphaned sidecars.
  var steps = ['deleteSidecar', 'deleteProfileSidecar'];
  for (var s = 0; s < steps.length; s++) {
    if (typeof window[steps[s]] !== 'function') continue;
    try { await window[steps[s]](dive); } catch (e) { if (window.console) console.warn(e); }
  }
  if (dive._filename && typeof _deleteBackendFile === 'function') {
    try { await _deleteBackendFile(dive._filename); } catch (e) { if (window.console) console.warn(e); }
  }
  var at = dives.indexOf(dive);
  if (at < 0) {
    // A sync replaced the record meanwhile; remove it by id.
    for (var j = 0; j < dives.length; j++) if (dives[j].id === id) { at = j; break; }
  }
  if (at >= 0) dives.splice(at, 1);
  _persistDives();
  renderHistory();
  updateCount();
}

function calcExitTime() {
  var entry = _fieldVal('f-entrytime');
  var m = /^(\d{1,2}):(\d{2})/.exec(entry);
  if (!m) return;
  var raw = _fieldVal('f-time').trim();
  if (!/^\d+$/.test(raw)) return;
  var mins = parseInt(raw, 10);
  if (!mins) return;
  var total = parseInt(m[1], 10) * 60 + parseInt(m[2], 10) + mins;
  var h = Math.floor(total / 60) % 24;
  var mm = total % 60;
  _setField('f-exittime', (h < 10 ? '0' : '') + h + ':' + (mm < 10 ? '0' : '') + mm);
  _call('lfSyncPickerDisplay', 'f-exittime');
}

/* ------------------------------------------------------------------ */
/* Endpoints: every outside address the page talks to                  */
/* ------------------------------------------------------------------ */

// Built-in copy of the shipped endpoints file, used until (or when) the
// host's effective file cannot be read, e.g. a page opened from disk. The
// desktop shell serves its effective file, overrides included, at the same
// relative address and builds its content policy from it.
var ENDPOINT_DEFAULTS = {
  tiles: 'https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png',
  inatPhotos: 'https://inaturalist-open-data.s3.amazonaws.com/photos/',
  inatStatic: 'https://static.inaturalist.org/photos/',
  obsidian: 'http://127.0.0.1:27123',
  nominatim: 'https://nominatim.openstreetmap.org',
  overpass: 'https://overpass-api.de/api/interpreter',
  diveSites: 'https://raw.githubusercontent.com/',
  openMeteoForecast: 'https://api.open-meteo.com/v1/forecast',
  openMeteoMarine: 'https://marine-api.open-meteo.com/v1/marine',
  updateFeed: 'https://velmora.app/update.json',
  tidal: 'https://admiraltyapi.azure-api.net/uktidalapi/api/V1',
  googleAuth: 'https://accounts.google.com/o/oauth2/v2/auth',
  googleToken: 'https://oauth2.googleapis.com/token',
  googleDrive: 'https://www.googleapis.com/drive/v3'
};
var _endpoints = Object.assign({}, ENDPOINT_DEFAULTS);
var _endpointsReady = null;

// Reads the effective endpoints file once; resolves with the table either
// way, so callers can always chain a look-up on it.
function loadEndpoints() {
  if (_endpointsReady) return _endpointsReady;
  _endpointsReady = Promise.resolve()
    .then(function () { return fetch('endpoints.json', { cache: 'no-store', credentials: 'same-origin' }); })
    .then(function (r) { return r && r.ok ? r.json() : null; })
    .then(function (doc) {
      if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return;
      Object.keys(doc).forEach(function (k) {
        if (typeof doc[k] === 'string' && doc[k]) _endpoints[k] = doc[k];
      });
    })
    .catch(function () { /* the built-in table stands */ })
    .then(function () { return _endpoints; });
  return _endpointsReady;
}

function endpointUrl(key) {
  return Object.prototype.hasOwnProperty.call(_endpoints, key) ? _endpoints[key] : '';
}

// Base URL joined with a path, with exactly one slash between them.
function _endpointJoin(key, path) {
  var base = endpointUrl(key);
  if (!base) return '';
  return base.replace(/\/+$/, '') + '/' + String(path).replace(/^\/+/, '');
}

// A JSON GET that fails (rejects) on any non-2xx answer.
function _fetchJson(url, init) {
  return Promise.resolve()
    .then(function () { return fetch(url, init); })
    .then(function (r) {
      if (!r || !r.ok) throw new Error('HTTP ' + (r ? r.status : '?'));
      return r.json();
    });
}

/* ------------------------------------------------------------------ */
/* Site search and geocoding                                           */
/* ------------------------------------------------------------------ */

var SITE_SEARCH_MIN_CHARS = 3;
var SITE_SEARCH_DELAY_MS = 400;
var SITE_REGION_PREFETCH_MS = 600;
var SITE_HISTORY_MAX = 6;
var SITE_DV_MAX = 6;
var SITE_NOMINATIM_MAX = 6;
var SITE_OVERPASS_MAX = 4;
var SITE_BBOX_PAD_DEG = 0.15;
var SITE_TIGHT_SPAN_DEG = 8;
var SITE_DROPDOWN_BLUR_MS = 150;
var SITE_TEXT_NONE = 'No sites found \u2014 try a different spelling or enter coordinates manually';

// The log form's country names that the community dive-site files cover.
var _countryISO2 = Object.freeze(Object.assign(Object.create(null), {
  'Australia': 'AU', 'Bahamas': 'BS', 'Belize': 'BZ', 'Brazil': 'BR', 'Brunei': 'BN', 'Cambodia': 'KH',
  'Canada': 'CA', 'Chile': 'CL', 'China': 'CN', 'Colombia': 'CO', 'Costa Rica': 'CR', 'Croatia': 'HR',
  'Cuba': 'CU', 'Cyprus': 'CY', 'Denmark': 'DK', 'Djibouti': 'DJ', 'Dominica': 'DM', 'Dominican Republic': 'DO',
  'Ecuador': 'EC', 'Egypt': 'EG', 'Fiji': 'FJ', 'France': 'FR', 'Greece': 'GR', 'Grenada': 'GD',
  'Honduras': 'HN', 'India': 'IN', 'Indonesia': 'ID', 'Israel': 'IL', 'Italy': 'IT', 'Jamaica': 'JM',
  'Japan': 'JP', 'Jordan': 'JO', 'Kenya': 'KE', 'Madagascar': 'MG', 'Malaysia': 'MY', 'Maldives': 'MV',
  'Marshall Islands': 'MH', 'Mauritius': 'MU', 'Mexico': 'MX', 'Micronesia': 'FM', 'Mozambique': 'MZ',
  'Myanmar': 'MM', 'Netherlands': 'NL', 'New Zealand': 'NZ', 'Norway': 'NO', 'Oman': 'OM', 'Palau': 'PW',
  'Panama': 'PA', 'Papua New Guinea': 'PG', 'Peru': 'PE', 'Philippines': 'PH', 'Portugal': 'PT',
  'Saudi Arabia': 'SA', 'Seychelles': 'SC', 'Singapore': 'SG', 'Solomon Islands': 'SB', 'South Africa': 'ZA',
  'South Korea': 'KR', 'Spain': 'ES', 'Sri Lanka': 'LK', 'Saint Lucia': 'LC',
  'Saint Vincent and the Grenadines': 'VC', 'Tanzania': 'TZ', 'Thailand': 'TH', 'Timor-Leste': 'TL',
  'Tonga': 'TO', 'Trinidad and Tobago': 'TT', 'Turkey': 'TR', 'United Arab Emirates': 'AE',
  'United Kingdom': 'GB', 'United States': 'US', 'Vanuatu': 'VU', 'Vietnam': 'VN'
}));

var _DV_SITE_TYPES = Object.freeze(Object.assign(Object.create(null), {
  reef: 'Reef', wall: 'Wall', pinnacle: 'Pinnacle', muck: 'Muck', cave: 'Cave', wreck: 'Wreck',
  drift: 'Drift', artificial: 'Reef', artificial_reef: 'Reef'
}));

// Community site type -> the form's dive type, or '' when there is none.
function _dvSiteTypeToEntry(siteType) {
  var k = String(siteType === null || siteType === undefined ? '' : siteType).trim().toLowerCase();
  return _DV_SITE_TYPES[k] || '';
}

function _siteNum(v) {
  if (v === null || v === undefined || v === '') return null;
  var n = typeof v === 'number' ? v : parseFloat(v);
  return isFinite(n) ? n : null;
}

/* Site history ------------------------------------------------------- */

function buildSiteHistory() {
  var map = new Map();
  (Array.isArray(dives) ? dives : []).forEach(function (d) {
    if (!d || d.site === null || d.site === undefined) return;
    var name = String(d.site).trim();
    if (!name) return;
    var key = name.toLowerCase();
    var e = map.get(key);
    if (!e) {
      e = { site: name, region: d.region || '', location: d.location || '', lat: null, lng: null, count: 0, lastDate: '' };
      map.set(key, e);
    }
    e.count += 1;
    var date = typeof d.date === 'string' ? d.date : '';
    if (!date || !e.lastDate || date >= e.lastDate) {
      if (date) e.lastDate = date;
      var lat = _siteNum(d.gps_lat);
      var lng = _siteNum(d.gps_lng);
      if (lat !== null && lat !== 0 && lng !== null) {
        e.lat = lat;
        e.lng = lng;
      }
    }
  });
  _siteHistory = map;
  return map;
}

function searchSiteHistory(query) {
  var q = String(query === null || query === undefined ? '' : query).trim().toLowerCase();
  if (!q || !_siteHistory || typeof _siteHistory.forEach !== 'function') return [];
  var hits = [];
  _siteHistory.forEach(function (e) {
    var name = String(e.site).toLowerCase();
    if (name.indexOf(q) >= 0) hits.push({ e: e, starts: name.indexOf(q) === 0, at: hits.length });
  });
  hits.sort(function (a, b) {
    if (a.starts !== b.starts) return a.starts ? -1 : 1;
    if (a.e.count !== b.e.count) return b.e.count - a.e.count;
    return a.at - b.at;
  });
  return hits.slice(0, SITE_HISTORY_MAX).map(function (h) { return h.e; });
}

/* Search area cache -------------------------------------------------- */

var _bboxCache = {};
var _regionPrefetchTimer = null;

function _siteFormVal(prefix, name) {
  var el = document.getElementById(prefix + '-' + name);
  return el ? String(el.value).trim() : '';
}

function _siteAreaKey(prefix) {
  var country = _siteFormVal(prefix, 'location');
  if (!country) return '';
  var region = _siteFormVal(prefix, 'region');
  return region ? region + ', ' + country : country;
}

function _siteBboxEntry(prefix) {
  var key = _siteAreaKey(prefix);
  var cache = _bboxCache[prefix];
  return key && cache && Object.prototype.hasOwnProperty.call(cache, key) ? cache[key] : null;
}

// The bounding box (south, north, west, east) of a Nominatim hit, widened a
// little so sites on the edge of an island are still inside it.
function _siteAreaFromBox(box) {
  if (!Array.isArray(box) || box.length < 4) return null;
  var s = parseFloat(box[0]), n = parseFloat(box[1]), w = parseFloat(box[2]), e = parseFloat(box[3]);
  if (![s, n, w, e].every(isFinite)) return null;
  var tight = Math.abs(n - s) < SITE_TIGHT_SPAN_DEG && Math.abs(e - w) < SITE_TIGHT_SPAN_DEG;
  var pad = SITE_BBOX_PAD_DEG;
  var south = Math.max(-90, s - pad), north = Math.min(90, n + pad);
  var west = Math.max(-180, w - pad), east = Math.min(180, e + pad);
  return {
    area: '(' + [south, west, north, east].map(function (v) { return v.toFixed(6); }).join(',') + ')',
    tight: tight
  };
}

function prefetchSearchBbox(prefix) {
  prefix = typeof prefix === 'string' && prefix ? prefix : 'f';
  var key = _siteAreaKey(prefix);
  if (!key) return Promise.resolve(null);
  var cache = _bboxCache[prefix] || (_bboxCache[prefix] = Object.create(null));
  if (cache[key]) return Promise.resolve(cache[key]);
  return loadEndpoints()
    .then(function () {
      return _fetchJson(_endpointJoin('nominatim', 'search') + '?q=' + encodeURIComponent(key) +
        '&format=json&limit=1&accept-language=en');
    })
    .then(function (list) {
      var entry = Array.isArray(list) && list[0] ? _siteAreaFromBox(list[0].boundingbox) : null;
      if (entry) cache[key] = entry;
      return entry;
    })
    .catch(function () { return null; });
}

/* Community dive-site files ----------------------------------------- */

var _dvDestinationsP = null;
var _dvSiteListsP = Object.create(null);

function _dvDestinations() {
  if (!_dvDestinationsP) {
    _dvDestinationsP = loadEndpoints()
      .then(function () { return _fetchJson(_endpointJoin('diveSites', 'destinations.json')); })
      .then(function (list) { return Array.isArray(list) ? list : []; })
      .catch(function () { return []; });
  }
  return _dvDestinationsP;
}

function _dvSiteList(slug) {
  var k = String(slug);
  if (!_dvSiteListsP[k]) {
    // The slug comes from a downloaded file: keep it one path element.
    _dvSiteListsP[k] = _fetchJson(_endpointJoin('diveSites', 'divesites/' + encodeURIComponent(k) + '/index.json'))
      .then(function (list) { return Array.isArray(list) ? list : []; })
      .catch(function () { return []; });
  }
  return _dvSiteListsP[k];
}

function queryDiveVibe(name, country, region) {
  var code = _countryISO2[String(country || '')];
  if (!code) return Promise.resolve([]);
  var q = String(name || '').trim().toLowerCase();
  var r = String(region || '').trim().toLowerCase();
  return _dvDestinations().then(function (dests) {
    var list = dests.filter(function (d) {
      return d && typeof d === 'object' && String(d.countryCode || '').toUpperCase() === code && !d.isGroup &&
        typeof d.slug === 'string' && d.slug;
    });
    if (r && list.length > 1) {
      var slugR = r.replace(/\s+/g, '-');
      var narrowed = list.filter(function (d) {
        return String(d.name || '').toLowerCase().indexOf(r) >= 0 || d.slug.toLowerCase().indexOf(slugR) >= 0;
      });
      if (narrowed.length) list = narrowed;
    }
    return Promise.all(list.slice(0, 3).map(function (d) { return _dvSiteList(d.slug); }));
  }).then(function (lists) {
    var out = [];
    lists.forEach(function (sites) {
      sites.forEach(function (s) {
        if (!s || typeof s.name !== 'string') return;
        var lat = _siteNum(s.lat), lng = _siteNum(s.lng);
        if (lat === null || lng === null) return;
        if (s.name.toLowerCase().indexOf(q) < 0) return;
        out.push({ name: s.name, lat: lat, lng: lng, siteType: s.siteType || '' });
      });
    });
    return out;
  }).catch(function () { return []; });
}

/* Nominatim and Overpass -------------------------------------------- */

function _nominatimIsDiving(hit) {
  var t = hit && hit.extratags && typeof hit.extratags === 'object' ? hit.extratags : {};
  var sport = String(t.sport || '').toLowerCase();
  var leisure = String(t.leisure || '').toLowerCase();
  return sport.indexOf('scuba') >= 0 || sport.indexOf('diving') >= 0 ||
    leisure.indexOf('diving') >= 0 || leisure.indexOf('dive') >= 0;
}

function _queryNominatimSites(name) {
  return loadEndpoints()
    .then(function () {
      return _fetchJson(_endpointJoin('nominatim', 'search') + '?q=' + encodeURIComponent(name) +
        '&format=json&limit=10&accept-language=en&addressdetails=0&extratags=1');
    })
    .then(function (list) { return Array.isArray(list) ? list.filter(_nominatimIsDiving) : []; })
    .catch(function () { return []; });
}

function _overpassQuery(name, area) {
  var n = String(name).replace(/["\\/]/g, '');
  var filters = ['["sport"~"^(scuba_diving|diving)$"]', '["leisure"~"^(dive_centre|diving)$"]'];
  var parts = [];
  filters.forEach(function (f) {
    ['node', 'way'].forEach(function (kind) {
      parts.push(kind + f + '["name"~"' + n + '",i]' + area + ';');
    });
  });
  return '[out:json][timeout:20];(' + parts.join('') + ');out center;';
}

function _queryOverpassSites(name, area) {
  return loadEndpoints()
    .then(function () {
      return _fetchJson(endpointUrl('overpass'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'data=' + encodeURIComponent(_overpassQuery(name, area))
      });
    })
    .then(function (doc) { return doc && Array.isArray(doc.elements) ? doc.elements : []; })
    .catch(function () { return []; });
}

/* Typing a site ------------------------------------------------------ */

var _siteSearchTimer = null;
var _siteSearchSeq = 0;

function _siteCancelPending() {
  if (_siteSearchTimer) clearTimeout(_siteSearchTimer);
  _siteSearchTimer = null;
  _siteSearchSeq += 1;
}

function _siteDropdown(prefix) { return document.getElementById('ac-' + prefix + '-site'); }

function _hideSiteDropdown(prefix) {
  var dd = _siteDropdown(prefix);
  if (dd) {
    dd.hidden = true;
    dd.classList.remove('open');
    dd.textContent = '';
  }
  var input = document.getElementById(prefix + '-site');
  if (input) {
    input.setAttribute('aria-expanded', 'false');
    input.removeAttribute('aria-activedescendant');
  }
}

function _siteFmt4(v) { return Number(v).toFixed(4); }

function _siteMonth(date) {
  var dt = _readDate(date);
  return dt ? DATE_MONTHS[dt.getMonth()] + ' ' + dt.getFullYear() : '';
}

// Rows are built as elements with text content only: every name here comes
// from the diver's notes or from a web service.
function _siteRow(dd, cls, title, detail, onPick) {
  var row = document.createElement('div');
  row.className = 'ac-option site-option ' + cls;
  row.id = dd.id + '-' + dd.querySelectorAll('.ac-option').length;
  row.setAttribute('role', 'option');
  row.setAttribute('aria-selected', 'false');
  var t = document.createElement('span');
  t.className = 'site-option-name';
  t.textContent = title;
  row.appendChild(t);
  if (detail) {
    var d = document.createElement('span');
    d.className = 'site-option-detail';
    d.textContent = detail;
    row.appendChild(d);
  }
  // Mouse-down lands before the input's blur hides the list.
  row.addEventListener('mousedown', function (ev) { ev.preventDefault(); onPick(); });
  row._sitePick = onPick;
  dd.appendChild(row);
}

function _siteNote(dd, cls, text) {
  var p = document.createElement('div');
  p.className = 'site-dd-note ' + cls;
  p.setAttribute('role', 'presentation');
  p.textContent = text;
  dd.appendChild(p);
}

function _renderSiteDropdown(prefix, parts) {
  var dd = _siteDropdown(prefix);
  if (!dd) return;
  dd.textContent = '';
  dd.setAttribute('role', 'listbox');
  _siteFocusIndex = -1;
  (parts.history || []).forEach(function (e) {
    var bits = [e.count + (e.count === 1 ? ' dive' : ' dives')];
    var month = _siteMonth(e.lastDate);
    if (month) bits.push(month);
    if (e.lat !== null && e.lng !== null) bits.push(_siteFmt4(e.lat) + ', ' + _siteFmt4(e.lng));
    _siteRow(dd, 'is-history', e.site, bits.join(' \u00b7 '), function () {
      pickHistorySite(e.site, e.lat, e.lng, e.region, e.location, prefix);
    });
  });
  if (parts.pending) {
    _siteNote(dd, 'is-pending', parts.history && parts.history.length ? 'Also checking OpenStreetMap\u2026' : 'Searching\u2026');
  } else {
    var external = false;
    if (parts.diveVibe && parts.diveVibe.length) {
      _siteNote(dd, 'is-head', 'Dive Vibe');
      parts.diveVibe.forEach(function (s) {
        _siteRow(dd, 'is-divevibe', s.name, _siteFmt4(s.lat) + ', ' + _siteFmt4(s.lng), function () {
          pickSiteSuggestion(s.name, s.lat, s.lng, prefix, s.siteType);
        });
      });
      external = true;
    }
    if (parts.nominatim && parts.nominatim.length) {
      _siteNote(dd, 'is-head', 'OpenStreetMap');
      parts.nominatim.forEach(function (s) {
        var detail = [_siteFmt4(s.lat) + ', ' + _siteFmt4(s.lng)];
        if (s.context) detail.push(s.context);
        _siteRow(dd, 'is-osm', s.name, detail.join(' \u00b7 '), function () {
          pickSiteSuggestion(s.name, s.lat, s.lng, prefix, '');
        });
      });
      external = true;
    }
    if (parts.overpass && parts.overpass.length) {
      _siteNote(dd, 'is-head', external ? 'Also on OpenStreetMap' : 'OpenStreetMap');
      parts.overpass.forEach(function (s) {
        _siteRow(dd, 'is-overpass', s.name, _siteFmt4(s.lat) + ', ' + _siteFmt4(s.lng), function () {
          pickSiteSuggestion(s.name, s.lat, s.lng, prefix, '');
        });
      });
    }
    if (!dd.querySelector('.ac-option')) _siteNote(dd, 'is-empty', SITE_TEXT_NONE);
  }
  dd.hidden = false;
  dd.classList.add('open');
  var input = document.getElementById(prefix + '-site');
  if (input) input.setAttribute('aria-expanded', 'true');
}

function onSiteInput(field, prefix) {
  prefix = prefix || 'f';
  _siteCancelPending();
  var req = _siteSearchSeq;
  var q = String(field && field.value !== undefined ? field.value : '').trim();
  if (q.length < SITE_SEARCH_MIN_CHARS) {
    _hideSiteDropdown(prefix);
    return;
  }
  var history = searchSiteHistory(q);
  _renderSiteDropdown(prefix, { history: history, pending: true });
  _siteSearchTimer = setTimeout(function () {
    _siteSearchTimer = null;
    querySiteOSM(q, prefix, history, req);
  }, SITE_SEARCH_DELAY_MS);
}

function querySiteOSM(name, prefix, history, requestNumber) {
  prefix = prefix || 'f';
  history = history || [];
  var country = _siteFormVal(prefix, 'location');
  var region = _siteFormVal(prefix, 'region');
  var stale = function () { return requestNumber !== _siteSearchSeq; };
  return Promise.all([
    _queryNominatimSites(name),
    country ? queryDiveVibe(name, country, region) : Promise.resolve([])
  ]).then(function (res) {
    if (stale()) return null;
    var shown = Object.create(null);
    var historyWithCoords = Object.create(null);
    history.forEach(function (e) {
      var k = String(e.site).toLowerCase();
      shown[k] = true;
      if (e.lat !== null && e.lng !== null) historyWithCoords[k] = true;
    });
    var dv = res[1].filter(function (s) { return !historyWithCoords[s.name.toLowerCase()]; }).slice(0, SITE_DV_MAX);
    dv.forEach(function (s) { shown[s.name.toLowerCase()] = true; });
    var nom = [];
    res[0].forEach(function (hit) {
      if (nom.length >= SITE_NOMINATIM_MAX) return;
      var display = String(hit.display_name || '');
      var parts = display.split(',');
      var nm = String(hit.name || parts[0] || '').trim();
      var lat = _siteNum(hit.lat), lng = _siteNum(hit.lon);
      if (!nm || lat === null || lng === null || shown[nm.toLowerCase()]) return;
      shown[nm.toLowerCase()] = true;
      var context = parts.slice(1, 3).map(function (p) { return p.trim(); }).filter(Boolean).join(', ');
      nom.push({ name: nm, lat: lat, lng: lng, context: context });
    });
    var out = { history: history, diveVibe: dv, nominatim: nom, overpass: [] };
    var bbox = _siteBboxEntry(prefix);
    if (!bbox || !(bbox.tight || region)) return out;
    return _queryOverpassSites(name, bbox.area).then(function (els) {
      els.forEach(function (el) {
        if (out.overpass.length >= SITE_OVERPASS_MAX || !el) return;
        var nm = el.tags && typeof el.tags.name === 'string' ? el.tags.name.trim() : '';
        var lat = _siteNum(el.lat !== undefined ? el.lat : el.center && el.center.lat);
        var lng = _siteNum(el.lon !== undefined ? el.lon : el.center && el.center.lon);
        if (!nm || shown[nm.toLowerCase()] || lat === null || lng === null) return;
        shown[nm.toLowerCase()] = true;
        out.overpass.push({ name: nm, lat: lat, lng: lng });
      });
      return out;
    });
  }).then(function (out) {
    // A newer keystroke owns the list now.
    if (!out || stale()) return;
    _renderSiteDropdown(prefix, out);
  }).catch(function (e) { if (window.console) console.warn(e); });
}

var _siteFocusIndex = -1;

function siteKey(event, fieldId) {
  var prefix = String(fieldId || 'f-site').replace(/-site$/, '');
  var dd = _siteDropdown(prefix);
  if (!event || !dd || dd.hidden) return;
  var rows = dd.querySelectorAll('.ac-option');
  if (event.key === 'Escape' || event.key === 'Esc') {
    event.preventDefault();
    if (typeof event.stopPropagation === 'function') event.stopPropagation();
    _siteCancelPending();
    _hideSiteDropdown(prefix);
  } else if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && rows.length) {
    event.preventDefault();
    var i = _siteFocusIndex + (event.key === 'ArrowDown' ? 1 : -1);
    _siteFocusIndex = Math.max(0, Math.min(rows.length - 1, i));
    rows.forEach(function (r, j) {
      r.classList.toggle('ac-focused', j === _siteFocusIndex);
      r.setAttribute('aria-selected', j === _siteFocusIndex ? 'true' : 'false');
    });
    var input = document.getElementById(fieldId);
    if (input) input.setAttribute('aria-activedescendant', rows[_siteFocusIndex].id);
  } else if (event.key === 'Enter' && _siteFocusIndex >= 0 && rows[_siteFocusIndex]) {
    event.preventDefault();
    rows[_siteFocusIndex]._sitePick();
  }
}

// Leaving the field ends its search: a late answer must not open a list
// under a field the diver has moved on from.
function siteBlur(prefix) {
  prefix = prefix || 'f';
  setTimeout(function () {
    // Back in the field already: its new search stands.
    if (document.activeElement === document.getElementById(prefix + '-site')) return;
    _siteCancelPending();
    _hideSiteDropdown(prefix);
  }, SITE_DROPDOWN_BLUR_MS);
}

function onRegionInput(field, prefix) {
  prefix = prefix || 'f';
  if (typeof acInput === 'function') acInput(field, 'region');
  if (_regionPrefetchTimer) clearTimeout(_regionPrefetchTimer);
  _regionPrefetchTimer = setTimeout(function () {
    _regionPrefetchTimer = null;
    prefetchSearchBbox(prefix);
  }, SITE_REGION_PREFETCH_MS);
}

/* Choosing a site ---------------------------------------------------- */

function _siteSetCoords(prefix, lat, lng, name) {
  _setField(prefix + '-gps-lat', Number(lat).toFixed(6));
  _setField(prefix + '-gps-lng', Number(lng).toFixed(6));
  var status = document.getElementById(prefix + '-gps-status');
  if (status) status.textContent = '\u2713 ' + name;
}

function _siteInCountryList(prefix, country) {
  var sel = document.getElementById(prefix + '-location');
  if (!sel || !sel.options) return false;
  for (var i = 0; i < sel.options.length; i++) if (sel.options[i].value && sel.options[i].value === country) return true;
  return false;
}

function pickHistorySite(name, lat, lng, region, location, prefix) {
  prefix = prefix || 'f';
  // A search still waiting must not re-open the list over the choice.
  _siteCancelPending();
  _setField(prefix + '-site', name);
  _hideSiteDropdown(prefix);
  if (region && !_siteFormVal(prefix, 'region')) _setField(prefix + '-region', region);
  var countryChanged = false;
  if (location && !_siteFormVal(prefix, 'location') && _siteInCountryList(prefix, location)) {
    _setField(prefix + '-location', location);
    countryChanged = true;
  }
  lat = _siteNum(lat);
  lng = _siteNum(lng);
  if (lat !== null && lng !== null) {
    _siteSetCoords(prefix, lat, lng, name);
    // The pin follows the choice; the place is already known, so no look-up.
    _call('lfSetPin', prefix, lat, lng, false);
  }
  if (countryChanged) _call('lfCountryChange', prefix);
  _call('_updateSectionSummary', 'cs-dive');
}

function pickSiteSuggestion(name, lat, lng, prefix, siteType) {
  prefix = prefix || 'f';
  _siteCancelPending();
  _setField(prefix + '-site', name);
  _hideSiteDropdown(prefix);
  lat = _siteNum(lat);
  lng = _siteNum(lng);
  if (lat !== null && lng !== null) _siteSetCoords(prefix, lat, lng, name);
  var type = _dvSiteTypeToEntry(siteType);
  if (type && !_siteFormVal(prefix, 'entry')) {
    _setField(prefix + '-entry', type);
    _showAutoAnnot('divetype-auto-label');
  }
  if (lat !== null && lng !== null) _call('lfSetPin', prefix, lat, lng, true);
  else _call('lfSyncFromFields');
  _call('_updateSectionSummary', 'cs-dive');
}

loadEndpoints();

/* ================================================================== */
/* Folder storage and folder sync                                      */
/*                                                                     */
/* In folder mode the dive folder is the truth and the log is a view   */
/* over it. Three hosts reach the folder three ways (the desktop shell */
/* by path, the browser by a File System Access handle, the mobile     */
/* shell by an opaque folder object); each function below branches     */
/* once on _folderBackend(). Nothing here throws at the user: faults   */
/* end as status text, the reconnect flag, or a dive left pending.     */
/* ================================================================== */

var FOLDER_DB_NAME = 'orvane-folder';
var FOLDER_DB_STORE = 'handles';
var FOLDER_DB_KEY = 'diveFolder';
var FOLDER_PICK_TITLE = 'Select dive vault folder';
var FOLDER_WRITE_BACKOFF_MS = 150;
var FOLDER_OK_BANNER_MS = 30000;
var FOLDER_SYNC_LABEL = '\u21BB Sync from folder';
var FOLDER_PERMISSION_RE = /refused|authoris|not permitted|denied|permission|invalid state|os error 1\b/i;

var _folderHandleReady = Promise.resolve(null);
var _lastImportFilenames = [];
// Shared notes met by an import wait here for the receiving step.
var _setAsideSharedNotes = [];
// Bumped by every mount and eject. A read or write that started under an
// older value belongs to a folder that is no longer the target, so its
// result is dropped rather than merged into (or cleaned up in) the new one.
var _folderMountSeq = 0;
var _folderReadChain = Promise.resolve();
var _syncStatusKey = '';
var _syncOkBannerTimer = null;
var _retryingSync = false;

function _folderBackend() {
  if (isAndroidShell()) return 'android';
  if (isDesktopShell()) return 'desktop';
  return 'browser';
}

function _bridgeInvoke(name, args) {
  return Promise.resolve().then(function () { return window.velmoraBridge.invoke(name, args); });
}

function _folderSleep(ms) {
  return new Promise(function (resolve) { setTimeout(resolve, ms); });
}

function _errorText(error) {
  if (typeof error === 'string') return error;
  if (!error) return '';
  return String(error.message || error.name || error);
}

function _isFolderPermissionError(error) {
  return FOLDER_PERMISSION_RE.test(_errorText(error));
}

function _vaultPath() {
  return window.localStorage.getItem('orvane-shell-vault-path') || '';
}

function _androidFolder() {
  return _readStoredObject('orvane-android-folder');
}

// Stored without a trailing separator, so "folder + '/' + name" is exact.
function _trimFolderPath(path) {
  var p = String(path);
  while (p.length > 1 && /[\/\\]$/.test(p)) p = p.slice(0, -1);
  return p;
}

function _folderJoin(folder, name) {
  return folder + '/' + name;
}

function _folderLabelFromPath(path) {
  var parts = String(path).split(/[\/\\]/);
  return parts[parts.length - 1] || String(path);
}

function _hasFolderMounted() {
  var b = _folderBackend();
  if (b === 'desktop') return !!_vaultPath();
  if (b === 'android') return !!_androidFolder();
  return !!_folderHandleCache;
}

function _mountedFolderIdentity() {
  var b = _folderBackend();
  if (b === 'desktop') return _vaultPath();
  if (b === 'android') {
    var f = _androidFolder();
    return f && f.uri ? String(f.uri) : '';
  }
  return '';
}

function _pendingDives() {
  return dives.filter(function (d) { return d && d._pendingSync; });
}

/* Browser folder handle in IndexedDB --------------------------------- */

var _folderDbPromise = null;

// One connection for the page, so transactions run in the order they were
// asked for (an eject's delete always lands before the next pick's put).
function _folderDb() {
  if (_folderDbPromise) return _folderDbPromise;
  _folderDbPromise = new Promise(function (resolve, reject) {
    if (!window.indexedDB) { reject(new Error('IndexedDB is not available')); return; }
    var req = window.indexedDB.open(FOLDER_DB_NAME, 1);
    req.onupgradeneeded = function () {
      if (!req.result.objectStoreNames.contains(FOLDER_DB_STORE)) req.result.createObjectStore(FOLDER_DB_STORE);
    };
    req.onsuccess = function () { resolve(req.result); };
    req.onerror = function () { reject(req.error); };
  });
  _folderDbPromise.catch(function () { _folderDbPromise = null; });
  return _folderDbPromise;
}

function _folderDbRequest(mode, run) {
  return _folderDb().then(function (db) {
    return new Promise(function (resolve, reject) {
      var tx = db.transaction(FOLDER_DB_STORE, mode);
      var req = run(tx.objectStore(FOLDER_DB_STORE));
      var value;
      req.onsuccess = function () { value = req.result; };
      tx.oncomplete = function () { resolve(value); };
      tx.onerror = function () { reject(tx.error || req.error); };
      tx.onabort = function () { reject(tx.error || new Error('aborted')); };
    });
  });
}

function _loadFolderHandle() {
  if (isShell() || !window.indexedDB) {
    _folderHandleReady = Promise.resolve(null);
    return _folderHandleReady;
  }
  _folderHandleReady = _folderDbRequest('readonly', function (s) { return s.get(FOLDER_DB_KEY); })
    .then(function (h) {
      _folderHandleCache = h || null;
      return _folderHandleCache;
    }, function (e) {
      if (window.console) console.warn('Velmora: the saved folder could not be loaded', e);
      return null;
    })
    .then(function (h) {
      // The status line was first drawn before the handle was known.
      _call('renderSyncStatus');
      return h;
    });
  return _folderHandleReady;
}

function _storeFolderHandle(handle) {
  _folderHandleCache = handle;
  return _folderDbRequest('readwrite', function (s) { return s.put(handle, FOLDER_DB_KEY); })
    .catch(function (e) { if (window.console) console.warn('Velmora: the folder could not be remembered', e); });
}

function _forgetFolderHandle() {
  _folderHandleCache = null;
  _folderHandleReady = Promise.resolve(null);
  return _folderDbRequest('readwrite', function (s) { return s.delete(FOLDER_DB_KEY); })
    .catch(function () { /* nothing stored */ });
}

async function getWritableFolderHandle() {
  await _folderHandleReady;
  var handle = _folderHandleCache;
  if (!handle) return null;
  try {
    // Asked every time: a grant can lapse between two calls.
    var state = typeof handle.requestPermission === 'function'
      ? await handle.requestPermission({ mode: 'readwrite' }) : 'granted';
    if (state === 'granted') return handle;
  } catch (e) { /* outside a user gesture: treated as not granted */ }
  _folderNeedsReconnect = true;
  renderSyncStatus();
  return null;
}

async function writeFileInDir(directory, fileName, text, tries) {
  if (tries === undefined) tries = 4;
  for (var attempt = 1; attempt <= tries; attempt++) {
    var writable = null;
    try {
      var fileHandle = await directory.getFileHandle(fileName, { create: true });
      writable = await fileHandle.createWritable();
      await writable.write(text);
      await writable.close();
      return true;
    } catch (e) {
      if (writable) { try { await writable.abort(); } catch (e2) { /* already closed */ } }
      // Another tab or a sync client can hold the file for a moment.
      var transient = e && (e.name === 'NoModificationAllowedError' || e.name === 'InvalidStateError');
      if (!transient || attempt >= tries) {
        if (window.console) console.warn('Velmora: could not write ' + fileName, e);
        return false;
      }
      await _folderSleep(FOLDER_WRITE_BACKOFF_MS * attempt);
    }
  }
  return false;
}

/* Mounting ----------------------------------------------------------- */

// Asks the host for a folder. Resolves { identity, label, store, handle }
// or null when cancelled or refused.
async function _pickFolder() {
  var backend = _folderBackend();
  if (backend === 'desktop') {
    var args = { title: FOLDER_PICK_TITLE };
    var current = _vaultPath();
    if (current) args.defaultPath = current;
    var path;
    try {
      path = await _bridgeInvoke('pick_folder', args);
    } catch (e) {
      if (window.console) console.warn('Velmora: folder picker failed', e);
      return null;
    }
    if (typeof path !== 'string' || !path) return null;
    path = _trimFolderPath(path);
    return {
      identity: path,
      label: _folderLabelFromPath(path),
      store: function () { window.localStorage.setItem('orvane-shell-vault-path', path); }
    };
  }
  if (backend === 'android') {
    var folder;
    try {
      folder = await _bridgeInvoke('android_pick_folder', { offerDefault: !_androidFolder() });
    } catch (e) {
      if (window.console) console.warn('Velmora: folder picker failed', e);
      return null;
    }
    if (!folder || typeof folder !== 'object' || !folder.uri) return null;
    var name = '';
    try { name = await _bridgeInvoke('android_folder_name', { folder: folder }); } catch (e) { name = ''; }
    return {
      identity: String(folder.uri),
      label: typeof name === 'string' && name ? name : 'Selected folder',
      store: function () {
        window.localStorage.setItem('orvane-android-folder', JSON.stringify(folder));
        window.localStorage.removeItem('orvane-android-folder-sync-cursor');
      }
    };
  }
  if (typeof window.showDirectoryPicker !== 'function') {
    showToast('Your browser doesn\u2019t support folder access. On iPhone/iPad, use Import/Export below instead \u2014 Safari doesn\u2019t support live folder sync.', { variant: 'error' });
    return null;
  }
  var handle;
  try {
    handle = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    if (!e || e.name !== 'AbortError') { if (window.console) console.warn('Velmora: folder picker failed', e); }
    return null;
  }
  if (!handle) return null;
  return {
    identity: '',
    label: handle.name,
    handle: handle,
    store: function () { return _storeFolderHandle(handle); }
  };
}

async function _isSameMountedFolder(picked) {
  if (_folderBackend() !== 'browser') return picked.identity === _mountedFolderIdentity();
  await _folderHandleReady;
  if (!_folderHandleCache) return false;
  try {
    return !!(await _folderHandleCache.isSameEntry(picked.handle));
  } catch (e) {
    return false;
  }
}

async function setDiveFolder() {
  var picked = await _pickFolder();
  if (!picked) return false;
  await _folderHandleReady;
  var wasMounted = _hasFolderMounted();
  var same = wasMounted && await _isSameMountedFolder(picked);
  // Two folders' histories are never merged: a different folder starts
  // from an empty log. Without any folder mounted the log holds dives that
  // live only in this app; those are kept and written into the new folder.
  if (wasMounted && !same && dives.length) {
    if (!detachDiveFolder()) return false;
  }
  var adoptLocal = !wasMounted && dives.length > 0;
  if (!same) _folderMountSeq++;
  await picked.store();
  window.localStorage.setItem('orvane-folder-name', picked.label);
  _folderNeedsReconnect = false;
  updateFolderUI(picked.label);
  renderSyncStatus();
  var read = syncFromFolder(true).then(function (ok) {
    if (ok && adoptLocal) return _writeDivesMissingFromFolder();
    return ok;
  }).catch(function (e) { if (window.console) console.warn(e); });
  if (isShell()) await read;
  return true;
}

// After a first mount, every dive the folder did not provide is written
// into it, so dives kept only in this app are not left behind.
async function _writeDivesMissingFromFolder() {
  var read = new Set(_lastImportFilenames);
  var missing = dives.filter(function (d) { return d && !(d._filename && read.has(d._filename)); });
  if (!missing.length) return true;
  missing.forEach(function (d) { d._pendingSync = true; });
  _persistDives();
  renderSyncStatus();
  for (var i = 0; i < missing.length; i++) await writeToFolder(missing[i]);
  return true;
}

/* Reading ------------------------------------------------------------ */

function _setFolderStatus(text, tone) {
  var el = _el('folder-sync-status');
  if (!el) return;
  el.textContent = text;
  el.className = 'folder-status' + (tone ? ' is-' + tone : '');
}

function _setFolderReading(on, previous) {
  var btn = _el('folder-sync-btn');
  if (btn) {
    btn.disabled = on;
    btn.textContent = on ? 'Reading\u2026' : FOLDER_SYNC_LABEL;
  }
  var st = _el('folder-sync-status');
  if (on) _setFolderStatus('Reading folder\u2026');
  else if (st && st.textContent === 'Reading folder\u2026') st.textContent = previous || '';
}

// Reads run one after another: two overlapping reads of the same notes
// would each merge into a log the other is changing.
function syncFromFolder(verbose) {
  var run = _folderReadChain.then(function () { return _syncFromFolderNow(verbose); });
  _folderReadChain = run.catch(function () { return false; });
  return run;
}

// Entries of list_md_files. The shell lists a note it cannot read as UTF-8
// with empty text; such notes are asked for again, so a damaged note counts
// as unreadable rather than as an empty one.
function _desktopNoteFiles(folder, entries) {
  return (Array.isArray(entries) ? entries : []).map(function (e) {
    var name = e && typeof e.name === 'string' ? e.name : '';
    var content = e && typeof e.content === 'string' ? e.content : '';
    if (content) return { name: name, content: content };
    return {
      name: name,
      read: function () {
        if (!name) return Promise.reject(new Error('file name is not valid UTF-8'));
        return _bridgeInvoke('read_text_file', { path: _folderJoin(folder, name) });
      }
    };
  });
}

async function _browserNoteFiles(handle) {
  var files = [];
  for await (var entry of handle.values()) {
    if (entry.kind === 'file' && /\.md$/.test(entry.name)) files.push({ name: entry.name, handle: entry });
  }
  return files;
}

async function _syncFromFolderNow(verbose) {
  await _folderHandleReady;
  if (!_hasFolderMounted()) {
    if (verbose) showToast('No folder set. Click "Set folder" first.', { variant: 'warning' });
    return false;
  }
  var backend = _folderBackend();
  var seq = _folderMountSeq;
  var previous = (_el('folder-sync-status') || {}).textContent || '';
  _setFolderReading(true);
  try {
    var files;
    var cursor = null;
    var incremental = false;
    try {
      if (backend === 'desktop') {
        var folder = _vaultPath();
        files = _desktopNoteFiles(folder, await _bridgeInvoke('list_md_files', { folder: folder }));
      } else if (backend === 'android') {
        var af = _androidFolder();
        var args = { folder: af };
        var cur = _androidCursor();
        if (dives.length && cur && cur.uri === af.uri && typeof cur.ms === 'number') {
          args.sinceMs = cur.ms;
          incremental = true;
        }
        var res = await _bridgeInvoke('android_list_md_files', args);
        files = res && Array.isArray(res.files) ? res.files : [];
        cursor = { uri: af.uri, ms: res && typeof res.maxModified === 'number' ? res.maxModified : (cur ? cur.ms : 0) };
      } else {
        var handle = await getWritableFolderHandle();
        if (!handle) throw new Error('no folder permission');
        files = await _browserNoteFiles(handle);
      }
    } catch (e) {
      if (seq !== _folderMountSeq) return false;
      if (window.console) console.warn('Velmora: could not read the dive folder', e);
      if (backend === 'browser') {
        _setFolderStatus('\u26A0 Could not read folder \u2014 try refreshing and granting permission again', 'warn');
      } else if (_isFolderPermissionError(e)) {
        _folderNeedsReconnect = true;
        renderSyncStatus();
        _setFolderStatus('\u26A0 Folder needs re-authorising \u2014 click "Change folder" and re-select it', 'warn');
      } else {
        _setFolderStatus('\u26A0 Could not read folder', 'warn');
      }
      previous = null;
      return false;
    }
    if (seq !== _folderMountSeq) return false;
    if (!files.length) {
      if (incremental) {
        _storeAndroidCursor(cursor);
        _setFolderStatus('\u2713 Up to date', 'ok');
      } else {
        _setFolderStatus('No .md files found in this folder');
      }
      previous = null;
      return true;
    }

    var result = await _importNotes(files, { isCurrent: function () { return seq === _folderMountSeq; } });
    if (!result) return false;

    await _loadSidecarsAfterRead();
    if (seq !== _folderMountSeq) return false;
    _persistDives();
    renderHistory();
    updateCount();
    if (cursor) _storeAndroidCursor(cursor);
    _setFolderStatus(result.summary, result.added + result.updated > 0 ? 'ok' : 'warn');
    previous = null;
    return true;
  } finally {
    _setFolderReading(false, previous);
  }
}

async function _loadSidecarsAfterRead() {
  var steps = [['loadAllSidecars', dives], ['loadAllProfileSidecars', dives], ['applyAllSidecars', dives]];
  for (var i = 0; i < steps.length; i++) {
    var fn = window[steps[i][0]];
    if (typeof fn !== 'function') continue;
    try { await fn(steps[i][1]); } catch (e) { if (window.console) console.warn(e); }
  }
  // The read-repair only touches dives this read brought in: the rest of
  // the log may still belong to a folder chosen earlier.
  if (typeof migrateLegacyFootage === 'function') {
    var names = new Set(_lastImportFilenames);
    var read = dives.filter(function (d) { return d && d._filename && names.has(d._filename); });
    try { await migrateLegacyFootage(read); } catch (e) { if (window.console) console.warn(e); }
  }
}

function _androidCursor() {
  return _readStoredObject('orvane-android-folder-sync-cursor');
}

function _storeAndroidCursor(cursor) {
  if (cursor) window.localStorage.setItem('orvane-android-folder-sync-cursor', JSON.stringify(cursor));
}

/* Importing notes ---------------------------------------------------- */

// Strict UTF-8: a note in another encoding would otherwise read with
// replacement characters and be written back that way on the next save.
var _utf8Strict = null;
function _decodeNote(buffer) {
  if (!_utf8Strict) _utf8Strict = new TextDecoder('utf-8', { fatal: true });
  return _utf8Strict.decode(buffer);
}

// Older WebKit has no Blob.arrayBuffer; FileReader reads the same bytes.
function _blobText(blob) {
  if (typeof TextDecoder === 'undefined') {
    return typeof blob.text === 'function' ? blob.text() : _readBlobAs(blob, 'readAsText');
  }
  var bytes = typeof blob.arrayBuffer === 'function' ? blob.arrayBuffer() : _readBlobAs(blob, 'readAsArrayBuffer');
  return Promise.resolve(bytes).then(_decodeNote);
}

function _readBlobAs(blob, method) {
  return new Promise(function (resolve, reject) {
    var r = new FileReader();
    r.onload = function () { resolve(r.result); };
    r.onerror = function () { reject(r.error); };
    r[method](blob);
  });
}

function _readNoteText(file) {
  return Promise.resolve().then(function () {
    if (!file) throw new Error('no file');
    if (typeof file.content === 'string') return file.content;
    if (typeof file.read === 'function') return file.read();
    var blob = file.handle && typeof file.handle.getFile === 'function' ? file.handle.getFile() : file;
    return Promise.resolve(blob).then(function (b) {
      if (!b || typeof b.slice !== 'function') throw new Error('unreadable');
      return _blobText(b);
    });
  }).then(function (text) {
    if (typeof text !== 'string') throw new Error('not text');
    return text;
  });
}

var _NOTE_UID_RE = /^dl_[A-Za-z0-9]+$/;
var _NOTE_HEAD_KEYS_RE = /^(type|shared_intent|uid):(?:\s(.*))?$/gm;

// The three top-level keys the merge decides on, read straight from the
// frontmatter block so that each note is parsed once (by readDiveNote).
// Null when the text has no frontmatter block.
function _noteHead(text) {
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  var end = _mdBlockEnd(text);
  if (end < 0) return null;
  var block = end >= 4 ? text.slice(4, end) : '';
  var head = { type: undefined, sharedIntent: '', uid: '' };
  _NOTE_HEAD_KEYS_RE.lastIndex = 0;
  var m;
  while ((m = _NOTE_HEAD_KEYS_RE.exec(block))) {
    var raw = (m[2] || '').trim();
    // An empty value opens a list in the frontmatter: present, but no text.
    var v = raw === '' || raw === '[]' ? '' : String(_mdScalar(raw)).trim();
    if (m[1] === 'type') head.type = v;
    else if (m[1] === 'shared_intent') head.sharedIntent = v;
    else head.uid = v;
  }
  return head;
}

function _diveNumberKey(v) {
  if (v === undefined || v === null) return '';
  var s = String(v).trim();
  if (!s) return '';
  // Numeric text compares as a number, so "007" finds 7.
  return /^[-+]?(\d+\.?\d*|\.\d+)$/.test(s) ? 'n' + Number(s) : 's' + s;
}

function _sameSpecies(a, b) {
  return String(a && a.scientificName || '').toLowerCase() === String(b && b.scientificName || '').toLowerCase();
}

function _isEmptyList(v) {
  return !Array.isArray(v) || v.length === 0;
}

// The local record with the note laid over it, keeping what the note
// cannot carry or does not yet know.
function _mergeNoteIntoDive(local, note, noteHasUid) {
  var merged = Object.assign({}, local, note);
  // The page addresses dives by id (open edits, dive file); a re-read must
  // not pull it out from under them.
  if (local.id !== undefined && local.id !== null) merged.id = local.id;
  if (!noteHasUid && local.uid) merged.uid = local.uid;
  if (_isEmptyList(note.videos) && !_isEmptyList(local.videos)) merged.videos = local.videos;
  var localMarine = Array.isArray(local.marine) ? local.marine : [];
  merged.marine = (Array.isArray(note.marine) ? note.marine : []).map(function (s) {
    var twin = null;
    for (var i = 0; i < localMarine.length; i++) {
      if (localMarine[i] && _sameSpecies(localMarine[i], s)) { twin = localMarine[i]; break; }
    }
    if (!twin) return s;
    var out = Object.assign({}, s);
    if (!out.abundance && twin.abundance) out.abundance = twin.abundance;
    if (_isEmptyList(out.clips) && !_isEmptyList(twin.clips)) out.clips = twin.clips;
    return out;
  });
  delete merged._pendingSync;
  return merged;
}

function _importSummary(c) {
  var parts = [];
  if (c.added) parts.push(c.added + ' added');
  if (c.updated) parts.push(c.updated + ' updated');
  if (c.skipped) parts.push(c.skipped + ' skipped (not a dive file)');
  if (c.unreadable) parts.push(c.unreadable + ' couldn\u2019t be read');
  var text = parts.length ? parts.join(', ') : 'nothing imported';
  return (c.added + c.updated > 0 ? '\u2713 ' : '\u26A0 ') + text;
}

async function _importNotes(files, opts) {
  opts = opts || {};
  _lastImportFilenames = [];
  var list = Array.isArray(files) ? files : Array.prototype.slice.call(files || []);
  var texts = await Promise.all(list.map(function (f) {
    return _readNoteText(f).then(function (t) { return t; }, function () { return null; });
  }));
  if (opts.isCurrent && !opts.isCurrent()) return null;

  var counts = { added: 0, updated: 0, skipped: 0, unreadable: 0 };
  var changed = [];
  var shared = [];
  var names = list.map(function (f) { return f && typeof f.name === 'string' ? f.name : ''; });
  var incoming = new Set(names);

  // Look-ups built once: thousands of notes against thousands of dives.
  var byName = new Map();
  var byNumDate = new Map();
  dives.forEach(function (d) {
    if (!d) return;
    if (d._filename && !byName.has(d._filename)) byName.set(d._filename, d);
    var k = _diveNumberKey(d.divenum);
    if (!k) return;
    k += '\u0000' + (d.date || '');
    if (!byNumDate.has(k)) byNumDate.set(k, []);
    byNumDate.get(k).push(d);
  });
  var matched = new Set();
  var claimedUids = new Map();

  for (var i = 0; i < list.length; i++) {
    var name = names[i];
    // A note without a usable name could never be written back or matched.
    if (texts[i] === null || !name) { counts.unreadable++; continue; }
    var text = texts[i].indexOf('\r') >= 0 ? texts[i].replace(/\r\n?/g, '\n') : texts[i];
    var head = _noteHead(text);
    if (!head) { counts.skipped++; continue; }
    if (head.sharedIntent) {
      shared.push({ filename: name, fm: parseFrontmatter(text) });
      continue;
    }
    if (head.type !== undefined && head.type !== 'dive') { counts.skipped++; continue; }

    var note = readDiveNote(text, name);
    var hasUid = _NOTE_UID_RE.test(head.uid);
    var local = byName.get(name) || null;
    if (!local) {
      var k = _diveNumberKey(note.divenum);
      var cands = k ? byNumDate.get(k + '\u0000' + (note.date || '')) : null;
      // A dive whose own file is in this read is matched by that file; it
      // is never also taken by a second note with the same number and date.
      if (cands) {
        for (var c = 0; c < cands.length; c++) {
          var cand = cands[c];
          if (matched.has(cand) || (cand._filename && incoming.has(cand._filename))) continue;
          local = cand;
          break;
        }
      }
    }
    if (!local && hasUid && claimedUids.has(note.uid) && claimedUids.get(note.uid) !== name) {
      // The old copy of a renamed note whose delete failed: same dive, and
      // its current file has already been read.
      _lastImportFilenames.push(name);
      continue;
    }
    if (!local) {
      dives.push(note);
      matched.add(note);
      changed.push(note);
      counts.added++;
    } else {
      matched.add(local);
      if (!local._pendingSync) {
        var merged = _mergeNoteIntoDive(local, note, hasUid);
        var at = dives.indexOf(local);
        if (at >= 0) dives[at] = merged;
        matched.add(merged);
        if (byName.get(local._filename) === local) byName.delete(local._filename);
        byName.set(name, merged);
        changed.push(merged);
        counts.updated++;
      }
      // A pending dive keeps its unwritten change; Retry writes it later.
    }
    if (hasUid) claimedUids.set(note.uid, name);
    _lastImportFilenames.push(name);
  }

  // Notes of the same dive can come in any order; the log reads by number.
  var order = new Map();
  dives.forEach(function (d, idx) { order.set(d, idx); });
  dives.sort(function (a, b) {
    return (_intDiveNumber(a && a.divenum) - _intDiveNumber(b && b.divenum)) || (order.get(a) - order.get(b));
  });

  _call('_backfillRegistry', dives);
  _call('applyAllSidecars', dives);
  _call('migrateAbundance');
  _persistDives();
  _call('acBootstrap');
  renderHistory();
  updateCount();
  if (syncMode === 'obsidian') {
    if (typeof setSidebarSync === 'function') _call('setSidebarSync', 'Local');
    else { var side = _el('sidebar-sync'); if (side) side.textContent = 'Local'; }
  }
  var input = _el('import-files');
  if (input) input.value = '';

  if (shared.length) {
    _setAsideSharedNotes = _setAsideSharedNotes.concat(shared);
    if (typeof _handleSharedDives === 'function') {
      var handOver = _setAsideSharedNotes;
      _setAsideSharedNotes = [];
      try { await _handleSharedDives(handOver); } catch (e) { if (window.console) console.warn(e); }
    }
  }

  var summary = _importSummary(counts);
  var status = _el('import-status');
  if (status) {
    status.textContent = summary;
    status.className = 'import-status ' + (counts.added + counts.updated > 0 ? 'is-ok' : 'is-warn');
  }
  return {
    added: counts.added,
    updated: counts.updated,
    skipped: counts.skipped,
    unreadable: counts.unreadable,
    shared: shared.length,
    summary: summary,
    changed: changed
  };
}

function importDivesFromFiles(files) {
  return _importNotes(files, {});
}

// The settings panel's Import. With a folder mounted the folder is the
// truth, so imported dives are written into it; otherwise the next start's
// read would quietly put the older notes back.
async function importChosenNoteFiles(input) {
  var files = input && input.files ? Array.prototype.slice.call(input.files) : [];
  if (!files.length) return null;
  var result = await importDivesFromFiles(files);
  if (result && syncMode === 'folder') {
    await _folderHandleReady;
    if (_hasFolderMounted() && result.changed.length) {
      result.changed.forEach(function (d) { d._pendingSync = true; });
      _persistDives();
      renderSyncStatus();
      for (var i = 0; i < result.changed.length; i++) {
        if (dives.indexOf(result.changed[i]) >= 0) await writeToFolder(result.changed[i]);
      }
    }
  }
  return result;
}

/* Writing ------------------------------------------------------------ */

function _noteText(dive) {
  return generateFrontmatter(dive) + '\n' + generateMD(dive);
}

async function writeToFolder(dive) {
  if (!dive) return false;
  var backend = _folderBackend();
  var seq = _folderMountSeq;
  var name = canonicalFilename(dive);
  var text = _noteText(dive);
  var oldName = dive._filename;
  var ok = false;
  try {
    if (backend === 'desktop') {
      var folder = _vaultPath();
      if (folder) {
        await _bridgeInvoke('write_text_file', { path: _folderJoin(folder, name), content: text });
        ok = true;
      }
    } else if (backend === 'android') {
      var af = _androidFolder();
      if (af) {
        await _bridgeInvoke('android_write_file', { folder: af, filename: name, content: text });
        ok = true;
      }
    } else {
      var handle = await getWritableFolderHandle();
      if (handle) ok = await writeFileInDir(handle, name, text);
    }
  } catch (e) {
    if (window.console) console.warn('Velmora: could not write ' + name, e);
    if (isShell() && _isFolderPermissionError(e)) _folderNeedsReconnect = true;
    ok = false;
  }
  // Ejected or switched meanwhile: the note went to the old folder, and
  // nothing of the new one may be touched on its account.
  if (seq !== _folderMountSeq) return ok;
  if (ok) {
    dive._filename = name;
    delete dive._pendingSync;
    _persistDives();
    window.localStorage.setItem('orvane-last-sync', new Date().toISOString());
    if (oldName && oldName !== name) await _cleanupOldDiveFiles(dive, oldName);
  }
  renderSyncStatus();
  return ok;
}

function _noteBase(fileName) {
  return String(fileName).replace(/\.md$/i, '');
}

function _hasFootage(dive) {
  if (Array.isArray(dive.videos) && dive.videos.length) return true;
  return (Array.isArray(dive.marine) ? dive.marine : []).some(function (s) {
    return s && Array.isArray(s.clips) && s.clips.length;
  });
}

function _loadedProfile(dive) {
  if (typeof _profiles === 'undefined' || !_profiles || !dive.uid) return null;
  if (typeof _profiles.get === 'function') return _profiles.get(dive.uid) || null;
  return Object.prototype.hasOwnProperty.call(_profiles, dive.uid) ? _profiles[dive.uid] : null;
}

// The new note is already written. Sidecars follow it under the new name,
// and an old file is deleted only once its replacement has landed, so a
// failure leaves a harmless duplicate and never a loss.
async function _cleanupOldDiveFiles(dive, oldFileName) {
  var newName = dive._filename || '';
  var oldBase = _noteBase(oldFileName);
  var dropOld = [];
  if (_hasFootage(dive) && typeof writeSidecar === 'function') {
    var fr = null;
    try { fr = await writeSidecar(dive); } catch (e) { fr = null; }
    if (fr === 'ok' || (fr && fr.ok === true)) dropOld.push(oldBase + '.footage.json');
  }
  var profile = _loadedProfile(dive);
  if (profile && typeof writeProfileSidecar === 'function') {
    var pr = null;
    try { pr = await writeProfileSidecar(dive, profile); } catch (e) { pr = null; }
    if (pr === 'ok') dropOld.push(oldBase + '.profile.json');
  }
  // On a case-insensitive disk the old name is the new file.
  if (String(oldFileName).toLowerCase() !== newName.toLowerCase()) {
    await _deleteBackendFile(oldFileName);
    for (var i = 0; i < dropOld.length; i++) await _deleteBackendFile(dropOld[i]);
  }
}

async function _deleteBackendFile(fileName) {
  if (!fileName) return;
  try {
    if (syncMode === 'obsidian') {
      if (!obsAvailable || typeof OBS_BASE === 'undefined') return;
      var folder = String((obsSettings && obsSettings.folder) || 'Dives').replace(/\/$/, '');
      var headers = typeof obsJsonHeaders === 'function' ? obsJsonHeaders() : {};
      await fetch(OBS_BASE + '/vault/' + encodeURIComponent(folder + '/' + fileName), { method: 'DELETE', headers: headers });
      return;
    }
    if (syncMode !== 'folder') return;
    var backend = _folderBackend();
    if (backend === 'desktop') {
      var path = _vaultPath();
      if (path) await _bridgeInvoke('remove_file', { path: _folderJoin(path, fileName) });
    } else if (backend === 'android') {
      var af = _androidFolder();
      if (af) await _bridgeInvoke('android_delete_file', { folder: af, filename: fileName });
    } else {
      var handle = await getWritableFolderHandle();
      if (handle) await handle.removeEntry(fileName);
    }
  } catch (e) { /* a missing file is already deleted */ }
}

/* Retry, reconnect, eject -------------------------------------------- */

async function _writePendingDives() {
  var list = _pendingDives();
  for (var i = 0; i < list.length; i++) {
    if (!list[i]._pendingSync || dives.indexOf(list[i]) < 0) continue;
    if (syncMode === 'obsidian') {
      if (typeof pushToObsidian === 'function') {
        try { await pushToObsidian(list[i]); } catch (e) { /* stays pending */ }
      }
    } else if (syncMode === 'folder') {
      await writeToFolder(list[i]);
    }
  }
}

async function retrySync(button) {
  if (_retryingSync) return;
  _retryingSync = true;
  if (button) {
    button.disabled = true;
    button.textContent = 'Retrying\u2026';
  }
  try {
    await _writePendingDives();
  } finally {
    _retryingSync = false;
    renderSyncStatus();
  }
}

async function reconnectDiveFolder(button) {
  if (button) {
    button.disabled = true;
    button.textContent = 'Reconnecting\u2026';
  }
  try {
    if (isShell()) {
      var before = _mountedFolderIdentity();
      if (await setDiveFolder()) {
        _folderNeedsReconnect = false;
        if (_mountedFolderIdentity() === before) await _writePendingDives();
        else showToast('Reconnected to a different folder \u2014 nothing was written to it.', { variant: 'warning' });
      }
    } else {
      var handle = await getWritableFolderHandle();
      if (handle) {
        _folderNeedsReconnect = false;
        await syncFromFolder(true);
        await _writePendingDives();
      }
    }
  } catch (e) {
    if (window.console) console.warn(e);
  } finally {
    if (button && button.isConnected) {
      button.disabled = false;
      button.textContent = 'Reconnect';
    }
    renderSyncStatus();
  }
}

function _clearCacheNamed(name) {
  var c = window[name];
  if (!c || typeof c !== 'object') return;
  if (typeof c.clear === 'function') c.clear();
  else Object.keys(c).forEach(function (k) { delete c[k]; });
}

function detachDiveFolder() {
  var pending = _pendingDives().length;
  if (pending) {
    showToast(pending === 1
      ? '1 dive is still being written to the folder. Give it a moment, then eject.'
      : pending + ' dives are still being written to the folder. Give it a moment, then eject.',
    { variant: 'warning' });
    return false;
  }
  // The write target goes first: a write still in flight then finds no
  // folder and does nothing.
  _folderMountSeq++;
  _forgetFolderHandle();
  ['orvane-android-folder', 'orvane-shell-vault-path', 'orvane-folder-name',
    'orvane-android-folder-sync-cursor', 'orvane-last-sync'].forEach(function (k) {
    window.localStorage.removeItem(k);
  });
  _folderNeedsReconnect = false;

  dives = [];
  window.localStorage.removeItem('orvane-dives');
  _clearCacheNamed('_profiles');
  _clearCacheNamed('_sidecarCache');
  _clearCacheNamed('_siteHistory');
  _lastImportFilenames = [];

  updateFolderUI(null);
  _setFolderStatus('');
  _call('buildSiteHistory');
  renderHistory();
  updateCount();
  showToast('Folder ejected. Your dives are safe in the folder.', { variant: 'success' });
  return true;
}

/* Status line and folder label --------------------------------------- */

var _SYNC_ACTIONS = {
  backup: { label: 'Back up', call: "navTo('obsidian')" },
  setFolder: { label: 'Set folder', call: 'setDiveFolder()' },
  reconnect: { label: 'Reconnect', call: 'reconnectDiveFolder(this)' },
  retry: { label: 'Retry', call: 'retrySync(this)' }
};

function _syncStatusState() {
  var n = dives.length;
  if (syncMode !== 'folder') {
    return n ? { key: 'local', tone: 'warn', text: 'In your browser only', action: 'backup', banner: true }
      : { key: 'empty', tone: 'muted', text: 'No dives yet', banner: false };
  }
  if (!_hasFolderMounted()) {
    return n ? { key: 'unmounted-dives', tone: 'muted', text: 'In your browser only', action: 'setFolder', banner: true }
      : { key: 'unmounted', tone: 'muted', text: 'No folder connected', action: 'setFolder', banner: false };
  }
  if (_folderNeedsReconnect) {
    return { key: 'reconnect', tone: 'warn', mark: true, text: 'Folder sync disconnected', action: 'reconnect', banner: true };
  }
  var pending = _pendingDives().length;
  if (pending) {
    return {
      key: 'pending', tone: 'warn', mark: true, banner: true, action: 'retry',
      text: pending + (pending === 1 ? ' dive not synced' : ' dives not synced')
    };
  }
  return { key: 'ok', tone: 'ok', text: 'Synced to your folder', banner: true };
}

function _syncStatusMarkup(st, where) {
  var html = '<span class="sync-line tone-' + st.tone + '">' +
    (st.mark ? '<span class="sync-mark" aria-hidden="true">\u26A0</span>' : '<span class="sync-dot" aria-hidden="true"></span>') +
    '<span class="sync-text">' + esc(st.text) + '</span></span>';
  var a = st.action && _SYNC_ACTIONS[st.action];
  if (a) {
    html += '<button type="button" class="sync-action' + (where === 'banner' ? ' btn btn-sm btn-quiet' : '') +
      '" data-sync-action="' + st.action + '" onclick="' + a.call + '">' + esc(a.label) + '</button>';
  }
  return html;
}

function renderSyncStatus() {
  var side = _el('sidebar-sync');
  var banners = [_el('sync-banner-log'), _el('sync-banner-history')].filter(Boolean);
  if (syncMode === 'obsidian') {
    // The vault draws its own status; only this line's banners are cleared.
    banners.forEach(function (b) {
      if (b.getAttribute('data-sync-owner') !== 'folder') return;
      b.hidden = true;
      b.innerHTML = '';
      b.removeAttribute('data-sync-owner');
    });
    _syncStatusKey = '';
    return;
  }
  var st = _syncStatusState();
  var changed = st.key !== _syncStatusKey;
  _syncStatusKey = st.key;
  if (side) {
    side.innerHTML = _syncStatusMarkup(st, 'side');
    side.className = 'sidebar-sync tone-' + st.tone;
  }
  if (changed) {
    clearTimeout(_syncOkBannerTimer);
    _syncOkBannerTimer = null;
  }
  banners.forEach(function (b) {
    if (!st.banner) {
      b.hidden = true;
      b.innerHTML = '';
      return;
    }
    // An "all written" banner that already timed out stays away until the
    // state changes; warnings always show.
    if (st.key === 'ok' && !changed && b.hidden) return;
    b.innerHTML = _syncStatusMarkup(st, 'banner');
    b.className = 'sync-banner tone-' + st.tone + (st.tone === 'warn' ? ' warn' : '');
    b.setAttribute('data-sync-owner', 'folder');
    b.setAttribute('role', 'status');
    b.hidden = false;
  });
  if (st.key === 'ok' && changed) {
    _syncOkBannerTimer = setTimeout(function () {
      _syncOkBannerTimer = null;
      if (_syncStatusKey !== 'ok') return;
      banners.forEach(function (b) { b.hidden = true; });
    }, FOLDER_OK_BANNER_MS);
  }
}

function updateFolderUI(name) {
  var label = _el('folder-name-label');
  var set = _el('folder-set-btn');
  var eject = _el('folder-eject-btn');
  var sync = _el('folder-sync-btn');
  if (label) {
    if (name) {
      label.textContent = '\uD83D\uDCC1 ' + name;
      label.classList.add('is-set');
    } else {
      label.textContent = 'No folder set';
      label.classList.remove('is-set');
    }
  }
  if (set) set.textContent = name ? 'Change folder' : 'Set folder';
  if (eject) eject.hidden = !name;
  if (sync) sync.hidden = !name;
}

/* Storage choice ----------------------------------------------------- */

var SYNC_MODES = ['none', 'folder', 'obsidian'];

function _restoreSyncModeControl() {
  SYNC_MODES.forEach(function (m) {
    var b = _el('sync-mode-' + m);
    if (!b) return;
    b.classList.toggle('active', m === syncMode);
    b.setAttribute('aria-pressed', m === syncMode ? 'true' : 'false');
  });
  var folderCfg = _el('sync-folder-config');
  if (folderCfg) folderCfg.hidden = syncMode !== 'folder';
  var obsCfg = _el('sync-obs-config');
  if (obsCfg) obsCfg.hidden = syncMode !== 'obsidian';
  var choice = _el('sync-mode-choice');
  // The mobile shell can only keep dives in a folder.
  if (choice) choice.hidden = isAndroidShell();
}

function setSyncMode(mode) {
  if (SYNC_MODES.indexOf(mode) < 0) mode = 'none';
  if (isAndroidShell()) mode = 'folder';
  syncMode = mode;
  window.localStorage.setItem('orvane-sync-mode', mode);
  if (mode !== 'obsidian') obsAvailable = false;
  _restoreSyncModeControl();
  updateCount();
}

/* Mobile shell: the first-dive folder card ---------------------------- */

function _needsFirstDiveFolderPrompt() {
  if (!isAndroidShell() || _hasFolderMounted() || !dives.length) return false;
  _showAndroidFolderCard();
  return true;
}

function _androidBootFolderPrompt() {
  _needsFirstDiveFolderPrompt();
}

function _showAndroidFolderCard() {
  var card = _el('android-folder-card');
  if (!card) {
    card = document.createElement('div');
    card.id = 'android-folder-card';
    card.className = 'overlay-backdrop folder-prompt';
    card.innerHTML = '<div class="welcome-card" role="dialog" aria-modal="true" aria-labelledby="android-folder-title">' +
      '<h2 id="android-folder-title" class="welcome-title">Where should your dives live?</h2>' +
      '<p class="welcome-line">Pick a folder on this phone. Each dive is saved there as a note you can open anywhere.</p>' +
      '<button type="button" class="btn btn-primary btn-lg" onclick="_pickFromAndroidFolderCard()">Choose folder</button></div>';
    document.body.appendChild(card);
  }
  card.hidden = false;
}

async function _pickFromAndroidFolderCard() {
  if (await setDiveFolder()) {
    var card = _el('android-folder-card');
    if (card) card.hidden = true;
  }
}

async function _refreshAndroidFolderLabel() {
  var af = _androidFolder();
  if (!isAndroidShell() || !af) return;
  try {
    var name = await _bridgeInvoke('android_folder_name', { folder: af });
    if (typeof name === 'string' && name && name !== window.localStorage.getItem('orvane-folder-name')) {
      window.localStorage.setItem('orvane-folder-name', name);
      updateFolderUI(name);
    }
  } catch (e) { /* keep the old label */ }
}

/* ------------------------------------------------------------------ */
/* Page wiring and load-time steps                                     */
/* ------------------------------------------------------------------ */

function _wireCore() {
  // Panels keep their own scroll positions; the browser's restoration would
  // fight them on every back.
  try { if ('scrollRestoration' in window.history) window.history.scrollRestoration = 'manual'; } catch (e) { /* ignore */ }
  window.addEventListener('popstate', _onPopState);
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    var welcome = _el('welcome-overlay');
    if (welcome && !welcome.hidden) { dismissWelcome(); return; }
    if (_openOverlays.length) {
      ev.preventDefault();
      closeTopOverlay();
    }
  });
  if (_darkQuery) {
    var onScheme = function () { if (_themePref() === 'system') applyTheme(); };
    if (typeof _darkQuery.addEventListener === 'function') _darkQuery.addEventListener('change', onScheme);
    else if (typeof _darkQuery.addListener === 'function') _darkQuery.addListener(onScheme);
  }
  window.addEventListener('resize', function () { _updateNavIndicator(_currentPanel); });
  // Arrow keys move within the appearance radio group, as in any radio group.
  var group = _el('theme-control');
  if (group) {
    group.addEventListener('keydown', function (ev) {
      var vals = ['system', 'light', 'dark'];
      var i = vals.indexOf(_themePref());
      if (ev.key === 'ArrowRight' || ev.key === 'ArrowDown') i = (i + 1) % 3;
      else if (ev.key === 'ArrowLeft' || ev.key === 'ArrowUp') i = (i + 2) % 3;
      else return;
      ev.preventDefault();
      setThemePreference(vals[i]);
      var b = group.querySelector('[data-theme-val="' + vals[i] + '"]');
      if (b) b.focus();
    });
  }
}

function _registerOfflineCache() {
  if (isShell()) return;
  try {
    if (window.navigator && 'serviceWorker' in window.navigator && window.location.protocol !== 'file:') {
      window.navigator.serviceWorker.register('sw.js').catch(function () { /* offline cache is optional */ });
    }
  } catch (e) { /* ignore */ }
}

// Runs as the core loads (before the later modules).
(function _coreLoad() {
  try {
    _wireCore();
    applyTheme();
    applyTexPrefs();
    _registerOfflineCache();
    _call('_loadFolderHandle');
    var folderName = window.localStorage.getItem('orvane-folder-name');
    if (typeof updateFolderUI === 'function') _call('updateFolderUI', folderName);
    _call('acBootstrap');
  } catch (e) {
    if (window.console) console.error(e);
  }
})();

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
