// Surface-interval calculator: the planned dives of a day, chained through the decompression
// kit. Each dive starts from the tissues the previous one left, rested for the gap between
// them; between dives it reports how long to rest until about 90 % of the previous dive's
// residual inert gas has cleared. The planned dives live only as long as the page.

'use strict';

var PLAN_OFFGAS_FRACTION = 0.90;
var PLAN_RULE_OF_THUMB_MIN = 60;
var PLAN_GASES = ['Air', 'Nitrox 28', 'Nitrox 30', 'Nitrox 32', 'Nitrox 34', 'Nitrox 36'];
var PLAN_AIR_OXYGEN = 0.209;
var PLAN_DESCENT_M_PER_MIN = 18;
var PLAN_SEARCH_SECONDS = 86400;
var PLAN_SEARCH_HALVINGS = 26;
var PLAN_BASELINE_REST_SECONDS = 100 * 3600;
var PLAN_GF = {
  standard: { low: 1.00, high: 1.00 },
  extra: { low: 0.40, high: 0.85 },
};
// Gaps that wrap past midnight are believed up to this long; see _planActualRest.
var PLAN_MIDNIGHT_WRAP_MAX_MIN = 12 * 60;

var _planDives = [];  // { seq, depth, time, gas, entryTime }
var _planSeq = 0;
var _planBaseline = null;  // mean surface nitrogen after a long rest; sea level never changes

/* Inputs */

// "Nitrox 32", "nitrox32" … breathe that oxygen percentage; anything else is air.
function _planGasOxygen(label) {
  var m = /nitrox\s*(\d+(?:\.\d+)?)/i.exec(String(label == null ? '' : label));
  if (!m) return PLAN_AIR_OXYGEN;
  return Math.min(100, Math.max(21, Number(m[1]))) / 100;
}

// Any stored value other than "extra" is the standard level.
function _planConservatism() {
  return _prefGet('orvane-conservatism') === 'extra' ? 'extra' : 'standard';
}

function _planGradientFactors() {
  return PLAN_GF[_planConservatism()];
}

// Minutes after midnight of "HH:MM", or null when not a time of day.
function _planClockMinutes(text) {
  var m = /^(\d{1,2}):(\d{2})$/.exec(String(text == null ? '' : text).trim());
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return null;
  return Number(m[1]) * 60 + Number(m[2]);
}

// "HH:MM" of any number of minutes, wrapped past midnight either way.
function _planClockText(minutes) {
  var m = ((Math.round(minutes) % 1440) + 1440) % 1440;
  return _two(Math.floor(m / 60)) + ':' + _two(m % 60);
}

// Minutes of rest between the previous dive's exit and this entry, both as entered on the
// clock. The dives are one day's plan, so a later clock time is later that day and an
// earlier one is after midnight — but only a gap of up to 12 h is taken as a night's
// wrap: an entry that would have to wrap further (09:30 after a 10:45 exit) or that falls
// before the exit on the same day was typed before the previous dive ended. Such an entry
// earns no rest ({ minutes: 0, overlap: true }) instead of nearly a day of it, which would
// make the next dive look almost clean.
function _planActualRest(prevEntryMin, prevTime, entryMin) {
  var exit = prevEntryMin + prevTime;  // may run past midnight (23:30 + 45 min = 24:15)
  var entry = entryMin >= prevEntryMin ? entryMin : entryMin + 1440;
  var gap = entry - exit;
  if (gap < 0 || (entryMin < prevEntryMin && gap > PLAN_MIDNIGHT_WRAP_MAX_MIN)) {
    return { minutes: 0, overlap: true };
  }
  return { minutes: gap, overlap: false };
}

/* The model */

// Descent at 18 m/min, then the bottom time flat, on one gas.
function _planSquareProfile(depth, minutes) {
  return [
    { startDepth: 0, endDepth: depth, seconds: depth / PLAN_DESCENT_M_PER_MIN * 60 },
    { startDepth: depth, endDepth: depth, seconds: minutes * 60 },
  ];
}

// The kit rests tissues only as the prior rest of a dive, so a negligible dive reads the
// rested state back. Gradient factors shape stops, never the tissues, so any level will do.
var PLAN_REFERENCE_DIVE = [
  { startDepth: 0, endDepth: 0.001, seconds: 1 },
  { startDepth: 0.001, endDepth: 0.001, seconds: 1 },
];

function _planRest(kit, tissues, seconds) {
  return kit.decompress(PLAN_REFERENCE_DIVE, PLAN_AIR_OXYGEN, PLAN_GF.standard,
    { tissues: tissues, seconds: seconds }).tissues;
}

function _planCleanBaseline(kit) {
  if (_planBaseline === null) {
    var probe = kit.decompress(_planSquareProfile(10, 10), PLAN_AIR_OXYGEN, PLAN_GF.standard, null).tissues;
    var rested = _planRest(kit, probe, PLAN_BASELINE_REST_SECONDS);
    var sum = 0;
    for (var i = 0; i < rested.nitrogen.length; i++) sum += rested.nitrogen[i];
    _planBaseline = sum / rested.nitrogen.length;
  }
  return _planBaseline;
}

// Inert gas above the clean surface state, summed over the compartments; 0 is off-gassed.
function _planOverPressure(tissues, baseline) {
  var sum = 0;
  for (var i = 0; i < tissues.nitrogen.length; i++) {
    sum += Math.max(0, tissues.nitrogen[i] - baseline) + Math.max(0, tissues.helium[i] || 0);
  }
  return sum;
}

// Whole minutes of rest until the over-pressure has fallen by the off-gassing fraction.
// Off-gassing only lowers the loading, so bisection finds the first rest that is enough.
function _planOffgasMinutes(kit, tissues, baseline) {
  var op0 = _planOverPressure(tissues, baseline);
  if (op0 <= 0) return 0;
  var target = op0 * (1 - PLAN_OFFGAS_FRACTION);
  var after = function (s) { return _planOverPressure(_planRest(kit, tissues, s), baseline); };
  if (after(0) <= target) return 0;
  var low = 0;
  var high = PLAN_SEARCH_SECONDS;
  for (var i = 0; i < PLAN_SEARCH_HALVINGS; i++) {
    var mid = (low + high) / 2;
    if (after(mid) <= target) high = mid;
    else low = mid;
  }
  return Math.ceil(high / 60);
}

function _planPercentOffgassed(kit, tissues, baseline, restMinutes) {
  var op0 = _planOverPressure(tissues, baseline);
  if (op0 <= 0) return 100;
  var left = _planOverPressure(_planRest(kit, tissues, restMinutes * 60), baseline);
  return Math.min(100, Math.max(0, Math.round(100 * (1 - left / op0))));
}

// The stops the kit added after the planned bottom, deepest first, in whole minutes.
function _planStops(segments, plannedDepth) {
  var merged = [];
  segments.forEach(function (s) {
    var flat = Math.abs(s.startDepth - s.endDepth) <= 0.01;
    if (!flat || s.startDepth <= 0.05 || s.startDepth >= plannedDepth - 0.01) return;
    var depth = Math.round(s.startDepth);
    var last = merged[merged.length - 1];
    if (last && last.depth === depth) last.seconds += s.seconds;
    else merged.push({ depth: depth, seconds: s.seconds });
  });
  return merged
    .map(function (s) { return { depth: s.depth, minutes: Math.round(s.seconds / 60) }; })
    .filter(function (s) { return s.minutes > 0; });
}

// One dive against the tissues it starts from. The no-stop limit counts from the start of
// the descent, so the descent minutes count against it along with the bottom time.
function _planEvaluate(kit, dive, gf, prior) {
  var oxygen = _planGasOxygen(dive.gas);
  var limit = kit.ndl(dive.depth, oxygen, gf, prior);
  var unlimited = limit.status === 'unlimited';
  var runMinutes = dive.depth / PLAN_DESCENT_M_PER_MIN + dive.time;
  var within = unlimited || (limit.status === 'limited' && runMinutes <= limit.minutes);
  var deco = kit.decompress(_planSquareProfile(dive.depth, dive.time), oxygen, gf, prior);
  var out = {
    ndl: limit.status === 'limited' ? limit.minutes : 0,
    unlimited: unlimited,
    within: within,
    errors: deco.errors || [],
    stops: [],
    total: 0,
    tissues: deco.tissues,
  };
  if (!within && !out.errors.length) {
    out.stops = _planStops(deco.segments, dive.depth);
    out.total = out.stops.reduce(function (t, s) { return t + s.minutes; }, 0);
  }
  return out;
}

/* The chain */

// The figures for the rest after a dive that left `tissues`; `exitMin` its exit on the
// clock (or null) and `rest` the rest actually planned ({ minutes, overlap } or null).
function _planInterval(kit, tissues, baseline, exitMin, rest) {
  var offgas = _planOffgasMinutes(kit, tissues, baseline);
  var display = offgas > 0 ? offgas : PLAN_RULE_OF_THUMB_MIN;
  var out = {
    display: display,
    offgas: offgas,
    ruleOfThumb: offgas === 0,
    fraction: PLAN_OFFGAS_FRACTION,
    reentry: exitMin === null ? null : _planClockText(exitMin + display),
    actual: null,
    percent: null,
    overlap: false,
  };
  if (rest) {
    out.actual = rest.minutes;
    out.overlap = rest.overlap;
    out.percent = _planPercentOffgassed(kit, tissues, baseline, rest.minutes);
  }
  return out;
}

// { dives: [per planned dive: its readout, or null when not evaluated], intervals: [the
// rest before each dive from the second on], next: the rest before a further dive or null,
// blocked: index of a dive that can't be planned, or -1 }.
async function planCalculateSurfacePlan() {
  var kit = await _decoKit();
  var gf = _planGradientFactors();
  var baseline = _planCleanBaseline(kit);
  var result = { dives: [], intervals: [], next: null, blocked: -1 };
  var tissues = null;
  var prev = null;  // { entry, time } of the previous dive on the clock, when it has one
  var prevExit = null;
  for (var i = 0; i < _planDives.length; i++) {
    var dive = _planDives[i];
    var entry = _planClockMinutes(dive.entryTime);
    var rest = prev && entry !== null ? _planActualRest(prev.entry, prev.time, entry) : null;
    var interval = tissues ? _planInterval(kit, tissues, baseline, prevExit, rest) : null;
    var used = rest ? rest.minutes : (interval ? interval.offgas : 0);
    var prior = tissues ? { tissues: tissues, seconds: used * 60 } : null;
    var read = _planEvaluate(kit, dive, gf, prior);
    read.exit = entry === null ? null : _planClockText(entry + dive.time);
    read.overlap = Boolean(rest && rest.overlap);
    result.dives[i] = read;
    if (read.errors.length) {
      result.blocked = i;
      break;
    }
    result.intervals[i] = interval;
    tissues = read.tissues;
    prev = entry === null ? null : { entry: entry, time: dive.time };
    prevExit = entry === null ? null : entry + dive.time;
  }
  for (var j = result.dives.length; j < _planDives.length; j++) result.dives[j] = null;
  if (result.blocked < 0 && tissues) result.next = _planInterval(kit, tissues, baseline, prevExit, null);
  return result;
}
