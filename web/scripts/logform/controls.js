// The log form's small controls over the plain fields: dive-type chips,
// segmented toggles, weather icons, dials, and the date and time pickers.
// Separate from the number wheel and the pin map, which are larger controls
// with their own overlays.

'use strict';

/* ------------------------------------------------------------------ */
/* Dive-type chips                                                     */
/* ------------------------------------------------------------------ */

function _lfRenderChips(prefix) {
  prefix = prefix || 'f';
  var box = _lfEl(prefix + '-type-chips');
  if (!box) return;
  var current = _lfVal(prefix + '-entry');
  var textured = typeof _texLabelsOn === 'function' && _texLabelsOn();
  if (!box.children.length) {
    LF_TYPES.forEach(function (type) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'lf-chip';
      b.setAttribute('data-type', type);
      b.style.setProperty('--chip', 'var(--type-' + type.toLowerCase() + ')');
      b.innerHTML = '<span class="lf-chip-dot" aria-hidden="true"></span><span class="lf-chip-text"></span>';
      b.querySelector('.lf-chip-text').textContent = type;
      b.addEventListener('click', function () { _lfChipClick(prefix, type); });
      box.appendChild(b);
    });
  }
  Array.prototype.forEach.call(box.querySelectorAll('.lf-chip'), function (b) {
    var type = b.getAttribute('data-type');
    var on = type === current;
    b.classList.toggle('sel', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
    var tex = typeof TYPE_TEXTURE === 'object' && TYPE_TEXTURE ? TYPE_TEXTURE[type] : '';
    Array.prototype.slice.call(b.classList).forEach(function (c) { if (c.indexOf('tex-') === 0) b.classList.remove(c); });
    if (on && textured && tex && tex !== 'solid') b.classList.add('tex-' + tex);
  });
}

function _lfChipClick(prefix, type) {
  var field = _lfEl(prefix + '-entry');
  if (!field) return;
  field.value = field.value === type ? '' : type;
  hideAutoAnnot('divetype-auto-label');
  _lfRenderChips(prefix);
  _updateSectionSummary('cs-dive');
}

/* ------------------------------------------------------------------ */
/* Segmented toggles and weather                                       */
/* ------------------------------------------------------------------ */

function _lfPaintSegments() {
  document.querySelectorAll('#log-form [data-seg-target]').forEach(function (group) {
    var value = _lfVal(group.getAttribute('data-seg-target'));
    group.querySelectorAll('button[data-value]').forEach(function (b) {
      var on = b.getAttribute('data-value') === value;
      b.classList.toggle('active', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    });
  });
}

function _lfSegmentClick(group, button) {
  var target = _lfEl(group.getAttribute('data-seg-target'));
  if (!target) return;
  var value = button.getAttribute('data-value');
  // Weather icons toggle off; the other groups always hold one choice.
  if (group.hasAttribute('data-seg-clearable') && target.value === value) value = '';
  target.value = value;
  _lfPaintSegments();
  var sec = group.closest('.form-section');
  if (sec) _updateSectionSummary(sec.id);
}

/* ------------------------------------------------------------------ */
/* Dials                                                               */
/* ------------------------------------------------------------------ */

var LF_DIALS = [
  { field: 'f-vis', dial: 'f-vis-dial', min: 0, max: 30, start: 15, unit: 'm' },
  { field: 'f-temp', dial: 'f-temp-dial', min: 0, max: 35, start: 24, unit: '\u00b0C' }
];

function _lfDialFromField(d) {
  var dial = _lfEl(d.dial);
  if (!dial) return;
  var raw = _lfVal(d.field);
  var n = raw === '' ? NaN : Number(raw.replace(',', '.'));
  // An empty field leaves the dial where it is.
  if (isFinite(n)) dial.value = String(Math.min(d.max, Math.max(d.min, n)));
  else if (raw === '' && !dial.getAttribute('data-touched')) dial.value = String(d.start);
  _lfPaintDial(d);
}

// The track fills up to the thumb; the fill is drawn from a custom property.
function _lfPaintDial(d) {
  var dial = _lfEl(d.dial);
  if (!dial) return;
  var pct = ((Number(dial.value) - d.min) / (d.max - d.min)) * 100;
  dial.style.setProperty('--fill', pct + '%');
  dial.setAttribute('aria-valuetext', dial.value + ' ' + d.unit);
}

/* ------------------------------------------------------------------ */
/* Date and time pickers                                               */
/* ------------------------------------------------------------------ */

var LF_PICKERS = { 'f-date': 'Date', 'f-entrytime': 'Entry time', 'f-exittime': 'Exit time' };

function lfSyncPickerDisplay(id) {
  var input = _lfEl(id);
  var btn = _lfEl(id + '-display');
  if (!input || !btn) return;
  var value = String(input.value || '');
  var text;
  if (input.type === 'date' || id === 'f-date') text = value ? _formatDate(value) : 'Select date';
  else text = value || '\u2014';
  var label = btn.querySelector('.lf-picker-text') || btn;
  label.textContent = text;
  btn.classList.toggle('is-empty', !value);
  btn.setAttribute('aria-label', (LF_PICKERS[id] || id) + ': ' + text);
}

function lfInitPickerInputs() {
  // With a finger the big button is the control; with a mouse and keyboard
  // the real field stays reachable by Tab and takes typed values.
  var coarse = _lfMatches('(pointer: coarse)');
  Object.keys(LF_PICKERS).forEach(function (id) {
    var input = _lfEl(id);
    var btn = _lfEl(id + '-display');
    if (input) input.tabIndex = coarse ? -1 : 0;
    if (btn) btn.tabIndex = coarse ? 0 : -1;
    lfSyncPickerDisplay(id);
  });
  _lfRenderChips('f');
  _lfMapIfShown();
}

// The map is built the first time the form shows with its Dive section
// open: a map laid out in a hidden panel has no size to fetch tiles for.
function _lfMapIfShown() {
  var panel = _lfEl('panel-log');
  var dive = _lfEl('cs-dive');
  if (panel && panel.classList.contains('active') && dive && dive.classList.contains('open')) lfEnsureMap('f');
  else _lfRefreshMapSize('f');
}

function lfShowPicker(id) {
  var input = _lfEl(id);
  if (!input) return;
  try {
    if (typeof input.showPicker === 'function') {
      input.showPicker();
      return;
    }
  } catch (e) { /* not allowed here: fall back to the field itself */ }
  try { input.focus(); } catch (e) { /* ignore */ }
}
