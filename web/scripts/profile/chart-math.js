// Chart maths: colour parsing and blending, the NDL colour, the smoothed
// curve and the axis step. Pure functions with no page access, so other
// pages (and the unit tests) can load this file alone.

'use strict';

var CM_NICE_STEPS = [1, 2, 5, 10, 15, 20, 25, 50, 100, 200];
var CM_CALM = '#89B7D1';
var CM_WARN = '#E0734F';
var CM_DANGER = '#B0492E';
// Events closer than this stay one stop: computers log a stop once per sample.
var CM_STOP_GAP_S = 90;

function _cmClamp01(f) {
  f = Number(f);
  if (!isFinite(f)) return 0;
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

// Red, green and blue (0–255) of "#abc", "a1b2c3", "rgb(1, 2, 3)" or
// "rgba(1,2,3,0.5)"; null for anything else.
function _hexToRgb(text) {
  if (typeof text !== 'string') return null;
  var s = text.trim();
  var fn = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*[\d.]+%?\s*)?\)$/i.exec(s);
  if (fn) {
    return { r: Math.min(255, Number(fn[1])), g: Math.min(255, Number(fn[2])), b: Math.min(255, Number(fn[3])) };
  }
  if (s.charAt(0) === '#') s = s.slice(1);
  if (!/^[0-9a-f]{3,6}$/i.test(s)) return null;
  if (s.length === 3) s = s.charAt(0) + s.charAt(0) + s.charAt(1) + s.charAt(1) + s.charAt(2) + s.charAt(2);
  var n = parseInt(s, 16);
  return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255 };
}

// Parsed colours by text: the chart blends thousands of samples between the
// same few colours.
var _cmRgbCache = Object.create(null);

function _cmRgb(text) {
  if (typeof text !== 'string') return _hexToRgb(text);
  if (!(text in _cmRgbCache)) _cmRgbCache[text] = _hexToRgb(text);
  return _cmRgbCache[text];
}

// A colour that does not parse keeps colour A, so a bad token never turns
// the curve black.
function _hexLerp(a, b, f) {
  var ca = _cmRgb(a);
  var cb = _cmRgb(b);
  if (!ca || !cb) return a;
  var t = _cmClamp01(f);
  return 'rgb(' + Math.round(ca.r + (cb.r - ca.r) * t) + ',' + Math.round(ca.g + (cb.g - ca.g) * t) + ',' +
    Math.round(ca.b + (cb.b - ca.b) * t) + ')';
}

// Continuous in NDL and reversible; the one-way deco colour is the chart's
// business, never this function's.
function _ndlColor(ndl, calm, warn, danger) {
  calm = calm || CM_CALM;
  warn = warn || CM_WARN;
  danger = danger || CM_DANGER;
  if (typeof ndl !== 'number' || !isFinite(ndl)) return calm;
  if (ndl <= 5) return danger;
  if (ndl <= 10) return _hexLerp(danger, warn, (ndl - 5) / 5);
  if (ndl <= 25) return warn;
  if (ndl <= 50) return _hexLerp(warn, calm, (ndl - 25) / 25);
  return calm;
}

// A style token's value when it is a hexadecimal colour, else the fallback.
// Functional notations are refused too: the value ends up in attribute and
// style text, where only "#" and hex digits are known to be harmless.
function _cmTokenColor(value, fallback) {
  var s = typeof value === 'string' ? value.trim() : '';
  return /^#[0-9a-f]{3,6}$/i.test(s) ? s : fallback;
}

// n with exactly two decimals. Integer arithmetic instead of toFixed: a
// long profile writes tens of thousands of these.
function _cmFix(n) {
  var c = Math.round(n * 100);
  var sign = c < 0 ? '-' : '';
  if (c < 0) c = -c;
  var frac = c % 100;
  return sign + Math.floor(c / 100) + (frac < 10 ? '.0' : '.') + frac;
}

// Catmull-Rom through every point, as cubic Béziers: the curve passes
// through each sample and only its corners are rounded.
function _smoothPathD(points) {
  if (!points || points.length < 2) return '';
  var n = points.length;
  var p = points;
  var out = 'M ' + _cmFix(p[0].x) + ' ' + _cmFix(p[0].y);
  if (n === 2) return out + ' L ' + _cmFix(p[1].x) + ' ' + _cmFix(p[1].y);
  for (var i = 0; i < n - 1; i++) {
    var p0 = p[i > 0 ? i - 1 : i];
    var p1 = p[i];
    var p2 = p[i + 1];
    var p3 = p[i + 2 < n ? i + 2 : i + 1];
    out += ' C ' + _cmFix(p1.x + (p2.x - p0.x) / 6) + ' ' + _cmFix(p1.y + (p2.y - p0.y) / 6) + ' ' +
      _cmFix(p2.x - (p3.x - p1.x) / 6) + ' ' + _cmFix(p2.y - (p3.y - p1.y) / 6) + ' ' + _cmFix(p2.x) + ' ' + _cmFix(p2.y);
  }
  return out;
}

// The samples worth drawing when `pts` (time-ordered { t, d }) are drawn
// `columns` wide: per column the first, the shallowest, the deepest and the
// last, so the curve keeps every peak and trough it could show, while a
// profile of 300,000 samples draws a few thousand. Fewer than four per
// column come back as they were.
function _thinForDrawing(pts, columns) {
  var n = pts ? pts.length : 0;
  if (n <= columns * 4 || n < 3) return pts;
  var t0 = pts[0].t;
  var span = pts[n - 1].t - t0;
  if (!(span > 0)) return [pts[0], pts[n - 1]];
  var out = [];
  var col = -1, first = 0, lo = 0, hi = 0, last = 0;
  var flush = function () {
    var keep = [first, lo, hi, last].sort(function (a, b) { return a - b; });
    for (var k = 0; k < keep.length; k++) if (k === 0 || keep[k] !== keep[k - 1]) out.push(pts[keep[k]]);
  };
  for (var i = 0; i < n; i++) {
    var c = Math.min(columns - 1, Math.floor((pts[i].t - t0) / span * columns));
    if (c !== col) {
      if (col >= 0) flush();
      col = c; first = lo = hi = last = i;
      continue;
    }
    if (pts[i].d < pts[lo].d) lo = i;
    if (pts[i].d > pts[hi].d) hi = i;
    last = i;
  }
  flush();
  return out;
}

function _niceStep(max, count) {
  var m = typeof max === 'number' && isFinite(max) ? Math.max(max, 1) : 1;
  var c = typeof count === 'number' && count >= 1 ? count : 1;
  var rough = m / c;
  for (var i = 0; i < CM_NICE_STEPS.length; i++) {
    if (CM_NICE_STEPS[i] >= rough) return CM_NICE_STEPS[i];
  }
  return Math.ceil(rough / 100) * 100;
}

// Stops grouped by time contiguity only: a ceiling that rises sample by
// sample during a staged ascent is still one stop. Events without a finite
// time or depth are left out.
function _groupStopEvents(events) {
  if (!Array.isArray(events)) return [];
  var stops = events.filter(function (e) {
    return e && (e.type === 'safetystop' || e.type === 'decostop') &&
      typeof e.t === 'number' && isFinite(e.t) && typeof e.depth === 'number' && isFinite(e.depth);
  }).map(function (e, i) { return { e: e, i: i }; });
  stops.sort(function (a, b) { return a.e.t - b.e.t || a.i - b.i; });
  var groups = [];
  var g = null;
  stops.forEach(function (s) {
    var e = s.e;
    if (g && e.type === g.type && e.t - g.end <= CM_STOP_GAP_S) {
      g.end = e.t;
      g.shallowest = Math.min(g.shallowest, e.depth);
      g.deepest = Math.max(g.deepest, e.depth);
      g.depthSum += e.depth;
      g.count += 1;
      return;
    }
    g = { type: e.type, start: e.t, end: e.t, shallowest: e.depth, deepest: e.depth, depthSum: e.depth, count: 1 };
    groups.push(g);
  });
  return groups.map(function (x) {
    return {
      type: x.type, start: x.start, end: x.end, shallowest: x.shallowest, deepest: x.deepest,
      meanDepth: x.depthSum / x.count, minutes: Math.max(1, Math.round((x.end - x.start) / 60))
    };
  });
}

// "SAFETY · 5M · 3MIN"; a stop whose depth moved reads deepest→shallowest.
function _stopPillText(group) {
  var depth = group.deepest - group.shallowest < 1.5 ? Math.round(group.shallowest) + 'M'
    : Math.round(group.deepest) + '\u2192' + Math.round(group.shallowest) + 'M';
  return (group.type === 'decostop' ? 'DECO' : 'SAFETY') + ' \u00b7 ' + depth + ' \u00b7 ' + group.minutes + 'MIN';
}

// A piece of an element id from outside text: only [A-Za-z0-9_-] survive,
// and a text that needed mending gets a hash of the original, so that two
// uids differing only in unsafe characters still give different ids.
function _cmSafeId(text) {
  var s = String(text);
  var safe = s.replace(/[^A-Za-z0-9_-]/g, '_');
  if (safe === s && safe !== '') return safe;
  var h = 0x811c9dc5;
  for (var i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return safe + '-' + h.toString(36);
}
