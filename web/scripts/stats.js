// Stats panel: running totals over the whole log, and surface air
// consumption. Everything is derived from `dives` each time the panel is
// shown; nothing here is cached or stored, so an edit anywhere is reflected
// the next time the diver looks.

'use strict';

var ST_UNSPECIFIED = 'Unspecified';
// Rates outside this band come from typos (a 300 L cylinder, 5 minutes
// logged for 50) and would drag a type's average somewhere meaningless.
var ST_SAC_MIN = 5;
var ST_SAC_MAX = 60;
var ST_TOP_SPECIES = 8;
var ST_TOP_DEEPEST = 5;
var ST_COUNTRY_SPECIES = 3;

/* ------------------------------------------------------------------ */
/* Reading values                                                      */
/* ------------------------------------------------------------------ */

// Values typed on the form stay text until the note is read back, and
// notes from other tools carry units ("18m"), so numbers are read leniently:
// the leading decimal number, anything unreadable counting as 0.
function _stNum(value) {
  if (typeof value === 'number') return isFinite(value) ? value : 0;
  if (value === null || value === undefined || typeof value === 'boolean') return 0;
  var m = /^\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+))/.exec(String(value));
  return m ? parseFloat(m[1]) : 0;
}

// Depth and time as the plausible ranges allow them: a value outside (a
// typed 1e308 m, -40 min) counts as unlogged, never as a shorter number.
function _stPlausible(kind, value) {
  var n = plausibleNumber(kind, value);
  return n === null ? 0 : n;
}

// The oldest notes hold a sighting as plain text: it counts as that text.
function _stSciKey(s) {
  if (typeof s === 'string') return s.trim();
  if (!s || typeof s !== 'object') return '';
  return _trimmedText(s.scientificName) || _trimmedText(s.commonName);
}

function _stNameKey(s) {
  if (typeof s === 'string') return s.trim();
  if (!s || typeof s !== 'object') return '';
  return _trimmedText(s.commonName) || _trimmedText(s.scientificName);
}

function _stSightings(dive) {
  return dive && Array.isArray(dive.marine) ? dive.marine : [];
}

// The distinct name keys of one dive's sightings, so that a school logged
// twice on one dive still counts as one dive.
function _stDiveSpecies(dive) {
  var seen = new Set();
  _stSightings(dive).forEach(function (s) {
    var k = _stNameKey(s);
    if (k) seen.add(k);
  });
  return Array.from(seen);
}

function _stType(dive) {
  var t = _trimmedText(dive && dive.entry);
  return t || ST_UNSPECIFIED;
}

// Counts in first-seen order; a Map keeps that order for the stable sort.
function _stCount(map, key, by) {
  map.set(key, (map.get(key) || 0) + (by === undefined ? 1 : by));
}

function _stRanked(map) {
  return Array.from(map, function (e) { return { key: e[0], count: e[1] }; })
    .sort(function (a, b) { return b.count - a.count; });
}

/* ------------------------------------------------------------------ */
/* Air consumption                                                     */
/* ------------------------------------------------------------------ */

// Litres of surface gas per minute. Only dives that logged all four inputs
// get a rate: assuming a 12 L cylinder or guessing an average depth would
// produce a confident number that is simply wrong for many divers.
function calcSAC(dive) {
  if (!dive) return null;
  var used = _stNum(dive.pstart) - _stNum(dive.pend);
  var cylinder = _stNum(dive.tanksize);
  var minutes = _stPlausible('minutes', dive.time);
  var average = _stPlausible('depth', dive.avgdepth);
  if (used === 0 || minutes === 0 || average <= 0 || cylinder <= 0) return null;
  var raw = used * cylinder / minutes / (average / 10 + 1);
  // toPrecision drops binary noise so that x.x5 really rounds up.
  return Math.round(Number((raw * 10).toPrecision(12))) / 10;
}

function sacClass(sac) {
  var v = Number(sac);
  if (v < 18) return 'dd2-sac-good';
  if (v < 25) return 'dd2-sac-mid';
  return 'dd2-sac-high';
}

var _ST_SAC_COLOUR = {
  'dd2-sac-good': 'var(--ok)',
  'dd2-sac-mid': 'var(--sac-mid)',
  'dd2-sac-high': 'var(--coral)'
};

/* ------------------------------------------------------------------ */
/* Figures                                                             */
/* ------------------------------------------------------------------ */

function _stDepths(list) {
  return list.map(function (d) { return { dive: d, depth: _stPlausible('depth', d && d.depth) }; })
    .filter(function (e) { return e.depth !== 0; });
}

function _stDuration(minutes) {
  var h = Math.floor(minutes / 60);
  var m = minutes - h * 60;
  return h >= 1 ? h + 'h ' + m + 'm' : m + 'm';
}

function _stHeadline(list) {
  var minutes = 0;
  var sites = new Set();
  var species = new Set();
  list.forEach(function (d) {
    minutes += Math.trunc(_stPlausible('minutes', d.time));
    var site = _textOf(d.site);
    if (site) sites.add(site);
    _stSightings(d).forEach(function (s) {
      var k = _stSciKey(s);
      if (k) species.add(k);
    });
  });
  var depths = _stDepths(list).map(function (e) { return e.depth; });
  var deepest = depths.length ? Math.max.apply(null, depths) : null;
  var avg = depths.length ? depths.reduce(function (a, b) { return a + b; }, 0) / depths.length : null;
  return [
    { label: 'Total dives', value: String(list.length) },
    { label: 'Time underwater', value: _stDuration(minutes) },
    { label: 'Deepest dive', value: deepest === null ? '—' : deepest + ' m' },
    { label: 'Avg depth', value: avg === null ? '—' : avg.toFixed(1) + ' m' },
    { label: 'Sites visited', value: String(sites.size) },
    { label: 'Species logged', value: String(species.size) }
  ];
}

function _stTypeColour(type) {
  return TYPE_TEXTURE[type] ? 'var(--type-' + type.toLowerCase() + ')' : 'var(--type-none)';
}

function _stTypeBreakdown(list) {
  var counts = new Map();
  list.forEach(function (d) { _stCount(counts, _stType(d)); });
  return _stRanked(counts);
}

function _stDeepest(list) {
  return _stDepths(list)
    .sort(function (a, b) { return b.depth - a.depth; })
    .slice(0, ST_TOP_DEEPEST);
}

// The album indexes a species by custom id, else scientific name, else
// common name; remembered per row so a tap can open the right profile.
function _stAlbumKey(s) {
  if (typeof s === 'string') return s.trim();
  return _trimmedText(s.customId) || _trimmedText(s.scientificName) || _trimmedText(s.commonName);
}

function _stSpeciesFrequency(list) {
  var counts = new Map();
  var albumKeys = new Map();
  list.forEach(function (d) {
    _stSightings(d).forEach(function (s) {
      var k = _stNameKey(s);
      if (k && !albumKeys.has(k)) albumKeys.set(k, _stAlbumKey(s));
    });
    _stDiveSpecies(d).forEach(function (k) { _stCount(counts, k); });
  });
  return _stRanked(counts).slice(0, ST_TOP_SPECIES).map(function (r) {
    r.albumKey = albumKeys.get(r.key) || r.key;
    return r;
  });
}

function _stCountries(list) {
  var counts = new Map();
  list.forEach(function (d) {
    var c = _trimmedText(d.location);
    if (c) _stCount(counts, c);
  });
  return _stRanked(counts);
}

function _stCountrySpecies(list) {
  var byCountry = new Map();
  list.forEach(function (d) {
    var c = _trimmedText(d.location);
    if (!c) return;
    if (!byCountry.has(c)) byCountry.set(c, new Map());
    var counts = byCountry.get(c);
    _stDiveSpecies(d).forEach(function (k) { _stCount(counts, k); });
  });
  var out = [];
  byCountry.forEach(function (counts, country) {
    if (counts.size) out.push({ country: country, distinct: counts.size, top: _stRanked(counts).slice(0, ST_COUNTRY_SPECIES) });
  });
  return out.sort(function (a, b) { return b.distinct - a.distinct; });
}

// Buckets for the activity chart: every year from the first to the last
// (quiet years included, so gaps show), or the twelve months over all years.
function _stActivity(list, view) {
  // A mistyped year (2205, 9999) would stretch the years out of sight.
  list = list.filter(function (d) { return d && !plausibleDateIsOut(d.date); });
  if (view === 'month') {
    var months = DATE_MONTHS.map(function () { return 0; });
    list.forEach(function (d) {
      var m = /^\d{4}-(\d{2})/.exec(_textOf(d.date));
      var i = m ? parseInt(m[1], 10) - 1 : -1;
      if (i >= 0 && i < 12) months[i] += 1;
    });
    return DATE_MONTHS.map(function (name, i) { return { key: name, label: name, count: months[i] }; });
  }
  var years = new Map();
  list.forEach(function (d) {
    var y = _textOf(d.date).slice(0, 4);
    if (/^\d{4}$/.test(y) && Number(y) !== 0) _stCount(years, Number(y));
  });
  if (!years.size) return [];
  var keys = Array.from(years.keys());
  var lo = Math.min.apply(null, keys);
  var hi = Math.max.apply(null, keys);
  var out = [];
  for (var y2 = lo; y2 <= hi; y2++) out.push({ key: String(y2), label: String(y2), count: years.get(y2) || 0 });
  return out;
}

function _stSacByType(list) {
  var sums = new Map();
  list.forEach(function (d) {
    var sac = calcSAC(d);
    if (sac === null || sac < ST_SAC_MIN || sac > ST_SAC_MAX) return;
    var t = _stType(d);
    var e = sums.get(t) || { total: 0, n: 0 };
    e.total += sac;
    e.n += 1;
    sums.set(t, e);
  });
  return Array.from(sums, function (e) { return { type: e[0], avg: e[1].total / e[1].n, n: e[1].n }; })
    .sort(function (a, b) { return a.avg - b.avg; });
}

/* ------------------------------------------------------------------ */
/* Markup                                                              */
/* ------------------------------------------------------------------ */

function stBar(label, fraction, value, sub, colour, texture) {
  var f = Number(fraction);
  var pct = Math.max(0, Math.min(100, Math.round((isFinite(f) ? f : 0) * 100)));
  var style = 'width:' + pct + '%';
  if (colour) style += ';background-color:' + colour;
  // The shared pattern classes draw the texture; the attribute names it.
  var fill = texture
    ? '<span class="st-bar-fill tex-' + esc(texture) + '" data-tex="' + esc(texture) + '"'
    : '<span class="st-bar-fill"';
  return '<span class="st-bar">' +
    '<span class="st-bar-label">' + esc(label) + '</span>' +
    '<span class="st-bar-track">' + fill + ' style="' + esc(style) + '"></span></span>' +
    '<span class="st-bar-value">' + esc(value) +
      (sub !== undefined && sub !== null && sub !== '' ? ' <small class="st-bar-sub">' + esc(sub) + '</small>' : '') +
    '</span>' +
  '</span>';
}

function _stEl(id) { return document.getElementById(id); }

// A section shows only while it has something to say; when its data goes
// (every dive deleted with the panel open) it hides again rather than
// leaving stale bars behind.
function _stSection(id, html) {
  var sec = _stEl('st-sec-' + id);
  var body = _stEl('st-' + id);
  if (!sec || !body) return;
  if (html) {
    body.innerHTML = html;
    sec.hidden = false;
  } else {
    body.innerHTML = '';
    sec.hidden = true;
  }
}

function _stTexturesOn() {
  return typeof _texTypesOn === 'function' && _texTypesOn();
}

function _stCardsHtml(list) {
  return _stHeadline(list).map(function (c) {
    return '<div class="st-card"><span class="st-card-value">' + esc(c.value) +
      '</span><span class="st-card-label">' + esc(c.label) + '</span></div>';
  }).join('');
}

function _stTypesHtml(list) {
  var rows = _stTypeBreakdown(list);
  if (!rows.length) return '';
  var max = rows[0].count;
  var tex = _stTexturesOn();
  return rows.map(function (r) {
    var known = !!TYPE_TEXTURE[r.key];
    return stBar(r.key, r.count / max, r.count, Math.round(r.count / list.length * 100) + '%',
      _stTypeColour(r.key), tex && known ? TYPE_TEXTURE[r.key] : '');
  }).join('');
}

function _stDeepestHtml(list) {
  var rows = _stDeepest(list);
  if (!rows.length) return '';
  var canOpen = typeof openDiveFile === 'function';
  return '<ol class="st-rank">' + rows.map(function (r, i) {
    var d = r.dive;
    var site = _trimmedText(d.site);
    var name = site || ('Dive ' + _textOf(d.divenum)).trim();
    var inner = '<span class="st-rank-n">' + (i + 1) + '</span>' +
      '<span class="st-rank-name">' + esc(name) +
        (d.date ? '<small class="st-rank-meta">' + esc(_textOf(d.date)) + (site && _textOf(d.divenum) ? ' · #' + esc(_textOf(d.divenum)) : '') + '</small>' : '') +
      '</span>' +
      '<span class="st-rank-depth">' + esc(r.depth.toFixed(1)) + ' m</span>';
    return canOpen
      ? '<li><button type="button" class="st-rank-row is-link" data-dive-id="' + esc(d.id) + '">' + inner + '</button></li>'
      : '<li><div class="st-rank-row">' + inner + '</div></li>';
  }).join('') + '</ol>';
}

function _stSpeciesHtml(list) {
  var rows = _stSpeciesFrequency(list);
  if (!rows.length) return '';
  var max = rows[0].count;
  var canOpen = typeof openSpeciesProfile === 'function';
  return rows.map(function (r) {
    var bar = stBar(r.key, r.count / max, r.count, r.count === 1 ? 'dive' : 'dives', 'var(--accent)', '');
    return canOpen
      ? '<button type="button" class="st-bar-link" data-species-key="' + esc(r.albumKey) + '">' + bar + '</button>'
      : bar;
  }).join('');
}

function _stCountriesHtml(list) {
  var rows = _stCountries(list);
  if (!rows.length) return '';
  var max = rows[0].count;
  return rows.map(function (r) {
    return stBar(r.key, r.count / max, r.count, r.count === 1 ? 'dive' : 'dives', 'var(--type-boat)', '');
  }).join('');
}

function _stCountrySpeciesHtml(list) {
  var cards = _stCountrySpecies(list);
  if (!cards.length) return '';
  return cards.map(function (c) {
    return '<div class="st-country">' +
      '<div class="st-country-head"><span class="st-country-name">' + esc(c.country) + '</span>' +
      '<span class="st-country-count">' + c.distinct + ' species</span></div>' +
      '<ol class="st-country-list">' + c.top.map(function (s) {
        return '<li><span class="st-country-sp">' + esc(s.key) + '</span><span class="st-country-x">×' + esc(s.count) + '</span></li>';
      }).join('') + '</ol>' +
    '</div>';
  }).join('');
}

function _stSacHtml(list) {
  var rows = _stSacByType(list);
  if (!rows.length) return '';
  var max = rows[rows.length - 1].avg;
  return rows.map(function (r) {
    return stBar(r.type, r.avg / max, r.avg.toFixed(1), _countText(r.n, 'dive'), _ST_SAC_COLOUR[sacClass(r.avg)], '');
  }).join('');
}

/* ------------------------------------------------------------------ */
/* Activity chart                                                      */
/* ------------------------------------------------------------------ */

var _stActivityView = 'year';

function setActivityView(view) {
  var v = view === 'month' ? 'month' : 'year';
  _stActivityView = v;
  [['year', 'st-act-year'], ['month', 'st-act-month']].forEach(function (p) {
    var b = _stEl(p[1]);
    if (!b) return;
    var on = p[0] === v;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  });
  renderActivityChart(v);
}

function renderActivityChart(view) {
  var list = typeof dives !== 'undefined' && Array.isArray(dives) ? dives : [];
  var host = _stEl('st-activity');
  if (!list.length || !host) return;
  var v = view === 'month' ? 'month' : 'year';
  var buckets = _stActivity(list, v);
  if (!buckets.length) {
    host.innerHTML = '<p class="st-note">No dates logged yet — dives with a date show up here.</p>';
    return;
  }
  var max = Math.max(1, Math.max.apply(null, buckets.map(function (b) { return b.count; })));
  // Long runs of years get two-digit labels so the axis stays legible: on a
  // phone from seven years, everywhere from eleven.
  var many = v === 'year' && buckets.length > 6;
  var dense = v === 'year' && buckets.length > 10;
  host.innerHTML = '<ol class="st-cols' + (many ? ' is-many' : '') + (dense ? ' is-dense' : '') +
    '" data-view="' + v + '" aria-label="' +
    (v === 'month' ? 'Dives by month' : 'Dives by year') + '" style="--cols:' + buckets.length + '">' +
    buckets.map(function (b) {
      var pct = Math.round(b.count / max * 100);
      return '<li class="st-col' + (b.count ? '' : ' is-zero') + '" title="' + esc(b.label + ': ' + _countText(b.count, 'dive')) + '">' +
        '<span class="st-col-track"><span class="st-col-fill" style="height:' + pct + '%"></span>' +
          '<span class="st-col-value" style="bottom:' + pct + '%">' + b.count + '</span></span>' +
        '<span class="st-col-label" aria-hidden="true" data-short="' + esc(v === 'year' ? '’' + b.label.slice(2) : b.label) + '">' + esc(b.label) + '</span>' +
        '<span class="st-vh">' + esc(b.label) + '</span>' +
      '</li>';
    }).join('') + '</ol>';
}

/* ------------------------------------------------------------------ */
/* The panel                                                           */
/* ------------------------------------------------------------------ */

function renderStats() {
  var list = typeof dives !== 'undefined' && Array.isArray(dives) ? dives.filter(Boolean) : [];
  var empty = _stEl('stats-empty');
  var cards = _stEl('st-cards');
  if (empty) empty.hidden = list.length > 0;
  if (cards) {
    cards.innerHTML = list.length ? _stCardsHtml(list) : '';
    cards.hidden = !list.length;
  }
  _stSection('types', list.length ? _stTypesHtml(list) : '');
  _stSection('deepest', _stDeepestHtml(list));
  _stSection('species', _stSpeciesHtml(list));
  _stSection('countries', _stCountriesHtml(list));
  _stSection('country-species', _stCountrySpeciesHtml(list));
  var act = _stEl('st-sec-activity');
  if (act) act.hidden = !list.length;
  if (!list.length) {
    var host = _stEl('st-activity');
    if (host) host.innerHTML = '';
  }
  setActivityView('year');
  _stSection('sac', _stSacHtml(list));
}

// Rows that lead somewhere (a dive file, a species profile) only do so when
// that view is part of this build.
function _stOnClick(ev) {
  var t = ev.target && ev.target.closest ? ev.target : null;
  if (!t) return;
  var dive = t.closest('[data-dive-id]');
  if (dive && typeof openDiveFile === 'function') {
    // The dive file lives over the History list.
    if (typeof navTo === 'function') navTo('history');
    openDiveFile(Number(dive.getAttribute('data-dive-id')));
    return;
  }
  var sp = t.closest('[data-species-key]');
  if (sp && typeof openSpeciesProfile === 'function') {
    if (typeof navTo === 'function') navTo('species');
    openSpeciesProfile(sp.getAttribute('data-species-key'));
  }
}

(function () {
  function wire() {
    var panel = document.getElementById('panel-stats');
    if (panel) panel.addEventListener('click', _stOnClick);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
