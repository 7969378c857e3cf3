// Where site search looks: the diver's own site history, the search area of
// the chosen country and region, the community dive-site files, and
// Nominatim and Overpass. Each source answers an empty list when it fails,
// so the drop-down (site-search.js) never waits on an error.

'use strict';

/* ------------------------------------------------------------------ */
/* Site search and geocoding                                           */
/* ------------------------------------------------------------------ */

var SITE_SEARCH_MIN_CHARS = 3;
var SITE_SEARCH_DELAY_MS = 400;
var SITE_REGION_PREFETCH_MS = 600;
var SITE_HISTORY_MAX = 6;
var SITE_DV_MAX = 6;
var SITE_NOMINATIM_MAX = 6;
var SITE_OVERPASS_MAX = 4;
var SITE_BBOX_PAD_DEG = 0.15;
var SITE_TIGHT_SPAN_DEG = 8;
var SITE_DROPDOWN_BLUR_MS = 150;
var SITE_TEXT_NONE = 'No sites found \u2014 try a different spelling or enter coordinates manually';

// The log form's country names that the community dive-site files cover.
var _countryISO2 = Object.freeze(Object.assign(Object.create(null), {
  'Australia': 'AU', 'Bahamas': 'BS', 'Belize': 'BZ', 'Brazil': 'BR', 'Brunei': 'BN', 'Cambodia': 'KH',
  'Canada': 'CA', 'Chile': 'CL', 'China': 'CN', 'Colombia': 'CO', 'Costa Rica': 'CR', 'Croatia': 'HR',
  'Cuba': 'CU', 'Cyprus': 'CY', 'Denmark': 'DK', 'Djibouti': 'DJ', 'Dominica': 'DM', 'Dominican Republic': 'DO',
  'Ecuador': 'EC', 'Egypt': 'EG', 'Fiji': 'FJ', 'France': 'FR', 'Greece': 'GR', 'Grenada': 'GD',
  'Honduras': 'HN', 'India': 'IN', 'Indonesia': 'ID', 'Israel': 'IL', 'Italy': 'IT', 'Jamaica': 'JM',
  'Japan': 'JP', 'Jordan': 'JO', 'Kenya': 'KE', 'Madagascar': 'MG', 'Malaysia': 'MY', 'Maldives': 'MV',
  'Marshall Islands': 'MH', 'Mauritius': 'MU', 'Mexico': 'MX', 'Micronesia': 'FM', 'Mozambique': 'MZ',
  'Myanmar': 'MM', 'Netherlands': 'NL', 'New Zealand': 'NZ', 'Norway': 'NO', 'Oman': 'OM', 'Palau': 'PW',
  'Panama': 'PA', 'Papua New Guinea': 'PG', 'Peru': 'PE', 'Philippines': 'PH', 'Portugal': 'PT',
  'Saudi Arabia': 'SA', 'Seychelles': 'SC', 'Singapore': 'SG', 'Solomon Islands': 'SB', 'South Africa': 'ZA',
  'South Korea': 'KR', 'Spain': 'ES', 'Sri Lanka': 'LK', 'Saint Lucia': 'LC',
  'Saint Vincent and the Grenadines': 'VC', 'Tanzania': 'TZ', 'Thailand': 'TH', 'Timor-Leste': 'TL',
  'Tonga': 'TO', 'Trinidad and Tobago': 'TT', 'Turkey': 'TR', 'United Arab Emirates': 'AE',
  'United Kingdom': 'GB', 'United States': 'US', 'Vanuatu': 'VU', 'Vietnam': 'VN'
}));

var _DV_SITE_TYPES = Object.freeze(Object.assign(Object.create(null), {
  reef: 'Reef', wall: 'Wall', pinnacle: 'Pinnacle', muck: 'Muck', cave: 'Cave', wreck: 'Wreck',
  drift: 'Drift', artificial: 'Reef', artificial_reef: 'Reef'
}));

// Community site type -> the form's dive type, or '' when there is none.
function _dvSiteTypeToEntry(siteType) {
  var k = String(siteType === null || siteType === undefined ? '' : siteType).trim().toLowerCase();
  return _DV_SITE_TYPES[k] || '';
}

function _siteNum(v) {
  if (v === null || v === undefined || v === '') return null;
  var n = typeof v === 'number' ? v : parseFloat(v);
  return isFinite(n) ? n : null;
}

/* Site history ------------------------------------------------------- */

function buildSiteHistory() {
  var map = new Map();
  (Array.isArray(dives) ? dives : []).forEach(function (d) {
    if (!d || d.site === null || d.site === undefined) return;
    var name = String(d.site).trim();
    if (!name) return;
    var key = name.toLowerCase();
    var e = map.get(key);
    if (!e) {
      e = { site: name, region: d.region || '', location: d.location || '', lat: null, lng: null, count: 0, lastDate: '' };
      map.set(key, e);
    }
    e.count += 1;
    var date = typeof d.date === 'string' ? d.date : '';
    if (!date || !e.lastDate || date >= e.lastDate) {
      if (date) e.lastDate = date;
      // Only a position on the globe is offered again with the site.
      var c = plausibleLatLng(d.gps_lat, d.gps_lng);
      if (c && c[0] !== 0) {
        e.lat = c[0];
        e.lng = c[1];
      }
    }
  });
  _siteHistory = map;
  return map;
}

function searchSiteHistory(query) {
  var q = String(query === null || query === undefined ? '' : query).trim().toLowerCase();
  if (!q || !_siteHistory || typeof _siteHistory.forEach !== 'function') return [];
  var hits = [];
  _siteHistory.forEach(function (e) {
    var name = String(e.site).toLowerCase();
    if (name.indexOf(q) >= 0) hits.push({ e: e, starts: name.indexOf(q) === 0, at: hits.length });
  });
  hits.sort(function (a, b) {
    if (a.starts !== b.starts) return a.starts ? -1 : 1;
    if (a.e.count !== b.e.count) return b.e.count - a.e.count;
    return a.at - b.at;
  });
  return hits.slice(0, SITE_HISTORY_MAX).map(function (h) { return h.e; });
}

/* Search area cache -------------------------------------------------- */

var _bboxCache = {};
var _regionPrefetchTimer = null;

function _siteFormVal(prefix, name) {
  var el = document.getElementById(prefix + '-' + name);
  return el ? String(el.value).trim() : '';
}

function _siteAreaKey(prefix) {
  var country = _siteFormVal(prefix, 'location');
  if (!country) return '';
  var region = _siteFormVal(prefix, 'region');
  return region ? region + ', ' + country : country;
}

function _siteBboxEntry(prefix) {
  var key = _siteAreaKey(prefix);
  var cache = _bboxCache[prefix];
  return key && cache && Object.prototype.hasOwnProperty.call(cache, key) ? cache[key] : null;
}

// The bounding box (south, north, west, east) of a Nominatim hit, widened a
// little so sites on the edge of an island are still inside it.
function _siteAreaFromBox(box) {
  if (!Array.isArray(box) || box.length < 4) return null;
  var s = parseFloat(box[0]), n = parseFloat(box[1]), w = parseFloat(box[2]), e = parseFloat(box[3]);
  if (![s, n, w, e].every(isFinite)) return null;
  var tight = Math.abs(n - s) < SITE_TIGHT_SPAN_DEG && Math.abs(e - w) < SITE_TIGHT_SPAN_DEG;
  var pad = SITE_BBOX_PAD_DEG;
  var south = Math.max(-90, s - pad), north = Math.min(90, n + pad);
  var west = Math.max(-180, w - pad), east = Math.min(180, e + pad);
  return {
    area: '(' + [south, west, north, east].map(function (v) { return v.toFixed(6); }).join(',') + ')',
    tight: tight
  };
}

function prefetchSearchBbox(prefix) {
  prefix = typeof prefix === 'string' && prefix ? prefix : 'f';
  var key = _siteAreaKey(prefix);
  if (!key) return Promise.resolve(null);
  var cache = _bboxCache[prefix] || (_bboxCache[prefix] = Object.create(null));
  if (cache[key]) return Promise.resolve(cache[key]);
  return loadEndpoints()
    .then(function () {
      return _fetchJson(_endpointJoin('nominatim', 'search') + '?q=' + encodeURIComponent(key) +
        '&format=json&limit=1&accept-language=en');
    })
    .then(function (list) {
      var entry = Array.isArray(list) && list[0] ? _siteAreaFromBox(list[0].boundingbox) : null;
      if (entry) cache[key] = entry;
      return entry;
    })
    .catch(function () { return null; });
}

/* Community dive-site files ----------------------------------------- */

var _dvDestinationsP = null;
var _dvSiteListsP = Object.create(null);

function _dvDestinations() {
  if (!_dvDestinationsP) {
    _dvDestinationsP = loadEndpoints()
      .then(function () { return _fetchJson(_endpointJoin('diveSites', 'destinations.json')); })
      .then(function (list) { return Array.isArray(list) ? list : []; })
      .catch(function () { return []; });
  }
  return _dvDestinationsP;
}

function _dvSiteList(slug) {
  var k = String(slug);
  if (!_dvSiteListsP[k]) {
    // The slug comes from a downloaded file: keep it one path element.
    _dvSiteListsP[k] = _fetchJson(_endpointJoin('diveSites', 'divesites/' + encodeURIComponent(k) + '/index.json'))
      .then(function (list) { return Array.isArray(list) ? list : []; })
      .catch(function () { return []; });
  }
  return _dvSiteListsP[k];
}

function queryDiveVibe(name, country, region) {
  var code = _countryISO2[String(country || '')];
  if (!code) return Promise.resolve([]);
  var q = String(name || '').trim().toLowerCase();
  var r = String(region || '').trim().toLowerCase();
  return _dvDestinations().then(function (dests) {
    var list = dests.filter(function (d) {
      return d && typeof d === 'object' && String(d.countryCode || '').toUpperCase() === code && !d.isGroup &&
        typeof d.slug === 'string' && d.slug;
    });
    if (r && list.length > 1) {
      var slugR = r.replace(/\s+/g, '-');
      var narrowed = list.filter(function (d) {
        return String(d.name || '').toLowerCase().indexOf(r) >= 0 || d.slug.toLowerCase().indexOf(slugR) >= 0;
      });
      if (narrowed.length) list = narrowed;
    }
    return Promise.all(list.slice(0, 3).map(function (d) { return _dvSiteList(d.slug); }));
  }).then(function (lists) {
    var out = [];
    lists.forEach(function (sites) {
      sites.forEach(function (s) {
        if (!s || typeof s.name !== 'string') return;
        var lat = _siteNum(s.lat), lng = _siteNum(s.lng);
        if (lat === null || lng === null || !plausibleLatLng(lat, lng)) return;
        if (s.name.toLowerCase().indexOf(q) < 0) return;
        out.push({ name: s.name, lat: lat, lng: lng, siteType: s.siteType || '' });
      });
    });
    return out;
  }).catch(function () { return []; });
}

/* Nominatim and Overpass -------------------------------------------- */

function _nominatimIsDiving(hit) {
  var t = hit && hit.extratags && typeof hit.extratags === 'object' ? hit.extratags : {};
  var sport = String(t.sport || '').toLowerCase();
  var leisure = String(t.leisure || '').toLowerCase();
  return sport.indexOf('scuba') >= 0 || sport.indexOf('diving') >= 0 ||
    leisure.indexOf('diving') >= 0 || leisure.indexOf('dive') >= 0;
}

function _queryNominatimSites(name) {
  return loadEndpoints()
    .then(function () {
      return _fetchJson(_endpointJoin('nominatim', 'search') + '?q=' + encodeURIComponent(name) +
        '&format=json&limit=10&accept-language=en&addressdetails=0&extratags=1');
    })
    .then(function (list) { return Array.isArray(list) ? list.filter(_nominatimIsDiving) : []; })
    .catch(function () { return []; });
}

function _overpassQuery(name, area) {
  var n = String(name).replace(/["\\/]/g, '');
  var filters = ['["sport"~"^(scuba_diving|diving)$"]', '["leisure"~"^(dive_centre|diving)$"]'];
  var parts = [];
  filters.forEach(function (f) {
    ['node', 'way'].forEach(function (kind) {
      parts.push(kind + f + '["name"~"' + n + '",i]' + area + ';');
    });
  });
  return '[out:json][timeout:20];(' + parts.join('') + ');out center;';
}

function _queryOverpassSites(name, area) {
  return loadEndpoints()
    .then(function () {
      return _fetchJson(endpointUrl('overpass'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'data=' + encodeURIComponent(_overpassQuery(name, area))
      });
    })
    .then(function (doc) { return doc && Array.isArray(doc.elements) ? doc.elements : []; })
    .catch(function () { return []; });
}
