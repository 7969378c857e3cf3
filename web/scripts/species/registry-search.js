// Species registry and search: the custom-species registry that gives
// free-text species a stable id (loaded from storage as this file runs),
// and the ranked search and group browse over the table and that registry.
//
// Kept apart from reference.js because it owns stored state; it loads second
// in the species slot, after the constants and maps it reads. Classic script
// sharing the page's global scope; the core's globals are used at call time.

'use strict';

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

