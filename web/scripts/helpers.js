// Readers every module shares: month and weekday names, calendar dates, the
// text of a stored value, coordinates and the IUCN threat rank. Loaded
// before everything else, so any later script may call them, even while it
// loads. Each rule lives here once; a view that needs a variant builds it
// on top of these rather than keeping a copy of its own.

'use strict';

var DATE_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
var DATE_WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

/* ------------------------------------------------------------------ */
/* Text of a value                                                     */
/* ------------------------------------------------------------------ */

// The note format's rule, so a view shows what the note says: absent, null
// and false are empty, a list reads as its plain items joined, and any other
// object is empty rather than "[object Object]".
function _textOf(v) {
  if (v === undefined || v === null || v === false) return '';
  if (Array.isArray(v)) {
    return v.filter(function (x) { return x !== null && typeof x !== 'object' && x !== false && x !== ''; })
      .map(String).join(', ');
  }
  if (typeof v === 'object') return '';
  return String(v);
}

function _trimmedText(v) {
  return _textOf(v).trim();
}

/* ------------------------------------------------------------------ */
/* Dates                                                               */
/* ------------------------------------------------------------------ */

// "YYYY-MM-DD" as a local calendar date, or null. The Date constructor would
// read that form as UTC midnight, which is the previous day west of Greenwich.
function _readDate(text) {
  var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(_trimmedText(text));
  if (!m) return null;
  var y = +m[1], mo = +m[2] - 1, d = +m[3];
  var dt = new Date(y, mo, d);
  if (dt.getFullYear() !== y || dt.getMonth() !== mo || dt.getDate() !== d) return null;
  return dt;
}

// Two digits for a clock or calendar field: 7 → "07".
function _two(n) { return (n < 10 ? '0' : '') + n; }

// "1 video", "3 videos": the count and its noun, plural for anything but one.
function _countText(n, noun) {
  return n + ' ' + noun + (n === 1 ? '' : 's');
}

// "14 Dec 2025", or "Sun 14 Dec 2025" with the weekday. Text that is not a
// calendar date is shown as written rather than guessed at.
function _formatDate(text, withWeekday) {
  var dt = _readDate(text);
  if (!dt) return _trimmedText(text);
  var out = dt.getDate() + ' ' + DATE_MONTHS[dt.getMonth()] + ' ' + dt.getFullYear();
  return withWeekday ? DATE_WEEKDAYS[dt.getDay()] + ' ' + out : out;
}

/* ------------------------------------------------------------------ */
/* Numbers                                                             */
/* ------------------------------------------------------------------ */

// Note fields left empty in the frontmatter arrive as an empty list, and
// hand-edited notes may hold text; both must read as "no coordinate".
function _parseCoord(value) {
  if (value === null || value === undefined || typeof value === 'boolean') return null;
  if (Array.isArray(value)) return null;
  var text = String(value).trim();
  if (!text) return null;
  var n = Number(text);
  return Number.isFinite(n) ? n : null;
}

// A dive number as a whole number, 0 when there is none: what sorting the
// log and counting on from the last dive go by.
function _intDiveNumber(value) {
  var n = parseInt(String(value === null || value === undefined ? '' : value), 10);
  return isFinite(n) ? n : 0;
}

/* ------------------------------------------------------------------ */
/* Conservation status                                                 */
/* ------------------------------------------------------------------ */

var IUCN_RANK = Object.freeze(Object.assign(Object.create(null), {
  CR: 5, EN: 4, VU: 3, NT: 2, LC: 1, DD: 0
}));

// Threat rank for sorting, highest first. Anything unranked (empty, the old
// "LR/nt", "NA", extinct categories) sorts after Data Deficient.
function _iucnRank(status) {
  var key = typeof status === 'string' ? status.trim() : '';
  return key in IUCN_RANK ? IUCN_RANK[key] : -1;
}

/* ------------------------------------------------------------------ */
/* Scripts loaded on first use                                         */
/* ------------------------------------------------------------------ */

// Whether a script's global is there: a function (the WebAssembly modules'
// factories) or an object of functions (a library's namespace).
function _hasGlobal(globalName) {
  var v = window[globalName];
  return typeof v === 'function' || (!!v && typeof v === 'object');
}

// Resolves with the global a script defines, adding the script tag only
// when the global is not there yet. A failed load removes its tag and
// rejects, so a later call can try again; `label` names the module in the
// error.
function _loadGlobalScript(src, globalName, label) {
  if (_hasGlobal(globalName)) return Promise.resolve(window[globalName]);
  return new Promise(function (resolve, reject) {
    var script = document.createElement('script');
    script.src = src;
    script.onload = function () {
      if (_hasGlobal(globalName)) resolve(window[globalName]);
      else reject(new Error(label + ' did not load'));
    };
    script.onerror = function () {
      script.remove();
      reject(new Error(label + ' could not be loaded'));
    };
    document.head.appendChild(script);
  });
}
