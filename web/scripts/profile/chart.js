// The dive file's profile card: stat strip, depth/time chart with stops,
// markers and NDL colouring, drawn as SVG from the chart maths.
//
// The drawing lives in a fixed 640-wide box that the page scales; every
// label is HTML laid over it at per cent positions, so text keeps the page's
// type size however small the chart is drawn.

'use strict';

var PC_W = 640;
var PC_H = 220;
var PC_H_NARROW = 300;        // phones: a taller box so the curve is readable
var PC_NARROW_MAX = 480;
var PC_M = { left: 34, right: 34, top: 14, bottom: 26 };
var PC_TRUST_NDL_BELOW_M = 3; // shallower readings can be a placeholder 0
var PC_SURFACE_M = 0.3;
// Columns the curve is thinned to: two per unit of the box's width, finer
// than any screen draws it.
var PC_COLUMNS = 2 * (PC_W - PC_M.left - PC_M.right);

// Token, fallback. Read at each render so a theme change recolours.
var PC_COLOURS = {
  calm: ['--profile-calm', '#89B7D1'],
  warn: ['--profile-warn', '#E0734F'],
  danger: ['--danger', '#B0492E'],
  deco: ['--profile-deco', '#6A2C1C'],
  fillTop: ['--profile-fill-top', '#C0D8E6'],
  fillBottom: ['--profile-fill-bottom', '#65A1C3']
};

function _pcColours() {
  var style = null;
  try { style = window.getComputedStyle(document.documentElement); } catch (e) { style = null; }
  var out = {};
  Object.keys(PC_COLOURS).forEach(function (k) {
    var raw = style ? style.getPropertyValue(PC_COLOURS[k][0]) : '';
    out[k] = _cmTokenColor(raw, PC_COLOURS[k][1]);
  });
  return out;
}

function _pcNum(v) {
  return typeof v === 'number' && isFinite(v);
}

// The sidecar's samples that can be drawn, in time order. Samples with a
// non-finite time or depth, a time before the start, or a depth or time no
// dive reaches are dropped rather than drawn (1e308 m would squash the rest
// of the curve flat); a reading above the surface is drawn at the surface.
function _pcPoints(waypoints) {
  var pts = [];
  for (var i = 0; i < waypoints.length; i++) {
    var w = waypoints[i];
    if (!w || !_pcNum(w.t) || !_pcNum(w.d) || w.t < 0) continue;
    if (w.d > PLAUSIBLE.depth.max || w.t > PLAUSIBLE.seconds.max) continue;
    pts.push({ t: w.t, d: Math.max(0, w.d), ndl: _pcNum(w.ndl) ? w.ndl : null, i: i });
  }
  for (var k = 1; k < pts.length; k++) {
    if (pts[k].t < pts[k - 1].t) {
      pts.sort(function (a, b) { return a.t - b.t || a.i - b.i; });
      break;
    }
  }
  return pts;
}

// Last trusted NDL carried forward: a gap (the computer stops reporting once
// in deco) must not read as safe again.
function _pcNdlSeries(pts) {
  var last = null;
  return pts.map(function (p) {
    if (p.ndl !== null && p.d > PC_TRUST_NDL_BELOW_M) last = p.ndl;
    return last;
  });
}

function _pcDecoStart(pts, series, hasNdl, events) {
  var i;
  if (hasNdl) {
    for (i = 0; i < series.length; i++) if (series[i] !== null && series[i] <= 0) return i;
  }
  var first = null;
  (Array.isArray(events) ? events : []).forEach(function (e) {
    if (e && e.type === 'decostop' && _pcNum(e.t) && (first === null || e.t < first)) first = e.t;
  });
  if (first === null) return -1;
  for (i = 0; i < pts.length; i++) if (pts[i].t >= first) return i;
  return -1;
}

function _pcPct(v, total) {
  return (Math.round(v / total * 10000) / 100) + '%';
}

function _pcLabel(cls, left, top, text) {
  return '<span class="pc-lab ' + cls + '" style="left:' + left + ';top:' + top + '">' + text + '</span>';
}

function renderProfileChart(d) {
  try {
    return _pcBuild(d);
  } catch (e) {
    // A damaged profile must never take the dive file down with it.
    if (window.console) console.warn(e);
    return '';
  }
}

function _pcBuild(d) {
  if (!d || typeof _profiles === 'undefined' || !_profiles || typeof _profiles.get !== 'function') return '';
  var prof = _profiles.get(d.uid);
  if (!prof || typeof prof !== 'object' || !Array.isArray(prof.waypoints)) return '';
  var pts = _pcPoints(prof.waypoints);
  if (pts.length < 2) return '';
  var events = Array.isArray(prof.events) ? prof.events : [];
  // Computers start logging once wet, but every dive starts at the surface.
  if (pts[0].t > 0 || pts[0].d > PC_SURFACE_M) pts.unshift({ t: 0, d: 0, ndl: null });
  pts = _thinForDrawing(pts, PC_COLUMNS);

  var H = window.innerWidth <= PC_NARROW_MAX ? PC_H_NARROW : PC_H;
  var plotW = PC_W - PC_M.left - PC_M.right;
  var plotH = H - PC_M.top - PC_M.bottom;
  var top = PC_M.top;
  var bottom = top + plotH;
  var right = PC_M.left + plotW;

  var n = pts.length;
  var duration = Math.max(pts[n - 1].t, 1);
  var maxD = 0;
  var deepest = 0;
  for (var i = 0; i < n; i++) if (pts[i].d > maxD) { maxD = pts[i].d; deepest = i; }
  var dStep = _niceStep(maxD, 4);
  var dCeil = Math.ceil(maxD / dStep) * dStep || dStep;
  var minutes = duration / 60;
  var tStep = _niceStep(minutes, 5);
  var tCeil = Math.ceil(minutes / tStep) * tStep || tStep;

  var xOf = function (t) { return PC_M.left + t / duration * plotW; };
  var yOf = function (depth) { return top + depth / dCeil * plotH; };
  var xy = pts.map(function (p) { return { x: xOf(p.t), y: yOf(p.d) }; });

  var c = _pcColours();
  var sfx = _cmSafeId(d.uid !== undefined && d.uid !== null && d.uid !== '' ? d.uid : (d.id !== undefined ? d.id : 'dive'));
  var fillId = 'pc-fill-' + sfx;
  var lineId = 'pc-line-' + sfx;

  var hasNdl = pts.some(function (p) { return p.ndl !== null; });
  var series = _pcNdlSeries(pts);
  var deco = _pcDecoStart(pts, series, hasNdl, events);

  var curve = _smoothPathD(xy);
  var defs = '<linearGradient id="' + fillId + '" gradientUnits="userSpaceOnUse" x1="0" y1="' + top + '" x2="0" y2="' +
    bottom + '"><stop offset="0%" stop-color="' + c.fillTop + '"/><stop offset="100%" stop-color="' + c.fillBottom +
    '"/></linearGradient>';
  var stroke = c.calm;
  if (hasNdl) {
    defs += _pcLineGradient(lineId, xy, series, deco, c);
    stroke = 'url(#' + lineId + ')';
  }

  var svg = '<svg class="pc-svg" viewBox="0 0 ' + PC_W + ' ' + H + '" preserveAspectRatio="none" aria-hidden="true"' +
    ' focusable="false"><defs>' + defs + '</defs>';
  for (var k = 0; k * dStep <= dCeil; k++) {
    var gy = yOf(k * dStep).toFixed(2);
    svg += '<line class="pc-grid" x1="' + PC_M.left + '" x2="' + right + '" y1="' + gy + '" y2="' + gy + '"/>';
  }
  // One element draws both the curve and the water column: a fill closes an
  // open path with a straight line back to its start, which a stroke never
  // draws. Only when the dive ends (or starts) below the surface does that
  // line leave a wedge under the top edge, filled separately. A long profile
  // thus carries its path data once.
  var fillAttrs = ' fill="url(#' + fillId + ')" fill-opacity="0.55"';
  var x0 = xy[0].x.toFixed(2);
  var xn = xy[n - 1].x.toFixed(2);
  if (xy[0].y - top > 0.005 || xy[n - 1].y - top > 0.005) {
    svg += '<path class="pc-water" d="M ' + xn + ' ' + xy[n - 1].y.toFixed(2) + ' L ' + xn + ' ' + top + ' L ' + x0 + ' ' +
      top + ' L ' + x0 + ' ' + xy[0].y.toFixed(2) + ' Z"' + fillAttrs + ' stroke="none"/>';
  }
  svg += '<path class="pc-curve" d="' + curve + '"' + fillAttrs + ' stroke="' + stroke + '" stroke-width="2.5"' +
    ' stroke-linejoin="round" stroke-linecap="round"/>';
  if (deco >= 0) {
    var dx = xy[deco].x.toFixed(2);
    svg += '<line class="pc-deco" x1="' + dx + '" x2="' + dx + '" y1="' + top + '" y2="' + bottom + '" stroke="' + c.danger +
      '" stroke-width="1.5" stroke-opacity="0.55"/>';
  }
  svg += '<circle class="pc-dot pc-dot-end" cx="' + xy[0].x.toFixed(2) + '" cy="' + xy[0].y.toFixed(2) + '" r="4"/>';
  svg += '<circle class="pc-dot pc-dot-end" cx="' + xy[n - 1].x.toFixed(2) + '" cy="' + xy[n - 1].y.toFixed(2) + '" r="4"/>';
  svg += '<circle class="pc-dot pc-dot-deep" cx="' + xy[deepest].x.toFixed(2) + '" cy="' + xy[deepest].y.toFixed(2) +
    '" r="3"/>';
  svg += '</svg>';

  var labels = _pcAxisLabels(dStep, dCeil, tStep, tCeil, duration, H, xOf, yOf);
  labels += _pcEndLabels(d, xy[0], xy[n - 1], H);
  labels += _pcPills(events, xOf, yOf, dCeil, H);

  var title = 'Depth profile: ' + (Math.round(maxD * 10) / 10) + ' m deepest over ' + Math.round(minutes) + ' min';
  var h = '<div class="pc-card' + (H === PC_H_NARROW ? ' is-narrow' : '') + '" data-depth-step="' + dStep +
    '" data-depth-ceiling="' + dCeil + '" data-time-step="' + tStep + '" data-time-ceiling="' + tCeil + '">';
  if (typeof _dfBandHtml === 'function') h += _dfBandHtml(d);
  h += '<figure class="pc-figure" role="img" aria-label="' + title + '">';
  h += '<div class="pc-box" style="padding-top:' + _pcPct(H, PC_W) + '">' + svg + '<div class="pc-labels">' + labels +
    '</div></div>';
  if (hasNdl) h += _pcKeyHtml(c);
  h += '</figure></div>';
  if (events.length) _pcSettleSoon();
  return h;
}

/* Pill layout ---------------------------------------------------------- */

// Pills of neighbouring stops can overlap once their text has a width,
// which only the laid-out page knows. After a chart is inserted (and on
// resize, when the box changes but the text does not) each pill that would
// cover an earlier one drops to the next free row, or rises when a row down
// would leave the plot.
var _pcSettleQueued = false;
var _pcResizeBound = false;

function _pcSettleSoon() {
  if (!_pcResizeBound && typeof window.addEventListener === 'function') {
    _pcResizeBound = true;
    window.addEventListener('resize', _pcSettleSoon);
  }
  if (_pcSettleQueued) return;
  _pcSettleQueued = true;
  var run = function () { _pcSettleQueued = false; _pcSettleAll(); };
  if (typeof window.requestAnimationFrame === 'function') window.requestAnimationFrame(run);
  else window.setTimeout(run, 0);
}

function _pcSettleAll() {
  document.querySelectorAll('.pc-box').forEach(_pcSettlePills);
}

function _pcSettlePills(box) {
  var pills = Array.prototype.slice.call(box.querySelectorAll('.pc-pill'));
  if (pills.length < 2) return;
  pills.forEach(function (p) { p.style.removeProperty('--pc-dy'); });
  var boxRect = box.getBoundingClientRect();
  var svg = box.querySelector('.pc-svg');
  var vb = svg && svg.viewBox && svg.viewBox.baseVal;
  var floor = vb && vb.height ? boxRect.top + (vb.height - PC_M.bottom) / vb.height * boxRect.height : boxRect.bottom;
  var placed = [];
  pills.map(function (p) { return { el: p, r: p.getBoundingClientRect() }; })
    .sort(function (a, b) { return a.r.left - b.r.left; })
    .forEach(function (p) {
      var step = p.r.height + 4;
      var clash = function (dy) {
        return placed.some(function (q) {
          return p.r.left < q.r.right + 4 && q.r.left < p.r.right + 4 &&
            p.r.top + dy < q.r.bottom + q.dy && q.r.top + q.dy < p.r.bottom + dy;
        });
      };
      var dy = 0;
      for (var k = 1; clash(dy) && k < 8; k++) {
        dy = p.r.bottom + k * step <= floor ? k * step : -k * step;
      }
      p.dy = dy;
      if (dy) p.el.style.setProperty('--pc-dy', dy + 'px');
      placed.push(p);
    });
}

// One stop per point where the colour changes (and its neighbours), which
// draws exactly what one stop per sample would: between stops of one colour
// the gradient is flat anyway. Long dives stay light this way.
function _pcLineGradient(id, xy, series, deco, c) {
  var x0 = xy[0].x;
  var span = xy[xy.length - 1].x - x0 || 1;
  // NDL comes in tenths of a minute, so a long dive repeats few values.
  var byNdl = new Map();
  var colours = series.map(function (v, i) {
    if (deco >= 0 && i >= deco) return c.deco;
    var col = byNdl.get(v);
    if (col === undefined) { col = _ndlColor(v, c.calm, c.warn, c.danger); byNdl.set(v, col); }
    return col;
  });
  var out = '<linearGradient id="' + id + '" gradientUnits="userSpaceOnUse" x1="' + x0.toFixed(2) + '" y1="0" x2="' +
    (x0 + span).toFixed(2) + '" y2="0">';
  var last = colours.length - 1;
  for (var i = 0; i <= last; i++) {
    if (i > 0 && i < last && colours[i] === colours[i - 1] && colours[i] === colours[i + 1]) continue;
    out += '<stop offset="' + ((xy[i].x - x0) / span * 100).toFixed(2) + '%" stop-color="' + colours[i] + '"/>';
  }
  return out + '</linearGradient>';
}

function _pcAxisLabels(dStep, dCeil, tStep, tCeil, duration, H, xOf, yOf) {
  var h = '';
  for (var k = 0; k * dStep <= dCeil; k++) {
    h += _pcLabel('pc-ylab', _pcPct(PC_M.left, PC_W), _pcPct(yOf(k * dStep), H), k === 0 ? '0 m' : String(k * dStep));
  }
  // Ticks past the dive's end would sit beyond the plot; they are left out and
  // the unit goes on the last one drawn.
  var ticks = [];
  for (var m = 0; m <= tCeil; m += tStep) {
    if (xOf(m * 60) <= PC_W - PC_M.right + 0.5) ticks.push(m);
  }
  var ty = _pcPct(H - PC_M.bottom, H);
  ticks.forEach(function (m, i) {
    h += _pcLabel('pc-xlab', _pcPct(xOf(m * 60), PC_W), ty, i === ticks.length - 1 ? m + ' min' : String(m));
  });
  return h;
}

function _pcEndLabels(d, first, last, H) {
  var entry = typeof _trimmedText === 'function' ? _trimmedText(d.entrytime) : '';
  var exit = typeof _trimmedText === 'function' ? _trimmedText(d.exittime) : '';
  return _pcLabel('pc-mark pc-mark-entry', _pcPct(first.x, PC_W), _pcPct(first.y, H), entry ? esc(entry) : 'entry') +
    _pcLabel('pc-mark pc-mark-exit', _pcPct(last.x, PC_W), _pcPct(last.y, H), exit ? esc(exit) : 'exit');
}

// Pills sit halfway between the stop's depth and the floor of the plot, in
// open water under the curve. A pill near an edge is kept inside the box
// by clamping its centre to about half its width (in its own type size).
function _pcPills(events, xOf, yOf, dCeil, H) {
  return _groupStopEvents(events).map(function (g) {
    var text = _stopPillText(g);
    var half = (text.length * 0.34 + 0.7).toFixed(2) + 'em';
    var x = _pcPct(xOf((g.start + g.end) / 2), PC_W);
    return '<span class="pc-lab pc-pill' + (g.type === 'decostop' ? ' is-deco' : '') + '" data-x="' + x + '" style="left:clamp(' +
      half + ', ' + x + ', calc(100% - ' + half + '));top:' + _pcPct(yOf((g.meanDepth + dCeil) / 2), H) + '">' + text +
      '</span>';
  }).join('');
}

function _pcKeyHtml(c) {
  var bar = 'linear-gradient(90deg,' + c.deco + ' 0%,' + c.danger + ' 3%,' + c.danger + ' 10%,' + c.warn + ' 20%,' +
    c.calm + ' 50%,' + c.calm + ' 100%)';
  var tick = function (pct, text, cls) {
    return '<span class="pc-key-tick' + (cls ? ' ' + cls : '') + '" style="left:' + pct + '%">' + text + '</span>';
  };
  return '<div class="pc-key"><span class="pc-key-label">NDL</span><span class="pc-key-scale">' +
    '<span class="pc-key-bar" style="background:' + bar + '"></span>' +
    tick(0, '0', 'is-start') + tick(10, '10') + tick(25, '25') + tick(50, '50') + tick(100, '99 min', 'is-end') + '</span></div>';
}
