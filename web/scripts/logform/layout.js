// The log form's layout and start-up: the right-hand rail on wide screens,
// repainting every control from the plain fields, and wiring the controls'
// events. Separate because it ties the other form files together; it loads
// after them, since its wiring runs while the page loads.

'use strict';

/* ------------------------------------------------------------------ */
/* Rail and layout                                                     */
/* ------------------------------------------------------------------ */

var _lfRailContext = 'location';

function _lfSetRail(context) {
  _lfRailContext = context === 'marine' ? 'marine' : 'location';
  var rail = _lfEl('lf-rail');
  if (!rail) return;
  rail.setAttribute('data-context', _lfRailContext);
  var title = _lfEl('lf-rail-title');
  if (title) title.textContent = _lfRailContext === 'marine' ? 'Marine life' : 'Location';
  var map = _lfEl('lf-rail-map');
  var sp = _lfEl('lf-rail-species');
  if (map) map.hidden = _lfRailContext !== 'location';
  if (sp) sp.hidden = _lfRailContext !== 'marine';
  if (_lfRailContext === 'location') _lfRefreshMapSize('f');
}

function lfOnSectionOpen(id) {
  if (id === 'cs-dive') lfEnsureMap('f');
  if (_lfWide()) {
    _lfSetRail(id === 'cs-marine' ? 'marine' : 'location');
    if (id !== 'cs-marine') lfEnsureMap('f');
  }
}

function lfEnsureMarineRail() {
  if (_lfWide() && _lfRailContext !== 'marine') _lfSetRail('marine');
}

function _lfApplyLayout() {
  var panel = _lfEl('panel-log');
  if (!panel) return;
  var st = _lfMapState('f');
  // The map lives in the picker while it is open; leave it there.
  if (st.pickerOpen) return;
  var wide = _lfWide();
  panel.classList.toggle('lf-desktop', wide);
  var block = _lfEl('f-map-block');
  var spPanel = _lfEl('species-panel');
  if (wide) {
    var railMap = _lfEl('lf-rail-map');
    var railSp = _lfEl('lf-rail-species-slot');
    if (block && railMap && block.parentNode !== railMap) railMap.appendChild(block);
    if (spPanel && railSp && spPanel.parentNode !== railSp) railSp.appendChild(spPanel);
    _lfSetRail(_lfRailContext);
  } else {
    var home = _lfEl('f-map-home');
    var entry = _lfEl('species-entry');
    if (block && home && block.parentNode !== home) home.appendChild(block);
    if (spPanel && entry && spPanel.parentNode !== entry) entry.appendChild(spPanel);
  }
  _lfApplyCompact('f');
  _lfRefreshMapSize('f');
}

/* ------------------------------------------------------------------ */
/* Repaint from the fields                                             */
/* ------------------------------------------------------------------ */

function lfSyncFromFields() {
  var prefix = 'f';
  var st = _lfMapState(prefix);
  _lfRenderChips(prefix);
  _lfPaintSegments();
  LF_DIALS.forEach(_lfDialFromField);
  Object.keys(LF_PICKERS).forEach(lfSyncPickerDisplay);
  clearTimeout(st.geocodeTimer);
  st.geocodeTimer = null;
  st.geocodeSeq += 1;
  st.pendingPlace = null;
  _lfHideGeoRow(prefix);
  _lfShowReadout(prefix);
  var c = _lfCoords(prefix);
  if (st.marker) st.marker.setLatLng(c || LF_DEFAULT_CENTRE);
  if (st.map) st.map.setView(c || LF_DEFAULT_CENTRE, c ? LF_COORD_ZOOM : LF_DEFAULT_ZOOM);
  if (!st.manualByChoice) _lfCloseManual(prefix);
  // The species region filter follows the form's country.
  if (typeof updateSpeciesRegionFilter === 'function') {
    try { updateSpeciesRegionFilter(_lfVal(prefix + '-location')); } catch (e) { if (window.console) console.warn(e); }
  }
  var msg = _lfEl(prefix + '-man-msg');
  if (msg) { msg.textContent = ''; msg.className = 'lf-man-msg'; }
}

/* ------------------------------------------------------------------ */
/* Wiring                                                              */
/* ------------------------------------------------------------------ */

(function _lfWire() {
  _lfFillSelect('f-location', LF_COUNTRIES);
  _lfFillSelect('f-gas', LF_GASES);
  var gas = _lfEl('f-gas');
  if (gas && !gas.value) gas.value = 'Air';

  document.querySelectorAll('#panel-log .cs-head').forEach(function (head) {
    var sec = head.closest('.form-section');
    if (!sec) return;
    head.addEventListener('click', function () { toggleSection(sec.id); });
  });

  ['f-entrytime', 'f-time'].forEach(function (id) {
    var el = _lfEl(id);
    if (el) el.addEventListener('input', function () { calcExitTime(); });
  });
  Object.keys(LF_PICKERS).forEach(function (id) {
    var el = _lfEl(id);
    if (!el) return;
    el.addEventListener('input', function () { lfSyncPickerDisplay(id); });
    el.addEventListener('change', function () { lfSyncPickerDisplay(id); });
  });

  document.querySelectorAll('#log-form [data-seg-target]').forEach(function (group) {
    group.addEventListener('click', function (ev) {
      var b = ev.target.closest ? ev.target.closest('button[data-value]') : null;
      if (b && group.contains(b)) _lfSegmentClick(group, b);
    });
  });

  LF_DIALS.forEach(function (d) {
    var dial = _lfEl(d.dial);
    var field = _lfEl(d.field);
    if (dial) {
      dial.addEventListener('input', function () {
        dial.setAttribute('data-touched', '1');
        _lfSetVal(d.field, dial.value);
        _lfPaintDial(d);
        _updateSectionSummary('cs-conditions');
      });
    }
    if (field) field.addEventListener('input', function () { _lfDialFromField(d); });
  });

  var confirm = _lfEl('f-geo-confirm');
  if (confirm) confirm.addEventListener('click', function () { _lfConfirmPlace('f'); });
  var locate = _lfEl('f-locate-btn');
  if (locate) locate.addEventListener('click', function () { lfUseMyLocation('f'); });
  var toggle = _lfEl('f-manual-toggle');
  if (toggle) toggle.addEventListener('click', function () { lfToggleManualCoords('f'); });
  var apply = _lfEl('f-man-apply');
  if (apply) apply.addEventListener('click', function () { lfApplyManualCoords('f'); });
  ['f-man-lat', 'f-man-lng'].forEach(function (id) {
    var el = _lfEl(id);
    if (!el) return;
    el.addEventListener('input', function () { _lfManualReadout('f'); });
    el.addEventListener('keydown', function (ev) {
      if (ev.key === 'Enter') { ev.preventDefault(); lfApplyManualCoords('f'); }
    });
  });
  var country = _lfEl('f-location');
  if (country) country.addEventListener('change', function () { lfCountryChange('f'); });

  // Keep the closed headers' summaries truthful while the diver types.
  var form = _lfEl('log-form');
  if (form) {
    var refresh = function (ev) {
      var sec = ev.target && ev.target.closest ? ev.target.closest('.form-section') : null;
      if (sec) _updateSectionSummary(sec.id);
      if (ev.target && ev.target.id === 'f-divenum') hideAutoAnnot('divenum-auto-label');
    };
    form.addEventListener('input', refresh);
    form.addEventListener('change', refresh);
    form.addEventListener('submit', function (ev) { ev.preventDefault(); });
  }
  var notes = _lfEl('f-notes');
  if (notes) {
    var grow = function () {
      notes.style.height = 'auto';
      notes.style.height = Math.max(notes.scrollHeight, 120) + 'px';
    };
    notes.addEventListener('input', grow);
  }

  var layoutTimer = null;
  window.addEventListener('resize', function () {
    clearTimeout(layoutTimer);
    layoutTimer = setTimeout(_lfApplyLayout, 60);
  });

  lfSyncFromFields();
  document.querySelectorAll('#panel-log .form-section').forEach(function (s) { _updateSectionSummary(s.id); });
  _lfApplyLayout();
  _lfMapIfShown();
})();
