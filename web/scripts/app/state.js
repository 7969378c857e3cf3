// The core's shared state: the log itself (`dives`) and the storage keys it
// lives under, the storage mode, the platform tests that tell the hosts
// apart, and the few helpers every other module leans on (escaping, element
// look-up, guarded calls into modules that may not be loaded).
//
// Classic scripts: every file of the core shares one global scope with the
// other modules, so state lives in `var`s (visible on window) and functions
// are plain declarations. Hooks into modules that load later are only
// called when they exist.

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
