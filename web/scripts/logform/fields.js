// The log form's fields and form state: the fixed option lists, the
// accordion of sections with their one-line summaries, and the small field
// helpers every other part of the form uses. Controls hold no state of their
// own: they write into the plain fields that saving reads, and
// lfSyncFromFields() repaints them from those fields.
//
// Controls are addressed by a form prefix ("f" is the log form) so that a
// second form could reuse them. This file loads first in the form's slot,
// because the other form files call these helpers.

'use strict';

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
