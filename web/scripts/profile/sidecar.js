// The profile sidecar: <basename>.profile.json beside each dive's note,
// its in-memory cache, and its load, write and delete on every backend.
//
// The sidecar carries only the sampled curve and its events; the dive's
// scalars stay in the note. It is read and written through the file I/O
// that all sidecars share (app/sidecar-files.js) and follows the note's
// name, so a rename or delete of the note takes it along. Files on disk may be damaged or come from elsewhere: whatever is
// read is reduced to finite numbers before the chart sees it, and a file
// that is not a profile at all is passed over with a warning.

'use strict';

// uid → the sidecar object as read or last written. The chart, sharing and
// the rename clean-up all look a dive's profile up here, never on disk.
var _profiles = new Map();

var PROFILE_SUFFIX = '.profile.json';
// Written in this order, so files diff cleanly whoever wrote them.
var PROFILE_KEYS = ['diveUid', 'source', 'computer', 'startedAt', 'waypoints', 'events', 'imported'];
var PROFILE_EVENT_TYPES = { safetystop: true, decostop: true, gasswitch: true };

/* Names ----------------------------------------------------------------- */

// "<note name without .md>.profile.json", or null before the note has a name.
function _profileSidecarName(dive) {
  var name = dive && typeof dive._filename === 'string' ? dive._filename : '';
  if (!name) return null;
  return _noteBase(name) + PROFILE_SUFFIX;
}

/* Values read from disk --------------------------------------------------- */

// A finite number from a number or numeric text; NaN for anything else
// (null and empty text would otherwise read as 0).
function _profileNum(v) {
  if (typeof v === 'number') return isFinite(v) ? v : NaN;
  if (typeof v === 'string' && v.trim() !== '') {
    var n = Number(v);
    return isFinite(n) ? n : NaN;
  }
  return NaN;
}

// Samples at a depth or time no dive reaches ("d": "1e308") are left out,
// and so is a temperature outside the water's range: the chart must not
// scale itself to them. A depth a little above the surface is the surface.
function _profileWaypoints(list) {
  var out = [];
  for (var i = 0; i < list.length; i++) {
    var w = list[i];
    if (!w || typeof w !== 'object') continue;
    var t = _profileNum(w.t), d = _profileNum(w.d);
    if (t !== t || d !== d || d > PLAUSIBLE.depth.max || plausibleNumber('seconds', t) === null) continue;
    var p = { t: t, d: d };
    var temp = plausibleNumber('temp', _profileNum(w.temp)), ndl = _profileNum(w.ndl);
    if (temp !== null) p.temp = temp;
    if (ndl === ndl) p.ndl = ndl;
    out.push(p);
  }
  return out;
}

function _profileEvents(list) {
  var out = [];
  if (!Array.isArray(list)) return out;
  for (var i = 0; i < list.length; i++) {
    var e = list[i];
    if (!e || typeof e !== 'object') continue;
    var t = _profileNum(e.t);
    if (t !== t || typeof e.type !== 'string' || !PROFILE_EVENT_TYPES[e.type]) continue;
    var ev = { t: t, type: e.type };
    if (e.type === 'gasswitch') {
      if (typeof e.gas === 'string' || typeof e.gas === 'number') ev.gas = String(e.gas);
    } else {
      var depth = _profileNum(e.depth);
      if (depth === depth) ev.depth = depth;
    }
    out.push(ev);
  }
  return out;
}

// The sidecar as the chart may rely on it, or null when the value is not a
// profile. Other keys travel as they were.
function _profileSanitise(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  if (!Array.isArray(value.waypoints)) return null;
  var out = {};
  // Keys that would reach the copy's prototype are never copied.
  Object.keys(value).forEach(function (k) { if (k !== '__proto__') out[k] = value[k]; });
  out.waypoints = _profileWaypoints(value.waypoints);
  out.events = _profileEvents(value.events);
  return out;
}

// Text of one sidecar file → cached object for `dive`, or null with a
// warning that names the file: when it is not a profile, or when it names
// another dive (a copied or renamed file would show another dive's curve).
// A note read without a uid takes the sidecar's back, by the footage
// sidecar's rule.
function _profileFromText(dive, text, name) {
  var parsed = _sidecarParse(text, name, 'the dive keeps no profile');
  if (parsed === undefined) return null;
  var clean = _profileSanitise(parsed);
  if (!clean) {
    if (window.console) console.warn('Velmora: ' + name + ' is not a depth profile; the dive keeps no profile');
    return null;
  }
  var owner = clean.diveUid;
  if (owner !== undefined && typeof owner !== 'string') {
    if (window.console) console.warn('Velmora: ' + name + ' names no dive; the dive keeps no profile');
    return null;
  }
  if (typeof owner === 'string' && dive.uid && owner !== dive.uid) {
    if (typeof _footageAdoptsUid === 'function' && _footageAdoptsUid(dive, owner)) {
      dive.uid = owner;
    } else {
      if (window.console) console.warn('Velmora: ' + name + ' belongs to dive ' + owner + ', not ' + dive.uid + '; not used');
      return null;
    }
  }
  return clean;
}

/* Loading ------------------------------------------------------------------- */

async function loadAllProfileSidecars(list) {
  _profiles.clear();
  await _sidecarLoadAll(list, _profileSidecarName, PROFILE_SUFFIX, function (dive, text, name) {
    var profile = _profileFromText(dive, text, name);
    if (profile) _profiles.set(dive.uid, profile);
  });
}

/* Writing and deleting ------------------------------------------------------ */

// The sidecar's text: keys in the file's order (any others after them),
// two-space indentation.
function _profileOrdered(dive, data) {
  var src = data && typeof data === 'object' ? data : {};
  var out = {};
  PROFILE_KEYS.forEach(function (k) {
    if (k === 'diveUid') out.diveUid = dive.uid;
    else if (Object.prototype.hasOwnProperty.call(src, k)) out[k] = src[k];
  });
  Object.keys(src).forEach(function (k) { if (!(k in out)) out[k] = src[k]; });
  return out;
}

async function writeProfileSidecar(dive, data) {
  return _sidecarWrite(dive, _profileSidecarName, function (d) {
    return _profileOrdered(d, data);
  }, function (ordered) {
    _profiles.set(dive.uid, ordered);
  });
}

async function deleteProfileSidecar(dive) {
  if (!dive) return;
  if (dive.uid) _profiles.delete(dive.uid);
  var name = _profileSidecarName(dive);
  if (name) await _deleteBackendFile(name);
}
