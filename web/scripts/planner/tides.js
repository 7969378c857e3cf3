// Real tide times, through the desktop shell's tide command: only in the
// shell, only for a place in UK waters and only with the diver's own key for
// the tidal service. The service's free tier forbids keeping its data, so a
// result lives in memory, tagged with the place it was fetched for, and is
// gone with the place. The key itself is a secret kept by the keyring
// wrapper, read once when the panel or Settings first needs it.

'use strict';

var PLN_UK = { latMin: 49.5, latMax: 61.0, lngMin: -11.0, lngMax: 2.0 };
var PLN_KEY_NAME = 'admiralty-key';
var PLN_KEY_STORE = 'orvane-admiralty-key';
var PLN_KEY_SAVE_MS = 400;
var PLN_TIDE_WAIT_MS = 250;

var _planTide = null;          // { key, stationId, stationName, events }
var _planTideError = null;     // { key, text }
var _planTideLoading = '';     // key of the place being asked for
var _planTideSeq = 0;
var _planTideTimer = null;
var _planTideWaiters = [];

var _planKeyText = '';
var _planKeyLoaded = false;
var _planKeyReading = null;
var _planKeySaveTimer = null;
var _planKeySaveWaiters = [];

function planInUkWaters(lat, lng) {
  return lat >= PLN_UK.latMin && lat <= PLN_UK.latMax && lng >= PLN_UK.lngMin && lng <= PLN_UK.lngMax;
}

function _planTideClear() {
  _planTide = null;
  _planTideError = null;
  _planTideLoading = '';
  _planTideSeq += 1;
}

/* The key ------------------------------------------------------------ */

// Resolves with the key (untrimmed, as stored). Read from the store once;
// later calls answer from memory.
function _planKeyRead() {
  if (_planKeyLoaded) return Promise.resolve(_planKeyText);
  if (_planKeyReading) return _planKeyReading;
  _planKeyReading = _secretRead(PLN_KEY_NAME, PLN_KEY_STORE).then(function (v) {
    // A key typed while the read was on its way is the newer one.
    if (!_planKeyLoaded) _planKeyText = v;
  }, function (e) {
    showToast('Could not read the Admiralty key: ' + _secretErrorText(e, ''), { variant: 'error' });
  }).then(function () {
    _planKeyLoaded = true;
    _planKeyReading = null;
    return _planKeyText;
  });
  return _planKeyReading;
}

function _planKeyField() { return _el('tide-api-key'); }

// Settings shows the stored key (masked) once it is known.
function _planFillKeyField() {
  var section = _el('tide-settings');
  if (section) section.hidden = !isDesktopShell();
  if (!isDesktopShell()) return Promise.resolve();
  var field = _planKeyField();
  var typed = false;
  if (field) field.addEventListener('input', function () { typed = true; }, { once: true });
  return _planKeyRead().then(function (key) {
    if (field && !typed && document.activeElement !== field) field.value = key;
  });
}

// A pause after the last keystroke, then one store and one tide request.
function saveAdmiraltyKey() {
  var field = _planKeyField();
  var value = field ? field.value : '';
  _planKeyText = value;
  _planKeyLoaded = true;
  if (_planKeySaveTimer) clearTimeout(_planKeySaveTimer);
  var done = new Promise(function (resolve) { _planKeySaveWaiters.push(resolve); });
  _planKeySaveTimer = setTimeout(function () {
    _planKeySaveTimer = null;
    var waiters = _planKeySaveWaiters;
    _planKeySaveWaiters = [];
    var stored = _secretStore(PLN_KEY_NAME, PLN_KEY_STORE, value).catch(function (e) {
      showToast('Could not keep the Admiralty key: ' + _secretErrorText(e, value), { variant: 'error' });
    });
    _planTideClear();
    var fetched = fetchPlanTide();
    if (_currentPanel === 'plan') renderPlanPanel();
    Promise.all([stored, fetched]).then(function () { waiters.forEach(function (r) { r(); }); });
  }, PLN_KEY_SAVE_MS);
  return done;
}

/* Fetching ----------------------------------------------------------- */

// Whether the panel should ask for tides now: in the shell, with a place,
// and nothing held, failed or under way for that place.
function _planTideWanted() {
  var loc = planActiveLocation();
  if (!isDesktopShell() || !loc || !planInUkWaters(loc.lat, loc.lng)) return false;
  var key = planLocKey(loc);
  if (_planTideLoading === key || _planTideTimer) return false;
  if ((_planTide && _planTide.key === key) || (_planTideError && _planTideError.key === key)) return false;
  return !_planKeyLoaded || !!_planKeyText.trim();
}

// Debounced: quick changes of place or key end in one request, for the
// place that is active when the pause ends.
function fetchPlanTide() {
  if (!isDesktopShell() || !planActiveLocation()) return Promise.resolve();
  var done = new Promise(function (resolve) { _planTideWaiters.push(resolve); });
  if (_planTideTimer) clearTimeout(_planTideTimer);
  _planTideTimer = setTimeout(function () {
    _planTideTimer = null;
    var waiters = _planTideWaiters;
    _planTideWaiters = [];
    _planTideRun().then(function () { waiters.forEach(function (r) { r(); }); });
  }, PLN_TIDE_WAIT_MS);
  return done;
}

function _planTideRun() {
  var loc = planActiveLocation();
  if (!loc || !planInUkWaters(loc.lat, loc.lng)) return Promise.resolve();
  var key = planLocKey(loc);
  var wasLoaded = _planKeyLoaded;
  return _planKeyRead().then(function (apiKey) {
    var trimmed = String(apiKey || '').trim();
    if (!trimmed) {
      if (!wasLoaded) renderPlanPanel();
      return null;
    }
    if ((_planTide && _planTide.key === key) || _planTideLoading === key) return null;
    if (planLocKey(planActiveLocation()) !== key) return null;
    var seq = ++_planTideSeq;
    _planTideLoading = key;
    _planTideError = null;
    renderPlanPanel();
    return _bridgeInvoke('fetch_tide_events', { lat: loc.lat, lng: loc.lng, apiKey: trimmed }).then(function (res) {
      if (seq !== _planTideSeq) return;
      var events = res && Array.isArray(res.events) ? res.events : [];
      _planTide = {
        key: key,
        stationId: _textOf(res && res.stationId),
        stationName: _textOf(res && res.stationName),
        events: events.filter(function (e) { return e && typeof e.timeISO === 'string'; })
      };
    }, function (e) {
      if (seq !== _planTideSeq) return;
      _planTideError = { key: key, text: typeof e === 'string' && e ? e : 'Could not fetch tide times.' };
    }).then(function () {
      // An answer for a place (or key) that is no longer current is dropped.
      if (seq !== _planTideSeq) return;
      _planTideLoading = '';
      renderPlanPanel();
    });
  });
}

/* The day card's tide row and note ----------------------------------- */

var PLN_TIDE_NAMES = { spring: 'Spring tide', neap: 'Neap tide', mid: 'Mid-range tide' };

function _planTideFor(loc) {
  return isDesktopShell() && loc && _planTide && _planTide.key === planLocKey(loc) ? _planTide : null;
}

function _planDayEvents(tide, day) {
  return tide ? tide.events.filter(function (e) { return e.timeISO.slice(0, 10) === day; }) : [];
}

// { main, sub } of the tide row for a day.
function planTideRow(day) {
  var name = PLN_TIDE_NAMES[tideClass(day)['class']];
  var events = _planDayEvents(_planTideFor(planActiveLocation()), day);
  if (events.length) {
    var heights = events.map(function (e) { return Number(e.heightM); }).filter(isFinite);
    var main = name;
    if (events.length > 1 && heights.length) {
      main += ' \u00b7 range ' + (Math.max.apply(null, heights) - Math.min.apply(null, heights)).toFixed(1) + ' m';
    }
    var parts = events.map(function (e) {
      return (e.type === 'high' ? '\u25b2 ' : '\u25bc ') + e.timeISO.slice(11, 16) + ' ' + Number(e.heightM).toFixed(1) + 'm';
    });
    return { main: main, sub: parts.join('   '), events: parts, real: true };
  }
  var m = moonPhase(day);
  return { main: name, sub: m.name + ' \u00b7 ' + Math.round(m.illumination * 100) + '% lit', real: false };
}

// The tide note for a day, '' when there is none to give.
function planTideNote(day) {
  var loc = planActiveLocation();
  if (!isDesktopShell() || !loc) return '';
  if (!planInUkWaters(loc.lat, loc.lng)) {
    return 'Admiralty only covers UK, Ireland and the Channel Islands \u2014 no real tide times for this location. Moon-phase neaps/springs work anywhere.';
  }
  if (!_planKeyLoaded) return '';
  if (!_planKeyText.trim()) return 'Add a free Admiralty API key in Settings for real tide times (UK waters only).';
  var key = planLocKey(loc);
  if (_planTideLoading === key || _planTideTimer) return 'Loading tide times\u2026';
  if (_planTideError && _planTideError.key === key) return _planTideError.text;
  var tide = _planTideFor(loc);
  if (!tide) return '';
  if (!_planDayEvents(tide, day).length) {
    return 'No tide events for this date \u2014 ' + tide.stationName + ' covers today + 6 days. Moon-phase neaps/springs work for any date.';
  }
  return tide.stationName + ' (nearest Admiralty station)';
}
