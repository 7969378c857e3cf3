// Wind and sea for the active place from the Open-Meteo forecasts, held in
// memory under the place's key, and the diver's own gust threshold that
// turns a day's gusts into a verdict. The forecasts cover sixteen days, so a
// change of day never fetches again; a change of place always does.

'use strict';

var PLN_WIND_STORE = 'orvane-wind-threshold-kn';
var PLN_WIND_DEFAULT = 25;
var PLN_WIND_MIN = 5;
var PLN_WIND_MAX = 60;
var PLN_COMPASS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];

var _planCond = null;         // { key, days: { 'YYYY-MM-DD': {...} } }
var _planCondLoading = '';    // key of the place being fetched
var _planCondPending = null;

function _planConditionsClear() {
  _planCond = null;
  _planCondLoading = '';
  _planCondPending = null;
}

function planWindLimit() {
  var raw = _prefGet(PLN_WIND_STORE);
  var n = raw !== null && /^\s*\d+\s*$/.test(raw) ? parseInt(raw, 10) : NaN;
  return n >= PLN_WIND_MIN && n <= PLN_WIND_MAX ? n : PLN_WIND_DEFAULT;
}

// Only a whole number in range is kept; anything else leaves the limit.
function planSetWindLimit(v) {
  var text = String(v === null || v === undefined ? '' : v).trim();
  if (!/^\d+$/.test(text)) return false;
  var n = parseInt(text, 10);
  if (n < PLN_WIND_MIN || n > PLN_WIND_MAX) return false;
  _prefSet(PLN_WIND_STORE, String(n));
  renderPlanPanel();
  return true;
}

function _planOpenMeteoUrl(key, params) {
  var base = endpointUrl(key);
  return base ? base + (base.indexOf('?') >= 0 ? '&' : '?') + new URLSearchParams(params).toString() : '';
}

// A failed request counts as an empty answer.
function _planDaily(url) {
  return _fetchJson(url).then(function (doc) {
    var d = doc && doc.daily;
    return d && Array.isArray(d.time) ? d : null;
  }).catch(function () { return null; });
}

// fields: our name → [the service's name, its plausible range]. A value
// outside the range ("gusts to -3 kn", 1e308 kn) is left out, as a missing
// one is, rather than shown or judged.
function _planFill(days, daily, fields) {
  if (!daily) return;
  daily.time.forEach(function (date, i) {
    if (typeof date !== 'string') return;
    var day = days[date] || (days[date] = {});
    Object.keys(fields).forEach(function (k) {
      var list = daily[fields[k][0]];
      var v = Array.isArray(list) ? list[i] : null;
      if (typeof v === 'number' && plausibleNumber(fields[k][1], v) !== null) day[k] = v;
    });
  });
}

function fetchPlanConditions() {
  var loc = planActiveLocation();
  if (!loc) return Promise.resolve();
  var key = planLocKey(loc);
  if (_planCond && _planCond.key === key) {
    renderPlanPanel();
    return Promise.resolve();
  }
  if (_planCondLoading === key && _planCondPending) return _planCondPending;
  _planCondLoading = key;
  renderPlanPanel();
  var where = { latitude: String(loc.lat), longitude: String(loc.lng) };
  var p = loadEndpoints().then(function () {
    return Promise.all([
      _planDaily(_planOpenMeteoUrl('openMeteoForecast', Object.assign({}, where, {
        daily: 'wind_speed_10m_max,wind_gusts_10m_max,wind_direction_10m_dominant',
        wind_speed_unit: 'kn', timezone: 'auto', forecast_days: '16'
      }))),
      _planDaily(_planOpenMeteoUrl('openMeteoMarine', Object.assign({}, where, {
        daily: 'wave_height_max,swell_wave_height_max,swell_wave_period_max',
        timezone: 'auto', forecast_days: '8'
      })))
    ]);
  }).then(function (res) {
    // The diver moved on to another place while this was on its way.
    if (_planCondLoading !== key) return;
    var days = {};
    _planFill(days, res[0], { windMax: ['wind_speed_10m_max', 'windKn'], gustMax: ['wind_gusts_10m_max', 'windKn'],
      windDir: ['wind_direction_10m_dominant', 'degrees'] });
    _planFill(days, res[1], { waveMax: ['wave_height_max', 'waveM'], swellMax: ['swell_wave_height_max', 'waveM'],
      swellPeriod: ['swell_wave_period_max', 'periodS'] });
    _planCond = { key: key, days: days };
    _planCondLoading = '';
    _planCondPending = null;
    renderPlanPanel();
  });
  _planCondPending = p;
  return p;
}

/* The day's verdict and rows ------------------------------------------ */

function planVerdict(gust, limit) {
  if (typeof gust !== 'number' || !isFinite(gust)) return null;
  var g = Math.round(gust);
  if (gust >= limit) return { cls: 'is-bad', label: 'Too windy', text: 'Gusts to ' + g + ' kn \u2014 above your ' + limit + ' kn threshold.' };
  if (gust >= 0.8 * limit) {
    return { cls: 'is-warn', label: 'Marginal', text: 'Gusts to ' + g + ' kn \u2014 close to your ' + limit + ' kn limit. Watchable, not a write-off.' };
  }
  return { cls: 'is-ok', label: 'Diveable', text: 'Gusts to ' + g + ' kn \u2014 within your ' + limit + ' kn threshold.' };
}

function planCompass(deg) {
  return PLN_COMPASS[((Math.round(deg / 45) % 8) + 8) % 8];
}

function _planHas(v) { return typeof v === 'number' && isFinite(v); }

// The held forecast for a day of the active place, or null.
function planConditionsFor(day) {
  var key = planLocKey(planActiveLocation());
  if (!_planCond || _planCond.key !== key) return null;
  return _planCond.days[day] || null;
}

function _planRowHtml(label, main, sub, icon) {
  return '<div class="plan-row"><span class="plan-row-label">' + label + '</span>' +
    '<span class="plan-row-val">' + (icon || '') + '<span class="plan-row-main">' + main + '</span>' +
    (sub ? '<span class="plan-row-sub">' + sub + '</span>' : '') + '</span></div>';
}

// Wind and sea rows, their notes and the threshold input, for the day card.
function planConditionsHtml(day) {
  var loc = planActiveLocation();
  if (!loc) return { verdict: '', rows: '', notes: '<p class="plan-note">Search a location above to see wind &amp; sea state.</p>', limit: '' };
  var c = planConditionsFor(day);
  var out = { verdict: '', rows: '', notes: '', limit: '' };
  var limit = planWindLimit();
  var hasWind = c && (_planHas(c.windMax) || _planHas(c.gustMax) || _planHas(c.windDir));
  if (c && _planHas(c.gustMax)) {
    var v = planVerdict(c.gustMax, limit);
    out.verdict = '<div class="plan-verdict ' + v.cls + '"><strong class="plan-verdict-label">' + v.label +
      '</strong><span class="plan-verdict-text">' + v.text + '</span></div>';
  }
  if (hasWind) {
    var arrow = _planHas(c.windDir)
      ? '<svg class="plan-wind-arrow" viewBox="0 0 24 24" aria-hidden="true" style="transform: rotate(' +
        Math.round(c.windDir + 180) % 360 + 'deg)"><path d="M12 21V4M6 10l6-6 6 6"/></svg>'
      : '';
    var sub = 'avg ' + (_planHas(c.windMax) ? Math.round(c.windMax) : '\u2013') + ' kn' +
      (_planHas(c.windDir) ? ' \u00b7 from ' + planCompass(c.windDir) : '');
    out.rows += _planRowHtml('Wind', (_planHas(c.gustMax) ? Math.round(c.gustMax) : '\u2013') + ' kn gusts', sub, arrow);
  } else if (_planCondLoading === planLocKey(loc)) {
    out.notes += '<p class="plan-note" role="status">Loading conditions\u2026</p>';
  } else {
    out.notes += '<p class="plan-note">No forecast for this date \u2014 reaches ~16 days ahead.</p>';
  }
  if (c && (_planHas(c.swellMax) || _planHas(c.waveMax))) {
    out.rows += _planRowHtml('Sea', (_planHas(c.swellMax) ? c.swellMax.toFixed(1) : '\u2013') + ' m swell',
      (_planHas(c.swellPeriod) ? Math.round(c.swellPeriod) + ' s period \u00b7 ' : '') +
      'wave ' + (_planHas(c.waveMax) ? c.waveMax.toFixed(1) : '\u2013') + ' m');
  }
  if (out.rows) {
    out.limit = '<p class="plan-limit"><label for="plan-wind-limit">Flag gusts above </label>' +
      '<input id="plan-wind-limit" type="number" min="5" max="60" step="1" inputmode="numeric" value="' + limit +
      '" onchange="planSetWindLimit(this.value)"> kn</p>';
  }
  return out;
}
