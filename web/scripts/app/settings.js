// The settings panel: refreshing its controls from the stored preferences
// whenever it is shown, and the licence and third-party notices it loads on
// demand from files shipped beside the app. The only panel drawn from
// preferences rather than from the log.

'use strict';

/* ------------------------------------------------------------------ */
/* Settings panel refresh                                              */
/* ------------------------------------------------------------------ */

function _refreshSettingsPanel() {
  _call('_restoreSyncModeControl');
  // In the shell the vault key comes from the keyring and fills its field.
  if (syncMode === 'obsidian') _call('_obsKeyReady');
  var key = _el('obs-apikey');
  if (key && typeof obsSettings.apikey === 'string') key.value = obsSettings.apikey;
  var folder = _el('obs-folder');
  if (folder) folder.value = obsSettings.folder || 'Dives';
  _call('_obsRenderTls');
  _syncAppearanceControls();
  _syncTextureControls();
  // The tide key lives in the desktop keyring; the planner reads it and fills the field.
  _call('_planFillKeyField');
  _call('_renderBleSyncHistory');
  // Export all may build a zip inside its click; its library loads now.
  _call('_warmZipLibrary');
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
