// The moon's phase and the tide class it implies, from the mean synodic
// month: offline, for any date and place. Springs follow new and full moon,
// neaps the quarters; this places the weeks, not the exact peak day.

'use strict';

var PLN_SYNODIC = 29.530588853;
// 2000-01-06 18:14 UTC, a new moon.
var PLN_NEW_MOON_EPOCH = 947182440000;
var PLN_DAY_MS = 86400000;
var PLN_MOON_NAMES = [
  'New moon', 'Waxing crescent', 'First quarter', 'Waxing gibbous',
  'Full moon', 'Waning gibbous', 'Last quarter', 'Waning crescent'
];

// A Date for a date-time, or for "YYYY-MM-DD" its local noon; null when
// the value is no date at all.
function _planDateOf(date) {
  if (date instanceof Date) return isNaN(date.getTime()) ? null : date;
  if (typeof date === 'number') return isFinite(date) ? new Date(date) : null;
  if (typeof date !== 'string' || !date.trim()) return null;
  if (/^\s*\d{4}-\d{2}-\d{2}\s*$/.test(date)) {
    var day = _readDate(date);
    return day ? new Date(day.getFullYear(), day.getMonth(), day.getDate(), 12) : null;
  }
  var dt = new Date(date);
  return isNaN(dt.getTime()) ? null : dt;
}

function moonPhase(date) {
  var dt = _planDateOf(date);
  if (!dt) return { phase: 0, illumination: 0, name: '' };
  var days = (dt.getTime() - PLN_NEW_MOON_EPOCH) / PLN_DAY_MS;
  var phase = (days % PLN_SYNODIC) / PLN_SYNODIC;
  if (phase < 0) phase += 1;
  // Float rounding can land a hair below zero and then on exactly 1.
  if (phase >= 1) phase = 0;
  return {
    phase: phase,
    illumination: (1 - Math.cos(2 * Math.PI * phase)) / 2,
    name: PLN_MOON_NAMES[Math.round(phase * 8) % 8]
  };
}

function tideClass(date) {
  var springIndex = Math.abs(Math.cos(2 * Math.PI * moonPhase(date).phase));
  var cls = springIndex > 0.7 ? 'spring' : springIndex < 0.3 ? 'neap' : 'mid';
  return { 'class': cls, springIndex: springIndex };
}

// "YYYY-MM-DD" of a local calendar day.
function _planIsoDay(dt) {
  return dt.getFullYear() + '-' + _two(dt.getMonth() + 1) + '-' + _two(dt.getDate());
}

// The moon event of a calendar day ('new', 'full', 'first', 'last' or ''):
// the quarter its noon phase crossed since the noon before. A phase lower
// than the day before has wrapped past new moon.
function planMoonEvent(day) {
  var dt = _readDate(day);
  if (!dt) return '';
  var prev = new Date(dt.getFullYear(), dt.getMonth(), dt.getDate() - 1);
  var p0 = moonPhase(_planIsoDay(prev)).phase;
  var p1 = moonPhase(_planIsoDay(dt)).phase;
  if (p1 < p0) return 'new';
  if (p0 < 0.5 && p1 >= 0.5) return 'full';
  if (p0 < 0.25 && p1 >= 0.25) return 'first';
  if (p0 < 0.75 && p1 >= 0.75) return 'last';
  return '';
}

// The disc a phase is drawn as on the day card: four shapes, the quarter
// shapes covering the crescents and gibbous days on their side.
function planDiscKind(phase) {
  if (phase <= 0.0625 || phase >= 0.9375) return 'new';
  if (phase < 0.4375) return 'first';
  if (phase <= 0.5625) return 'full';
  return 'last';
}

var PLN_DISC_TITLES = { 'new': 'New moon', full: 'Full moon', first: 'First quarter', last: 'Last quarter' };

// A drawn moon: the lit part in the moon colour, the rest in shadow. Seen
// from the northern hemisphere, the first quarter is lit on the right.
function planMoonSvg(kind, size, cls) {
  var title = PLN_DISC_TITLES[kind] || '';
  var lit = '';
  if (kind === 'full') lit = '<circle cx="12" cy="12" r="10" class="moon-lit"/>';
  else if (kind === 'first') lit = '<path d="M12 2a10 10 0 0 1 0 20z" class="moon-lit"/>';
  else if (kind === 'last') lit = '<path d="M12 2a10 10 0 0 0 0 20z" class="moon-lit"/>';
  return '<svg class="moon-disc moon-' + kind + (cls ? ' ' + cls : '') + '" viewBox="0 0 24 24" width="' + size +
    '" height="' + size + '" role="img" aria-label="' + title + '"><title>' + title + '</title>' +
    '<circle cx="12" cy="12" r="10" class="moon-dark"/>' + lit +
    '<circle cx="12" cy="12" r="10" class="moon-rim"/></svg>';
}
