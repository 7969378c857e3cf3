// The vault's settings: the API key and the vault folder typed in Settings,
// and the "Test connection" button.
//
// In the desktop shell the key lives in the desktop keyring (secrets.js)
// and only the folder goes to local storage; a plain browser has no
// credential store, so there the key is kept beside the folder in
// `orvane-obs-settings`. Either way the page holds it in obsSettings.apikey
// for the Authorization header, and nowhere else.

'use strict';

// The keyring's name for the key. Only the shell's path calls secrets.js,
// so no local-storage key is ever passed to it.
var OBS_KEY_SECRET = 'obsidian-key';
var OBS_KEY_STORE_DELAY_MS = 400;

var _obsKeyLoad = null;
var _obsKeyTyped = false;
var _obsKeyStoreTimer = null;

function _obsStoreSettings() {
  var out = { folder: obsSettings.folder || 'Dives' };
  if (!_secretInKeyring() && obsSettings.apikey) out.apikey = obsSettings.apikey;
  if (obsSettings.https) out.https = true;
  try { window.localStorage.setItem('orvane-obs-settings', JSON.stringify(out)); } catch (e) { /* quota: kept in memory */ }
}

// Resolves once obsSettings.apikey holds the stored key. In the shell that
// is one keyring read per page; a key left in local storage by an older
// build moves into the keyring and out of local storage.
function _obsKeyReady() {
  if (_obsKeyLoad) return _obsKeyLoad;
  if (!_secretInKeyring()) {
    _obsKeyLoad = Promise.resolve();
    return _obsKeyLoad;
  }
  var stray = typeof obsSettings.apikey === 'string' ? obsSettings.apikey : '';
  delete obsSettings.apikey;
  _obsKeyLoad = Promise.resolve()
    .then(function () {
      if (!stray) return _secretRead(OBS_KEY_SECRET, null);
      return _secretStore(OBS_KEY_SECRET, null, stray).then(function () {
        _obsStoreSettings();
        return stray;
      });
    })
    .then(function (key) {
      if (_obsKeyTyped) return;
      obsSettings.apikey = key || '';
      var field = _el('obs-apikey');
      if (field && !field.value) field.value = obsSettings.apikey;
    }, function () {
      if (window.console) console.warn('Velmora: the desktop keyring did not give the vault key');
    });
  return _obsKeyLoad;
}

function _obsStoreKeySoon() {
  clearTimeout(_obsKeyStoreTimer);
  _obsKeyStoreTimer = setTimeout(function () {
    _obsKeyStoreTimer = null;
    var key = obsSettings.apikey || '';
    _secretStore(OBS_KEY_SECRET, null, key).catch(function (e) {
      showToast(_secretErrorText(e, key), { variant: 'error' });
    });
  }, OBS_KEY_STORE_DELAY_MS);
}

// On every keystroke in the key or the folder field.
function saveObsSettings() {
  var keyField = _el('obs-apikey');
  var folderField = _el('obs-folder');
  if (keyField) {
    var key = keyField.value;
    if (key !== (obsSettings.apikey || '')) {
      _obsKeyTyped = true;
      obsSettings.apikey = key;
      if (_secretInKeyring()) _obsStoreKeySoon();
    }
  }
  if (folderField) obsSettings.folder = folderField.value.trim() || 'Dives';
  _obsStoreSettings();
}

/* Connection test ----------------------------------------------------- */

function _obsTestStatus(text, tone) {
  var el = _el('obs-status');
  if (!el) return;
  el.textContent = text;
  el.className = 'folder-status obs-status' + (tone ? ' is-' + tone : '');
}

function _obsVersionText(body) {
  var v = body && body.versions && typeof body.versions === 'object' ? body.versions : {};
  var part = function (x) { return x === undefined || x === null || x === '' ? '?' : String(x); };
  return 'Obsidian ' + part(v.obsidian) + ', plugin v' + part(v.self);
}

var OBS_NOT_THE_PLUGIN = 'Something answers at this address, but not the Obsidian Local REST API plugin \u2014 ' +
  'check that the plugin is enabled';

// The plugin's own answer to GET /: a JSON object naming its versions (or
// at least the service). Any web server can answer 200; only this one
// counts as connected.
function _obsIsPluginAnswer(body) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) return false;
  if (body.versions && typeof body.versions === 'object' && !Array.isArray(body.versions)) return true;
  return typeof body.service === 'string' && /Local REST API/i.test(body.service);
}

async function testObsConnection() {
  _obsTestStatus('Testing\u2026');
  obsAvailable = false;
  try {
    await _obsKeyReady();
    var base = await _obsBaseReady();
    var server = await fetch(base + '/', { headers: { Accept: 'application/json' }, cache: 'no-store' });
    if (!server.ok) {
      _obsTestStatus('Error ' + server.status + ' \u2014 Obsidian responded unexpectedly', 'error');
      return false;
    }
    var body = null;
    try { body = await server.json(); } catch (e) { body = null; }
    if (!_obsIsPluginAnswer(body)) {
      _obsTestStatus(OBS_NOT_THE_PLUGIN, 'error');
      return false;
    }
    var version = _obsVersionText(body);
    var vault = await _obsGet(base + '/vault/');
    if (vault.status === 401 || vault.status === 403) {
      _obsTestStatus('Reachable but API key rejected \u2014 check your key (' + version + ')', 'error');
      return false;
    }
    if (!vault.ok) {
      _obsTestStatus('Vault check failed (HTTP ' + vault.status + ') \u2014 ' + version, 'error');
      return false;
    }
    var listing = null;
    try { listing = await vault.json(); } catch (e) { listing = null; }
    if (!_obsListingNames(listing)) {
      _obsTestStatus(OBS_NOT_THE_PLUGIN, 'error');
      return false;
    }
    obsAvailable = syncMode === 'obsidian';
    _obsTestStatus('Connected \u2014 ' + version, 'ok');
    // The vault is otherwise read only at start, so a diver who has just
    // chosen it would see the old log until the next launch.
    if (syncMode === 'obsidian') _call('syncFromObsidian', true);
    return true;
  } catch (e) {
    obsAvailable = false;
    _obsTestStatus('Cannot reach Obsidian \u2014 is it open with the plugin enabled?', 'error');
    return false;
  }
}
