// Saving from the log form: reading its fields into a dive, adding or
// updating it, opening a dive for editing, deleting one, and resetting the
// form. Beside the form rather than in the core, since nothing loads between
// them and nothing needs it while the page loads.

'use strict';

// Form field id -> Dive record field, for everything read as typed.
var LOG_TEXT_FIELDS = [
  ['f-title', 'title'], ['f-date', 'date'], ['f-site', 'site'],
  ['f-region', 'region'], ['f-location', 'location'], ['f-watertype', 'watertype'], ['f-vis', 'vis'],
  ['f-temp', 'temp'], ['f-current', 'current'], ['f-weather', 'weather'], ['f-depth', 'depth'],
  ['f-avgdepth', 'avgdepth'], ['f-time', 'time'], ['f-entrytime', 'entrytime'],
  ['f-exittime', 'exittime'], ['f-entry', 'entry'], ['f-liveaboard', 'liveaboard'], ['f-trip', 'trip'],
  ['f-pstart', 'pstart'], ['f-pend', 'pend'], ['f-gas', 'gas'], ['f-suit', 'suit'],
  ['f-weight', 'weight'], ['f-tanktype', 'tanktype'], ['f-tanksize', 'tanksize'],
  ['f-buddy', 'buddy'], ['f-notes', 'notes'], ['f-signoff', 'signoff'], ['f-certnum', 'certnum']
];
// Form field id -> Dive record field, read as a decimal number or null.
var LOG_NUMBER_FIELDS = [
  ['f-gps-lat', 'gps_lat'], ['f-gps-lng', 'gps_lng'],
  ['f-safety-stop-depth', 'safety_stop_depth'], ['f-safety-stop-time', 'safety_stop_time'],
  ['f-deco-stop-depth', 'deco_stop_depth'], ['f-deco-stop-time', 'deco_stop_time']
];
var LOG_DEFAULTS = {
  'f-gas': 'Air', 'f-watertype': 'Salt', 'f-tanktype': 'Steel', 'f-tanksize': '12',
  'f-safety-stop-depth': '5', 'f-safety-stop-time': '3'
};
var LOG_SECTIONS = ['cs-dive', 'cs-profile', 'cs-notes', 'cs-marine', 'cs-conditions', 'cs-equipment', 'cs-signoff'];

// The note write of the latest save (a promise, or null without a backend).
var _lastSaveWrite = null;

function _fieldVal(id) {
  var el = _el(id);
  return el ? String(el.value) : '';
}
function _setField(id, value) {
  var el = _el(id);
  if (el) el.value = value === null || value === undefined ? '' : String(value);
}
function _readDecimal(id) {
  var n = parseFloat(_fieldVal(id).replace(',', '.'));
  return isFinite(n) && n !== 0 ? n : null;
}
function _selectHas(id, value) {
  var el = _el(id);
  if (!el || !el.options) return true;
  for (var i = 0; i < el.options.length; i++) if (el.options[i].value === value) return true;
  return false;
}

// The number a save uses when the field is left empty on a new dive.
function _nextDiveNumberByCount() { return dives.length + 1; }

function _readLogForm(isEdit) {
  var f = {};
  LOG_TEXT_FIELDS.forEach(function (pair) { f[pair[1]] = _fieldVal(pair[0]); });
  var num = _fieldVal('f-divenum');
  f.divenum = num !== '' ? num : (isEdit ? '' : _nextDiveNumberByCount());
  LOG_NUMBER_FIELDS.forEach(function (pair) { f[pair[1]] = _readDecimal(pair[0]); });
  f.marine = sightings.map(function (s) { return Object.assign({}, s); });
  return f;
}

function _setMobileSaveLabel(text, cls) {
  var b = _el('mob-save-btn');
  if (!b) return;
  b.textContent = text;
  b.classList.remove('saving', 'saved');
  if (cls) b.classList.add(cls);
}

function _pushToBackend(dive) {
  try {
    var p = null;
    if (syncMode === 'obsidian') {
      if (obsAvailable && typeof pushToObsidian === 'function') p = pushToObsidian(dive);
    } else if (syncMode === 'folder') {
      if (typeof writeToFolder === 'function') p = writeToFolder(dive);
    }
    // A failed write leaves the dive pending; the status line reports it.
    if (p && typeof p.then === 'function') {
      p.then(function () { _call('renderSyncStatus'); }, function () { _call('renderSyncStatus'); });
      return p;
    }
  } catch (e) {
    if (window.console) console.warn(e);
  }
  return null;
}

function _goBackOrHistory() {
  var st = window.history.state;
  if (window.history.length > 1 && st && st.panel) window.history.back();
  else show('history');
}

function saveDive() {
  var isEdit = editingId !== null;
  var problem = lfLimitProblem();
  if (problem) {
    lfShowLimitProblem(problem);
    return;
  }
  if (_el('mob-save-btn')) _setMobileSaveLabel('Saving\u2026', 'saving');
  var fields = _readLogForm(isEdit);
  var dive;

  if (isEdit) {
    var idx = -1;
    for (var i = 0; i < dives.length; i++) if (dives[i].id === editingId) { idx = i; break; }
    if (idx < 0) {
      _clearEditMode();
      showToast('This dive is no longer in your log, so the changes were not saved.', { variant: 'warning' });
      return;
    }
    dive = Object.assign({}, dives[idx], fields);
    // The form showed any value the note held outside its range, and the
    // diver has now replaced or cleared it.
    var kept = _setAsideAfterEdit(dive._implausible);
    if (kept) dive._implausible = kept;
    else delete dive._implausible;
    if (!dive.uid) dive.uid = mintUid();
    dives[idx] = dive;
  } else {
    dive = Object.assign({ id: Date.now(), uid: mintUid(), videos: [] }, fields);
    dives.unshift(dive);
    lastSavedDiveId = dive.id;
  }

  dive._pendingSync = true;
  _persistDives();
  _call('acSaveDiveFields', dive);
  _call('buildSiteHistory');
  // Whatever waits for this save's note (a profile to attach) waits on this.
  _lastSaveWrite = _pushToBackend(dive);
  updateCount();

  if (isAndroidShell() && typeof _needsFirstDiveFolderPrompt === 'function' && _call('_needsFirstDiveFolderPrompt')) {
    return;
  }

  if (isEdit) {
    renderHistory();
    _clearEditMode();
    _setMobileSaveLabel('Save dive');
    _goBackOrHistory();
    return;
  }

  var bar = _el('saved-bar');
  var name = _el('saved-bar-file');
  if (name) name.textContent = typeof canonicalFilename === 'function' ? canonicalFilename(dive) : '';
  if (bar) bar.hidden = false;
  _afterSaveReset(dive);
  _setMobileSaveLabel('\u2713 Saved', 'saved');
  setTimeout(function () { _setMobileSaveLabel('Save dive'); }, 1500);
}

function viewLastSavedDive() {
  show('history');
  if (lastSavedDiveId !== null) _call('openDiveFile', lastSavedDiveId);
}

function _afterSaveReset(savedDive) {
  var keep = {
    'f-date': _fieldVal('f-date'),
    'f-trip': _fieldVal('f-trip'),
    'f-region': _fieldVal('f-region'),
    'f-location': _fieldVal('f-location'),
    'f-watertype': _fieldVal('f-watertype') || 'Salt',
    'f-tanktype': _fieldVal('f-tanktype') || 'Steel',
    'f-tanksize': _fieldVal('f-tanksize') || '12',
    'f-liveaboard': _fieldVal('f-liveaboard')
  };
  _resetLogFormFull();
  Object.keys(keep).forEach(function (id) { _setField(id, keep[id]); });
  _call('lfSyncPickerDisplay', 'f-date');
  _setField('f-divenum', _intDiveNumber(savedDive && savedDive.divenum) + 1);
  _showAutoAnnot('divenum-auto-label');
  _call('_updateSectionSummary', 'cs-dive');
  _call('_updateSectionSummary', 'cs-equipment');
  _call('lfSyncFromFields');
}

function _showAutoAnnot(id) {
  if (typeof showAutoAnnot === 'function') _call('showAutoAnnot', id);
  else { var el = _el(id); if (el) el.hidden = false; }
}
function _hideAutoAnnot(id) {
  if (typeof hideAutoAnnot === 'function') _call('hideAutoAnnot', id);
  else { var el = _el(id); if (el) el.hidden = true; }
}

function _resetLogFormFull() {
  LOG_TEXT_FIELDS.forEach(function (pair) { _setField(pair[0], ''); });
  LOG_NUMBER_FIELDS.forEach(function (pair) { _setField(pair[0], ''); });
  _setField('f-divenum', '');
  Object.keys(LOG_DEFAULTS).forEach(function (id) { _setField(id, LOG_DEFAULTS[id]); });
  ['f-date', 'f-entrytime', 'f-exittime'].forEach(function (id) { _call('lfSyncPickerDisplay', id); });
  _showAutoAnnot('divenum-auto-label');
  _hideAutoAnnot('divetype-auto-label');
  var gps = _el('f-gps-status');
  if (gps) gps.textContent = '';
  sightings = [];
  _call('renderSightings');
  _call('closeMobileSpeciesPicker');
  _openOnlySection('cs-dive');
  _call('lfSyncFromFields');
  var log = _el('panel-log');
  if (log && log.classList.contains('active')) _scrollToY(0);
}

// Closes every form section but one and refreshes the summaries.
function _openOnlySection(openId) {
  LOG_SECTIONS.forEach(function (id) {
    var sec = _el(id);
    if (!sec) return;
    var open = id === openId;
    sec.classList.toggle('open', open);
    var head = sec.querySelector('.cs-head');
    if (head) head.setAttribute('aria-expanded', open ? 'true' : 'false');
    _call('_updateSectionSummary', id);
  });
}

// Set-aside values the form has no field to show: a position off the globe
// never reaches the pin map. The note keeps it until a pin is set.
var LOG_SET_ASIDE_OFF_FORM = { gps_lat: true, gps_lng: true };

// A value the note holds outside its range is shown as the note has it, so
// that saving refuses it until the diver corrects or clears it, rather than
// dropping it unseen.
function _fillSetAside(dive) {
  // A record kept from before the checks may hold a position off the globe
  // itself: the pin fields are hidden, so the diver could never correct it
  // there. The form starts without it; a new pin or none is saved.
  if (plausibleIsOut('lat', dive.gps_lat) || plausibleIsOut('lng', dive.gps_lng)) {
    _setField('f-gps-lat', '');
    _setField('f-gps-lng', '');
  }
  var kept = dive._implausible;
  if (!kept || typeof kept !== 'object') return;
  LOG_TEXT_FIELDS.concat(LOG_NUMBER_FIELDS).forEach(function (pair) {
    if (LOG_SET_ASIDE_OFF_FORM[pair[1]] || !Object.prototype.hasOwnProperty.call(kept, pair[1])) return;
    _setField(pair[0], kept[pair[1]]);
  });
}

// After an edit, only what the form could not show is still set aside.
function _setAsideAfterEdit(kept) {
  if (!kept || typeof kept !== 'object') return undefined;
  var out = {};
  Object.keys(LOG_SET_ASIDE_OFF_FORM).forEach(function (k) {
    if (Object.prototype.hasOwnProperty.call(kept, k)) out[k] = kept[k];
  });
  return Object.keys(out).length ? out : undefined;
}

function openEdit(id) {
  var dive = null;
  for (var i = 0; i < dives.length; i++) if (dives[i].id === id) { dive = dives[i]; break; }
  if (!dive) return;
  if (typeof _pendingNewDiveProfile !== 'undefined') window._pendingNewDiveProfile = null;

  editingId = dive.id;
  show('log');

  LOG_TEXT_FIELDS.forEach(function (pair) { _setField(pair[0], dive[pair[1]]); });
  _setField('f-divenum', dive.divenum);
  LOG_NUMBER_FIELDS.forEach(function (pair) { _setField(pair[0], dive[pair[1]]); });
  if (!dive.watertype) _setField('f-watertype', 'Salt');
  if (!dive.tanktype) _setField('f-tanktype', 'Steel');
  if (dive.tanksize === undefined || dive.tanksize === null || dive.tanksize === '') _setField('f-tanksize', '12');
  if (dive.safety_stop_depth === undefined || dive.safety_stop_depth === null) _setField('f-safety-stop-depth', '5');
  if (dive.safety_stop_time === undefined || dive.safety_stop_time === null) _setField('f-safety-stop-time', '3');
  if (!_selectHas('f-gas', String(dive.gas || '')) || !dive.gas) _setField('f-gas', 'Air');
  if (!_selectHas('f-location', String(dive.location || ''))) _setField('f-location', '');
  _fillSetAside(dive);
  ['f-date', 'f-entrytime', 'f-exittime'].forEach(function (fid) { _call('lfSyncPickerDisplay', fid); });
  _hideAutoAnnot('divenum-auto-label');
  _hideAutoAnnot('divetype-auto-label');

  sightings = (Array.isArray(dive.marine) ? dive.marine : []).map(function (s) { return Object.assign({}, s); });
  _call('renderSightings');
  _call('lfSyncFromFields');
  var pin = plausibleLatLng(dive.gps_lat, dive.gps_lng);
  if (pin) _call('lfSetPin', 'f', pin[0], pin[1], false);
  _openOnlySection('cs-marine');
  _call('prefetchSearchBbox', 'f');

  var panel = _el('panel-log');
  if (panel) panel.classList.add('editing');
  var title = _el('log-title');
  if (title) title.textContent = 'Edit a dive';
  var banner = _el('edit-banner');
  var text = _el('edit-banner-text');
  var num = dive.divenum === undefined || dive.divenum === null || dive.divenum === '' ? '?' : dive.divenum;
  if (text) {
    text.textContent = '\u270E Editing dive ' + num + ' \u2014 ' + (dive.site || 'Unknown site') +
      ' \u2014 saving updates the existing dive.';
  }
  if (banner) banner.hidden = false;
  var saved = _el('saved-bar');
  if (saved) saved.hidden = true;
  var btn = _el('save-btn');
  if (btn) btn.textContent = 'Save changes \u2192';
  _setMobileSaveLabel('Save changes');
  _scrollToY(0);
}

function _clearEditMode() {
  if (editingId === null) return;
  editingId = null;
  var panel = _el('panel-log');
  if (panel) panel.classList.remove('editing');
  var title = _el('log-title');
  if (title) title.textContent = 'Log a dive';
  var banner = _el('edit-banner');
  if (banner) banner.hidden = true;
  var btn = _el('save-btn');
  if (btn) btn.textContent = 'Save dive \u2192';
  _setMobileSaveLabel('Save dive');
  _resetLogFormFull();
  var num = _el('f-divenum');
  if (num) num.placeholder = String(dives.length + 1);
}

function cancelEdit() {
  _clearEditMode();
  _goBackOrHistory();
}

async function deleteDive(id) {
  var dive = null;
  for (var i = 0; i < dives.length; i++) if (dives[i].id === id) { dive = dives[i]; break; }
  if (!dive) return;
  // Sidecars go before the note, so a failure halfway leaves a note that
  // still explains the leftovers rather than orphaned sidecars.
  var steps = ['deleteSidecar', 'deleteProfileSidecar'];
  for (var s = 0; s < steps.length; s++) {
    if (typeof window[steps[s]] !== 'function') continue;
    try { await window[steps[s]](dive); } catch (e) { if (window.console) console.warn(e); }
  }
  if (dive._filename && typeof _deleteBackendFile === 'function') {
    try { await _deleteBackendFile(dive._filename); } catch (e) { if (window.console) console.warn(e); }
  }
  var at = dives.indexOf(dive);
  if (at < 0) {
    // A sync replaced the record meanwhile; remove it by id.
    for (var j = 0; j < dives.length; j++) if (dives[j].id === id) { at = j; break; }
  }
  if (at >= 0) dives.splice(at, 1);
  _persistDives();
  renderHistory();
  updateCount();
}

function calcExitTime() {
  var entry = _fieldVal('f-entrytime');
  var m = /^(\d{1,2}):(\d{2})/.exec(entry);
  if (!m) return;
  var raw = _fieldVal('f-time').trim();
  if (!/^\d+$/.test(raw)) return;
  var mins = parseInt(raw, 10);
  if (!mins) return;
  var total = parseInt(m[1], 10) * 60 + parseInt(m[2], 10) + mins;
  var h = Math.floor(total / 60) % 24;
  var mm = total % 60;
  _setField('f-exittime', (h < 10 ? '0' : '') + h + ':' + (mm < 10 ? '0' : '') + mm);
  _call('lfSyncPickerDisplay', 'f-exittime');
}
