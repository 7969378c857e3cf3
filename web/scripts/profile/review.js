// Landing parsed dives: attaching profiles, the review list of uncertain
// matches, and the hand-off of new dives to the log form (pre-fill, or the
// picker and bulk add in new-dive.js). The queue and the pending profile
// live in memory only: the same file can simply be imported again.

'use strict';

var _pendingProfileReview = [];      // { key, parsed, ranked, sourceLabel }
var _pendingNewDiveCandidates = [];  // { parsed, sourceLabel }
var _pendingNewDiveProfile = null;   // { parsed, sourceLabel }
var _reviewKeySeq = 0;

function _profileToday() {
  return new Date().toISOString().slice(0, 10);
}

function _sidecarFromParsed(dive, parsed, sourceLabel) {
  return {
    diveUid: dive.uid,
    source: 'uddf',
    computer: (parsed && parsed.computer) || sourceLabel || '',
    startedAt: parsed && parsed.startedAt ? parsed.startedAt : null,
    waypoints: parsed && Array.isArray(parsed.waypoints) ? parsed.waypoints : [],
    events: parsed && Array.isArray(parsed.events) ? parsed.events : [],
    imported: _profileToday()
  };
}

function _profileOf(dive) {
  if (!dive || !dive.uid || typeof _profiles === 'undefined' || !_profiles) return null;
  return _profiles.get(dive.uid) || null;
}

// The dive already carries this very profile (the same file imported again):
// rewriting it would only change its import date.
function _sameProfile(existing, parsed) {
  if (!existing || !parsed) return false;
  var a = existing.startedAt || null, b = parsed.startedAt || null;
  if (a !== b) return false;
  var w1 = Array.isArray(existing.waypoints) ? existing.waypoints : [];
  var w2 = Array.isArray(parsed.waypoints) ? parsed.waypoints : [];
  if (w1.length !== w2.length) return false;
  if (a) return true;
  return JSON.stringify(w1) === JSON.stringify(w2);
}

// A profile from another dive must never be replaced without the diver
// saying so: such a match goes to review rather than attaching on its own.
function _holdsOtherProfile(dive, parsed) {
  var existing = _profileOf(dive);
  return !!existing && !_sameProfile(existing, parsed);
}

async function _attachProfile(dive, parsed, sourceLabel) {
  if (!dive || !parsed) return 'fail';
  if (!dive.uid) dive.uid = mintUid();
  if (_sameProfile(_profileOf(dive), parsed)) return 'ok';
  if (typeof writeProfileSidecar !== 'function') return 'skip';
  var result;
  try {
    result = await writeProfileSidecar(dive, _sidecarFromParsed(dive, parsed, sourceLabel));
  } catch (e) {
    if (window.console) console.warn(e);
    result = 'fail';
  }
  if (result === 'ok') _persistDives();
  return result;
}

/* ------------------------------------------------------------------ */
/* Review list                                                         */
/* ------------------------------------------------------------------ */

function _queueForReview(parsed, ranked, sourceLabel) {
  _pendingProfileReview.push({ key: ++_reviewKeySeq, parsed: parsed, ranked: ranked.slice(0, 3), sourceLabel: sourceLabel });
}

function _parsedSummaryText(parsed) {
  var mins = Math.round((Number(parsed.duration) || 0) / 60);
  var t = parsed.maxDepth + 'm \u00b7 ' + mins + 'min';
  // The computer's own calendar day: startedAt is kept in UTC, which east
  // of Greenwich is often the day before the dive.
  var start = _parsedLocalStart(parsed);
  if (start) t += ' \u00b7 ' + start.date;
  return t;
}

function _candidateText(dive) {
  var v = function (x, dflt) { var s = _trimmedText(x); return s === '' ? dflt : s; };
  var t = '#' + v(dive.divenum, '?') + ' \u2014 ' + v(dive.site, 'Unknown site') + ' \u00b7 ' + v(dive.depth, '?') +
    'm \u00b7 ' + v(dive.time, '?') + 'min';
  var date = _trimmedText(dive.date);
  return date ? t + ' \u00b7 ' + date : t;
}

function _reviewCardHtml(entry, onLogPage) {
  var h = '<div class="pr-card" data-review-key="' + entry.key + '">';
  h += '<p class="pr-head"><strong>Unmatched dive</strong> \u2014 ' + esc(_parsedSummaryText(entry.parsed)) + '</p>';
  if (onLogPage) {
    h += '<button type="button" class="btn btn-sm btn-primary pr-new" onclick="_reviewAddAsNew(' + entry.key + ')">' +
      '+ Add as a new dive</button>';
    h += '<p class="pr-or">Or update an existing dive:</p>';
  }
  h += '<div class="pr-cands">';
  entry.ranked.forEach(function (c, i) {
    h += '<button type="button" class="btn btn-sm btn-quiet pr-cand" onclick="_reviewPick(' + entry.key + ',' + i + ')">' +
      esc(_candidateText(c.dive)) + '</button>';
  });
  h += '</div>';
  h += '<button type="button" class="btn btn-sm btn-ghost pr-skip" onclick="_reviewSkip(' + entry.key + ')">Skip this one</button>';
  return h + '</div>';
}

function _renderProfileReviewList() {
  [['profile-review-list', false], ['lf-uddf-review', true]].forEach(function (spec) {
    var box = document.getElementById(spec[0]);
    if (!box) return;
    if (!_pendingProfileReview.length) {
      box.hidden = true;
      box.innerHTML = '';
      return;
    }
    box.innerHTML = _pendingProfileReview.map(function (e) { return _reviewCardHtml(e, spec[1]); }).join('');
    box.hidden = false;
  });
}

function _takeReviewEntry(key) {
  for (var i = 0; i < _pendingProfileReview.length; i++) {
    if (_pendingProfileReview[i].key === key) return _pendingProfileReview.splice(i, 1)[0];
  }
  return null;
}

async function _reviewPick(key, candidateIndex) {
  var entry = null;
  for (var i = 0; i < _pendingProfileReview.length; i++) if (_pendingProfileReview[i].key === key) entry = _pendingProfileReview[i];
  if (!entry || !entry.ranked[candidateIndex]) return;
  if (entry.busy) return;
  entry.busy = true;
  var dive = entry.ranked[candidateIndex].dive;
  var result = await _attachProfile(dive, entry.parsed, entry.sourceLabel);
  _takeReviewEntry(key);
  _renderProfileReviewList();
  if (result === 'ok') {
    showToast('Profile attached to dive #' + (_trimmedText(dive.divenum) || '?') + '.', { variant: 'success' });
    _call('_dfRerenderProfileIfOpen');
  } else {
    showToast('The profile could not be saved beside this dive\u2019s note.', { variant: 'error' });
  }
}

function _reviewSkip(key) {
  _takeReviewEntry(key);
  _renderProfileReviewList();
}

function _reviewAddAsNew(key) {
  var entry = _takeReviewEntry(key);
  _renderProfileReviewList();
  if (entry) _prefillLogFormFromProfile(entry.parsed, entry.sourceLabel);
}

/* ------------------------------------------------------------------ */
/* Pre-fill and the save hook                                          */
/* ------------------------------------------------------------------ */

// Date and entry time of a parsed dive's start, in local time.
function _parsedLocalStart(parsed) {
  var ms = parsed && parsed.startedAt ? Date.parse(parsed.startedAt) : NaN;
  if (!isFinite(ms)) return null;
  var d = new Date(ms);
  return { date: d.getFullYear() + '-' + _two(d.getMonth() + 1) + '-' + _two(d.getDate()), time: _two(d.getHours()) + ':' + _two(d.getMinutes()) };
}

function _finiteOrNull(v) {
  return typeof v === 'number' && isFinite(v) ? v : null;
}

function _prefillLogFormFromProfile(parsed, sourceLabel) {
  var set = function (id, value) {
    if (value === null || value === undefined || value === '') return;
    var el = document.getElementById(id);
    if (el) el.value = String(value);
  };
  var start = _parsedLocalStart(parsed);
  if (start) { set('f-date', start.date); set('f-entrytime', start.time); }
  set('f-depth', _finiteOrNull(parsed.maxDepth));
  var wps = Array.isArray(parsed.waypoints) ? parsed.waypoints : [];
  set('f-avgdepth', typeof _computeAvgDepth === 'function' ? _computeAvgDepth(wps) : null);
  var duration = _finiteOrNull(parsed.duration);
  set('f-time', duration === null ? null : Math.round(duration / 60));
  var cold = typeof _computeMinTemp === 'function' ? _computeMinTemp(wps) : null;
  if (cold) set('f-temp', cold.value);
  set('f-gas', parsed.gas || null);
  set('f-tanksize', _finiteOrNull(parsed.tanksize));
  set('f-pstart', _finiteOrNull(parsed.pstart));
  set('f-pend', _finiteOrNull(parsed.pend));
  _call('calcExitTime');
  ['f-date', 'f-entrytime', 'f-exittime'].forEach(function (id) { _call('lfSyncPickerDisplay', id); });

  var lat = _finiteOrNull(parsed.gpsLat), lng = _finiteOrNull(parsed.gpsLng);
  var gpsSet = lat !== null && lng !== null;
  if (gpsSet) _call('lfSetPin', 'f', lat, lng, true);
  _call('lfSyncFromFields');
  ['cs-dive', 'cs-profile', 'cs-conditions', 'cs-equipment'].forEach(function (id) { _call('_updateSectionSummary', id); });
  _pendingNewDiveProfile = { parsed: parsed, sourceLabel: sourceLabel || '' };
  var site = document.getElementById('f-site');
  if (site) site.focus();
  return { gpsSet: gpsSet, siteName: parsed.siteName || '' };
}

// The pin part of "Pre-filled below…": where the dive computer put the dive.
function _prefillPinText(result, fromSiteData) {
  if (!result.gpsSet) return '';
  var t = ' \u2014 dropped the pin';
  if (result.siteName) t += ' near "' + result.siteName + '"';
  return fromSiteData ? t + ' from your dive computer\'s site data' : t;
}

// Saving the log form lands the pre-filled profile on the new dive, once
// its note is written (so it has a file name to sit beside). A diver who
// typed another dive's numbers over the pre-fill gets no stray profile.
(function () {
  if (typeof saveDive !== 'function') return;
  var saveWithoutProfile = saveDive;
  saveDive = function () {
    var pending = _pendingNewDiveProfile;
    _pendingNewDiveProfile = null;
    var wasEdit = editingId !== null;
    var before = lastSavedDiveId;
    _lastSaveWrite = null;
    var result = saveWithoutProfile.apply(this, arguments);
    if (!pending || wasEdit || lastSavedDiveId === null || lastSavedDiveId === before) return result;
    var id = lastSavedDiveId;
    Promise.resolve(_lastSaveWrite).catch(function () {}).then(function () {
      var dive = null;
      for (var i = 0; i < dives.length; i++) if (dives[i].id === id) { dive = dives[i]; break; }
      if (dive && _matchScore(pending.parsed, dive) > 0) return _attachProfile(dive, pending.parsed, pending.sourceLabel);
      return null;
    }).catch(function (e) { if (window.console) console.warn(e); });
    return result;
  };
})();
