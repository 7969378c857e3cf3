// Species sightings: the log form's sightings with their R/O/C abundance,
// the migration of older head counts to those codes, and the CSV export of
// the free-text species that still need matching.
//
// Kept apart from the search and the picker because it works on the dive
// being logged, not on the reference. It loads third in the species slot and
// defines only functions; everything it uses is read at call time.

'use strict';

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
  downloadBlob(name, new Blob([text], { type: type }));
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

