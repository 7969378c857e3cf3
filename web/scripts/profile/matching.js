// Matching a parsed dive to the logged dives by its physical signature
// (depth and bottom time); the date only corroborates. Pure: no page access.
//
// Dive computer clocks drift and are often never set, so the date can add
// to a score but never veto one: a dive of the right depth and length is a
// candidate whatever its timestamp says. It still takes a date to attach
// without asking: depth and time alone fit many dives of a long log, so a
// candidate whose date is days away goes to review, where the diver sees
// both dates, unless the computer's clock plainly was never set.

'use strict';

var MATCH_DEPTH_TOL = 2;                 // metres; the cap is three times it
var MATCH_TIME_TOL = 180;                // seconds; the cap is three times it
var MATCH_DATE_TOL_MS = 24 * 3600 * 1000;
var AUTO_ATTACH_SCORE = 0.75;
var AUTO_ATTACH_MARGIN = 0.15;
var AUTO_ATTACH_SCORE_SOLO = 0.55;
// Dates further apart than this rule out attaching without asking.
var AUTO_ATTACH_DATE_MS = 48 * 3600 * 1000;
// Before this a dive computer's date says its clock was not set. Local, as
// the computer's wall-clock time was read.
var MATCH_CLOCK_EPOCH = new Date(2000, 0, 1).getTime();

var _MATCH_DEPTH_CAP = 3 * MATCH_DEPTH_TOL;
var _MATCH_TIME_CAP = 3 * MATCH_TIME_TOL;

// A logged value as a finite number, or NaN: empty text and words are not
// numbers, and neither are "Infinity" or "1e999".
function _matchNum(v) {
  if (typeof v === 'number') return isFinite(v) ? v : NaN;
  if (typeof v !== 'string' || v.trim() === '') return NaN;
  var n = Number(v.trim());
  return isFinite(n) ? n : NaN;
}

// The logged dive's moment: its date at its entry time (midnight without
// one), in local time; NaN when the date does not read.
function _matchLoggedMoment(d) {
  var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(typeof d.date === 'string' ? d.date.trim() : '');
  if (!m) return NaN;
  var hh = 0, mm = 0;
  var t = /^(\d{1,2}):(\d{2})/.exec(typeof d.entrytime === 'string' ? d.entrytime.trim() : '');
  if (t) { hh = +t[1]; mm = +t[2]; }
  var when = new Date(+m[1], +m[2] - 1, +m[3], hh, mm);
  if (when.getFullYear() !== +m[1] || when.getMonth() !== +m[2] - 1 || when.getDate() !== +m[3]) return NaN;
  return when.getTime();
}

function _matchParsedMoment(parsed) {
  if (!parsed || typeof parsed.startedAt !== 'string' || !parsed.startedAt) return NaN;
  var ms = Date.parse(parsed.startedAt);
  return isFinite(ms) ? ms : NaN;
}

// The numbers a score needs from each logged dive, read once per batch:
// reading them per pair would cost more than the scoring itself.
function _matchIndex(loggedDives) {
  var list = Array.isArray(loggedDives) ? loggedDives : [];
  var n = list.length;
  var index = { dives: list.slice(), depth: new Float64Array(n), time: new Float64Array(n), moment: new Float64Array(n) };
  for (var i = 0; i < n; i++) {
    var d = list[i] || {};
    index.depth[i] = _matchNum(d.depth);
    index.time[i] = _matchNum(d.time) * 60;
    index.moment[i] = _matchLoggedMoment(d);
  }
  return index;
}

function _matchScoreOf(pDepth, pDuration, pMoment, depth, seconds, moment) {
  var depthDiff = Math.abs(pDepth - depth);
  var timeDiff = Math.abs(pDuration - seconds);
  // At the cap a dimension contributes nothing, so a dive 6 m or 540 s
  // away is no candidate at all. NaN fails the tests too, so a missing
  // number never makes one.
  if (!(depthDiff < _MATCH_DEPTH_CAP) || !(timeDiff < _MATCH_TIME_CAP)) return 0;
  var score = 0.4 * (1 - depthDiff / _MATCH_DEPTH_CAP) + 0.4 * (1 - timeDiff / _MATCH_TIME_CAP);
  var apart = Math.abs(pMoment - moment);
  if (apart <= MATCH_DATE_TOL_MS) score += 0.2 * (1 - apart / MATCH_DATE_TOL_MS);
  return score;
}

function _matchParsedNumbers(parsed) {
  parsed = parsed || {};
  return { depth: _matchNum(parsed.maxDepth), duration: _matchNum(parsed.duration), moment: _matchParsedMoment(parsed) };
}

function _matchScore(parsed, logged) {
  var p = _matchParsedNumbers(parsed);
  var d = logged || {};
  return _matchScoreOf(p.depth, p.duration, p.moment, _matchNum(d.depth), _matchNum(d.time) * 60, _matchLoggedMoment(d));
}

// Ranking against a prepared index. Equal scores keep the log's order
// (newest first). With a limit only the best few are kept, by insertion, so
// a batch against a log where most dives are alike builds no long lists.
function _rankIndexed(parsed, index, excluded, limit) {
  var p = _matchParsedNumbers(parsed);
  var hits = [];
  if (!isFinite(p.depth) || !isFinite(p.duration)) return hits;
  var keep = limit > 0 ? limit : Infinity;
  var skip = excluded && typeof excluded.has === 'function' && excluded.size ? excluded : null;
  var depth = index.depth, time = index.time, moment = index.moment, n = depth.length;
  for (var i = 0; i < n; i++) {
    var s = _matchScoreOf(p.depth, p.duration, p.moment, depth[i], time[i], moment[i]);
    if (s <= 0) continue;
    if (hits.length >= keep && s <= hits[hits.length - 1].score) continue;
    var dive = index.dives[i];
    if (skip && dive && skip.has(dive.id)) continue;
    var at = hits.length;
    while (at > 0 && hits[at - 1].score < s) at--;
    hits.splice(at, 0, { dive: dive, score: s });
    if (hits.length > keep) hits.pop();
  }
  return hits;
}

function rankMatches(parsed, loggedDives, excluded) {
  return _rankIndexed(parsed, _matchIndex(loggedDives), excluded);
}

// A computer's date that cannot be a real dive's: before 2000 (a clock
// never set, or reset by a flat battery) or after tomorrow.
function _matchClockImplausible(moment) {
  if (!isFinite(moment)) return false;
  var now = new Date();
  var dayAfterTomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 2).getTime();
  return moment < MATCH_CLOCK_EPOCH || moment >= dayAfterTomorrow;
}

// Whether the dates let a match attach without asking: they agree within
// 48 h, or one side has no date to speak against it, or the computer's
// clock is not worth listening to.
function _matchDatesAllowAuto(pMoment, dive) {
  if (!isFinite(pMoment) || _matchClockImplausible(pMoment)) return true;
  var logged = _matchLoggedMoment(dive || {});
  if (!isFinite(logged)) return true;
  return Math.abs(pMoment - logged) <= AUTO_ATTACH_DATE_MS;
}

function _autoFromRanking(ranked, pMoment) {
  if (!ranked.length) return null;
  var top = ranked[0].score, pick = null;
  if (ranked.length === 1) {
    if (top >= AUTO_ATTACH_SCORE_SOLO) pick = ranked[0].dive;
  } else if (top >= AUTO_ATTACH_SCORE && top - ranked[1].score >= AUTO_ATTACH_MARGIN - 1e-9) {
    // A hair of tolerance so that a lead of exactly the margin counts
    // despite floating-point sums.
    pick = ranked[0].dive;
  }
  return pick && _matchDatesAllowAuto(pMoment, pick) ? pick : null;
}

// A batch needs only the best three: the review list shows three, and the
// decision to attach looks at two.
function _matchIndexed(parsed, index, excluded) {
  var ranked = _rankIndexed(parsed, index, excluded, 3);
  return { auto: _autoFromRanking(ranked, _matchParsedMoment(parsed)), ranked: ranked };
}

function matchToLoggedDive(parsed, loggedDives, excluded) {
  return _matchIndexed(parsed, _matchIndex(loggedDives), excluded);
}
