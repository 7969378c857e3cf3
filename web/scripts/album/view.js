// The album panel: header line, search box, country bar, group navigation
// and one strip of thumbnails per group. The markup is drawn once per
// opening; the two filters only show and hide what is already there, so
// typing in the search box never rebuilds the strips.

'use strict';

var ALBUM_STRIP_STEP = 166;
// Thumbnails drawn per strip at once, more than the widest window shows;
// the rest follow as soon as the page is idle, or at once when needed.
var ALBUM_FIRST_THUMBS = 12;
var ALBUM_EMPTY_TEXT = 'No species recorded yet \u2014 log a dive or sync your data.';
var ALBUM_NO_MATCH_TEXT = 'No matches.';
var ALBUM_SEARCH_PLACEHOLDER = 'Search common or scientific name\u2026';

// What the panel drew: entries in thumbnail order, with the group each sits in.
var _albumShown = { entries: [], groups: [], countries: [], dives: 0, rest: [] };
var _albumFilter = { text: '', country: null };

function _albumRoot() { return document.getElementById('species-album'); }

function renderSpeciesPanel() {
  var root = _albumRoot();
  if (!root) return;
  invalidateSpeciesIndex();
  var index = _albumIndex();
  _albumFilter = { text: '', country: null };
  if (!index.size) {
    _albumShown = { entries: [], groups: [], countries: [], dives: 0, rest: [] };
    root.innerHTML = '<div class="album-empty"><span class="album-empty-art" aria-hidden="true">\u{1F420}</span>' +
      '<p>' + esc(ALBUM_EMPTY_TEXT) + '</p></div>';
    return;
  }
  var groups = _albumGroups(index);
  var countries = _albumCountries(index);
  var entries = [];
  groups.forEach(function (g, gi) {
    g.entries.forEach(function (e) { entries.push({ entry: e, group: gi, search: _albumSearchText(e) }); });
  });
  _albumShown = { entries: entries, groups: groups, countries: countries,
    dives: _albumDivesWithSpecies(typeof dives !== 'undefined' ? dives : []), rest: [] };
  root.innerHTML = _albumPanelHtml(groups, countries, _albumShown.rest);
  if (_albumShown.rest.length) _albumLater(_albumFillStrips);
  // Drawn with nothing filtered: only the header and the "All" pill to set.
  _albumSetHeader(entries.length, _albumShown.dives);
  _albumMarkPills();
}

function _albumSearchText(e) {
  return (e.commonName + '\n' + e.scientificName).toLowerCase();
}

// `rest` receives the thumbnails left for later: { group, from, to }.
function _albumPanelHtml(groups, countries, rest) {
  var h = '<p id="album-header" class="album-header" role="status" aria-live="polite"></p>';
  h += '<div class="album-tools"><input id="album-search" class="album-search" type="search" autocomplete="off"' +
    ' spellcheck="false" placeholder="' + esc(ALBUM_SEARCH_PLACEHOLDER) + '" aria-label="Search species"' +
    ' oninput="filterSpecies(this.value)">';
  if (countries.length) {
    h += '<div id="album-countries" class="album-countries" role="group" aria-label="Filter by country">' +
      '<button type="button" class="album-pill" data-country-index="-1" onclick="filterSpeciesByCountry(null)">All</button>';
    countries.forEach(function (c, i) {
      h += '<button type="button" class="album-pill" data-country-index="' + i + '" onclick="_albumCountryAt(' + i + ')">' +
        esc(c) + '</button>';
    });
    h += '</div>';
  }
  h += '</div><nav id="album-nav" class="album-nav" aria-label="Groups">';
  groups.forEach(function (g, gi) {
    h += '<button type="button" class="album-jump" data-group="' + gi + '" onclick="_albumJump(' + gi + ')">' +
      '<span aria-hidden="true">' + groupEmoji(g.name) + '</span> ' + esc(g.name) + '</button>';
  });
  h += '</nav><p id="album-no-match" class="album-no-match" hidden>' + esc(ALBUM_NO_MATCH_TEXT) + '</p>';
  var n = 0;
  groups.forEach(function (g, gi) {
    h += '<section class="album-group" id="album-group-' + gi + '" aria-labelledby="album-group-title-' + gi + '">' +
      '<header class="album-group-head"><h2 class="album-group-title" id="album-group-title-' + gi + '">' +
      '<span aria-hidden="true">' + groupEmoji(g.name) + '</span> ' + esc(g.name) + ' \u00B7 ' +
      '<span class="album-group-count">' + g.entries.length + '</span> species</h2>' +
      '<span class="album-arrows"><button type="button" class="album-arrow" aria-label="Scroll left"' +
      ' onclick="_albumScroll(' + gi + ', -1)">\u2039</button><button type="button" class="album-arrow"' +
      ' aria-label="Scroll right" onclick="_albumScroll(' + gi + ', 1)">\u203A</button></span></header>' +
      '<div class="album-strip" id="album-strip-' + gi + '">';
    var first = Math.min(g.entries.length, ALBUM_FIRST_THUMBS);
    for (var k = 0; k < first; k++) h += _albumThumbHtml(g.entries[k], n + k);
    if (first < g.entries.length) rest.push({ group: gi, from: n + first, to: n + g.entries.length });
    n += g.entries.length;
    h += '</div></section>';
  });
  return h;
}

function _albumThumbHtml(e, i) {
  var h = '<button type="button" class="album-thumb" data-i="' + i + '" onclick="_albumOpenAt(' + i + ')">' +
    '<span class="album-thumb-media">' + _spThumbHtml(e.photoUrl, e.group, 'small') +
    (e.videoCount ? '<span class="album-video-badge" title="Has video" aria-label="Has video">\u25B6</span>' : '') +
    '</span><span class="album-thumb-name">' + esc(e.commonName) + '</span><span class="album-thumb-meta">';
  if (e.iucn) h += '<span class="iucn iucn-' + esc(e.iucn) + '">' + esc(e.iucn) + '</span>';
  h += '<span class="album-thumb-dives">' + _countText(e.diveCount, 'dive') + '</span></span></button>';
  return h;
}

function _albumFillStrips() {
  var rest = _albumShown.rest;
  _albumShown.rest = [];
  rest.forEach(function (r) {
    var strip = document.getElementById('album-strip-' + r.group);
    if (!strip) return;
    var h = '';
    for (var i = r.from; i < r.to; i++) h += _albumThumbHtml(_albumShown.entries[i].entry, i);
    strip.insertAdjacentHTML('beforeend', h);
  });
}

function _albumLater(fn) {
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(fn, { timeout: 200 });
  else setTimeout(fn, 0);
}

function _albumOpenAt(i) {
  var item = _albumShown.entries[i];
  if (item) openSpeciesProfile(item.entry.key);
}

function _albumCountryAt(i) {
  if (i >= 0 && i < _albumShown.countries.length) filterSpeciesByCountry(_albumShown.countries[i]);
}

function filterSpecies(text) {
  _albumFilter.text = _trimmedText(text).toLowerCase();
  _albumApplyFilters();
}

function filterSpeciesByCountry(country) {
  var c = _trimmedText(country);
  _albumFilter.country = !c || c === 'All' || c === _albumFilter.country ? null : c;
  _albumApplyFilters();
}

function _albumPasses(item) {
  var f = _albumFilter;
  if (f.text && item.search.indexOf(f.text) < 0) return false;
  return !f.country || item.entry.loggedCountries.indexOf(f.country) >= 0;
}

function _albumApplyFilters() {
  var root = _albumRoot();
  if (!root || !_albumShown.entries.length) return;
  _albumFillStrips();
  var f = _albumFilter;
  var active = !!(f.text || f.country);
  var visibleIn = _albumShown.groups.map(function () { return 0; });
  var thumbs = root.querySelectorAll('.album-thumb');
  var species = 0;
  var diveIds = new Set();
  _albumShown.entries.forEach(function (item, i) {
    var on = _albumPasses(item);
    if (thumbs[i] && thumbs[i].hidden === on) thumbs[i].hidden = !on;
    if (!on) return;
    species += 1;
    visibleIn[item.group] += 1;
    if (!active) return;
    item.entry.sightings.forEach(function (a) {
      if (!f.country || a.location === f.country) diveIds.add(String(a.diveId));
    });
  });
  visibleIn.forEach(function (count, gi) {
    var section = document.getElementById('album-group-' + gi);
    if (section) section.hidden = active && count === 0;
    var jump = root.querySelector('.album-jump[data-group="' + gi + '"]');
    if (jump) {
      var off = active && count === 0;
      jump.disabled = off;
      jump.classList.toggle('is-disabled', off);
      if (off) jump.setAttribute('aria-disabled', 'true');
      else jump.removeAttribute('aria-disabled');
    }
  });
  _albumMarkPills();
  var none = document.getElementById('album-no-match');
  if (none) none.hidden = species > 0;
  _albumSetHeader(species, active ? diveIds.size : _albumShown.dives);
}

function _albumMarkPills() {
  var f = _albumFilter;
  var root = _albumRoot();
  if (!root) return;
  root.querySelectorAll('.album-pill').forEach(function (pill) {
    var ci = Number(pill.getAttribute('data-country-index'));
    var on = ci < 0 ? !f.country : _albumShown.countries[ci] === f.country;
    pill.classList.toggle('is-active', on);
    pill.setAttribute('aria-pressed', on ? 'true' : 'false');
  });
}

function _albumSetHeader(species, diveCount) {
  var header = document.getElementById('album-header');
  if (!header) return;
  header.textContent = species + ' species recorded across ' + _countText(diveCount, 'dive') +
    (_albumFilter.country ? ' in ' + _albumFilter.country : '');
}

function _albumJump(gi) {
  var section = document.getElementById('album-group-' + gi);
  if (!section || section.hidden) return;
  section.scrollIntoView({ behavior: _albumMotion(), block: 'start' });
}

function _albumScroll(gi, dir) {
  _albumFillStrips();
  var strip = document.getElementById('album-strip-' + gi);
  if (strip && typeof strip.scrollBy === 'function') {
    strip.scrollBy({ left: dir * ALBUM_STRIP_STEP, behavior: _albumMotion() });
  }
}

function _albumMotion() {
  var reduced = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  return reduced ? 'auto' : 'smooth';
}
