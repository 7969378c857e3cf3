// The vault over the plugin's HTTPS port. The plugin signs its own
// certificate, which no authority vouches for, so the connection is trusted
// by pinning that one certificate: in the desktop shell the diver pastes it
// here and confirms its fingerprint in a native box, after which the window
// accepts exactly that certificate for the vault's host (the check is never
// switched off). A plain browser keeps its own list of accepted
// certificates, so there the diver accepts it once on the port's own page.

'use strict';

function _obsTlsStatus(text, tone) {
  var el = _el('obs-tls-status');
  if (!el) return;
  el.textContent = text;
  el.className = 'folder-status obs-tls-status' + (tone ? ' is-' + tone : '');
}

function _obsHttpsOrigin() {
  var url = typeof endpointUrl === 'function' ? endpointUrl('obsidianHttps') : '';
  return String(url || '').replace(/\/+$/, '');
}

function _obsTlsPinText(pin) {
  return 'Trusted certificate for ' + pin.host + ' \u2014 SHA-256 ' + pin.sha256;
}

// Draws the switch and, with HTTPS on, what is trusted and how to trust it.
function _obsRenderTls() {
  var on = !!(obsSettings && obsSettings.https);
  var sw = _el('obs-https-switch');
  if (sw) sw.setAttribute('aria-checked', on ? 'true' : 'false');
  var box = _el('obs-tls');
  if (box) box.hidden = !on;
  var pinForm = _el('obs-tls-pin');
  if (pinForm) pinForm.hidden = !(on && isDesktopShell());
  if (!on) return Promise.resolve();
  return Promise.resolve(typeof loadEndpoints === 'function' ? loadEndpoints() : null).then(function () {
    if (!isDesktopShell()) {
      _obsTlsStatus('Open ' + _obsHttpsOrigin() + ' once in this browser and accept its certificate, then test the connection.');
      return;
    }
    return _bridgeInvoke('vault_certificate_status', {}).then(function (pin) {
      if (pin && pin.sha256) _obsTlsStatus(_obsTlsPinText(pin), 'ok');
      else _obsTlsStatus('No certificate trusted yet \u2014 paste the one from the plugin\u2019s settings in Obsidian.');
    });
  }).catch(function (e) {
    _obsTlsStatus(_errorText(e) || 'Could not read the trusted certificate.', 'error');
  });
}

// The switch: the next request goes to the other port, and the vault counts
// as unreachable until it has answered there.
function obsSetHttps(on) {
  obsSettings.https = !!on;
  if (!on) delete obsSettings.https;
  _obsStoreSettings();
  obsAvailable = false;
  return _obsRenderTls();
}

function obsTrustCertificate() {
  var field = _el('obs-tls-pem');
  var pem = field ? field.value.trim() : '';
  if (!pem) {
    _obsTlsStatus('Paste the certificate first.', 'error');
    return Promise.resolve(false);
  }
  _obsTlsStatus('Waiting for your answer\u2026');
  return _bridgeInvoke('trust_vault_certificate', { pem: pem }).then(function (pin) {
    if (!pin) {
      _obsTlsStatus('Not trusted \u2014 nothing changed.');
      return false;
    }
    if (field) field.value = '';
    _obsTlsStatus(_obsTlsPinText(pin), 'ok');
    return true;
  }, function (e) {
    _obsTlsStatus(_errorText(e) || 'Could not trust that certificate.', 'error');
    return false;
  });
}
