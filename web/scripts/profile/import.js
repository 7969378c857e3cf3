// The three ways parsed dives arrive: the Settings import (profiles for
// dives already logged), the log page's import (new dives too), and the end
// of a dive-computer sync. All three share one matching pass and one review
// queue.

'use strict';

// Larger than any dive export; checked against the file's size before a
// byte of it is read.
var UDDF_MAX_BYTES = 20 * 1024 * 1024;
var UDDF_TOO_LARGE = 'File is empty or too large to be a dive export';

function _uddfFilesFrom(source) {
  if (!source) return [];
  if (source.target && source.target.files) source = source.target;
  var files = source.files || source;
  return Array.prototype.slice.call(files || []);
}

// Blob.text where the platform has it; FileReader elsewhere.
function _fileText(file) {
  if (typeof file.text === 'function') return file.text();
  return new Promise(function (resolve, reject) {
    var reader = new FileReader();
    reader.onload = function () { resolve(String(reader.result)); };
    reader.onerror = function () { reject(reader.error); };
    reader.readAsText(file);
  });
}

// Reads and parses one file: { generatorName, dives } or { error } with the
// message to show beside the file's name.
async function _readUddfFile(file) {
  if (!file || typeof file.size !== 'number' || file.size === 0 || file.size > UDDF_MAX_BYTES) {
    return { error: UDDF_TOO_LARGE };
  }
  var text;
  try {
    text = await _fileText(file);
  } catch (e) {
    return { error: 'This file could not be read.' };
  }
  try {
    return parseUddf(text);
  } catch (e) {
    return { error: (e && e.message) || String(e) };
  }
}

function _tellFileFailed(name, message) {
  showToast((name || 'File') + ': ' + message, { variant: 'error', duration: 8000 });
}

// Routes one batch in source order. Every dive attached on its own is
// claimed, so a later dive of the batch falls to a later logged dive.
async function _routeParsedBatch(items, countFailures) {
  var out = { attached: 0, review: 0, failed: 0, unmatched: [] };
  var index = _matchIndex(dives);
  var claimed = new Set();
  for (var i = 0; i < items.length; i++) {
    var parsed = items[i].parsed, label = items[i].sourceLabel;
    var m = _matchIndexed(parsed, index, claimed);
    if (m.auto && !_holdsOtherProfile(m.auto, parsed)) {
      claimed.add(m.auto.id);
      var r = await _attachProfile(m.auto, parsed, label);
      if (r === 'ok') out.attached++;
      else if (countFailures) out.failed++;
      if (r === 'skip') out.noBackend = true;
    } else if (m.ranked.length) {
      _queueForReview(parsed, m.ranked, label);
      out.review++;
    } else {
      out.unmatched.push({ parsed: parsed, sourceLabel: label });
    }
  }
  if (out.noBackend) _tellProfilesNeedFolder();
  return out;
}

// Profiles live beside the notes, so a log kept only in this browser has
// nowhere to put them: say so instead of leaving a bare "failed".
function _tellProfilesNeedFolder() {
  showToast('Depth profiles are kept beside your dive notes \u2014 choose a dive folder in Settings to keep them.', {
    variant: 'warning', duration: 10000, onClick: function () { navTo('settings'); }
  });
}

// Reads every picked file; a file that fails is named and counted, and the
// rest are still read.
async function _readPickedFiles(files, setStatus) {
  var items = [], failed = 0, ignored = [];
  for (var i = 0; i < files.length; i++) {
    var res = await _readUddfFile(files[i]);
    if (res.error) {
      failed++;
      setStatus(files[i].name + ': ' + res.error);
      _tellFileFailed(files[i].name, res.error);
      continue;
    }
    res.dives.forEach(function (p) { items.push({ parsed: p, sourceLabel: res.generatorName || '' }); });
    (res.ignored || []).forEach(function (x) {
      ignored.push((files.length > 1 ? files[i].name + ', ' : '') + 'dive ' + x.dive + ': ' + plausibleListText(x.items));
    });
  }
  return { items: items, failed: failed, ignored: ignored };
}

// " · Ignored as implausible: dive 2: longitude 1e20 (outside -180–180)":
// what an import left out, for the end of its summary.
function _ignoredText(ignored) {
  if (!ignored || !ignored.length) return '';
  var shown = ignored.slice(0, 3).join('; ');
  if (ignored.length > 3) shown += '; and ' + (ignored.length - 3) + ' more';
  return ' \u00b7 Ignored as implausible: ' + shown;
}

function _appendUddfStatus(extra) {
  var st = document.getElementById('lf-uddf-status');
  if (st && extra) st.textContent += extra;
}

function _joinCounts(parts) {
  return parts.filter(function (p) { return p[0] > 0; }).map(function (p) { return p[0] + ' ' + p[1]; }).join(' \u00b7 ');
}

async function importUddfFile(source) {
  var files = _uddfFilesFrom(source);
  var input = source && source.target ? source.target : source;
  var status = document.getElementById('profile-import-status');
  var setStatus = function (t) { if (status) { status.hidden = false; status.textContent = t; } };
  if (!files.length) return;
  setStatus('Reading\u2026');
  _pendingProfileReview = [];
  var read = await _readPickedFiles(files, setStatus);
  var routed = await _routeParsedBatch(read.items, true);
  _renderProfileReviewList();
  var summary = _joinCounts([
    [routed.attached, 'attached'],
    [routed.review, 'need review below'],
    [routed.unmatched.length, 'no match in your logged dives \u2014 log it first, or import from the Log a dive page to start a new entry'],
    [read.failed + routed.failed, 'failed']
  ]);
  setStatus((summary || 'Nothing to import') + _ignoredText(read.ignored));
  _resetFilePicker(input);
}

// New-dive candidates from an import or a sync: one is pre-filled, several
// go to the picker (replacing the previous list).
function _offerNewDives(unmatched) {
  if (unmatched.length === 1) {
    return { one: _prefillLogFormFromProfile(unmatched[0].parsed, unmatched[0].sourceLabel) };
  }
  if (unmatched.length > 1) {
    _pendingNewDiveCandidates = unmatched.slice();
    _renderNewDivePicker();
  }
  return null;
}

async function importUddfForNewDive(source) {
  var files = _uddfFilesFrom(source);
  var input = source && source.target ? source.target : source;
  if (!files.length) return;
  _setUddfStatus('Reading\u2026');
  var read = await _readPickedFiles(files, _setUddfStatus);
  var routed = await _routeParsedBatch(read.items, true);
  _renderProfileReviewList();
  var offered = _offerNewDives(routed.unmatched);
  if (offered) {
    _showPrefillStatus(offered.one, true);
  } else if (routed.unmatched.length > 1) {
    _setUddfStatus(routed.unmatched.length + ' new dives found \u2014 pick one below to start logging.');
  } else {
    _setUddfStatus(_joinCounts([
      [routed.attached, 'already logged \u2014 profile attached'],
      [routed.review, 'need review below'],
      [read.failed + routed.failed, 'failed']
    ]) || 'No dives found in this file.');
  }
  _appendUddfStatus(_ignoredText(read.ignored));
  _resetFilePicker(input);
}

// The end of a dive-computer sync: the downloaded dives land exactly as an
// import's would.
async function _routeSyncedDives(parsedDives, sourceLabel, setStatus) {
  setStatus = typeof setStatus === 'function' ? setStatus : _setUddfStatus;
  var list = Array.isArray(parsedDives) ? parsedDives : [];
  if (!list.length) { setStatus('No dives on this computer.'); return; }
  var ignored = [];
  list.forEach(function (p, i) {
    var odd = plausibleParsedDive(p);
    if (odd.length) ignored.push('dive ' + (i + 1) + ': ' + plausibleListText(odd));
  });
  var say = setStatus;
  setStatus = function (t) { say(t + _ignoredText(ignored)); };
  var routed = await _routeParsedBatch(list.map(function (p) { return { parsed: p, sourceLabel: sourceLabel || '' }; }), false);
  _renderProfileReviewList();
  var offered = _offerNewDives(routed.unmatched);
  if (offered) {
    setStatus('Pre-filled below' + _prefillPinText(offered.one, false) +
      ' \u2014 add the site, buddy and any sightings, then save.');
  } else if (routed.unmatched.length > 1) {
    setStatus(routed.unmatched.length + ' new dives found \u2014 "Add all" below, or pick one to log fully now.');
  } else {
    setStatus(routed.attached + ' already logged \u2014 ' + (routed.attached === 1 ? 'profile' : 'profiles') + ' attached.');
  }
}

// The same file can be picked again straight away.
function _resetFilePicker(input) {
  if (input && typeof input.value === 'string' && input.tagName === 'INPUT') {
    try { input.value = ''; } catch (e) { /* some hosts refuse; harmless */ }
  }
}

// The banner's Sync button shows only where a dive computer can be reached.
function _updateDiveComputerBanner() {
  var btn = document.getElementById('dc-sync-btn');
  if (!btn) return;
  var canSync = typeof syncFromBluetooth === 'function' &&
    (typeof bluetoothSyncAvailable !== 'function' || bluetoothSyncAvailable());
  btn.hidden = !canSync;
}

_updateDiveComputerBanner();
