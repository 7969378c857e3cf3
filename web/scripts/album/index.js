// The species index behind the album: every species the diver has logged,
// keyed and counted from the dives list, and the grouping and order the
// album draws it in. Nothing here is stored; the album rebuilds it from
// `dives` whenever its panel opens, and the filters and profiles reuse that
// build until the next opening.
//
// First of the album's files: view.js and profile.js read the index through
// _albumIndex(). Uses the species reference maps (SP_*_MAP), _sightingClips
// and the helpers at call time only.

'use strict';

// Labels of the region tags, in the tags' fixed order.
var REGION_LABELS = {
  ip: 'Indo-Pacific', sea: 'Southeast Asia', rs: 'Red Sea', med: 'Mediterranean',
  na: 'NE Atlantic', car: 'Caribbean', ep: 'Eastern Pacific', au: 'Australia'
};

var ALBUM_UNKNOWN_GROUP = 'Unknown';

var _albumIndexCache = null;

function _albumOwn(map, key) {
  return typeof map === 'object' && map !== null && Object.prototype.hasOwnProperty.call(map, key) ? map[key] : '';
}

// The oldest in-memory sighting is a bare name; it stands for both names.
function _albumNames(s) {
  if (typeof s === 'string') return { customId: '', sci: s.trim(), common: s.trim() };
  if (!s || typeof s !== 'object') return { customId: '', sci: '', common: '' };
  return { customId: _trimmedText(s.customId), sci: _trimmedText(s.scientificName), common: _trimmedText(s.commonName) };
}

// A custom id joins free-text names typed differently across dives, so it
// wins over the names themselves.
function _albumKey(s) {
  if (typeof s === 'string') return s.trim();
  if (!s || typeof s !== 'object') return '';
  return _trimmedText(s.customId) || _trimmedText(s.scientificName) || _trimmedText(s.commonName);
}

// Dives with at least one species: the header's count while no filter is on.
function _albumDivesWithSpecies(diveList) {
  return (Array.isArray(diveList) ? diveList : []).filter(function (dive) {
    return dive && Array.isArray(dive.marine) && dive.marine.some(function (s) { return !!_albumKey(s); });
  }).length;
}

function _albumClips(s) {
  return typeof s === 'object' && s !== null && typeof _sightingClips === 'function' ? _sightingClips(s) : [];
}

function _albumEntry(key, s) {
  var n = _albumNames(s);
  var obj = typeof s === 'object' && s !== null ? s : {};
  return {
    key: key,
    commonName: n.common || key,
    scientificName: n.sci,
    aphiaId: obj.aphiaId === undefined || obj.aphiaId === null || obj.aphiaId === '' ? null : obj.aphiaId,
    group: _trimmedText(obj.group),
    iucn: _textOf(_albumOwn(typeof SP_IUCN_MAP !== 'undefined' ? SP_IUCN_MAP : null, n.sci)),
    photoUrl: _textOf(_albumOwn(typeof SP_PHOTO_MAP !== 'undefined' ? SP_PHOTO_MAP : null, n.sci)),
    regions: _textOf(_albumOwn(typeof SP_REGIONS_MAP !== 'undefined' ? SP_REGIONS_MAP : null, n.sci)),
    validated: obj.validated !== false,
    diveCount: 0,
    videoCount: 0,
    lastSeen: '',
    loggedCountries: [],
    sightings: []
  };
}

// What every sighting of one dive shares, read once per dive.
function _albumDivePart(dive) {
  // Positions off the globe stay off the species maps.
  var pos = plausibleLatLng(dive.gps_lat, dive.gps_lng);
  return {
    diveId: dive.id,
    divenum: dive.divenum,
    site: _trimmedText(dive.site),
    region: _trimmedText(dive.region),
    location: _trimmedText(dive.location),
    gps_lat: pos ? pos[0] : null,
    gps_lng: pos ? pos[1] : null,
    date: _trimmedText(dive.date)
  };
}

function _albumSighting(part, s) {
  var clips = _albumClips(s);
  var first = clips.length ? clips[0] : null;
  return {
    diveId: part.diveId,
    divenum: part.divenum,
    site: part.site,
    region: part.region,
    location: part.location,
    gps_lat: part.gps_lat,
    gps_lng: part.gps_lng,
    date: part.date,
    abundance: typeof s === 'object' && s !== null ? _trimmedText(s.abundance) : '',
    clips: clips,
    video: first ? _textOf(first.video) : '',
    time: first ? _textOf(first.time) : ''
  };
}

// Dates are "YYYY-MM-DD", so text order is date order; undated sort last.
function _albumNewestFirst(a, b) {
  return a.date < b.date ? 1 : a.date > b.date ? -1 : 0;
}

function buildSpeciesIndex(diveList) {
  var index = new Map();
  var keys = [];
  var kept = [];
  (Array.isArray(diveList) ? diveList : []).forEach(function (dive) {
    if (!dive || !Array.isArray(dive.marine) || !dive.marine.length) return;
    // One sighting per species and dive: the first, unless a later one of
    // the same dive carries the footage the first lacks. A dive lists a
    // handful of species, so a scan beats a map here.
    keys.length = 0;
    kept.length = 0;
    dive.marine.forEach(function (s) {
      var key = _albumKey(s);
      if (!key) return;
      if (!index.has(key)) index.set(key, _albumEntry(key, s));
      var at = keys.indexOf(key);
      if (at < 0) {
        keys.push(key);
        kept.push(s);
      } else if (!_albumClips(kept[at]).length && _albumClips(s).length) {
        kept[at] = s;
      }
    });
    if (!keys.length) return;
    var part = _albumDivePart(dive);
    for (var i = 0; i < keys.length; i++) index.get(keys[i]).sightings.push(_albumSighting(part, kept[i]));
  });
  index.forEach(function (entry) {
    entry.sightings.sort(_albumNewestFirst);
    entry.diveCount = entry.sightings.length;
    entry.lastSeen = entry.sightings.length ? entry.sightings[0].date : '';
    entry.sightings.forEach(function (a) {
      if (a.video) entry.videoCount += 1;
      if (a.location && entry.loggedCountries.indexOf(a.location) < 0) entry.loggedCountries.push(a.location);
    });
  });
  return index;
}

function invalidateSpeciesIndex() {
  _albumIndexCache = null;
}

function _albumIndex() {
  if (!_albumIndexCache) _albumIndexCache = buildSpeciesIndex(typeof dives !== 'undefined' ? dives : []);
  return _albumIndexCache;
}

function _albumGroupOf(entry) {
  return entry.group || ALBUM_UNKNOWN_GROUP;
}

// Most threatened first, then by name as the diver reads it.
function _albumCompareEntries(a, b) {
  var r = _iucnRank(b.iucn) - _iucnRank(a.iucn);
  return r || a.commonName.localeCompare(b.commonName);
}

// [{ name, entries }], groups in plain character order of their names.
function _albumGroups(index) {
  var byName = Object.create(null);
  var names = [];
  index.forEach(function (entry) {
    var g = _albumGroupOf(entry);
    if (!byName[g]) { byName[g] = []; names.push(g); }
    byName[g].push(entry);
  });
  names.sort(function (a, b) { return a < b ? -1 : a > b ? 1 : 0; });
  return names.map(function (g) {
    return { name: g, entries: byName[g].sort(_albumCompareEntries) };
  });
}

// Every country any logged species was seen in, in locale order.
function _albumCountries(index) {
  var seen = Object.create(null);
  var out = [];
  index.forEach(function (entry) {
    entry.loggedCountries.forEach(function (c) {
      if (!seen[c]) { seen[c] = true; out.push(c); }
    });
  });
  return out.sort(function (a, b) { return a.localeCompare(b); });
}

function _albumRegionLabels(tags) {
  var list = _textOf(tags).split('|');
  return Object.keys(REGION_LABELS).filter(function (code) { return list.indexOf(code) >= 0; })
    .map(function (code) { return REGION_LABELS[code]; });
}

// Free-text species carry the typed text as both names, so only a validated
// name that differs from the common one is worth showing as scientific.
function _albumHasRealScientific(entry) {
  return !!(entry.validated && entry.scientificName && entry.scientificName !== entry.commonName);
}
