// Every outside address the page talks to comes from the endpoints file the
// host serves. The file is read once, as the core loads; callers chain on
// loadEndpoints() before they build a URL. The site map, loaded earlier,
// reaches it through loadLeaflet(), which waits for it.

'use strict';

// Filled from the endpoints file, the only place the addresses are written:
// the shipped web/endpoints.json, or in the desktop shell its effective file
// (overrides included), served at the same relative address. Until the file
// is read, and if it cannot be, there is no address and nothing is fetched.
var _endpoints = {};
var _endpointsReady = null;

// Reads the effective endpoints file once; resolves with the table either
// way, so callers can always chain a look-up on it.
function loadEndpoints() {
  if (_endpointsReady) return _endpointsReady;
  _endpointsReady = Promise.resolve()
    .then(function () { return fetch('endpoints.json', { cache: 'no-store', credentials: 'same-origin' }); })
    .then(function (r) { return r && r.ok ? r.json() : null; })
    .then(function (doc) {
      if (!doc || typeof doc !== 'object' || Array.isArray(doc)) throw new Error('no endpoints file');
      Object.keys(doc).forEach(function (k) {
        if (typeof doc[k] === 'string' && doc[k]) _endpoints[k] = doc[k];
      });
    })
    .catch(function () {
      if (window.console) console.warn('Velmora: the endpoints file could not be read; outside services stay off');
    })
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

// A JSON GET that fails (rejects) on any non-2xx answer. An address built
// without its endpoint is relative, and would ask the app's own origin.
function _fetchJson(url, init) {
  return Promise.resolve()
    .then(function () {
      if (!/^[a-z][a-z0-9+.-]*:/i.test(String(url))) throw new Error('no endpoint for ' + url);
      return fetch(url, init);
    })
    .then(function (r) {
      if (!r || !r.ok) throw new Error('HTTP ' + (r ? r.status : '?'));
      return r.json();
    });
}

loadEndpoints();
