// Talking to the vault: the Obsidian Local REST API plugin, which serves a
// vault over plain HTTP on the loopback address. Its address comes from the
// endpoints file (key `obsidian`); the headers and paths here are shared by
// the notes and by the sidecars that sit beside them.
//
// The API key is a secret: it goes into the Authorization header and
// nowhere else, never into a URL, a log line or a message.

'use strict';

// Filled once the endpoints file is read; empty until then, and empty for
// good when the file names no vault (then nothing is asked).
var OBS_BASE = '';
var _obsBaseKey = '';

// The plugin serves plain HTTP and, on a port of its own, HTTPS with a
// certificate it made itself; the diver picks one in Settings.
function _obsEndpointKey() {
  return obsSettings && obsSettings.https ? 'obsidianHttps' : 'obsidian';
}

// Resolves with OBS_BASE once the endpoints file has been read.
function _obsBaseReady() {
  var key = _obsEndpointKey();
  if (OBS_BASE && _obsBaseKey === key) return Promise.resolve(OBS_BASE);
  return Promise.resolve(typeof loadEndpoints === 'function' ? loadEndpoints() : null).then(function () {
    var base = typeof endpointUrl === 'function' ? endpointUrl(key) : '';
    OBS_BASE = String(base || '').replace(/\/+$/, '');
    _obsBaseKey = key;
    if (!OBS_BASE) throw new Error('no vault address');
    return OBS_BASE;
  });
}

function _obsAuth(headers) {
  var key = obsSettings && typeof obsSettings.apikey === 'string' ? obsSettings.apikey : '';
  if (key) headers.Authorization = 'Bearer ' + key;
  return headers;
}

// Headers for a write; other modules use them for sidecars too.
function obsHeaders(contentType) {
  return _obsAuth({ 'Content-Type': contentType || 'text/markdown' });
}

// Headers for a read, a listing or a delete.
function obsJsonHeaders() {
  return _obsAuth({ Accept: 'application/json' });
}

// The vault folder without its one trailing slash, so "Dives/" and "Dives"
// name the same notes.
function _obsFolder() {
  return String((obsSettings && obsSettings.folder) || 'Dives').replace(/\/$/, '');
}

// A note's path travels as one component: the API reads %2F as a folder.
function _obsNoteUrl(fileName) {
  return OBS_BASE + '/vault/' + encodeURIComponent(_obsFolder() + '/' + fileName);
}

function _obsFolderUrl() {
  return OBS_BASE + '/vault/' + encodeURIComponent(_obsFolder()) + '/';
}

// No request here may be answered from the cache: a 304 would read as a
// failure and drop the note from the log.
function _obsGet(url) {
  return fetch(url, { headers: obsJsonHeaders(), cache: 'no-store' });
}

// The names of a folder listing as the plugin answers it ({ files: [text] }),
// or null for any other answer.
function _obsListingNames(body) {
  if (!body || typeof body !== 'object' || !Array.isArray(body.files)) return null;
  for (var i = 0; i < body.files.length; i++) {
    if (typeof body.files[i] !== 'string') return null;
  }
  return body.files;
}

/* Status texts ---------------------------------------------------------- */

var _OBS_SIDEBAR_TONES = {
  'Synced to vault': 'ok',
  'Obsidian offline': 'warn',
  'Syncing\u2026': 'muted'
};

function _obsSidebarTone(text) {
  if (_OBS_SIDEBAR_TONES[text]) return _OBS_SIDEBAR_TONES[text];
  if (/ dives? in vault$/.test(text) && !/^0 /.test(text)) return 'ok';
  return 'muted';
}

// The sidebar's status line in vault mode.
// A read can end after its page has gone (a closed window has no document).
function _obsPageGone() {
  return typeof document === 'undefined' || !document;
}

function setSidebarSync(text) {
  if (_obsPageGone()) return;
  var side = _el('sidebar-sync');
  if (!side) return;
  var tone = _obsSidebarTone(String(text));
  side.innerHTML = '<span class="sync-line tone-' + tone + '"><span class="sync-dot" aria-hidden="true"></span>' +
    '<span class="sync-text">' + esc(text) + '</span></span>';
  side.className = 'sidebar-sync tone-' + tone;
}

// One of the two panel banners; empty markup hides it. The markup is built
// by the callers here, with every outside value already escaped.
function setSyncBanner(elementId, markup, cls) {
  if (_obsPageGone()) return;
  var b = _el(elementId);
  if (!b) return;
  if (!markup) {
    b.hidden = true;
    b.innerHTML = '';
    b.removeAttribute('data-sync-owner');
    return;
  }
  b.innerHTML = markup;
  b.className = 'sync-banner' + (cls ? ' ' + cls : '');
  b.setAttribute('data-sync-owner', 'vault');
  b.setAttribute('role', 'status');
  b.hidden = false;
}

function _obsBannerMarkup(text, tone) {
  return '<span class="sync-line tone-' + tone + '"><span class="sync-dot" aria-hidden="true"></span>' +
    '<span class="sync-text">' + esc(text) + '</span></span>';
}

var _obsBannerTimer = null;

// Both banners at once (log and history), optionally cleared after ms.
function _obsBanners(logText, historyText, tone, ms) {
  clearTimeout(_obsBannerTimer);
  _obsBannerTimer = null;
  var cls = 'tone-' + tone + (tone === 'warn' ? ' warn' : '');
  setSyncBanner('sync-banner-log', logText ? _obsBannerMarkup(logText, tone) : '', cls);
  setSyncBanner('sync-banner-history', historyText ? _obsBannerMarkup(historyText, tone) : '', cls);
  if (ms) {
    _obsBannerTimer = setTimeout(function () {
      _obsBannerTimer = null;
      setSyncBanner('sync-banner-log', '');
      setSyncBanner('sync-banner-history', '');
    }, ms);
  }
}
