// The footage sidecar: <basename>.footage.json beside each dive's note,
// holding which videos belong to the dive and which sightings were tagged
// where in them. The note writer leaves footage out, so this file is the
// footage's only home once written; the note keeps older in-note footage
// only as something to read and move over here (the read-repair).
//
// A sidecar is joined to its dive by uid; the file name only says where to
// look. Files may be damaged or written by other tools: whatever is read is
// cut down to the expected shapes before any view sees it.

'use strict';

// uid → the sidecar content as last read or known written. An entry means
// "this dive's footage is on disk", which the read-repair relies on.
var _sidecarCache = new Map();

var FOOTAGE_SUFFIX = '.footage.json';

/* Names and keys ------------------------------------------------------------- */

function _footageSidecarName(dive) {
  var name = dive && typeof dive._filename === 'string' ? dive._filename : '';
  if (!name) return null;
  return _noteBase(name) + FOOTAGE_SUFFIX;
}

// Clips are stored per species: the scientific name, else the custom id.
function _footageSpeciesKey(sighting) {
  if (!sighting || typeof sighting !== 'object') return '';
  return _trimmedText(sighting.scientificName) || _trimmedText(sighting.customId);
}

function _footageHas(dive) {
  if (!dive) return false;
  if (Array.isArray(dive.videos) && dive.videos.length) return true;
  return (Array.isArray(dive.marine) ? dive.marine : []).some(function (s) {
    return _sightingClips(s).length > 0;
  });
}

/* Ref lookup ----------------------------------------------------------------- */

// Paths and stems compare as the video folders compare them (video/folders.js).

// The dive's video entry a clip's ref points at: its path, else its exact
// file name, else the same file stem (a re-encoded copy), else null.
function _videoForRef(dive, ref) {
  var videos = dive && Array.isArray(dive.videos) ? dive.videos : [];
  if (typeof ref !== 'string' || !ref || !videos.length) return null;
  var norm = _videoNormPath(ref);
  var i;
  for (i = 0; i < videos.length; i++) {
    if (videos[i] && typeof videos[i].path === 'string' && _videoNormPath(videos[i].path) === norm) return videos[i];
  }
  for (i = 0; i < videos.length; i++) if (videos[i] && videos[i].file === ref) return videos[i];
  var stem = _videoStem(ref);
  for (i = 0; i < videos.length; i++) {
    if (videos[i] && typeof videos[i].file === 'string' && _videoStem(videos[i].file) === stem) return videos[i];
  }
  return null;
}

function _footageOriginal(sources) {
  for (var i = 0; i < sources.length; i++) {
    if (sources[i] && sources[i].role === 'original' && sources[i].kind === 'local') return sources[i];
  }
  return null;
}

/* Reading -------------------------------------------------------------------- */

function _footageIsObject(v) {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

// Cleaned in place: this runs for every sidecar of a log on each load, and
// a well-formed file, the usual case, then costs no copies. Fields of the
// wrong type are removed; ones this version does not know travel along.
function _footageVideo(v) {
  if (!_footageIsObject(v) || typeof v.file !== 'string' || !v.file) return null;
  if (v.path !== undefined && typeof v.path !== 'string') delete v.path;
  if (v.modified !== undefined && !(typeof v.modified === 'number' && isFinite(v.modified))) delete v.modified;
  if (v.size !== undefined && !(typeof v.size === 'number' && isFinite(v.size))) delete v.size;
  if (v.reviewed !== undefined && typeof v.reviewed !== 'boolean') delete v.reviewed;
  if (v.proxy !== undefined && typeof v.proxy !== 'string') delete v.proxy;
  return v;
}

function _footageSource(s) {
  if (!_footageIsObject(s)) return null;
  if (typeof s.role !== 'string' || typeof s.kind !== 'string' || typeof s.ref !== 'string') return null;
  return s;
}

// `list` with the elements fn accepts (the same array when it accepts
// all); `lost` counts the rest.
function _footageKeep(list, fn, lost) {
  var out = null;
  for (var i = 0; i < list.length; i++) {
    var v = fn(list[i]);
    if (v && !out) continue;
    if (!out) out = list.slice(0, i);
    if (v) out.push(v);
    else lost.n++;
  }
  return out || list;
}

function _footageStoredClip(c) {
  if (!_footageIsObject(c) || !Array.isArray(c.sources)) return null;
  var sources = _footageKeep(c.sources, _footageSource, { n: 0 });
  if (!sources.length) return null;
  c.sources = sources;
  if (c.time !== undefined && typeof c.time !== 'string') delete c.time;
  if (c.note !== undefined && typeof c.note !== 'string') delete c.note;
  return c;
}

// Parsed file → the sidecar as the log may rely on it, or null when it is
// not a sidecar at all. `dropped` collects what was cut, for the warning.
function _footageSanitise(value, dropped) {
  if (!_footageIsObject(value)) return null;
  var out = {};
  if (typeof value.diveUid === 'string') out.diveUid = value.diveUid;
  else if (value.diveUid !== undefined) dropped.push('diveUid');
  if (Array.isArray(value.videos)) {
    var lostVideos = { n: 0 };
    out.videos = _footageKeep(value.videos, _footageVideo, lostVideos);
    if (lostVideos.n) dropped.push(lostVideos.n + ' video(s)');
  } else if (value.videos !== undefined) {
    dropped.push('videos');
  }
  if (_footageIsObject(value.clips)) {
    out.clips = {};
    for (var key in value.clips) {
      if (!Object.prototype.hasOwnProperty.call(value.clips, key)) continue;
      var list = value.clips[key];
      if (!Array.isArray(list)) { dropped.push('clips of ' + key); continue; }
      var lost = { n: 0 };
      var clean = _footageKeep(list, _footageStoredClip, lost);
      if (lost.n) dropped.push(lost.n + ' clip(s) of ' + key);
      // An emptied list would wipe the clips the note still has.
      if (clean.length) out.clips[key] = clean;
    }
  } else if (value.clips !== undefined) {
    dropped.push('clips');
  }
  return out;
}

// The text of one file → the sidecar for `dive`, or null (with a warning
// naming the file) when it is unreadable or belongs to another dive.
function _footageFromText(dive, text, name) {
  var parsed = _sidecarParse(text, name, 'the dive keeps the footage of its note');
  if (parsed === undefined) return null;
  var dropped = [];
  var data = _footageSanitise(parsed, dropped);
  if (!data) {
    if (window.console) console.warn('Velmora: ' + name + ' is not a footage sidecar; the dive keeps the footage of its note');
    return null;
  }
  if (dropped.length && window.console) console.warn('Velmora: ' + name + ': left out what was malformed: ' + dropped.join(', '));
  if (typeof data.diveUid === 'string' && dive.uid && data.diveUid !== dive.uid) {
    if (_footageAdoptsUid(dive, data.diveUid)) {
      dive.uid = data.diveUid;
    } else {
      if (window.console) console.warn('Velmora: ' + name + ' belongs to dive ' + data.diveUid + ', not ' + dive.uid + '; not used');
      return null;
    }
  }
  return data;
}

// A note read without a uid got a fresh one that exists only in memory; its
// sidecar, written under the uid the dive had before, is still its own, so
// the dive takes that uid back, unless another dive of the log holds it.
function _footageAdoptsUid(dive, uid) {
  if (!dive._uidUnwritten || !/^dl_[0-9a-z]{7}$/.test(uid)) return false;
  var log = typeof dives !== 'undefined' && Array.isArray(dives) ? dives : [];
  return !log.some(function (d) { return d && d !== dive && d.uid === uid; });
}

async function loadAllSidecars(list) {
  _sidecarCache.clear();
  await _sidecarLoadAll(list, _footageSidecarName, FOOTAGE_SUFFIX, function (dive, text, name) {
    var data = _footageFromText(dive, text, name);
    if (data) _sidecarCache.set(dive.uid, data);
  });
}

/* Applying ------------------------------------------------------------------- */

// The cache keeps its own objects: the view edits the dive's, never these.
function _footageCopyVideo(v) {
  var out = {};
  Object.keys(v).forEach(function (k) { out[k] = v[k]; });
  return out;
}

function _footageClipFromStored(dive, c) {
  var out = {};
  Object.keys(c).forEach(function (k) { out[k] = c[k]; });
  out.sources = c.sources.map(function (s) { return { role: s.role, kind: s.kind, ref: s.ref }; });
  var original = _footageOriginal(out.sources);
  if (original) {
    var entry = _videoForRef(dive, original.ref);
    out.video = entry ? entry.file : _videoLastElement(original.ref);
  } else {
    out.video = typeof c.video === 'string' ? c.video : '';
  }
  return out;
}

function applySidecarToDive(dive) {
  if (!dive || !dive.uid) return false;
  var data = _sidecarCache.get(dive.uid);
  if (!data) return false;
  if (Array.isArray(data.videos)) dive.videos = data.videos.map(_footageCopyVideo);
  var clips = _footageIsObject(data.clips) ? data.clips : null;
  // A species the sidecar has not recorded keeps the clips its note gave it.
  if (clips) {
    (Array.isArray(dive.marine) ? dive.marine : []).forEach(function (s) {
      var key = _footageSpeciesKey(s);
      if (!key || !Object.prototype.hasOwnProperty.call(clips, key)) return;
      s.clips = clips[key].map(function (c) { return _footageClipFromStored(dive, c); });
    });
  }
  return true;
}

function applyAllSidecars(list) {
  (Array.isArray(list) ? list : []).forEach(function (d) { applySidecarToDive(d); });
  // Applying replaces the dives' video entries; a video folder scanned before this
  // (its re-scan at start races the log's read) must mark their proxies again.
  _call('_annotateProxies', list);
}

/* Building and writing ---------------------------------------------------------- */

function _footageClipToStore(dive, clip) {
  // Copies: the write-forward below must not touch the dive's own clip.
  var sources = [];
  (Array.isArray(clip.sources) ? clip.sources : []).forEach(function (s) {
    if (_footageSource(s)) sources.push({ role: s.role, kind: s.kind, ref: s.ref });
  });
  if (!sources.length) sources = [{ role: 'original', kind: 'local', ref: String(clip.video) }];
  var original = _footageOriginal(sources);
  var entry = original ? _videoForRef(dive, original.ref) : null;
  // Written forward to the path, which names the file unambiguously.
  if (entry && typeof entry.path === 'string' && entry.path && original.ref !== entry.path) original.ref = entry.path;
  if (entry && typeof entry.proxy === 'string' && entry.proxy &&
      !sources.some(function (s) { return s.role === 'proxy' && s.kind === 'local'; })) {
    sources.unshift({ role: 'proxy', kind: 'local', ref: entry.proxy });
  }
  var out = { sources: sources };
  if (typeof clip.time === 'string' && clip.time) out.time = clip.time;
  if (typeof clip.note === 'string' && clip.note) out.note = clip.note;
  return out;
}

function buildSidecarData(dive) {
  var clips = {};
  (dive && Array.isArray(dive.marine) ? dive.marine : []).forEach(function (s) {
    var key = _footageSpeciesKey(s);
    if (!key) return;
    var stored = _sightingClips(s).filter(function (c) {
      return c && ((typeof c.video === 'string' && c.video) || (Array.isArray(c.sources) && c.sources.length));
    }).map(function (c) { return _footageClipToStore(dive, c); });
    if (!stored.length) return;
    clips[key] = (clips[key] || []).concat(stored);
  });
  var videos = dive && Array.isArray(dive.videos) ? dive.videos : [];
  return {
    diveUid: dive ? dive.uid : undefined,
    videos: videos.filter(_footageIsObject).map(_footageCopyVideo),
    clips: clips,
  };
}

function writeSidecar(dive) {
  return _sidecarWrite(dive, _footageSidecarName, buildSidecarData, function (data) {
    _sidecarCache.set(dive.uid, data);
  });
}

async function deleteSidecar(dive) {
  if (!dive) return;
  if (dive.uid) _sidecarCache.delete(dive.uid);
  var name = _footageSidecarName(dive);
  if (name) await _deleteBackendFile(name);
}

/* Read-repair ------------------------------------------------------------------ */

// Moves footage that still lives only in notes into sidecars. A dive whose
// uid is minted here gets its note rewritten so the uid joins the two.
async function migrateLegacyFootage(list) {
  if (syncMode === 'obsidian') {
    if (!_sidecarVaultReady()) return;
  } else if (syncMode !== 'folder') {
    return;
  }
  var todo = (Array.isArray(list) ? list : []).filter(function (d) {
    return _footageHas(d) && !(d.uid && _sidecarCache.has(d.uid));
  });
  for (var i = 0; i < todo.length; i++) {
    await _diveQueued(todo[i], 'repair', _footageRepairOne.bind(null, todo[i]));
  }
}

async function _footageRepairOne(dive) {
  if (dive.uid && _sidecarCache.has(dive.uid)) return;
  var hadUid = !!dive.uid;
  if (await writeSidecar(dive) !== 'ok' || hadUid) return;
  try {
    if (syncMode === 'obsidian') {
      if (typeof pushToObsidian === 'function') await pushToObsidian(dive);
    } else if (syncMode === 'folder') {
      await _writeNoteToFolder(dive);
    }
  } catch (e) { /* the sidecar carries the uid; the note catches up on its next write */ }
}
