// Species reference: the constants every species view shares, the lookups
// built over SPECIES_DB (photo, IUCN status, regions, group counts) and the
// country-based region filter with its banner in the log form.
//
// Part of the species slot, split into four files that load in order:
// reference.js (this), registry-search.js, sightings.js, picker.js. It comes
// first because the later files read its constants and maps while they load.
//
// Classic script sharing the page's global scope. SPECIES_DB loads before
// every script; the note format (note/identity.js: mintCustomId) loads before this one; the core
// (app/: dives, sightings, esc, showToast, the platform tests) loads after
// it, so its globals are only used at call time, never while this file runs.
//
// A table row is an array: [common name, scientific name, AphiaID, group,
// square photo URL or "", IUCN status or "", region tags joined by "|"].

'use strict';

/* ------------------------------------------------------------------ */
/* Constants                                                           */
/* ------------------------------------------------------------------ */

// Tab order of every browse view, and the taxon order other views sort by.
var BROWSE_GROUPS = ['Mammal', 'Shark', 'Ray', 'Fish', 'Eel', 'Reptile', 'Cephalopod', 'Crustacean',
  'Jellyfish', 'Echinoderm', 'Mollusc', 'Coral', 'Sponge', 'Worm', 'Tunicate'];

// Shown wherever a species has no photo, which is most of the table.
var GROUP_EMOJI = {
  Mammal: '\u{1F42C}', Shark: '\u{1F988}', Ray: '\u{1F41F}', Fish: '\u{1F420}', Eel: '\u{1F40D}',
  Reptile: '\u{1F422}', Cephalopod: '\u{1F419}', Crustacean: '\u{1F990}', Jellyfish: '\u{1FABC}',
  Echinoderm: '\u2B50', Mollusc: '\u{1F41A}', Coral: '\u{1FAB8}', Sponge: '\u{1F9FD}', Worm: '\u{1FAB1}',
  Tunicate: '\u{1FAE7}'
};
var SP_DEFAULT_EMOJI = '\u{1F41F}';

// Statuses that get a badge. Older or regional categories in the table
// (LR/nt, NA) deliberately get none rather than a misleading modern label.
var IUCN_LABELS = {
  CR: 'Critically Endangered', EN: 'Endangered', VU: 'Vulnerable', NT: 'Near Threatened',
  LC: 'Least Concern', DD: 'Data Deficient', EX: 'Extinct', EW: 'Extinct in the Wild'
};

var SP_REGION_CODES = ['ip', 'sea', 'rs', 'med', 'na', 'car', 'ep', 'au'];

// Keyed by the log form's exact country names. Countries whose coasts span
// several regions (United States, South Africa, Japan, Brazil) are left out
// on purpose: any single filter would hide species the diver may well see.
var COUNTRY_REGIONS = (function () {
  var table = [
    [['sea', 'ip'], ['Indonesia', 'Philippines', 'Thailand', 'Malaysia', 'Vietnam', 'Singapore', 'Brunei',
      'Cambodia', 'Myanmar', 'Timor-Leste']],
    [['ip'], ['Maldives', 'Sri Lanka', 'India', 'Madagascar', 'Mauritius', 'Seychelles', 'Comoros',
      'Mozambique', 'Tanzania', 'Kenya', 'Papua New Guinea', 'Fiji', 'Palau', 'Micronesia',
      'Solomon Islands', 'Vanuatu', 'Kiribati', 'Marshall Islands', 'Nauru', 'Samoa', 'Tonga', 'Tuvalu']],
    [['rs'], ['Egypt', 'Saudi Arabia', 'Sudan', 'Djibouti', 'Jordan', 'Eritrea', 'Yemen']],
    [['rs', 'med'], ['Israel']],
    [['med'], ['Italy', 'Greece', 'Spain', 'Croatia', 'Malta', 'Cyprus', 'Turkey', 'Tunisia', 'Libya',
      'Monaco', 'Albania']],
    [['med', 'na'], ['France', 'Morocco']],
    [['na'], ['United Kingdom', 'Ireland', 'Norway', 'Portugal', 'Netherlands', 'Denmark']],
    [['car'], ['Bahamas', 'Belize', 'Cuba', 'Jamaica', 'Dominican Republic', 'Honduras',
      'Trinidad and Tobago', 'Saint Lucia', 'Saint Kitts and Nevis', 'Saint Vincent and the Grenadines',
      'Grenada', 'Dominica', 'Barbados', 'Antigua and Barbuda', 'Haiti', 'Guyana', 'Suriname', 'Venezuela']],
    [['ep'], ['Ecuador', 'Peru', 'Chile', 'El Salvador']],
    [['car', 'ep'], ['Mexico', 'Costa Rica', 'Panama', 'Colombia', 'Nicaragua', 'Guatemala']],
    [['au'], ['Australia']]
  ];
  var out = Object.create(null);
  table.forEach(function (entry) {
    entry[1].forEach(function (country) { out[country] = entry[0]; });
  });
  return out;
})();

var SP_SEARCH_CAP = 8;         // hits of the capped search
var SP_MIN_QUERY = 2;          // shorter queries browse instead of search
var SP_BATCH = 60;             // cells per batch of the mobile browse list
var SP_DEFAULT_GROUP = 'Fish';
var SP_REGISTRY_KEY = 'orvane-custom-species';
// Where an unreadable registry is kept, so a damaged value is never lost by
// the next save overwriting it.
var SP_REGISTRY_DAMAGED_KEY = 'orvane-custom-species-unreadable';
var SP_ABUNDANCE = [['R', 'Rare'], ['O', 'Occasional'], ['C', 'Common']];

var SP_TEXT_NO_MATCH = 'Not in local database \u2014 use free text or check spelling.';
var SP_TEXT_NO_RESULTS = 'No results';

/* ------------------------------------------------------------------ */
/* Derived lookups                                                     */
/* ------------------------------------------------------------------ */

function _spDb() {
  return (typeof SPECIES_DB !== 'undefined' && Array.isArray(SPECIES_DB)) ? SPECIES_DB : [];
}

// Keyed by scientific name; null-prototype objects so that no name can
// collide with Object's own properties. A repeated name keeps the later row.
var SP_PHOTO_MAP = Object.create(null);
var SP_IUCN_MAP = Object.create(null);
var SP_REGIONS_MAP = Object.create(null);
var _groupCounts = Object.create(null);

(function _spBuildMaps() {
  BROWSE_GROUPS.forEach(function (g) { _groupCounts[g] = 0; });
  _spDb().forEach(function (row) {
    if (!Array.isArray(row)) return;
    var sci = row[1];
    if (row[4]) SP_PHOTO_MAP[sci] = row[4];
    if (row[5]) SP_IUCN_MAP[sci] = row[5];
    if (row[6]) SP_REGIONS_MAP[sci] = row[6];
    _groupCounts[row[3]] = (_groupCounts[row[3]] || 0) + 1;
  });
})();

function groupEmoji(group) {
  return Object.prototype.hasOwnProperty.call(GROUP_EMOJI, group) ? GROUP_EMOJI[group] : SP_DEFAULT_EMOJI;
}

// Only the square variant is stored; other sizes differ in one word of the
// last path element ("small", "medium", "large").
function speciesPhotoVariant(url, size) {
  var u = _textOf(url);
  if (!u) return '';
  var slash = u.lastIndexOf('/');
  var last = u.slice(slash + 1);
  if (last.indexOf('square.') !== 0) return u;
  return u.slice(0, slash + 1) + size + '.' + last.slice('square.'.length);
}

function iucnBadge(status) {
  var s = _textOf(status);
  if (!Object.prototype.hasOwnProperty.call(IUCN_LABELS, s)) return null;
  var el = document.createElement('span');
  el.className = 'iucn-badge iucn-' + s;
  el.title = 'IUCN: ' + IUCN_LABELS[s];
  el.textContent = s;
  return el;
}

// The same badge as markup, for views that build HTML strings.
function _iucnBadgeHtml(status) {
  var el = iucnBadge(status);
  return el ? el.outerHTML : '';
}

/* ------------------------------------------------------------------ */
/* Region primitives and the log form's filter                         */
/* ------------------------------------------------------------------ */

// Nothing, or { country, regions }. Only the log form's pickers read it;
// other surfaces pass their own region list to the primitives.
var _speciesRegionFilter = null;

function speciesRegionsForCountry(country) {
  var c = _textOf(country);
  return Object.prototype.hasOwnProperty.call(COUNTRY_REGIONS, c) ? COUNTRY_REGIONS[c].slice() : null;
}

function _spTagsMatch(tags, regions) {
  if (!regions) return true;
  if (!tags) return false;
  var list = String(tags).split('|');
  for (var i = 0; i < regions.length; i++) if (list.indexOf(regions[i]) >= 0) return true;
  return false;
}

function speciesRowInRegions(row, regions) {
  return _spTagsMatch(row && row[6], regions);
}

function speciesNameInRegions(scientificName, regions) {
  if (!regions) return true;
  var sci = _textOf(scientificName);
  return _spTagsMatch(Object.prototype.hasOwnProperty.call(SP_REGIONS_MAP, sci) ? SP_REGIONS_MAP[sci] : '', regions);
}

function _spActiveRegions() {
  return _speciesRegionFilter ? _speciesRegionFilter.regions : null;
}

function updateSpeciesRegionFilter(country) {
  var regions = speciesRegionsForCountry(country);
  // An unlisted country clears the filter rather than keeping the last
  // one: species of the previous country's seas would be wrong here.
  _speciesRegionFilter = regions ? { country: _textOf(country), regions: regions } : null;
  _renderRegionBanners();
  _spRefreshOpenViews();
}

function clearSpeciesRegionFilter() {
  _speciesRegionFilter = null;
  _renderRegionBanners();
  _spRefreshOpenViews();
}

// The log form's Marine life section carries the banner; it is created on
// first need so that the section's markup stays the log form's own.
function _renderRegionBanners() {
  if (typeof document === 'undefined') return;
  var f = _speciesRegionFilter;
  var banner = document.getElementById('species-region-banner');
  if (!banner) {
    var body = document.getElementById('cs-marine-body');
    if (!body || !f) { _spRenderPickerZone(); return; }
    banner = document.createElement('div');
    banner.id = 'species-region-banner';
    banner.className = 'species-region-banner';
    banner.setAttribute('role', 'status');
    body.insertBefore(banner, body.firstChild);
  }
  if (f) {
    banner.innerHTML = '<span class="species-region-text">Showing species recorded near ' + esc(f.country) +
      '</span><button type="button" class="species-region-clear">Show all</button>';
    banner.querySelector('button').addEventListener('click', clearSpeciesRegionFilter);
    banner.hidden = false;
  } else {
    banner.innerHTML = '';
    banner.hidden = true;
  }
  _spRenderPickerZone();
}

