// The log form: its fixed option lists, the accordion of sections with their
// one-line summaries, and the richer controls over the plain fields: type
// chips, segmented toggles, weather icons, dials, date and time pickers,
// number wheels and the pin map with its reverse place look-up. Controls
// hold no state of their own: they write into the plain fields that saving
// reads, and lfSyncFromFields() repaints them from those fields.
//
// Controls are addressed by a form prefix ("f" is the log form) so that a
// second form could reuse them.

var LF_TYPES = ['Boat', 'Shore', 'Drift', 'Night', 'Cave', 'Wreck', 'Reef', 'Wall', 'Pinnacle', 'Muck'];

var LF_GASES = ['Air', 'Nitrox 29', 'Nitrox 30', 'Nitrox 31', 'Nitrox 32', 'Nitrox 33', 'Nitrox 34',
  'Nitrox 35', 'Trimix', 'Other'];

// Other modules key their tables on these exact names.
var LF_COUNTRIES = ['Afghanistan', 'Albania', 'Algeria', 'Angola', 'Antigua and Barbuda', 'Argentina',
  'Australia', 'Bahamas', 'Bahrain', 'Bangladesh', 'Barbados', 'Belize', 'Benin', 'Brazil', 'Brunei',
  'Cambodia', 'Cameroon', 'Canada', 'Cape Verde', 'Chile', 'China', 'Colombia', 'Comoros', 'Congo',
  'Costa Rica', 'Croatia', 'Cuba', 'Cyprus', 'Denmark', 'Djibouti', 'Dominica', 'Dominican Republic',
  'Ecuador', 'Egypt', 'El Salvador', 'Equatorial Guinea', 'Eritrea', 'Fiji', 'France', 'Gabon', 'Gambia',
  'Ghana', 'Greece', 'Grenada', 'Guatemala', 'Guinea', 'Guinea-Bissau', 'Guyana', 'Haiti', 'Honduras',
  'India', 'Indonesia', 'Iran', 'Iraq', 'Ireland', 'Israel', 'Italy', 'Jamaica', 'Japan', 'Jordan', 'Kenya',
  'Kiribati', 'Kuwait', 'Lebanon', 'Liberia', 'Libya', 'Madagascar', 'Malaysia', 'Maldives',
  'Marshall Islands', 'Mauritania', 'Mauritius', 'Mexico', 'Micronesia', 'Monaco', 'Morocco', 'Mozambique',
  'Myanmar', 'Namibia', 'Nauru', 'Netherlands', 'New Zealand', 'Nicaragua', 'Nigeria', 'North Korea',
  'Norway', 'Oman', 'Pakistan', 'Palau', 'Panama', 'Papua New Guinea', 'Peru', 'Philippines', 'Portugal',
  'Qatar', 'Russia', 'Saint Kitts and Nevis', 'Saint Lucia', 'Saint Vincent and the Grenadines', 'Samoa',
  'S\u00e3o Tom\u00e9 and Pr\u00edncipe', 'Saudi Arabia', 'Senegal', 'Seychelles', 'Sierra Leone', 'Singapore',
  'Solomon Islands', 'Somalia', 'South Africa', 'South Korea', 'Spain', 'Sri Lanka', 'Sudan', 'Suriname',
  'Tanzania', 'Thailand', 'Timor-Leste', 'Togo', 'Tonga', 'Trinidad and Tobago', 'Tunisia', 'Turkey',
  'Tuvalu', 'United Arab Emirates', 'United Kingdom', 'United States', 'Uruguay', 'Vanuatu', 'Venezuela',
  'Vietnam', 'Yemen'];

function _lfVal(id) {
  var el = document.getElementById(id);
  return el ? String(el.value).trim() : '';
}

function _lfSectionSummary(id) {
  var parts = [];
  var state = 'empty';
  var v = _lfVal;
  switch (id) {
    case 'cs-dive': {
      var num = v('f-divenum') || (document.getElementById('f-divenum') || {}).placeholder || '';
      if (!v('f-date') && !v('f-site')) return { text: 'Expand', state: 'empty' };
      if (num) parts.push('#' + num);
      if (v('f-date')) parts.push(_formatDate(v('f-date')));
      if (v('f-site')) parts.push(v('f-site'));
      if (v('f-region')) parts.push(v('f-region'));
      state = v('f-divenum') && v('f-date') && v('f-site') ? 'complete' : 'partial';
      break;
    }
    case 'cs-profile':
      if (v('f-depth')) parts.push(v('f-depth') + ' m max');
      if (v('f-avgdepth')) parts.push(v('f-avgdepth') + ' m avg');
      if (v('f-time')) parts.push(v('f-time') + ' min');
      state = v('f-time') && v('f-depth') ? 'complete' : 'partial';
      break;
    case 'cs-notes': {
      var title = v('f-title');
      if (title) {
        parts.push(title.length > 24 ? title.slice(0, 21) + '\u2026' : title);
        state = 'partial';
      } else if (v('f-notes')) {
        parts.push('Notes');
        state = 'complete';
      }
      break;
    }
    case 'cs-marine': {
      var n = typeof sightings !== 'undefined' && Array.isArray(sightings) ? sightings.length : 0;
      if (!n) return { text: '0 sightings', state: 'zero' };
      return { text: '\u2713 ' + n + (n === 1 ? ' sighting' : ' sightings'), state: 'complete' };
    }
    case 'cs-conditions':
      if (v('f-vis')) parts.push(v('f-vis') + ' m vis');
      if (v('f-temp')) parts.push(v('f-temp') + '\u00b0C');
      if (v('f-current')) parts.push(v('f-current'));
      state = v('f-vis') && v('f-temp') ? 'complete' : 'partial';
      break;
    case 'cs-equipment':
      if (v('f-pstart') && v('f-pend')) parts.push(v('f-pstart') + '\u2192' + v('f-pend') + ' bar');
      if (v('f-gas')) parts.push(v('f-gas'));
      if (v('f-tanksize')) parts.push(v('f-tanksize') + ' L');
      state = v('f-pstart') && v('f-pend') && v('f-gas') ? 'complete' : 'partial';
      break;
    case 'cs-signoff':
      if (v('f-buddy')) parts.push(v('f-buddy'));
      if (v('f-liveaboard')) parts.push(v('f-liveaboard'));
      state = 'partial';
      break;
    default:
      return null;
  }
  if (!parts.length) return { text: 'Expand', state: 'empty' };
  var text = parts.join(' \u00b7 ');
  return { text: state === 'complete' ? '\u2713 ' + text : text, state: state };
}

function _updateSectionSummary(id) {
  var sec = document.getElementById(id);
  if (!sec) return;
  var out = _lfSectionSummary(id);
  var el = sec.querySelector('.cs-summary');
  if (!out || !el) return;
  el.textContent = out.text;
  el.classList.remove('complete', 'partial', 'zero');
  if (out.state !== 'empty') el.classList.add(out.state);
}

function toggleSection(id) {
  var sec = document.getElementById(id);
  if (!sec) return;
  var wasOpen = sec.classList.contains('open');
  document.querySelectorAll('#panel-log .form-section.open').forEach(function (s) {
    s.classList.remove('open');
    var h = s.querySelector('.cs-head');
    if (h) h.setAttribute('aria-expanded', 'false');
    _updateSectionSummary(s.id);
  });
  if (wasOpen) return;
  sec.classList.add('open');
  var head = sec.querySelector('.cs-head');
  if (head) head.setAttribute('aria-expanded', 'true');
  if (typeof lfOnSectionOpen === 'function') {
    try { lfOnSectionOpen(id); } catch (e) { if (window.console) console.warn(e); }
  }
  if (window.matchMedia && window.matchMedia('(max-width: 600px)').matches) {
    var reduce = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    var top = sec.getBoundingClientRect().top + (window.scrollY || 0) - 12;
    try { window.scrollTo({ top: top, behavior: reduce ? 'auto' : 'smooth' }); } catch (e) { /* no layout */ }
  }
}

function _lfFillSelect(id, values, labels) {
  var sel = document.getElementById(id);
  if (!sel || sel.getAttribute('data-filled')) return;
  values.forEach(function (val, i) {
    var o = document.createElement('option');
    o.value = val;
    o.textContent = labels ? labels[i] : val;
    sel.appendChild(o);
  });
  sel.setAttribute('data-filled', '1');
}

function _lfEl(id) { return document.getElementById(id); }

function _lfSetVal(id, value) {
  var el = _lfEl(id);
  if (el) el.value = value === null || value === undefined ? '' : String(value);
}

function _lfMatches(query) {
  try { return !!(window.matchMedia && window.matchMedia(query).matches); } catch (e) { return false; }
}

// Wide screens get the right-hand rail; narrow ones the compact map.
var LF_WIDE_QUERY = '(min-width: 1024px)';
function _lfWide() { return _lfMatches(LF_WIDE_QUERY); }

function hideAutoAnnot(labelId) {
  var el = _lfEl(labelId);
  if (el) el.hidden = true;
}

function showAutoAnnot(labelId) {
  var el = _lfEl(labelId);
  if (el) el.hidden = false;
}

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

/* ------------------------------------------------------------------ */
/* Number wheels                                                       */
/* ------------------------------------------------------------------ */

var LF_SCROLLERS = {
  'f-pstart': { title: 'Start pressure', unit: 'bar', min: 0, max: 300, step: 5, start: 200 },
  'f-pend': { title: 'End pressure', unit: 'bar', min: 0, max: 300, step: 5, start: 50 },
  'f-weight': { title: 'Weight', unit: 'kg', min: 0, max: 20, step: 0.5, start: 6 },
  'f-tanksize': { title: 'Tank size', unit: 'L', min: 3, max: 18, step: 0.5, start: 12 }
};
var LF_WHEEL_ROW_PX = 44;
var LF_WHEEL_VISIBLE = 5;
var LF_WHEEL_SETTLE_MS = 60;

// Each value is min + index x step, rounded: repeated addition of 0.5 or
// 0.1 drifts and would show 5.999999 on the wheel.
function _lfWheelValues(cfg) {
  var n = Math.round((cfg.max - cfg.min) / cfg.step) + 1;
  var out = [];
  for (var i = 0; i < n; i++) out.push(Math.round((cfg.min + i * cfg.step) * 100) / 100);
  return out;
}

// The row a wheel opens on: the field's value snapped to the nearest step
// and clamped to the range, or the table's starting value.
function _lfWheelStartIndex(cfg, raw) {
  var text = String(raw === null || raw === undefined ? '' : raw).trim();
  var v = text === '' ? NaN : Number(text.replace(',', '.'));
  if (!isFinite(v)) v = cfg.start;
  var last = Math.round((cfg.max - cfg.min) / cfg.step);
  return Math.max(0, Math.min(last, Math.round((v - cfg.min) / cfg.step)));
}

var _lfWheel = null; // { fieldId, cfg, values, index, el, list, timer, prevFocus }

function lfOpenNumScroller(fieldId) {
  var cfg = LF_SCROLLERS[fieldId];
  var field = _lfEl(fieldId);
  if (!cfg || !field || _lfWheel) return;
  var values = _lfWheelValues(cfg);
  var index = _lfWheelStartIndex(cfg, field.value);
  var overlay = document.createElement('div');
  overlay.id = 'num-scroller';
  overlay.className = 'overlay-backdrop lf-wheel-overlay';
  var pad = LF_WHEEL_ROW_PX * Math.floor(LF_WHEEL_VISIBLE / 2);
  var rows = values.map(function (v, i) {
    return '<div class="lf-wheel-row" role="option" id="lf-wheel-opt-' + i + '" data-index="' + i +
      '" aria-selected="false">' + v + '</div>';
  }).join('');
  overlay.innerHTML =
    '<div class="dialog-card lf-wheel-card" role="dialog" aria-modal="true" aria-labelledby="lf-wheel-title">' +
    '<div class="lf-wheel-head"><h2 id="lf-wheel-title" class="lf-wheel-title"></h2>' +
    '<span class="lf-wheel-unit"></span></div>' +
    '<div class="lf-wheel-frame"><div class="lf-wheel-band" aria-hidden="true"></div>' +
    '<div class="lf-wheel" role="listbox" tabindex="0" aria-labelledby="lf-wheel-title" style="height:' +
    (LF_WHEEL_ROW_PX * LF_WHEEL_VISIBLE) + 'px">' +
    '<div class="lf-wheel-pad" style="height:' + pad + 'px"></div>' + rows +
    '<div class="lf-wheel-pad" style="height:' + pad + 'px"></div></div></div>' +
    '<div class="dialog-actions"><button type="button" class="btn btn-ghost lf-wheel-cancel">Cancel</button>' +
    '<button type="button" class="btn btn-primary lf-wheel-set">Set</button></div></div>';
  overlay.querySelector('.lf-wheel-title').textContent = cfg.title;
  overlay.querySelector('.lf-wheel-unit').textContent = cfg.unit;
  document.body.appendChild(overlay);
  var list = overlay.querySelector('.lf-wheel');
  _lfWheel = {
    fieldId: fieldId, cfg: cfg, values: values, index: index, el: overlay, list: list, timer: null,
    prevFocus: document.activeElement
  };
  overlay.addEventListener('click', function (ev) {
    if (ev.target === overlay) closeTopOverlay();
  });
  overlay.querySelector('.lf-wheel-cancel').addEventListener('click', function () { closeTopOverlay(); });
  overlay.querySelector('.lf-wheel-set').addEventListener('click', lfNumScrollerCommit);
  list.addEventListener('click', function (ev) {
    var row = ev.target.closest ? ev.target.closest('.lf-wheel-row') : null;
    if (row) _lfWheelGo(parseInt(row.getAttribute('data-index'), 10), true);
  });
  list.addEventListener('scroll', function () {
    if (!_lfWheel) return;
    clearTimeout(_lfWheel.timer);
    _lfWheel.timer = setTimeout(_lfWheelSettle, LF_WHEEL_SETTLE_MS);
  });
  list.addEventListener('keydown', _lfWheelKey);
  _lockScroll();
  _pushOverlayState({ type: 'numScroller', field: fieldId });
  _lfWheelGo(index, false);
  try { list.focus({ preventScroll: true }); } catch (e) { /* ignore */ }
}

function _lfWheelMark(i) {
  var w = _lfWheel;
  w.index = i;
  w.list.querySelectorAll('.lf-wheel-row').forEach(function (r, j) {
    r.classList.toggle('is-centre', j === i);
    r.setAttribute('aria-selected', j === i ? 'true' : 'false');
  });
  w.list.setAttribute('aria-activedescendant', 'lf-wheel-opt-' + i);
}

function _lfWheelGo(i, smooth) {
  var w = _lfWheel;
  if (!w) return;
  i = Math.max(0, Math.min(w.values.length - 1, i));
  _lfWheelMark(i);
  var top = i * LF_WHEEL_ROW_PX;
  var reduce = _lfMatches('(prefers-reduced-motion: reduce)');
  try { w.list.scrollTo({ top: top, behavior: smooth && !reduce ? 'smooth' : 'auto' }); } catch (e) { w.list.scrollTop = top; }
  if (!smooth || reduce) w.list.scrollTop = top;
}

// Scrolling stopped: the row nearest the centre band is the value.
function _lfWheelSettle() {
  var w = _lfWheel;
  if (!w) return;
  w.timer = null;
  var i = Math.round(w.list.scrollTop / LF_WHEEL_ROW_PX);
  i = Math.max(0, Math.min(w.values.length - 1, i));
  if (Math.abs(w.list.scrollTop - i * LF_WHEEL_ROW_PX) > 1) _lfWheelGo(i, true);
  else _lfWheelMark(i);
}

function _lfWheelKey(ev) {
  var w = _lfWheel;
  if (!w) return;
  var moves = { ArrowUp: -1, ArrowDown: 1, PageUp: -5, PageDown: 5 };
  if (Object.prototype.hasOwnProperty.call(moves, ev.key)) {
    ev.preventDefault();
    _lfWheelGo(w.index + moves[ev.key], true);
  } else if (ev.key === 'Home') {
    ev.preventDefault();
    _lfWheelGo(0, true);
  } else if (ev.key === 'End') {
    ev.preventDefault();
    _lfWheelGo(w.values.length - 1, true);
  } else if (ev.key === 'Enter') {
    ev.preventDefault();
    lfNumScrollerCommit();
  }
}

function lfNumScrollerCommit() {
  var w = _lfWheel;
  if (!w) return;
  // A pending settle would otherwise be lost: take the row under the band.
  if (w.timer) _lfWheelSettle();
  var field = _lfEl(w.fieldId);
  if (field) {
    field.value = String(w.values[w.index]);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  closeTopOverlay();
}

function closeNumScrollerDirect() {
  var w = _lfWheel;
  if (!w) return;
  _lfWheel = null;
  clearTimeout(w.timer);
  if (w.el.parentNode) w.el.parentNode.removeChild(w.el);
  _unlockScroll();
  if (w.prevFocus && typeof w.prevFocus.focus === 'function' && document.contains(w.prevFocus)) {
    try { w.prevFocus.focus({ preventScroll: true }); } catch (e) { /* gone */ }
  }
}

/* ------------------------------------------------------------------ */
/* Pin map                                                             */
/* ------------------------------------------------------------------ */

var LF_DEFAULT_CENTRE = [-2.0, 118.0];
var LF_DEFAULT_ZOOM = 4;
var LF_COORD_ZOOM = 11;
var LF_PIN_ZOOM = 12;
var LF_GEOCODE_DELAY_MS = 700;
var LF_TILE_FAILS_OFFLINE = 5;
var LF_PICKER_CLOSE_MS = 500;
var LF_GEO_TIMEOUT_MS = 15000;
var LF_TEXT_NO_PIN = 'Tap the map or use your location';
var LF_TEXT_OFFLINE = '\u26A0 Map unavailable offline \u2014 enter coordinates manually';
var LF_TEXT_LOCATE = '\u2295 Use my location';

var _lfMaps = {};

function _lfMapState(prefix) {
  if (!_lfMaps[prefix]) {
    _lfMaps[prefix] = {
      map: null, marker: null, geocodeTimer: null, pendingPlace: null, tried: false, loading: null,
      manualByChoice: false, compact: false, offline: false, tileFails: 0, tileLoads: 0, geocodeSeq: 0, pickerOpen: false,
      pickerCloseTimer: null
    };
  }
  return _lfMaps[prefix];
}

function _lfCoords(prefix) {
  var lat = _lfVal(prefix + '-gps-lat');
  var lng = _lfVal(prefix + '-gps-lng');
  var a = lat === '' ? NaN : Number(lat);
  var b = lng === '' ? NaN : Number(lng);
  return isFinite(a) && isFinite(b) ? [a, b] : null;
}

function _lfShowReadout(prefix) {
  var out = _lfEl(prefix + '-coords');
  if (!out) return;
  var c = _lfCoords(prefix);
  out.textContent = c ? c[0].toFixed(4) + ', ' + c[1].toFixed(4) : LF_TEXT_NO_PIN;
  out.classList.toggle('is-empty', !c);
}

function _lfGeoRow(prefix, text, sub, state) {
  var row = _lfEl(prefix + '-geo-row');
  if (!row) return;
  row.hidden = false;
  _lfEl(prefix + '-geo-text').textContent = text;
  _lfEl(prefix + '-geo-sub').textContent = sub || '';
  var btn = _lfEl(prefix + '-geo-confirm');
  btn.disabled = state === 'saved' || state === 'looking';
  btn.textContent = state === 'saved' ? '\u2713 Saved' : 'Confirm';
  row.classList.toggle('is-saved', state === 'saved');
  row.classList.toggle('is-looking', state === 'looking');
}

function _lfHideGeoRow(prefix) {
  var row = _lfEl(prefix + '-geo-row');
  if (row) row.hidden = true;
  var btn = _lfEl(prefix + '-geo-confirm');
  if (btn) { btn.disabled = false; btn.textContent = 'Confirm'; }
}

function _lfShowOffline(prefix) {
  var st = _lfMapState(prefix);
  st.offline = true;
  var map = _lfEl(prefix + '-map');
  if (map) map.hidden = true;
  var off = _lfEl(prefix + '-map-offline');
  if (off) off.hidden = false;
  var block = _lfEl(prefix + '-map-block');
  if (block) block.classList.add('is-offline');
  _lfOpenManual(prefix, false);
}

function _lfMapsKit() { return window.L; }

function lfEnsureMap(prefix) {
  prefix = prefix || 'f';
  var st = _lfMapState(prefix);
  if (st.map) {
    _lfRefreshMapSize(prefix);
    return Promise.resolve(st.map);
  }
  if (st.offline) return Promise.resolve(null);
  if (st.loading) return st.loading;
  var el = _lfEl(prefix + '-map');
  if (!el) return Promise.resolve(null);
  st.tried = true;
  var kit = typeof loadLeaflet === 'function' ? loadLeaflet() : Promise.reject(new Error('no map kit'));
  var ends = typeof loadEndpoints === 'function' ? loadEndpoints() : Promise.resolve();
  st.loading = Promise.all([kit, ends]).then(function () {
    return _lfBuildMap(prefix, el);
  }).catch(function (e) {
    if (window.console) console.warn('Velmora: map unavailable', e);
    // The page may be going away while the kit loads.
    try { _lfShowOffline(prefix); } catch (e2) { /* nothing left to show it in */ }
    return null;
  }).then(function (map) {
    st.loading = null;
    return map;
  });
  return st.loading;
}

function _lfBuildMap(prefix, el) {
  var L = _lfMapsKit();
  var st = _lfMapState(prefix);
  var c = _lfCoords(prefix);
  var map = L.map(el, { scrollWheelZoom: false, zoomControl: true, attributionControl: true });
  map.setView(c || LF_DEFAULT_CENTRE, c ? LF_COORD_ZOOM : LF_DEFAULT_ZOOM);
  var tiles = _mapTileLayer();
  tiles.on('tileerror', function () {
    st.tileFails += 1;
    if (st.tileFails > LF_TILE_FAILS_OFFLINE && !st.offline) _lfShowOffline(prefix);
  });
  tiles.on('tileload', function () { st.tileLoads += 1; });
  // A small map may ask for only four tiles: when the whole first view has
  // settled with none of them loaded, the diver is offline all the same.
  tiles.on('load', function () {
    if (!st.offline && st.tileLoads === 0 && st.tileFails > 0) _lfShowOffline(prefix);
  });
  tiles.addTo(map);
  var marker = L.marker(c || LF_DEFAULT_CENTRE, { draggable: true, keyboard: true, title: 'Dive site pin' }).addTo(map);
  st.map = map;
  st.marker = marker;
  map.on('click', function (ev) {
    if (st.compact) { lfOpenMapPicker(prefix); return; }
    _lfMovePin(prefix, ev.latlng.lat, ev.latlng.lng);
  });
  marker.on('click', function () { if (st.compact) lfOpenMapPicker(prefix); });
  marker.on('dragend', function () {
    var p = marker.getLatLng();
    _lfMovePin(prefix, p.lat, p.lng);
  });
  // A dive that already has coordinates shows them; the place was settled
  // when it was logged, so there is nothing to look up.
  _lfShowReadout(prefix);
  _lfApplyCompact(prefix);
  return map;
}

function _lfRefreshMapSize(prefix) {
  var st = _lfMapState(prefix || 'f');
  if (!st.map) return;
  // Let the layout settle (panel switch, rail move) before measuring.
  setTimeout(function () { if (st.map) st.map.invalidateSize(); }, 0);
}

// A tap or a drag moved the pin: write the fields, then look the place up
// once the diver stops moving it.
function _lfMovePin(prefix, lat, lng) {
  var st = _lfMapState(prefix);
  _lfSetVal(prefix + '-gps-lat', Number(lat).toFixed(6));
  _lfSetVal(prefix + '-gps-lng', Number(lng).toFixed(6));
  if (st.marker) st.marker.setLatLng([lat, lng]);
  _lfShowReadout(prefix);
  _lfScheduleGeocode(prefix, lat, lng);
}

function _lfScheduleGeocode(prefix, lat, lng) {
  var st = _lfMapState(prefix);
  // Ask about the point the form holds, not the pixel's full precision.
  lat = Number(Number(lat).toFixed(6));
  lng = Number(Number(lng).toFixed(6));
  clearTimeout(st.geocodeTimer);
  st.geocodeSeq += 1;
  st.pendingPlace = null;
  _lfGeoRow(prefix, 'Looking up place\u2026', '', 'looking');
  var seq = st.geocodeSeq;
  st.geocodeTimer = setTimeout(function () {
    st.geocodeTimer = null;
    _lfReverseGeocode(prefix, lat, lng, seq);
  }, LF_GEOCODE_DELAY_MS);
}

// Nominatim's address parts, from the most to the least useful for a diver.
function _lfPlaceFromAddress(address) {
  var a = address && typeof address === 'object' ? address : {};
  var pick = function (k) { return typeof a[k] === 'string' ? a[k].trim() : ''; };
  var region = '';
  ['state', 'county', 'region', 'island', 'city'].some(function (k) { region = pick(k); return !!region; });
  return { region: region, country: pick('country') };
}

function _lfReverseGeocode(prefix, lat, lng, seq) {
  var st = _lfMapState(prefix);
  return loadEndpoints().then(function () {
    return _fetchJson(_endpointJoin('nominatim', 'reverse') + '?format=jsonv2&lat=' + encodeURIComponent(lat) +
      '&lon=' + encodeURIComponent(lng) + '&zoom=8&accept-language=en');
  }).then(function (doc) {
    if (seq !== st.geocodeSeq) return;
    var place = _lfPlaceFromAddress(doc && doc.address);
    st.pendingPlace = place;
    var text = [place.region, place.country].filter(Boolean).join(' \u00b7 ') || 'Open water';
    _lfGeoRow(prefix, text, 'From the pin \u2014 tap to confirm', 'ready');
  }).catch(function () {
    if (seq !== st.geocodeSeq) return;
    st.pendingPlace = null;
    _lfGeoRow(prefix, 'Place lookup unavailable \u2014 confirm or skip', '', 'ready');
  });
}

function _lfConfirmPlace(prefix) {
  var st = _lfMapState(prefix);
  var place = st.pendingPlace;
  if (place) {
    var sel = _lfEl(prefix + '-location');
    var known = !!place.country && LF_COUNTRIES.indexOf(place.country) >= 0;
    if (sel) sel.value = known ? place.country : '';
    _lfSetVal(prefix + '-region', place.region);
    lfCountryChange(prefix);
  }
  var text = _lfEl(prefix + '-geo-text');
  _lfGeoRow(prefix, text ? text.textContent : '', 'Saved to Country / Region', 'saved');
  _updateSectionSummary('cs-dive');
  if (st.pickerOpen) {
    clearTimeout(st.pickerCloseTimer);
    st.pickerCloseTimer = setTimeout(function () {
      st.pickerCloseTimer = null;
      if (st.pickerOpen) closeMapPicker();
    }, LF_PICKER_CLOSE_MS);
  }
}

function lfSetPin(prefix, lat, lng, geocode) {
  prefix = prefix || 'f';
  var a = typeof lat === 'number' ? lat : (lat === '' || lat === null || lat === undefined ? NaN : Number(lat));
  var b = typeof lng === 'number' ? lng : (lng === '' || lng === null || lng === undefined ? NaN : Number(lng));
  if (!isFinite(a) || !isFinite(b)) return;
  var st = _lfMapState(prefix);
  _lfSetVal(prefix + '-gps-lat', a.toFixed(6));
  _lfSetVal(prefix + '-gps-lng', b.toFixed(6));
  _lfShowReadout(prefix);
  _lfRenderChips(prefix);
  if (st.marker) st.marker.setLatLng([a, b]);
  if (st.map) st.map.setView([a, b], LF_PIN_ZOOM);
  if (geocode) _lfScheduleGeocode(prefix, a, b);
  else {
    clearTimeout(st.geocodeTimer);
    st.geocodeSeq += 1;
    st.pendingPlace = null;
    _lfHideGeoRow(prefix);
  }
}

function lfCountryChange(prefix) {
  prefix = prefix || 'f';
  var country = _lfVal(prefix + '-location');
  _updateSectionSummary('cs-dive');
  if (typeof prefetchSearchBbox === 'function') prefetchSearchBbox(prefix);
  if (typeof updateSpeciesRegionFilter === 'function') {
    try { updateSpeciesRegionFilter(country); } catch (e) { if (window.console) console.warn(e); }
  }
  var st = _lfMapState(prefix);
  if (!st.map || !country) return Promise.resolve();
  return loadEndpoints().then(function () {
    return _fetchJson(_endpointJoin('nominatim', 'search') + '?q=' + encodeURIComponent(country) +
      '&format=json&limit=1&accept-language=en');
  }).then(function (list) {
    var box = Array.isArray(list) && list[0] && list[0].boundingbox;
    if (!Array.isArray(box) || box.length < 4 || !st.map) return;
    var s = parseFloat(box[0]), n = parseFloat(box[1]), w = parseFloat(box[2]), e = parseFloat(box[3]);
    if (![s, n, w, e].every(isFinite)) return;
    // The diver may have picked another country meanwhile.
    if (_lfVal(prefix + '-location') !== country) return;
    st.map.fitBounds([[s, w], [n, e]]);
  }).catch(function () { /* the map simply stays where it is */ });
}

/* Use my location ---------------------------------------------------- */

function lfUseMyLocation(prefix) {
  prefix = prefix || 'f';
  var btn = _lfEl(prefix + '-locate-btn');
  var geo = window.navigator && window.navigator.geolocation;
  if (!geo || typeof geo.getCurrentPosition !== 'function') {
    _lfShowOffline(prefix);
    return;
  }
  if (btn) { btn.textContent = '\u2026 locating'; btn.disabled = true; }
  var restore = function () { if (btn) { btn.textContent = LF_TEXT_LOCATE; btn.disabled = false; } };
  try {
    geo.getCurrentPosition(function (pos) {
      restore();
      lfSetPin(prefix, pos.coords.latitude, pos.coords.longitude, true);
      var status = _lfEl(prefix + '-gps-status');
      if (status) status.textContent = '';
    }, function () {
      restore();
      var status = _lfEl(prefix + '-gps-status');
      if (status) status.textContent = 'Location unavailable \u2014 drop the pin manually.';
    }, { enableHighAccuracy: true, timeout: LF_GEO_TIMEOUT_MS, maximumAge: 0 });
  } catch (e) {
    restore();
    _lfShowOffline(prefix);
  }
}

/* Manual coordinates ------------------------------------------------- */

function _lfOpenManual(prefix, byChoice) {
  var st = _lfMapState(prefix);
  var panel = _lfEl(prefix + '-manual');
  if (!panel) return;
  if (byChoice) st.manualByChoice = true;
  if (panel.hidden) {
    var c = _lfCoords(prefix);
    _lfSetVal(prefix + '-man-lat', c ? c[0].toFixed(6) : '');
    _lfSetVal(prefix + '-man-lng', c ? c[1].toFixed(6) : '');
    var msg = _lfEl(prefix + '-man-msg');
    if (msg) { msg.textContent = ''; msg.className = 'lf-man-msg'; }
  }
  panel.hidden = false;
  var t = _lfEl(prefix + '-manual-toggle');
  if (t) { t.textContent = '\u2715 Hide'; t.setAttribute('aria-expanded', 'true'); }
}

function _lfCloseManual(prefix) {
  var st = _lfMapState(prefix);
  // Offline, the fields are the only way in: they stay.
  if (st.offline) return;
  st.manualByChoice = false;
  var panel = _lfEl(prefix + '-manual');
  if (panel) panel.hidden = true;
  var t = _lfEl(prefix + '-manual-toggle');
  if (t) { t.textContent = '\u270E Enter coordinates'; t.setAttribute('aria-expanded', 'false'); }
  _lfShowReadout(prefix);
}

function lfToggleManualCoords(prefix) {
  prefix = prefix || 'f';
  var panel = _lfEl(prefix + '-manual');
  if (!panel) return;
  if (panel.hidden) _lfOpenManual(prefix, true);
  else _lfCloseManual(prefix);
}

function _lfManualReadout(prefix) {
  var out = _lfEl(prefix + '-coords');
  if (!out) return;
  var a = _lfVal(prefix + '-man-lat');
  var b = _lfVal(prefix + '-man-lng');
  out.textContent = (a || '\u2014') + ', ' + (b || '\u2014');
  out.classList.remove('is-empty');
}

function _lfParseCoord(text) {
  var t = String(text || '').trim().replace(',', '.');
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return NaN;
  return Number(t);
}

function lfApplyManualCoords(prefix) {
  prefix = prefix || 'f';
  var msg = _lfEl(prefix + '-man-msg');
  var say = function (text, ok) {
    if (!msg) return;
    msg.textContent = text;
    msg.className = 'lf-man-msg ' + (ok ? 'is-ok' : 'is-error');
  };
  var lat = _lfParseCoord(_lfVal(prefix + '-man-lat'));
  var lng = _lfParseCoord(_lfVal(prefix + '-man-lng'));
  if (!isFinite(lat) || !isFinite(lng)) { say('Enter both latitude and longitude.', false); return false; }
  if (lat < -90 || lat > 90 || lng < -180 || lng > 180) {
    say('Latitude must be -90..90, longitude -180..180.', false);
    return false;
  }
  lfSetPin(prefix, lat, lng, true);
  say('\u2713 Pin set', true);
  return true;
}

/* Full-screen map picker --------------------------------------------- */

function lfOpenMapPicker(prefix) {
  prefix = prefix || 'f';
  var st = _lfMapState(prefix);
  var block = _lfEl(prefix + '-map-block');
  if (st.pickerOpen || !block) return;
  var overlay = document.createElement('div');
  overlay.id = 'map-picker';
  overlay.className = 'lf-map-picker';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-labelledby', 'map-picker-title');
  overlay.innerHTML = '<div class="lf-map-picker-bar"><h2 id="map-picker-title" class="lf-map-picker-title">Set location</h2>' +
    '<button type="button" class="btn btn-quiet btn-sm lf-map-picker-close">Done</button></div>' +
    '<div class="lf-map-picker-body"></div>';
  document.body.appendChild(overlay);
  st.pickerOpen = true;
  st.pickerHome = block.parentNode;
  st.pickerPrevFocus = document.activeElement;
  overlay.querySelector('.lf-map-picker-body').appendChild(block);
  overlay.querySelector('.lf-map-picker-close').addEventListener('click', closeMapPicker);
  _lockScroll();
  _pushOverlayState({ type: 'mapPicker', prefix: prefix });
  _lfApplyCompact(prefix);
  _lfRefreshMapSize(prefix);
  try { overlay.querySelector('.lf-map-picker-close').focus({ preventScroll: true }); } catch (e) { /* ignore */ }
}

function closeMapPicker() {
  if (_lfMapState('f').pickerOpen) closeTopOverlay();
}

function closeMapPickerDirect() {
  Object.keys(_lfMaps).forEach(function (prefix) {
    var st = _lfMaps[prefix];
    if (!st.pickerOpen) return;
    st.pickerOpen = false;
    clearTimeout(st.pickerCloseTimer);
    st.pickerCloseTimer = null;
    var overlay = _lfEl('map-picker');
    var block = _lfEl(prefix + '-map-block');
    if (block && st.pickerHome) st.pickerHome.appendChild(block);
    if (overlay && overlay.parentNode) overlay.parentNode.removeChild(overlay);
    _unlockScroll();
    _lfApplyLayout();
    if (st.pickerPrevFocus && document.contains(st.pickerPrevFocus)) {
      try { st.pickerPrevFocus.focus({ preventScroll: true }); } catch (e) { /* ignore */ }
    }
  });
}

function _lfApplyCompact(prefix) {
  var st = _lfMapState(prefix);
  st.compact = !_lfWide() && !st.pickerOpen;
  var block = _lfEl(prefix + '-map-block');
  if (block) block.classList.toggle('is-compact', st.compact);
  if (!st.map) return;
  var on = !st.compact;
  ['dragging', 'touchZoom', 'doubleClickZoom', 'boxZoom', 'keyboard'].forEach(function (h) {
    if (st.map[h]) { if (on) st.map[h].enable(); else st.map[h].disable(); }
  });
  // The wheel scrolls the page in the form; in the picker it zooms.
  if (st.map.scrollWheelZoom) { if (st.pickerOpen) st.map.scrollWheelZoom.enable(); else st.map.scrollWheelZoom.disable(); }
  if (st.marker && st.marker.dragging) { if (on) st.marker.dragging.enable(); else st.marker.dragging.disable(); }
}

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
