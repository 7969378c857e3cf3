// The one table of values a dive can plausibly have, and the readers that
// hold outside values to it. Notes edited by hand, shared notes, dive
// exports, dive computers, sidecars and forecasts all reach the log; a typo
// or a hostile file can carry 1e308 m or a longitude of 1e20, which would
// turn a statistic into nonsense or send the map drawing infinitely many
// tiles. Whatever lies outside these ranges is treated as absent: imports
// report it, the log form refuses it, and views never draw it. Reading never
// rewrites a diver's file, so a note keeps its text until the diver changes it.

'use strict';

var PLAUSIBLE = Object.freeze({
  depth: Object.freeze({ min: 0, max: 350, unit: ' m' }),
  minutes: Object.freeze({ min: 0, max: 24 * 60, unit: ' min' }),
  seconds: Object.freeze({ min: 0, max: 24 * 3600, unit: ' s' }),
  temp: Object.freeze({ min: -3, max: 40, unit: ' \u00b0C' }),
  lat: Object.freeze({ min: -90, max: 90, unit: '' }),
  lng: Object.freeze({ min: -180, max: 180, unit: '' }),
  // Forecasts: the strongest gust ever measured was about 220 kn, the
  // highest wave about 30 m, the longest swell period about 30 s.
  windKn: Object.freeze({ min: 0, max: 250, unit: ' kn' }),
  waveM: Object.freeze({ min: 0, max: 40, unit: ' m' }),
  periodS: Object.freeze({ min: 0, max: 40, unit: ' s' }),
  degrees: Object.freeze({ min: 0, max: 360, unit: '\u00b0' })
});
// Dives are dated from this year up to tomorrow (a diver ahead of UTC, a
// camera a few hours fast).
var PLAUSIBLE_FIRST_YEAR = 1950;
// More sightings than this on one dive come from a broken or hostile file
// (a shared note with 50,000 species); imports keep the first ones.
var PLAUSIBLE_SIGHTINGS_MAX = 2000;

// The Dive record's numeric fields, the range each is held to, the name a
// message gives it, and how the record writes "absent" there (the note
// reader gives coordinates and stops null, the other numbers "").
var PLAUSIBLE_DIVE_FIELDS = Object.freeze([
  ['depth', 'depth', 'max depth', ''],
  ['avgdepth', 'depth', 'average depth', ''],
  ['time', 'minutes', 'bottom time', ''],
  ['temp', 'temp', 'water temperature', ''],
  ['gps_lat', 'lat', 'latitude', null],
  ['gps_lng', 'lng', 'longitude', null],
  ['safety_stop_depth', 'depth', 'safety stop depth', null],
  ['safety_stop_time', 'minutes', 'safety stop time', null],
  ['deco_stop_depth', 'depth', 'deco stop depth', null],
  ['deco_stop_time', 'minutes', 'deco stop time', null]
]);

// The leading decimal number of a text, exponent included, so "1e308"
// reads as the huge number it is rather than as 1.
var PLAUSIBLE_NUMBER_RE = /^\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?)/;

// A stored value as a number: a number as itself, text by its leading
// number (notes from other tools carry units, "18m"), NaN for anything
// else. Infinity and text like "1e999" come back as ±Infinity, which no
// range holds.
function _plausibleRead(value) {
  if (typeof value === 'number') return value;
  if (typeof value !== 'string') return NaN;
  var m = PLAUSIBLE_NUMBER_RE.exec(value);
  return m ? Number(m[1]) : NaN;
}

function _plausibleInRange(kind, n) {
  var r = PLAUSIBLE[kind];
  return n >= r.min && n <= r.max;
}

// The value as a number when it is present and inside the kind's range;
// null when it is absent, unreadable or out of range.
function plausibleNumber(kind, value) {
  var n = _plausibleRead(value);
  return n === n && _plausibleInRange(kind, n) ? n + 0 : null;
}

// Whether a value is there but outside its range: "", null and text that
// is not a number are absent, not implausible.
function plausibleIsOut(kind, value) {
  var n = _plausibleRead(value);
  return n === n && !_plausibleInRange(kind, n);
}

// [lat, lng] when both are numbers on the globe, else null. Coordinates are
// read strictly (the whole text a number), as the maps always read them.
function plausibleLatLng(lat, lng) {
  var a = _parseCoord(lat), b = _parseCoord(lng);
  if (a === null || b === null || !_plausibleInRange('lat', a) || !_plausibleInRange('lng', b)) return null;
  return [a, b];
}

// The local calendar date of `now` plus one day, "YYYY-MM-DD": the latest
// date a dive may carry.
function plausibleLatestDate(now) {
  var d = now && typeof now.getTime === 'function' ? new Date(now.getTime()) : new Date();
  d.setDate(d.getDate() + 1);
  return d.getFullYear() + '-' + _two(d.getMonth() + 1) + '-' + _two(d.getDate());
}

// Whether "YYYY-MM-DD" is a real calendar date from 1950 up to tomorrow.
function plausibleDate(text, now) {
  var dt = _readDate(text);
  if (!dt || dt.getFullYear() < PLAUSIBLE_FIRST_YEAR) return false;
  return _trimmedText(text) <= plausibleLatestDate(now);
}

// Whether a date's text names a year no dive has (before 1950, after
// tomorrow's) or is a calendar date after tomorrow. Like plausibleIsOut, text
// that is not a date at all is absent rather than out: a chart that reads
// the year alone still counts "2022-00-10" in 2022.
function plausibleDateIsOut(text, now) {
  var t = _trimmedText(text);
  var m = /^(\d{4})-/.exec(t);
  if (!m) return false;
  var latest = plausibleLatestDate(now);
  var y = +m[1];
  if (y < PLAUSIBLE_FIRST_YEAR || y > +latest.slice(0, 4)) return true;
  return _readDate(t) !== null && t.slice(0, 10) > latest;
}

// "0–350 m": a range as messages show it.
function plausibleRangeText(kind) {
  var r = PLAUSIBLE[kind];
  return r.min + '\u2013' + r.max + r.unit;
}

// One ignored value as a summary lists it: "longitude 1e20 (outside -180–180)".
function plausibleItemText(item) {
  var v = item.value;
  // 1e20 reads better than its twenty-one digits.
  if (typeof v === 'number' && Math.abs(v) >= 1e6) v = v.toExponential();
  var shown = v === '' ? '' : ' ' + String(v);
  if (shown.length > 25) shown = shown.slice(0, 25) + '\u2026';
  return item.label + shown + ' (outside ' + plausibleRangeText(item.kind) + ')';
}

// Several as one line: "max depth 1e308 (outside 0–350 m), longitude …".
function plausibleListText(items) {
  return (items || []).map(plausibleItemText).join(', ');
}

/* Dive records ------------------------------------------------------------ */

// The record's fields that hold a value outside their range, as
// { field, kind, label, value }.
function plausibleDiveOutliers(dive) {
  var out = [];
  if (!dive || typeof dive !== 'object') return out;
  for (var i = 0; i < PLAUSIBLE_DIVE_FIELDS.length; i++) {
    var f = PLAUSIBLE_DIVE_FIELDS[i];
    if (plausibleIsOut(f[1], dive[f[0]])) out.push({ field: f[0], kind: f[1], label: f[2], value: dive[f[0]], absent: f[3] });
  }
  return out;
}

// A note as read: each value outside its range leaves the record, so no
// view, statistic or map meets it, and waits in `_implausible` under its
// field, so that a later write of the note puts the diver's own text back
// (note/writer.js) until the diver enters another value. Answers the list
// of what was set aside.
function plausibleSetAside(dive) {
  var out = plausibleDiveOutliers(dive);
  if (!out.length) return out;
  var kept = {};
  out.forEach(function (item) {
    kept[item.field] = item.value;
    dive[item.field] = item.absent;
  });
  dive._implausible = kept;
  return out;
}

/* Parsed dives (exports and dive computers) ------------------------------- */

// Clears the values of a parsed dive that lie outside their ranges and drops
// samples that do; answers what was ignored, as plausibleItemText lists it.
// A depth or duration left out gives way to what the samples say.
function plausibleParsedDive(parsed) {
  var out = [];
  if (!parsed || typeof parsed !== 'object') return out;
  var samples = _plausibleSamples(parsed, out);
  var check = function (key, kind, label, fromSamples) {
    if (plausibleIsOut(kind, parsed[key])) {
      out.unshift({ field: key, kind: kind, label: label, value: parsed[key] });
      parsed[key] = samples.length ? fromSamples() : null;
    }
  };
  var none = function () { return null; };
  check('gpsLng', 'lng', 'longitude', none);
  check('gpsLat', 'lat', 'latitude', none);
  check('duration', 'seconds', 'duration', function () { return samples[samples.length - 1].t; });
  check('maxDepth', 'depth', 'max depth', function () {
    return samples.reduce(function (m, w) { return Math.max(m, w.d); }, 0);
  });
  // A position needs both halves.
  if (parsed.gpsLat === null || parsed.gpsLng === null) { parsed.gpsLat = null; parsed.gpsLng = null; }
  return out;
}

// The parsed dive's samples inside the ranges (the list is replaced when
// any were dropped, and a temperature outside is removed), noting the count
// dropped in `out`. A depth a little above zero is the surface, kept as the
// readers keep it.
function _plausibleSamples(parsed, out) {
  if (!Array.isArray(parsed.waypoints)) return [];
  var dropped = 0;
  var kept = parsed.waypoints.filter(function (w) {
    var ok = !!w && typeof w.d === 'number' && w.d <= PLAUSIBLE.depth.max && w.d > -PLAUSIBLE.depth.max &&
      plausibleNumber('seconds', w.t) !== null;
    if (ok && w.temp !== undefined && plausibleNumber('temp', w.temp) === null) delete w.temp;
    if (!ok) dropped++;
    return ok;
  });
  if (dropped) {
    parsed.waypoints = kept;
    out.push({ field: 'waypoints', kind: 'depth', label: dropped === 1 ? '1 sample' : dropped + ' samples', value: '' });
  }
  return kept;
}
