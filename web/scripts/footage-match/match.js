// Which logged dive a video belongs to, from its capture time. Pure: no
// page access beyond the dives list it is given (the log by default).
//
// Every time here is a zone-less wall-clock reading, held as the
// milliseconds Date.UTC would give for its calendar fields: dive times are
// written without a zone, and cameras are set to the dive site's local
// time. Read back with getUTC*, nothing shifts when the computer doing the
// review crosses a daylight-saving change or sits in another zone.

'use strict';

var FMAT_EPOCH_1904_OFFSET = 2082844800;   // seconds from 1904-01-01 to 1970-01-01
var FMAT_PAD_MS = 600000;                  // before the start and after the end of a dive
var FMAT_ASSUMED_DIVE_MIN = 60;            // a dive with an entry time but no end
// Capture times outside these bounds come from an unset camera clock.
var FMAT_PLAUSIBLE_AFTER_MS = 946684800000;
var FMAT_PLAUSIBLE_AHEAD_MS = 86400000;
// Whole-hour camera clock offsets the rescue tries.
var FMAT_OFFSET_MIN_H = -12;
var FMAT_OFFSET_MAX_H = 14;

var FMAT_MINUTE_MS = 60000;
var FMAT_HOUR_MS = 3600000;
var FMAT_DAY_MS = 86400000;

function _fmatPlausible(ms) {
  return typeof ms === 'number' && isFinite(ms) && ms > FMAT_PLAUSIBLE_AFTER_MS &&
    ms < _fmatWallClockOf(Date.now()) + FMAT_PLAUSIBLE_AHEAD_MS;
}

// A true instant (a file date, now) as this computer's wall clock at that
// instant.
function _fmatWallClockOf(instantMs) {
  return instantMs - new Date(instantMs).getTimezoneOffset() * FMAT_MINUTE_MS;
}

// "YYYY-MM-DD" of a wall-clock value.
function _fmatDayOf(ms) {
  var d = new Date(ms);
  return d.getUTCFullYear() + '-' + _two(d.getUTCMonth() + 1) + '-' + _two(d.getUTCDate());
}

// "HH:MM" of a wall-clock value.
function _fmatClockOf(ms) {
  var d = new Date(ms);
  return _two(d.getUTCHours()) + ':' + _two(d.getUTCMinutes());
}

// Midnight of a calendar date as wall-clock ms, or null.
function _fmatDateMs(text) {
  var dt = _readDate(text);
  return dt ? Date.UTC(dt.getFullYear(), dt.getMonth(), dt.getDate()) : null;
}

// Minutes after midnight of "H:MM" / "HH:MM" (anything after the minutes
// ignored), or null.
function _fmatMinutesOf(text) {
  var m = /^(\d{1,2}):(\d{2})/.exec(_trimmedText(text));
  if (!m || +m[1] > 23 || +m[2] > 59) return null;
  return +m[1] * 60 + +m[2];
}

// { kind: 'none' } without a date, { kind: 'dateOnly' } without a usable
// entry time, else { kind: 'timed', startMs, endMs, assumed }.
function _fmatDiveWindow(dive) {
  if (!dive || !_trimmedText(dive.date)) return { kind: 'none' };
  if (!_trimmedText(dive.entrytime)) return { kind: 'dateOnly' };
  var day = _fmatDateMs(dive.date);
  var entry = _fmatMinutesOf(dive.entrytime);
  if (day === null || entry === null) return { kind: 'dateOnly' };
  var start = day + entry * FMAT_MINUTE_MS;
  var exit = _fmatMinutesOf(dive.exittime);
  if (exit !== null) {
    var end = day + exit * FMAT_MINUTE_MS;
    if (end < start) end += FMAT_DAY_MS;   // crossed midnight
    return { kind: 'timed', startMs: start, endMs: end, assumed: false };
  }
  var bottom = Number(_trimmedText(dive.time));
  if (_trimmedText(dive.time) && isFinite(bottom) && bottom > 0) {
    return { kind: 'timed', startMs: start, endMs: start + bottom * FMAT_MINUTE_MS, assumed: false };
  }
  return { kind: 'timed', startMs: start, endMs: start + FMAT_ASSUMED_DIVE_MIN * FMAT_MINUTE_MS, assumed: true };
}

// Items ({ name, relPath, size, modified, ms, source }) against the dives
// at a camera clock offset in whole hours:
// { matched: [{ item, dive, ambiguous, assumed }], suggested: [{ item, dive }],
//   unmatched: [item], skipped: { noDate, dateOnly } }.
function _fmatMatchAll(items, offsetHours, list) {
  var diveList = Array.isArray(list) ? list : dives;
  var timed = [];
  var dateOnly = [];
  var noDate = 0;
  diveList.forEach(function (dive) {
    var w = _fmatDiveWindow(dive);
    if (w.kind === 'timed') timed.push({ dive: dive, w: w });
    else if (w.kind === 'dateOnly') dateOnly.push(dive);
    else noDate++;
  });
  var shift = (Number(offsetHours) || 0) * FMAT_HOUR_MS;
  var out = { matched: [], suggested: [], unmatched: [], skipped: { noDate: noDate, dateOnly: dateOnly.length } };
  (items || []).forEach(function (item) {
    var t = item.ms + shift;
    var best = null;
    var hits = 0;
    timed.forEach(function (c) {
      if (t < c.w.startMs - FMAT_PAD_MS || t > c.w.endMs + FMAT_PAD_MS) return;
      hits++;
      if (!best || Math.abs(c.w.startMs - t) < Math.abs(best.w.startMs - t)) best = c;
    });
    if (best) {
      out.matched.push({ item: item, dive: best.dive, ambiguous: hits > 1, assumed: best.w.assumed });
      return;
    }
    var day = _fmatDayOf(t);
    var same = dateOnly.filter(function (d) { return _trimmedText(d.date) === day; });
    if (same.length === 1) out.suggested.push({ item: item, dive: same[0] });
    else out.unmatched.push(item);
  });
  return out;
}

// The whole-hour shift that lands the most items on a dive, when fewer
// than half land at 0 and the shift does better: its hours, else null. On
// equal scores the smaller shift stays, and of +h and −h the one tried
// first (−h).
function _fmatSuggestOffset(items, list) {
  if (!items || !items.length) return null;
  var atZero = _fmatMatchAll(items, 0, list).matched.length;
  if (atZero * 2 >= items.length) return null;
  var best = null;
  var bestScore = 0;
  for (var h = FMAT_OFFSET_MIN_H; h <= FMAT_OFFSET_MAX_H; h++) {
    if (h === 0) continue;
    var score = _fmatMatchAll(items, h, list).matched.length;
    if (score > bestScore || (score === bestScore && best !== null && score > 0 && Math.abs(h) < Math.abs(best))) {
      best = h;
      bestScore = score;
    }
  }
  return best !== null && bestScore > atZero ? best : null;
}
