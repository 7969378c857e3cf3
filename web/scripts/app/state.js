// The core's shared state: the log itself (`dives`) and the storage keys it
// lives under, the storage mode, the platform tests that tell the hosts
// apart, and the few helpers every other module leans on (escaping, element
// look-up, guarded calls into modules that may not be loaded).
//
// Classic scripts: every file of the core shares one global scope with the
// other modules, so state lives in `var`s (visible on window) and functions
// are plain declarations. Hooks into modules that load later are only
// called when they exist.

'use strict';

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
// refused. The cache holds a few megabytes (some thousands of dives in both
// Chromium and WebKit), and a refusal must never lose a dive: the log in
// memory and on screen stays whole.
function _persistDives() {
  try {
    window.localStorage.setItem('orvane-dives', JSON.stringify(dives));
    return true;
  } catch (e) {
    _persistDivesOverQuota();
    return false;
  }
}

var _cacheFullTold = false;

// With a folder or vault the files are the truth, so the cache keeps just the
// dives not yet written there (a reload would lose them otherwise), and never
// a stale copy of the rest, which a later folder read would take for unsaved
// changes and write back over newer notes. In the browser alone the cache is
// all there is: the last copy that fitted stays, and the user is told, once,
// what to do about it.
function _persistDivesOverQuota() {
  var backed = syncMode === 'folder' || syncMode === 'obsidian';
  if (backed) {
    var unwritten = dives.filter(function (d) { return d && d._pendingSync; });
    try {
      window.localStorage.setItem('orvane-dives', JSON.stringify(unwritten));
    } catch (e) {
      try { window.localStorage.removeItem('orvane-dives'); } catch (e2) { /* nothing stale can stay */ }
    }
  }
  if (_cacheFullTold) return;
  _cacheFullTold = true;
  if (backed) {
    showToast('This browser\u2019s storage is full, so it keeps only the dives not yet written. ' +
      (syncMode === 'folder' ? 'Your dive folder' : 'Your vault') + ' holds the rest.', { variant: 'warning' });
  } else {
    showToast('This browser\u2019s storage is full: new changes last only until this page closes. ' +
      'Choose a dive folder in Settings to keep every dive.', {
      variant: 'error', duration: 15000, onClick: function () { navTo('settings'); },
    });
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
    if (o.https === true) out.https = true;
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
