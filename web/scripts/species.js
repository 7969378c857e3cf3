// Species reference and search: the lookups built over SPECIES_DB, the
// country-based region filter, the ranked search and the group browse, the
// custom-species registry that gives free-text species a stable id, the
// log form's sightings with their R/O/C abundance, and the export of the
// species that still need matching.
//
// Classic script sharing the page's global scope. SPECIES_DB loads before
// every script; markdown.js (mintCustomId) loads before this one; the core
// (app/: dives, sightings, esc, showToast, the platform tests) loads after
// it, so its globals are only used at call time, never while this file runs.
//
// A table row is an array: [common name, scientific name, AphiaID, group,
// square photo URL or "", IUCN status or "", region tags joined by "|"].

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

/* ------------------------------------------------------------------ */
/* Custom-species registry                                             */
/* ------------------------------------------------------------------ */

function _spStorage() {
  try { return window.localStorage; } catch (e) { return null; }
}

function _loadCustomRegistry() {
  var out = Object.create(null);
  var store = _spStorage();
  var raw = null;
  try { raw = store ? store.getItem(SP_REGISTRY_KEY) : null; } catch (e) { raw = null; }
  if (!raw) return out;
  var parsed;
  try { parsed = JSON.parse(raw); } catch (e) { parsed = undefined; }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) {
    // Start empty, but keep the unreadable text where the next save will
    // not overwrite it: those ids may still be referenced by notes.
    try { store.setItem(SP_REGISTRY_DAMAGED_KEY, raw); } catch (e) { /* nothing more to do */ }
    if (window.console) console.warn('Velmora: the custom species list could not be read; it was set aside');
    return out;
  }
  Object.keys(parsed).forEach(function (id) {
    var e = parsed[id];
    if (!id || !e || typeof e !== 'object') return;
    out[id] = {
      commonName: _textOf(e.commonName),
      scientificName: _textOf(e.scientificName),
      group: _textOf(e.group),
      aphiaId: null
    };
  });
  return out;
}

var customRegistry = _loadCustomRegistry();

function _saveCustomRegistry() {
  try {
    window.localStorage.setItem(SP_REGISTRY_KEY, JSON.stringify(customRegistry));
    return true;
  } catch (e) {
    showToast('Could not save to this browser\u2019s storage \u2014 it may be full.', { variant: 'error' });
    return false;
  }
}

function _spHasCustom(id) {
  return Object.prototype.hasOwnProperty.call(customRegistry, id);
}

// Ids are short and random, so a clash with an existing entry is possible;
// an existing entry (maybe from another device) must never be overwritten.
function _spMintFreshCustomId() {
  for (var i = 0; i < 100000; i++) {
    var id = mintCustomId();
    if (!_spHasCustom(id)) return id;
  }
  throw new Error('no free custom species id');
}

function resolveCustomId(name) {
  var t = _trimmedText(name);
  if (!t) return null;
  var low = t.toLowerCase();
  var ids = Object.keys(customRegistry);
  for (var i = 0; i < ids.length; i++) {
    if (_textOf(customRegistry[ids[i]].commonName).toLowerCase() === low) return ids[i];
  }
  var id = _spMintFreshCustomId();
  customRegistry[id] = { commonName: t, scientificName: '', group: '', aphiaId: null };
  _saveCustomRegistry();
  return id;
}

function _spHasAphia(s) {
  return s.aphiaId !== null && s.aphiaId !== undefined && s.aphiaId !== '' && s.aphiaId !== 0;
}

// Learns ids that arrive in notes from other devices, and gives free-text
// sightings that have none an id, so the next full push writes it.
// Returns the number of sightings that received an id.
function _backfillRegistry(list) {
  var added = false;
  var given = 0;
  (Array.isArray(list) ? list : []).forEach(function (dive) {
    var marine = dive && Array.isArray(dive.marine) ? dive.marine : [];
    marine.forEach(function (s) {
      if (!s || typeof s !== 'object') return;
      var cid = _trimmedText(s.customId);
      if (cid) {
        if (!_spHasCustom(cid)) {
          customRegistry[cid] = {
            commonName: _trimmedText(s.commonName) || _trimmedText(s.scientificName),
            scientificName: _trimmedText(s.scientificName),
            group: _trimmedText(s.group),
            aphiaId: null
          };
          added = true;
        }
        return;
      }
      if (_spHasAphia(s) || s.validated) return;
      var name = _trimmedText(s.commonName) || _trimmedText(s.scientificName);
      if (!name) return;
      s.customId = resolveCustomId(name);
      given++;
    });
  });
  if (added) _saveCustomRegistry();
  return given;
}

/* ------------------------------------------------------------------ */
/* Search and browse                                                   */
/* ------------------------------------------------------------------ */

function _spRowResult(row) {
  return {
    commonName: _textOf(row[0]),
    scientificName: _textOf(row[1]),
    aphiaId: typeof row[2] === 'number' ? row[2] : null,
    group: _textOf(row[3]),
    photoUrl: _textOf(row[4]),
    iucnStatus: _textOf(row[5]),
    source: 'local'
  };
}

function _spCustomResult(id, e) {
  return {
    commonName: _textOf(e.commonName),
    scientificName: _textOf(e.scientificName),
    aphiaId: null,
    group: _textOf(e.group),
    photoUrl: '',
    iucnStatus: '',
    source: 'custom',
    customId: id
  };
}

// The four passes. With `capped`, the region test runs inside the table
// passes so the cap counts hits of the region; without, rows outside the
// regions still count as seen, exactly as if the list were filtered after.
function _spSearch(q, regions, capped) {
  var query = _textOf(q).toLowerCase();
  var cap = capped ? SP_SEARCH_CAP : Infinity;
  var db = _spDb();
  var out = [];
  var seen = Object.create(null);
  var passes = [
    function (row) { return _textOf(row[0]).toLowerCase().indexOf(query) === 0; },
    function (row) { return _textOf(row[0]).toLowerCase().indexOf(query) >= 0; },
    function (row) { return _textOf(row[1]).toLowerCase().indexOf(query) >= 0; }
  ];
  for (var p = 0; p < passes.length && out.length < cap; p++) {
    for (var i = 0; i < db.length && out.length < cap; i++) {
      var row = db[i];
      if (!Array.isArray(row) || seen[row[1]] || !passes[p](row)) continue;
      var inRegion = speciesRowInRegions(row, regions);
      if (capped && !inRegion) continue;
      seen[row[1]] = true;
      if (inRegion) out.push(_spRowResult(row));
    }
  }
  var ids = Object.keys(customRegistry);
  for (var j = 0; j < ids.length && out.length < cap; j++) {
    var e = customRegistry[ids[j]];
    if (_textOf(e.commonName).toLowerCase().indexOf(query) >= 0) out.push(_spCustomResult(ids[j], e));
  }
  return out;
}

function searchLocalSpecies(q, regions) {
  return _spSearch(q, regions || null, true);
}

function searchAllSpecies(q, regions) {
  return _spSearch(q, regions || null, false);
}

function speciesBrowseList(group, regions) {
  var out = [];
  _spDb().forEach(function (row) {
    if (Array.isArray(row) && row[3] === group && speciesRowInRegions(row, regions || null)) {
      out.push(_spRowResult(row));
    }
  });
  out.sort(function (a, b) { return a.commonName.localeCompare(b.commonName); });
  return out;
}

// A badge always equals what tapping its tab shows. `regions` undefined
// means the log form's own filter.
function _groupCountFor(group, regions) {
  var r = regions === undefined ? _spActiveRegions() : regions;
  if (!r) return _groupCounts[group] || 0;
  var n = 0;
  _spDb().forEach(function (row) {
    if (Array.isArray(row) && row[3] === group && speciesRowInRegions(row, r)) n++;
  });
  return n;
}

/* ------------------------------------------------------------------ */
/* Sightings of the log form                                           */
/* ------------------------------------------------------------------ */

function _spSightingFromResult(r) {
  var s = {
    scientificName: _textOf(r.scientificName),
    commonName: _textOf(r.commonName),
    aphiaId: r.aphiaId === null || r.aphiaId === undefined ? null : r.aphiaId,
    group: _textOf(r.group),
    abundance: ''
  };
  s.validated = s.aphiaId !== null;
  if (r.customId) s.customId = r.customId;
  return s;
}

function _spFreeTextSighting(text) {
  var t = _trimmedText(text);
  if (!t) return null;
  return {
    scientificName: t, commonName: t, aphiaId: null, group: '', abundance: '',
    validated: false, customId: resolveCustomId(t)
  };
}

function _spSciOf(s) {
  return typeof s === 'string' ? s : _textOf(s && s.scientificName);
}

function _spSameSpecies(a, b) {
  var ca = a && typeof a === 'object' ? _textOf(a.customId) : '';
  var cb = b && typeof b === 'object' ? _textOf(b.customId) : '';
  if (ca && ca === cb) return true;
  return _spSciOf(a).toLowerCase() === _spSciOf(b).toLowerCase();
}

// Returns true when the species was added, false for a duplicate.
function addSighting(species) {
  if (!species) return false;
  var dup = sightings.some(function (s) { return _spSameSpecies(s, species); });
  if (!dup) sightings.push(species);
  renderSightings();
  return !dup;
}

function addFreeTextSighting(text) {
  var s = _spFreeTextSighting(text);
  return s ? addSighting(s) : false;
}

function removeSighting(i) {
  if (i < 0 || i >= sightings.length) return;
  sightings.splice(i, 1);
  renderSightings();
}

function setAbundance(i, code) {
  var s = sightings[i];
  if (!s || typeof s !== 'object') return;
  if (code !== 'R' && code !== 'O' && code !== 'C') return;
  s.abundance = s.abundance === code ? '' : code;
  renderSightings();
}

function _spThumbHtml(photoUrl, group, size) {
  if (photoUrl) {
    return '<img class="sp-photo" src="' + esc(speciesPhotoVariant(photoUrl, size)) +
      '" alt="" loading="lazy" decoding="async">';
  }
  return '<span class="sp-emoji" aria-hidden="true">' + groupEmoji(group) + '</span>';
}

function _spSightingCardHtml(s, i) {
  var sci = _spSciOf(s);
  var common = typeof s === 'object' ? _textOf(s.commonName) : '';
  var validated = typeof s === 'object' ? !!s.validated : false;
  var group = typeof s === 'object' ? _textOf(s.group) : '';
  var abundance = typeof s === 'object' ? _textOf(s.abundance) : '';
  var photo = Object.prototype.hasOwnProperty.call(SP_PHOTO_MAP, sci) ? SP_PHOTO_MAP[sci] : '';
  var h = '<div class="sighting-card" data-index="' + i + '">';
  h += '<span class="sighting-thumb">' + _spThumbHtml(photo, group, 'small') + '</span>';
  h += '<div class="sighting-names"><div class="sighting-sci-line"><span class="sighting-sci">' + esc(sci) + '</span> ';
  h += validated
    ? '<span class="sighting-badge is-validated">Validated</span>'
    : '<span class="sighting-badge is-unvalidated">unvalidated</span>';
  h += '</div>';
  // A free-text sighting holds the same text twice; showing it twice adds nothing.
  if (common && common.toLowerCase() !== sci.toLowerCase()) {
    h += '<div class="sighting-common">' + esc(common) + '</div>';
  }
  h += '</div><div class="sighting-abundance" role="group" aria-label="Abundance">';
  SP_ABUNDANCE.forEach(function (pair) {
    var on = abundance === pair[0];
    h += '<button type="button" class="abund-btn' + (on ? ' is-active' : '') + '" data-act="abundance" data-code="' +
      pair[0] + '" aria-label="' + pair[1] + '" aria-pressed="' + on + '">' + pair[0] + '</button>';
  });
  h += '</div><button type="button" class="sighting-remove" data-act="remove" aria-label="Remove ' +
    esc(common || sci) + '">\u00D7</button></div>';
  return h;
}

function _spOnSightingClick(ev) {
  var btn = ev.target && ev.target.closest ? ev.target.closest('button[data-act]') : null;
  if (!btn) return;
  var card = btn.closest('.sighting-card');
  var i = card ? parseInt(card.getAttribute('data-index'), 10) : -1;
  if (!(i >= 0)) return;
  if (btn.getAttribute('data-act') === 'remove') removeSighting(i);
  else setAbundance(i, btn.getAttribute('data-code'));
}

function renderSightings() {
  var list = document.getElementById('sighting-list');
  if (list) {
    if (!list._spWired) {
      list.addEventListener('click', _spOnSightingClick);
      list._spWired = true;
    }
    var items = Array.isArray(sightings) ? sightings : [];
    list.innerHTML = items.map(_spSightingCardHtml).join('');
  }
  if (typeof _updateSectionSummary === 'function') _updateSectionSummary('cs-marine');
}

/* ------------------------------------------------------------------ */
/* Abundance                                                           */
/* ------------------------------------------------------------------ */

function countToAbundance(count) {
  var n = parseInt(count, 10);
  if (!isFinite(n) || n <= 0) return '';
  if (n <= 2) return 'R';
  if (n <= 9) return 'O';
  return 'C';
}

// Older notes carry head counts; the log now speaks R/O/C. Safe to repeat:
// a sighting that already has a code is never touched.
function migrateAbundance() {
  var changed = 0;
  (Array.isArray(dives) ? dives : []).forEach(function (dive) {
    var marine = dive && Array.isArray(dive.marine) ? dive.marine : [];
    marine.forEach(function (s) {
      if (!s || typeof s !== 'object' || s.abundance) return;
      if (s.count === null || s.count === undefined || s.count === '') return;
      var code = countToAbundance(s.count);
      if (code) { s.abundance = code; changed++; }
    });
  });
  if (changed) _persistDives();
  return changed;
}

/* ------------------------------------------------------------------ */
/* Unvalidated species export                                          */
/* ------------------------------------------------------------------ */

function _csvField(value) {
  var s = _textOf(value);
  return /[",\n\r]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
}

// One row per free-text species, most sighted first; equal counts keep the
// order in which they were first met.
function _unvalidatedSpeciesRows(list) {
  var byKey = Object.create(null);
  var order = [];
  (Array.isArray(list) ? list : []).forEach(function (dive) {
    var marine = dive && Array.isArray(dive.marine) ? dive.marine : [];
    marine.forEach(function (s) {
      if (!s || typeof s !== 'object' || s.validated || _spHasAphia(s)) return;
      var cid = _trimmedText(s.customId);
      var key = cid;
      if (!key) {
        var name = (_trimmedText(s.commonName) || _trimmedText(s.scientificName)).toLowerCase();
        if (!name) return;
        key = '_' + name;
      }
      var r = byKey[key];
      if (!r) {
        r = byKey[key] = { commonName: '', scientificName: '', group: '', count: 0, key: key, customId: cid };
        order.push(r);
      }
      r.count++;
      if (!r.commonName) r.commonName = _trimmedText(s.commonName);
      if (!r.scientificName) r.scientificName = _trimmedText(s.scientificName);
      if (!r.group) r.group = _trimmedText(s.group);
    });
  });
  order.forEach(function (r) {
    var e = r.customId && _spHasCustom(r.customId) ? customRegistry[r.customId] : null;
    if (!e) return;
    if (!r.commonName) r.commonName = _textOf(e.commonName);
    if (!r.scientificName) r.scientificName = _textOf(e.scientificName);
    if (!r.group) r.group = _textOf(e.group);
  });
  return order.slice().sort(function (a, b) { return b.count - a.count; });
}

function _unvalidatedSpeciesCsv(rows) {
  var lines = ['commonName,scientificName,group,sightingCount,customId'];
  rows.forEach(function (r) {
    lines.push([r.commonName, r.scientificName, r.group, r.count, r.key].map(_csvField).join(','));
  });
  return lines.join('\n');
}

function _setUnvalidatedStatus(text) {
  var el = document.getElementById('unvalidated-status');
  if (el) el.textContent = text;
  else showToast(text, { variant: 'success' });
}

function _spBaseName(path) {
  var parts = _textOf(path).split(/[\\/]/);
  return parts[parts.length - 1] || _textOf(path);
}

function _spDownload(text, name, type) {
  var blob = new Blob([text], { type: type });
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  document.body.removeChild(a);
  setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

// Resolves with the status text, or null when nothing was written.
function exportUnvalidatedSpecies() {
  if (!Array.isArray(dives) || !dives.length) {
    showToast('No dives to scan.');
    return Promise.resolve(null);
  }
  var rows = _unvalidatedSpeciesRows(dives);
  if (!rows.length) {
    showToast('No unvalidated species found \u2014 everything logged is already matched to the database.',
      { variant: 'success' });
    return Promise.resolve(null);
  }
  var csv = _unvalidatedSpeciesCsv(rows);
  var name = 'unvalidated-species-' + new Date().toISOString().slice(0, 10) + '.csv';
  var done = function (shownName) {
    var text = '\u2713 ' + rows.length + ' unvalidated species \u2192 ' + shownName;
    _setUnvalidatedStatus(text);
    return text;
  };
  if (!isShell()) {
    try {
      _spDownload(csv, name, 'text/csv');
    } catch (e) {
      showToast('Could not save the file: ' + (e && e.message ? e.message : String(e)), { variant: 'error' });
      return Promise.resolve(null);
    }
    return Promise.resolve(done(name));
  }
  var bridge = window.velmoraBridge;
  return Promise.resolve()
    .then(function () {
      return bridge.invoke('save_file_dialog', { title: 'Save unvalidated species', defaultName: name });
    })
    .then(function (path) {
      if (!path) return null;
      var write = isAndroidShell()
        ? bridge.invoke('android_write_uri', { uri: path, content: csv })
        : bridge.invoke('write_text_file', { path: path, content: csv });
      return Promise.resolve(write).then(function () {
        return done(isAndroidShell() ? name : _spBaseName(path));
      });
    })
    .catch(function (e) {
      showToast('Could not save the file: ' + (e && e.message ? e.message : String(e)), { variant: 'error' });
      return null;
    });
}

/* ------------------------------------------------------------------ */
/* Picker views: the desktop form panel and the mobile picker          */
/* ------------------------------------------------------------------ */

// What a picker shows for a query and a tab. `capped` picks the 8-hit
// search (mobile) over the uncapped one (desktop panel).
function _spPickerModel(query, group, regions, capped) {
  var q = _trimmedText(query);
  if (q.length >= SP_MIN_QUERY) {
    var hits = capped ? searchLocalSpecies(q, regions) : searchAllSpecies(q, regions);
    return { mode: 'search', query: q, items: hits, showTabs: false, noMatch: hits.length === 0 };
  }
  var g = BROWSE_GROUPS.indexOf(group) >= 0 ? group : SP_DEFAULT_GROUP;
  return {
    mode: 'browse', query: q, group: g, items: speciesBrowseList(g, regions), showTabs: true, noMatch: false,
    tabs: BROWSE_GROUPS.map(function (name) {
      return { group: name, emoji: groupEmoji(name), count: _groupCountFor(name, regions) };
    })
  };
}

function _spCellHtml(r, i) {
  var h = '<button type="button" class="sp-cell" data-cell="' + i + '">';
  h += '<span class="sp-cell-media">' + _spThumbHtml(r.photoUrl, r.group, 'medium') + '</span>';
  h += '<span class="sp-cell-name">' + esc(r.commonName || r.scientificName) + '</span>';
  if (r.scientificName && r.scientificName !== r.commonName) {
    h += '<span class="sp-cell-sci">' + esc(r.scientificName) + '</span>';
  }
  h += _iucnBadgeHtml(r.iucnStatus);
  if (r.source === 'custom') h += '<span class="sp-cell-custom">Your species</span>';
  return h + '</button>';
}

function _spTabsHtml(model) {
  return model.tabs.map(function (t) {
    var on = t.group === model.group;
    return '<button type="button" class="sp-tab' + (on ? ' is-active' : '') + '" role="tab" aria-selected="' + on +
      '" data-group="' + esc(t.group) + '"><span class="sp-tab-emoji" aria-hidden="true">' + t.emoji +
      '</span><span class="sp-tab-name">' + esc(t.group) + '</span><span class="sp-tab-count">' + t.count +
      '</span></button>';
  }).join('');
}

// On a phone the tab strip scrolls sideways; without this the default group ("Fish") can
// start hidden off the strip's edge. Only the strip scrolls, never the page.
function _spRevealActiveTab(tabs) {
  var on = tabs.querySelector('.sp-tab.is-active');
  if (!on || tabs.scrollWidth <= tabs.clientWidth) return;
  var strip = tabs.getBoundingClientRect();
  var tab = on.getBoundingClientRect();
  tabs.scrollLeft += (tab.left - strip.left) - (strip.width - tab.width) / 2;
}

// Renders a species picker into `container` and keeps it live. Options:
//   capped       use the 8-hit search (mobile) instead of the uncapped one
//   batch        cells per batch for browse lists (appended as a sentinel
//                at the bottom scrolls into view); 0 renders all at once
//   regions      function returning the region list to apply (or null)
//   freeTextCell on a search with no hit, offer the query as a free-text cell
//   onPick(sighting), onStatus(text)
// Returns { setQuery(q), setGroup(g), refresh(), model() }.
function renderSpeciesPicker(container, options) {
  var opts = options || {};
  var state = { query: '', group: SP_DEFAULT_GROUP, model: null, shown: 0, observer: null };
  container.innerHTML = '<div class="sp-grid" role="list"></div><div class="sp-tabs" role="tablist" aria-label="Species groups"></div>';
  var grid = container.querySelector('.sp-grid');
  var tabs = container.querySelector('.sp-tabs');

  function regions() { return typeof opts.regions === 'function' ? opts.regions() : null; }

  function appendBatch() {
    var m = state.model;
    var end = opts.batch && m.mode === 'browse' ? Math.min(m.items.length, state.shown + opts.batch) : m.items.length;
    var html = '';
    for (var i = state.shown; i < end; i++) html += _spCellHtml(m.items[i], i);
    var sentinel = grid.querySelector('.sp-sentinel');
    if (sentinel) sentinel.parentNode.removeChild(sentinel);
    grid.insertAdjacentHTML('beforeend', html);
    state.shown = end;
    if (end < m.items.length) {
      grid.insertAdjacentHTML('beforeend', '<div class="sp-sentinel" aria-hidden="true"></div>');
      var s = grid.querySelector('.sp-sentinel');
      if (state.observer) state.observer.observe(s);
      else appendBatch(); // without IntersectionObserver there is no scroll signal: show everything
    }
  }

  function refresh() {
    var m = state.model = _spPickerModel(state.query, state.group, regions(), !!opts.capped);
    state.group = m.group || state.group;
    if (state.observer) state.observer.disconnect();
    state.shown = 0;
    grid.innerHTML = '';
    if (m.noMatch && opts.freeTextCell) {
      grid.innerHTML = '<button type="button" class="sp-cell sp-cell-free" data-free="1"><span class="sp-cell-name">Add "' +
        esc(m.query) + '" as a new sighting</span><span class="sp-cell-sci">Not in the species database \u2014 tap to log it as free text</span></button>';
    } else if (!m.items.length) {
      grid.innerHTML = '<p class="sp-empty">' + SP_TEXT_NO_RESULTS + '</p>';
    } else {
      appendBatch();
    }
    grid.scrollTop = 0;
    tabs.hidden = !m.showTabs;
    tabs.innerHTML = m.showTabs ? _spTabsHtml(m) : '';
    _spRevealActiveTab(tabs);
    if (typeof opts.onStatus === 'function') opts.onStatus(m.noMatch ? SP_TEXT_NO_MATCH : '');
  }

  if (opts.batch && typeof window.IntersectionObserver === 'function') {
    state.observer = new window.IntersectionObserver(function (entries) {
      if (entries.some(function (e) { return e.isIntersecting; })) appendBatch();
    }, { root: null, rootMargin: '200px' });
  }

  // mousedown is cancelled so that picking never takes focus from the input.
  container.addEventListener('mousedown', function (ev) {
    if (ev.target.closest && ev.target.closest('button')) ev.preventDefault();
  });
  container.addEventListener('click', function (ev) {
    var t = ev.target.closest ? ev.target : null;
    if (!t) return;
    var tab = t.closest('.sp-tab');
    if (tab) {
      state.group = tab.getAttribute('data-group');
      state.query = '';
      if (typeof opts.onQueryCleared === 'function') opts.onQueryCleared();
      refresh();
      return;
    }
    var cell = t.closest('.sp-cell');
    if (!cell || typeof opts.onPick !== 'function') return;
    if (cell.getAttribute('data-free')) {
      var free = _spFreeTextSighting(state.model.query);
      if (free) opts.onPick(free);
      return;
    }
    var r = state.model.items[parseInt(cell.getAttribute('data-cell'), 10)];
    if (r) opts.onPick(_spSightingFromResult(r));
  });

  refresh();
  return {
    setQuery: function (q) { state.query = _textOf(q); refresh(); },
    setGroup: function (g) { state.group = g; state.query = ''; refresh(); },
    refresh: refresh,
    model: function () { return state.model; },
    destroy: function () { if (state.observer) state.observer.disconnect(); }
  };
}

/* Desktop form panel -------------------------------------------------- */

// The panel lives in the log form's rail (or under the species input on
// narrow screens); the log form owns that element, id "species-panel".
var _spFormPanel = null; // { el, picker }

function _renderFormPanel(query) {
  if (typeof lfEnsureMarineRail === 'function') lfEnsureMarineRail();
  var el = document.getElementById('species-panel');
  if (!el) return null;
  if (!_spFormPanel || _spFormPanel.el !== el) {
    el.innerHTML = '<div class="sp-panel-body"></div><p class="sp-status" role="status"></p>';
    var status = el.querySelector('.sp-status');
    var input = document.getElementById('species-input');
    _spFormPanel = {
      el: el,
      picker: renderSpeciesPicker(el.querySelector('.sp-panel-body'), {
        regions: _spActiveRegions,
        onStatus: function (text) { status.textContent = text; },
        onQueryCleared: function () { if (input) input.value = ''; },
        onPick: function (s) {
          addSighting(s);
          if (input) input.value = '';
          closeFormSpeciesPanel();
        }
      })
    };
  }
  el.hidden = false;
  _spFormPanel.picker.setQuery(query);
  return _spFormPanel.picker;
}

function closeFormSpeciesPanel() {
  if (!_spFormPanel) return;
  _spFormPanel.el.hidden = true;
}

// Handlers for the log form's species input (id "species-input") and its
// "+ Free text" button. Narrow screens get the full-screen picker instead of
// the panel.
function _spNarrow() {
  return typeof window.matchMedia === 'function' && window.matchMedia('(max-width: 600px)').matches;
}

function onSpeciesInputFocus(input) {
  if (_spNarrow()) {
    if (input && typeof input.blur === 'function') input.blur();
    var site = document.getElementById('f-site');
    showMobileSpeciesPicker(addSighting, 'LOG DIVE', site ? site.value : '');
    return;
  }
  _renderFormPanel(input ? input.value : '');
}

function onSpeciesInput(input) {
  if (_spNarrow()) return;
  _renderFormPanel(input ? input.value : '');
}

function addFreeTextFromInput() {
  var input = document.getElementById('species-input');
  if (!input || !_trimmedText(input.value)) return false;
  addFreeTextSighting(input.value);
  input.value = '';
  closeFormSpeciesPanel();
  return true;
}

function onSpeciesInputKey(ev) {
  if (ev.key === 'Enter') {
    ev.preventDefault();
    addFreeTextFromInput();
  } else if (ev.key === 'Escape') {
    closeFormSpeciesPanel();
  }
}

// A click outside the search area and the panel closes the panel.
document.addEventListener('mousedown', function (ev) {
  if (!_spFormPanel || _spFormPanel.el.hidden) return;
  var t = ev.target;
  var entry = document.getElementById('species-entry');
  if (_spFormPanel.el.contains(t) || (entry && entry.contains(t))) return;
  closeFormSpeciesPanel();
});

/* Mobile picker ------------------------------------------------------- */

var _spMobile = null; // { overlay, picker, onSelect }

function showMobileSpeciesPicker(onSelect, tag, context) {
  closeMobileSpeciesPicker();
  var site = _trimmedText(context);
  var overlay = document.createElement('div');
  overlay.className = 'sp-mobile-picker';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-label', 'Species');
  overlay.innerHTML = '<div class="sp-mobile-bar"><div class="sp-mobile-zone"></div>' +
    '<input type="search" class="sp-mobile-input" autocomplete="off" enterkeyhint="search"' +
    ' aria-label="' + esc(tag ? 'Search species \u2014 ' + tag : 'Search species') + '"' +
    ' placeholder="' + esc(site ? 'Search species for ' + site + '\u2026' : 'Search species\u2026') + '">' +
    '<button type="button" class="sp-mobile-close" aria-label="Close">\u2715</button></div>' +
    '<div class="sp-mobile-body"></div>';
  document.body.appendChild(overlay);
  var input = overlay.querySelector('.sp-mobile-input');
  _spMobile = { overlay: overlay, onSelect: onSelect, picker: null };
  _spMobile.picker = renderSpeciesPicker(overlay.querySelector('.sp-mobile-body'), {
    capped: true,
    batch: SP_BATCH,
    freeTextCell: true,
    regions: _spActiveRegions,
    onQueryCleared: function () { input.value = ''; },
    onPick: function (s) {
      var cb = _spMobile && _spMobile.onSelect;
      closeMobileSpeciesPicker();
      if (typeof cb === 'function') cb(s);
    }
  });
  input.addEventListener('input', function () { if (_spMobile) _spMobile.picker.setQuery(input.value); });
  input.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') closeMobileSpeciesPicker(); });
  overlay.querySelector('.sp-mobile-close').addEventListener('click', closeMobileSpeciesPicker);
  _spRenderPickerZone();
  if (typeof _lockScroll === 'function') _lockScroll();
  input.focus();
  return _spMobile.picker;
}

function closeMobileSpeciesPicker() {
  if (!_spMobile) return;
  var m = _spMobile;
  _spMobile = null;
  m.picker.destroy();
  if (m.overlay.parentNode) m.overlay.parentNode.removeChild(m.overlay);
  if (typeof _unlockScroll === 'function') _unlockScroll();
}

function _spRenderPickerZone() {
  if (!_spMobile) return;
  var zone = _spMobile.overlay.querySelector('.sp-mobile-zone');
  var f = _speciesRegionFilter;
  zone.innerHTML = f ? '<span class="sp-zone-country">' + esc(f.country) +
    '</span><button type="button" class="sp-zone-clear">Show all</button>' : '';
  zone.hidden = !f;
  if (f) zone.querySelector('button').addEventListener('click', clearSpeciesRegionFilter);
}

// A filter change redraws open pickers in full, so tab badges follow.
function _spRefreshOpenViews() {
  if (_spMobile) _spMobile.picker.refresh();
  if (_spFormPanel && !_spFormPanel.el.hidden) _spFormPanel.picker.refresh();
}
