// The desktop build has no updater of its own: once per start it asks the
// product's site for the latest published version and, when that is newer,
// offers the download page in the user's browser. Nothing is downloaded or
// installed here, and every failure is silent: the diver is never interrupted.
// The browser build needs none of this, its offline cache renews itself.

'use strict';

var UPDATE_TOAST_MS = 10000;
// The check is never waited for, but a feed that accepts the connection and
// then says nothing must not keep a request open for the whole session.
// Long enough for a slow connection on a boat, short of forever.
var UPDATE_FEED_TIMEOUT_MS = 15000;

function _versionPart(part) {
  var n = parseInt(part, 10);
  return isFinite(n) ? n : 0;
}

// Dotted numbers compared part by part; a missing or non-numeric part is 0,
// so "2.6" and "2.6.x" both equal "2.6.0".
function _isNewerVersion(a, b) {
  var pa = String(a === null || a === undefined ? '' : a).split('.');
  var pb = String(b === null || b === undefined ? '' : b).split('.');
  var n = Math.max(pa.length, pb.length);
  for (var i = 0; i < n; i++) {
    var x = _versionPart(pa[i]);
    var y = _versionPart(pb[i]);
    if (x !== y) return x > y;
  }
  return false;
}

// The feed's document, or null for anything short of a direct 2xx JSON
// answer. A redirect is refused: it is what a captive portal or a login page
// in front of the site looks like, never the feed itself.
function _readUpdateFeed(url) {
  var controller = typeof AbortController === 'function' ? new AbortController() : null;
  var timer = controller ? setTimeout(function () { controller.abort(); }, UPDATE_FEED_TIMEOUT_MS) : null;
  var init = { cache: 'no-store', credentials: 'omit' };
  if (controller) init.signal = controller.signal;
  return Promise.resolve()
    .then(function () { return fetch(url, init); })
    .then(function (r) {
      if (!r || !r.ok || r.redirected) return null;
      // The body is read under the same deadline as the answer's head.
      return r.json();
    })
    .catch(function () { return null; })
    .then(function (doc) {
      if (timer) clearTimeout(timer);
      return doc && typeof doc === 'object' ? doc : null;
    });
}

// Resolves true when a newer version was offered, false otherwise; never
// rejects, so the boot step that starts it has nothing to handle.
function checkForAppUpdate() {
  if (!isDesktopShell()) return Promise.resolve(false);
  var current = '';
  return Promise.resolve()
    .then(function () { return _bridgeInvoke('get_app_version', {}); })
    .then(function (v) {
      current = typeof v === 'string' ? v : '';
      return loadEndpoints();
    })
    .then(function () {
      var feed = endpointUrl('updateFeed');
      return current && feed ? _readUpdateFeed(feed) : null;
    })
    .then(function (doc) {
      if (!doc) return false;
      var latest = doc.version;
      var url = doc.url;
      if (typeof latest !== 'string' || !latest || typeof url !== 'string' || !url) return false;
      if (!_isNewerVersion(latest, current)) return false;
      // The toast sets its text as text, so the feed's words cannot become markup.
      showToast('Velmora ' + latest + ' is available \u2014 you\'re on ' + current + '. Tap to download.', {
        variant: 'neutral',
        duration: UPDATE_TOAST_MS,
        onClick: function () {
          // open_url admits https pages only; anything it refuses is simply not opened.
          _bridgeInvoke('open_url', { url: url }).catch(function () {});
        }
      });
      return true;
    })
    .catch(function () { return false; });
}
