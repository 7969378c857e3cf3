// What a dive looks like when it leaves for someone else: a dive note that
// carries the sender's intent ("view" or "copy") and only the fields meant
// to travel. The journal (title and notes), the footage, the instructor's
// name and number and every identity (id, uid, file name, sync state) stay
// at home. A depth profile travels beside the note, without its dive's uid.

'use strict';

var _SHAREABLE_FIELDS = [
  'divenum', 'date', 'site', 'trip', 'region', 'location', 'gps_lat', 'gps_lng', 'watertype', 'vis', 'temp',
  'current', 'weather', 'depth', 'avgdepth', 'time', 'entrytime', 'exittime', 'entry', 'liveaboard', 'pstart',
  'pend', 'gas', 'suit', 'weight', 'tanktype', 'tanksize', 'buddy', 'safety_stop_depth', 'safety_stop_time',
  'deco_stop_depth', 'deco_stop_time'
];
// What a sighting leaves behind: its footage (clips, the video and the
// moment in it) and the note tagged there.
var SHARE_SIGHTING_DROPPED = ['clips', 'video', 'time', 'note'];

function _shareIsSet(v) {
  return v !== undefined && v !== null && v !== '';
}

function _sharedSighting(s) {
  if (!s || typeof s !== 'object') return s;
  var out = {};
  Object.keys(s).forEach(function (k) {
    if (SHARE_SIGHTING_DROPPED.indexOf(k) < 0) out[k] = s[k];
  });
  return out;
}

// The dive record that travels, for intent "view" or "copy".
function _sharedCopy(dive, intent) {
  var out = {};
  _SHAREABLE_FIELDS.forEach(function (k) {
    if (_shareIsSet(dive[k])) out[k] = dive[k];
  });
  out.shared_intent = intent === 'copy' ? 'copy' : 'view';
  out.marine = (Array.isArray(dive.marine) ? dive.marine : []).map(_sharedSighting);
  return out;
}

// { base, text } of the note a shared dive travels as. The base is the
// dive's canonical file name without ".md", so two shares of one dive
// arrive under one name.
function _sharedNote(dive, intent) {
  var copy = _sharedCopy(dive, intent);
  return {
    base: canonicalFilename(dive).replace(/\.md$/i, ''),
    text: _noteText(copy)
  };
}

// The profile's text as it travels: two-space JSON without the dive's uid,
// which is the sender's identity for that dive. Null without a profile.
function _sharedProfileText(dive) {
  var profile = _loadedProfile(dive);
  if (!profile || typeof profile !== 'object') return null;
  var out = {};
  Object.keys(profile).forEach(function (k) {
    if (k !== 'diveUid') out[k] = profile[k];
  });
  return JSON.stringify(out, null, 2);
}

// Where the profile goes beside a note saved at `notePath`: the last
// extension of the name typed, whatever it was, becomes ".profile.json"
// ("Blue Corner" → "Blue Corner.profile.json", "dive.markdown" →
// "dive.profile.json"). A dot in a folder's name is not an extension.
function _sharedProfilePath(notePath) {
  var p = String(notePath);
  var cut = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\')) + 1;
  var name = p.slice(cut);
  var dot = name.lastIndexOf('.');
  var stem = dot > 0 ? name.slice(0, dot) : name;
  return p.slice(0, cut) + stem + '.profile.json';
}
