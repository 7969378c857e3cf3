// New dives from a dive computer: the picker that offers several at once,
// numbered to fit the log, and the bulk add that turns them into skeleton
// dives with their profiles attached.

'use strict';

function _highestLoggedNumber() {
  var top = 0;
  for (var i = 0; i < dives.length; i++) {
    var n = _intDiveNumber(dives[i].divenum);
    if (n > top) top = n;
  }
  return top;
}

// Where the batch's numbering starts, and whether it is locked below the
// log's dives (a batch wholly older than the log, without numbers of its own).
function _newDiveNumbering(cands) {
  var n = cands.length;
  var fileNums = cands.map(function (c) { return c.parsed.divenumber; })
    .filter(function (v) { return typeof v === 'number' && isFinite(v); });
  var start = fileNums.length ? Math.min.apply(null, fileNums) : _highestLoggedNumber() + 1;
  var plan = { start: start, locked: false, warning: '', lowest: null };
  // Local calendar days, as the logged dates they are compared with.
  var batchDates = cands.map(function (c) { var s = _parsedLocalStart(c.parsed); return s ? s.date : ''; })
    .filter(Boolean).sort();
  var dated = dives.filter(function (d) { return _trimmedText(d.date) && _intDiveNumber(d.divenum) > 0; });
  if (!batchDates.length || !dated.length) return plan;
  var newestLogged = dated.map(function (d) { return _trimmedText(d.date).slice(0, 10); }).sort().pop();
  var oldestBatch = batchDates[0], newestBatch = batchDates[batchDates.length - 1];
  if (!(oldestBatch < newestLogged)) return plan;
  var wholeBatchOlder = newestBatch < newestLogged;
  var lowest = Math.min.apply(null, dated.map(function (d) { return _intDiveNumber(d.divenum); }));
  if (wholeBatchOlder && !fileNums.length && lowest - n >= 1) {
    plan.start = lowest - n;
    plan.locked = true;
    plan.lowest = lowest;
    plan.warning = '\u26a0 These dives are older than dives already in your log \u2014 numbered below your current #' +
      lowest + ' so date order and dive order stay in step.';
    return plan;
  }
  var lead = wholeBatchOlder ? 'These dives are older than' : 'Some of these dives predate';
  plan.warning = '\u26a0 ' + lead + ' dives already in your log \u2014 numbering from #' + plan.start +
    ' would put dive numbers out of date order. Adjust the number below, or renumber afterwards via \u270e edit.';
  return plan;
}

function _bulkPreviewText(n, raw) {
  var m = parseInt(raw, 10);
  if (!isFinite(m) || m < n) m = n;
  return n === 1 ? '\u2192 #' + m : '\u2192 #' + (m - n + 1) + '\u2013#' + m;
}

function _bulkPreviewUpdate() {
  var input = document.getElementById('lf-bulk-mostrecent');
  var out = document.getElementById('lf-bulk-preview');
  if (input && out) out.textContent = _bulkPreviewText(_pendingNewDiveCandidates.length, input.value);
}

function _renderNewDivePicker() {
  var box = document.getElementById('lf-uddf-picker');
  if (!box) return;
  var cands = _pendingNewDiveCandidates;
  var n = cands.length;
  if (n <= 1) {
    box.hidden = true;
    box.innerHTML = '';
    return;
  }
  var plan = _newDiveNumbering(cands);
  var mostRecent = plan.start + n - 1;
  var h = '<div class="nd-bulk">';
  h += '<p class="nd-title"><strong>Add all ' + n + ' as new dives</strong></p>';
  h += '<p class="nd-sub">' + (plan.locked ? 'Numbered in date order to fit between dives already in your log.'
    : 'Numbered in date order, ending at your most recent dive \u2014 what number was that?') + '</p>';
  if (plan.warning) h += '<p class="nd-warn" role="note">' + esc(plan.warning) + '</p>';
  h += '<div class="nd-row">';
  if (plan.locked) {
    h += '<span class="nd-locked">Will be numbered <strong>#' + plan.start + '\u2013#' + mostRecent + '</strong></span>' +
      '<input type="hidden" id="lf-bulk-mostrecent" value="' + mostRecent + '">';
  } else {
    h += '<label class="nd-label" for="lf-bulk-mostrecent">Most recent dive #</label>' +
      '<input id="lf-bulk-mostrecent" class="nd-num" type="number" min="' + n + '" step="1" value="' + mostRecent + '"' +
      ' oninput="_bulkPreviewUpdate()">' +
      '<span id="lf-bulk-preview" class="nd-preview" aria-live="polite">' + _bulkPreviewText(n, mostRecent) + '</span>';
  }
  h += '<button type="button" class="btn btn-primary btn-sm nd-add" onclick="_bulkAddNewDives()">Add all ' + n + ' \u2192</button>';
  h += '</div></div>';
  h += '<p class="nd-or">Or pick one to log fully now \u2014 the rest can be imported again later:</p><div class="nd-picks">';
  cands.forEach(function (c, i) {
    h += '<button type="button" class="btn btn-sm btn-quiet nd-pick" onclick="_pickNewDiveCandidate(' + i + ')">' +
      esc(_parsedSummaryText(c.parsed)) + '</button>';
  });
  box.innerHTML = h + '</div>';
  box.hidden = false;
}

function _pickNewDiveCandidate(i) {
  var c = _pendingNewDiveCandidates[i];
  if (!c) return;
  _pendingNewDiveCandidates = [];
  _renderNewDivePicker();
  _showPrefillStatus(_prefillLogFormFromProfile(c.parsed, c.sourceLabel), true);
}

function _setUddfStatus(text) {
  var st = document.getElementById('lf-uddf-status');
  if (!st) return;
  st.hidden = false;
  st.textContent = text;
}

function _showPrefillStatus(result, fromSiteData) {
  _setUddfStatus('Pre-filled below' + _prefillPinText(result, fromSiteData) +
    ' \u2014 add the site, buddy and any sightings, then save.');
}

function _addMinutes(hhmm, minutes) {
  var m = /^(\d{1,2}):(\d{2})$/.exec(hhmm || '');
  if (!m || !(minutes > 0)) return '';
  var total = (+m[1] * 60 + +m[2] + minutes) % (24 * 60);
  return _two(Math.floor(total / 60)) + ':' + _two(total % 60);
}

function _skeletonDive(parsed, number, i) {
  var start = _parsedLocalStart(parsed) || { date: '', time: '' };
  var wps = Array.isArray(parsed.waypoints) ? parsed.waypoints : [];
  var cold = typeof _computeMinTemp === 'function' ? _computeMinTemp(wps) : null;
  var avg = typeof _computeAvgDepth === 'function' ? _computeAvgDepth(wps) : null;
  var duration = _finiteOrNull(parsed.duration);
  var minutes = duration === null ? null : Math.round(duration / 60);
  // Dive records hold what the form would have typed: text, empty when unknown.
  var text = function (v) { return v === null || v === undefined ? '' : String(v); };
  var dive = { id: Date.now() + i, uid: mintUid(), videos: [] };
  LOG_TEXT_FIELDS.forEach(function (pair) { dive[pair[1]] = ''; });
  LOG_NUMBER_FIELDS.forEach(function (pair) { dive[pair[1]] = null; });
  Object.assign(dive, {
    divenum: String(number), date: start.date, entrytime: start.time, site: parsed.siteName || '',
    temp: text(cold ? cold.value : null), depth: text(_finiteOrNull(parsed.maxDepth)), avgdepth: text(avg),
    time: text(minutes), exittime: start.time && minutes ? _addMinutes(start.time, minutes) : '',
    pstart: text(_finiteOrNull(parsed.pstart)), pend: text(_finiteOrNull(parsed.pend)), gas: parsed.gas || '',
    tanksize: text(_finiteOrNull(parsed.tanksize)),
    gps_lat: _finiteOrNull(parsed.gpsLat), gps_lng: _finiteOrNull(parsed.gpsLng),
    marine: [], _pendingSync: true
  });
  return dive;
}

function _startOrder(a, b) {
  var x = a.parsed.startedAt ? Date.parse(a.parsed.startedAt) : NaN;
  var y = b.parsed.startedAt ? Date.parse(b.parsed.startedAt) : NaN;
  if (isFinite(x) && isFinite(y)) return x - y;
  if (isFinite(x)) return -1;
  if (isFinite(y)) return 1;
  return 0;
}

async function _bulkAddNewDives() {
  var cands = _pendingNewDiveCandidates.slice();
  var n = cands.length;
  if (!n) return;
  var field = document.getElementById('lf-bulk-mostrecent');
  var m = parseInt(field ? field.value : '', 10);
  if (!isFinite(m) || m < n) m = n;
  var start = m - n + 1;

  var used = new Set(dives.map(function (d) { return _intDiveNumber(d.divenum); }));
  var clash = [];
  for (var k = start; k <= m; k++) if (used.has(k)) clash.push(k);
  if (clash.length) {
    var locked = !field || field.type === 'hidden';
    _setUddfStatus('Dive #' + clash.join(', #') + ' ' + (clash.length === 1 ? 'is' : 'are') +
      ' already used in your log \u2014 ' + (locked
        ? 'try syncing again \u2014 something about the existing log changed since this batch was matched.'
        : 'pick a different number above and try again.'));
    return;
  }

  cands.sort(_startOrder);
  _pendingNewDiveCandidates = [];
  _renderNewDivePicker();
  _setUddfStatus('Adding ' + n + ' dives\u2026');

  var created = cands.map(function (c, i) { return _skeletonDive(c.parsed, start + i, i); });
  created.forEach(function (d) { dives.unshift(d); });
  _persistDives();

  var profiles = 0;
  for (var i = 0; i < created.length; i++) {
    var dive = created[i];
    try {
      if (syncMode === 'obsidian' && obsAvailable && typeof pushToObsidian === 'function') await pushToObsidian(dive);
      else if (syncMode === 'folder' && typeof writeToFolder === 'function') await writeToFolder(dive);
    } catch (e) {
      if (window.console) console.warn(e);
    }
    if (await _attachProfile(dive, cands[i].parsed, cands[i].sourceLabel) === 'ok') profiles++;
  }

  _call('buildSiteHistory');
  updateCount();
  renderHistory();
  _call('renderSyncStatus');
  _setUddfStatus('Added ' + n + ' dives, numbered #' + start + '\u2013#' + m +
    (profiles > 0 ? ' \u00b7 ' + profiles + ' depth profiles attached' : '') +
    ' \u2014 they\'re in History; open one and \u270e to add site, buddy and sightings.');
}
