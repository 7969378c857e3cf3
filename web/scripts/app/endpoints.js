// Every outside address the page talks to comes from the endpoints file the
// host serves. The file is read once, as the core loads; callers chain on
// loadEndpoints() before they build a URL.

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

loadEndpoints();
