// Matching a trip's footage to the logged dives: pick the folder, read each
// original's capture time, show the proposal for review (with a camera clock
// offset to correct), and on confirmation link the videos to their dives.
// Nothing in the footage folder is ever written; a review lives in memory
// only and is gone after a reload.

'use strict';

var FMAT_STATUS_PICK = 'Choose the folder your dive videos are in\u2026';
var FMAT_STATUS_PROXIES_ONLY = 'That folder only contains proxy re-encodes \u2014 pick the folder with your original footage.';
var FMAT_STATUS_NONE = 'No videos found. Pick a folder that contains your dive footage (subfolders are searched too).';
var FMAT_UNMATCHED_SHOWN = 12;

// { items, offset, result, suggestion } of the open review, or null.
var _fmatReview = null;
// Bumped by every start, so a run that a newer one replaced stops quietly.
var _fmatRun = 0;

function _fmatStatus(text, kind) {
  var line = _el('fmatch-status');
  if (!line) return;
  line.textContent = text || '';
  line.classList.toggle('is-ok', kind === 'ok');
  line.classList.toggle('is-error', kind === 'error');
}

function _fmatSigned(h) {
  return (h > 0 ? '+' : '') + h;
}

function _fmatDiveLabel(dive) {
  return '#' + (_trimmedText(dive.divenum) || '?') + ' \u2014 ' + (_trimmedText(dive.site) || 'Unknown site') +
    ' \u00B7 ' + _trimmedText(dive.date);
}

// Byte access to a scanned video: the File itself in a browser, ranged
// native reads in the desktop shell.
function _fmatFileOf(entry) {
  if (entry.file) {
    return {
      size: entry.file.size,
      modified: entry.modified,
      read: function (offset, len) {
        return entry.file.slice(offset, offset + len).arrayBuffer().then(function (b) { return new Uint8Array(b); });
      }
    };
  }
  return {
    size: entry.size,
    modified: entry.modified,
    read: function (offset, len) {
      return _bridgeInvoke('read_file_range', { path: entry.path, offset: offset, len: len });
    }
  };
}

async function matchFootageToDives() {
  var run = ++_fmatRun;
  _fmatReview = null;
  _renderFootageMatchPreview();
  _fmatStatus(FMAT_STATUS_PICK);
  // A cancelled picker leaves the previous scan, and matching goes on with it.
  try { await connectProxyFolder(); } catch (e) { if (window.console) console.warn(e); }
  if (run !== _fmatRun) return;

  // A re-encode carries its encode time, so proxies are never matched.
  var originals = _proxyEntries.filter(function (e) { return !e.isProxy; });
  if (!originals.length) {
    _fmatStatus(_proxyEntries.length ? FMAT_STATUS_PROXIES_ONLY : FMAT_STATUS_NONE);
    return;
  }
  _fmatStatus('Reading capture times from ' + _countText(originals.length, 'video') + '\u2026');
  var items = [];
  var unreadable = 0;
  for (var i = 0; i < originals.length; i++) {
    var e = originals[i];
    var t = await _fmatReadCaptureTime(_fmatFileOf(e));
    if (run !== _fmatRun) return;
    if (!t) { unreadable++; continue; }
    items.push({ name: e.name, relPath: e.relPath, size: e.size, modified: e.modified, ms: t.ms, source: t.source });
  }
  if (!items.length) {
    _fmatStatus('Couldn\'t read a capture time from any of those ' + _countText(originals.length, 'video') +
      ' \u2014 nothing to match on.');
    return;
  }
  // Recording order, whatever order the folder listed them in.
  items.sort(function (a, b) { return a.ms - b.ms || (a.relPath < b.relPath ? -1 : a.relPath > b.relPath ? 1 : 0); });
  var result = _fmatMatchAll(items, 0);
  var suggestion = result.matched.length * 2 < items.length ? _fmatSuggestOffset(items) : null;
  _fmatReview = { items: items, offset: 0, result: result, suggestion: suggestion };
  _fmatStatus(unreadable ? _countText(unreadable, 'video') + ' had no readable capture time.' : '');
  _renderFootageMatchPreview();
}

function applyFootageMatchOffset(hours) {
  if (!_fmatReview) return;
  var h = Math.trunc(Number(hours));
  if (!isFinite(h)) h = 0;
  _fmatReview.offset = h;
  _fmatReview.result = _fmatMatchAll(_fmatReview.items, h);
  _renderFootageMatchPreview();
}

// The user vouches for a same-day pairing the clock could not check.
function acceptFootageMatchSuggestion(i) {
  if (!_fmatReview) return;
  var s = _fmatReview.result.suggested[i];
  if (!s) return;
  _fmatReview.result.suggested.splice(i, 1);
  _fmatReview.result.matched.push({ item: s.item, dive: s.dive, ambiguous: false, assumed: false });
  _renderFootageMatchPreview();
}

// Matches grouped by dive, in the order of each dive's first match.
function _fmatGroups(matched) {
  var groups = [];
  matched.forEach(function (m) {
    var g = groups.find(function (x) { return x.dive === m.dive; });
    if (!g) groups.push(g = { dive: m.dive, matches: [] });
    g.matches.push(m);
  });
  return groups;
}

async function confirmFootageMatch() {
  if (!_fmatReview) return;
  var run = ++_fmatRun;
  var groups = _fmatGroups(_fmatReview.result.matched);
  var linked = _fmatReview.result.matched.length;
  _fmatStatus('Linking to ' + _countText(groups.length, 'dive') + '\u2026');
  groups.forEach(function (g) {
    var dive = g.dive;
    if (!Array.isArray(dive.videos)) dive.videos = [];
    g.matches.forEach(function (m) {
      var item = m.item;
      if (dive.videos.some(function (v) { return v && v.file === item.name; })) return;
      var video = { file: item.name };
      if (item.relPath) video.path = item.relPath;
      video.modified = item.modified;
      video.size = item.size;
      video.reviewed = false;
      dive.videos.push(video);
    });
    dive.videos.sort(function (a, b) { return (Number(a.modified) || 0) - (Number(b.modified) || 0); });
    dive._pendingSync = true;
  });
  _persistDives();
  _fmatReview = null;
  _renderFootageMatchPreview();

  // One after another: each push writes a sidecar, then a note.
  var unsaved = 0;
  for (var i = 0; i < groups.length; i++) {
    var ok = false;
    try { ok = await _fmPush(groups[i].dive); } catch (e) { ok = false; }
    if (ok === false) unsaved++;
  }
  if (run === _fmatRun) {
    if (unsaved) _fmatStatus(_countText(unsaved, 'dive') + ' not saved \u2014 kept locally', 'error');
    else {
      _fmatStatus('Linked ' + _countText(linked, 'video') + ' across ' + _countText(groups.length, 'dive') +
        '. Open a dive\'s footage to tag species in them.');
    }
  }
  _call('renderHistory');
}

/* The review --------------------------------------------------------- */

function _fmatRowHtml(m, offset) {
  var flags = [];
  if (m.ambiguous) flags.push('closest of several');
  if (m.assumed) flags.push('dive length assumed');
  if (m.item.source === 'modified') flags.push('file date, not camera');
  return '<li class="fmatch-row"><span class="fmatch-time">' + esc(_fmatClockOf(m.item.ms + offset * FMAT_HOUR_MS)) +
    '</span> <span class="fmatch-name">' + esc(m.item.name) + '</span>' +
    (flags.length ? ' <span class="fmatch-flags">' + esc(flags.join(' \u00B7 ')) + '</span>' : '') + '</li>';
}

function _fmatSkippedHtml(skipped) {
  var parts = [];
  if (skipped.dateOnly) parts.push(_countText(skipped.dateOnly, 'dive') + ' had no entry time');
  if (skipped.noDate) parts.push(skipped.noDate + ' had no date');
  if (!parts.length) return '';
  return '<p class="fmatch-note">' + esc(parts.join(', ') + ' \u2014 those couldn\'t be time-matched.') + '</p>';
}

function _renderFootageMatchPreview() {
  var box = _el('fmatch-review');
  if (!box) return;
  var review = _fmatReview;
  if (!review) {
    box.innerHTML = '';
    box.hidden = true;
    return;
  }
  var r = review.result;
  var html = '';
  if (review.suggestion !== null && review.suggestion !== review.offset) {
    var s = _fmatSigned(review.suggestion);
    html += '<p class="fmatch-rescue">Most of these didn\'t land on a dive. They look about ' + esc(s) +
      'h off your dive times \u2014 <button type="button" class="btn btn-ghost btn-sm" onclick="applyFootageMatchOffset(' +
      review.suggestion + ')">try ' + esc(s) + 'h</button></p>';
  }
  html += '<div class="fmatch-offset"><label for="fmatch-offset-input">Camera clock offset</label>' +
    '<input id="fmatch-offset-input" class="fmatch-offset-input" type="number" step="1" inputmode="numeric" value="' +
    esc(review.offset) + '" onchange="applyFootageMatchOffset(this.value)"><span>hours</span></div>';
  html += _fmatSkippedHtml(r.skipped);

  _fmatGroups(r.matched).forEach(function (g) {
    html += '<div class="fmatch-card"><p class="fmatch-card-head"><strong>' + esc(_fmatDiveLabel(g.dive)) +
      '</strong> \u2014 ' + esc(_countText(g.matches.length, 'video')) + '</p><ul class="fmatch-rows">' +
      g.matches.map(function (m) { return _fmatRowHtml(m, review.offset); }).join('') + '</ul></div>';
  });

  if (r.suggested.length) {
    html += '<div class="fmatch-card is-suggested"><p class="fmatch-card-head"><strong>Same day, but no dive time to check against</strong>' +
      ' \u2014 confirm each one yourself</p><ul class="fmatch-rows">' +
      r.suggested.map(function (s, i) {
        return '<li class="fmatch-row"><span class="fmatch-name">' + esc(s.item.name + ' \u2192 ' + _fmatDiveLabel(s.dive)) +
          '</span> <button type="button" class="btn btn-quiet btn-sm" onclick="acceptFootageMatchSuggestion(' + i +
          ')">Accept</button></li>';
      }).join('') + '</ul></div>';
  }

  if (r.unmatched.length) {
    var names = r.unmatched.slice(0, FMAT_UNMATCHED_SHOWN).map(function (it) { return it.name; }).join(', ');
    var rest = r.unmatched.length - FMAT_UNMATCHED_SHOWN;
    html += '<div class="fmatch-card is-unmatched"><p class="fmatch-card-head"><strong>' +
      esc(_countText(r.unmatched.length, 'video') + ' didn\'t match any dive') + '</strong></p><p class="fmatch-names">' +
      esc(names + (rest > 0 ? ', +' + rest + ' more' : '')) + '</p></div>';
  }

  var divesLinked = _fmatGroups(r.matched).length;
  html += '<div class="fmatch-actions">' + (r.matched.length
    ? '<button type="button" class="btn btn-primary btn-sm" onclick="confirmFootageMatch()">' +
      esc('Link ' + _countText(r.matched.length, 'video') + ' to ' + _countText(divesLinked, 'dive') + ' \u2192') + '</button>'
    : '<button type="button" class="btn btn-quiet btn-sm" disabled>Nothing to link yet \u2014 try adjusting the offset above.</button>') +
    '</div>';
  box.innerHTML = html;
  box.hidden = false;
}

// Folder scanning is not offered on the mobile shell.
(function _fmatHideOnMobile() {
  var section = _el('fmatch-section');
  if (section && isAndroidShell()) section.hidden = true;
})();
