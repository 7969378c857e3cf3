// The core's load-time steps: page-wide listeners, the stored theme and
// textures, the offline cache, the remembered folder. Last in the core so
// everything it calls is defined; the page's final boot step, after every
// module, is the inline script at the end of index.html.

'use strict';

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
