// Appearance preferences: the light sand and dark harbour themes (or the
// system's choice) and the dive-type textures. Kept apart because they only
// read and write preferences and repaint; other modules only read the
// pattern table and the texture switches.

'use strict';

var THEME_COLOR_DARK = '#111E1D';
var THEME_COLOR_LIGHT = '#F5EBD8';
var _darkQuery = null;
try { _darkQuery = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null; } catch (e) { _darkQuery = null; }

function _themePref() {
  var v = _prefGet('orvane-theme');
  return v === 'light' || v === 'dark' ? v : 'system';
}

function applyTheme() {
  var pref = _themePref();
  var dark = pref === 'dark' || (pref !== 'light' && !!(_darkQuery && _darkQuery.matches));
  document.documentElement.classList.toggle('theme-harbour', dark);
  var meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', dark ? THEME_COLOR_DARK : THEME_COLOR_LIGHT);
  _call('_dfRerenderProfileIfOpen');
  _syncAppearanceControls();
}

function setThemePreference(pref) {
  if (pref !== 'light' && pref !== 'dark') pref = 'system';
  _prefSet('orvane-theme', pref);
  applyTheme();
}

function _syncAppearanceControls() {
  var pref = _themePref();
  document.querySelectorAll('[data-theme-val]').forEach(function (b) {
    var on = b.getAttribute('data-theme-val') === pref;
    b.classList.toggle('active', on);
    b.setAttribute('aria-checked', on ? 'true' : 'false');
    b.tabIndex = on ? 0 : -1;
  });
}

// The only copy of the dive-type pattern table. No prototype, so a look-up
// of "constructor" or "__proto__" finds nothing.
var TYPE_TEXTURE = Object.freeze(Object.assign(Object.create(null), {
  Boat: 'solid',
  Shore: 'dots',
  Drift: 'arcs',
  Night: 'dots',
  Cave: 'horizontal',
  Wreck: 'diagR',
  Reef: 'solid',
  Wall: 'vertical',
  Pinnacle: 'diagL',
  Muck: 'horizontal'
}));

function _texTypesOn() {
  return _prefGet('orvane-tex-types') === '1';
}
function _texLabelsOn() {
  return _texTypesOn() && _prefGet('orvane-tex-labels') === '1';
}

function applyTexPrefs() {
  document.documentElement.classList.toggle('tex-types', _texTypesOn());
  document.documentElement.classList.toggle('tex-labels', _texLabelsOn());
  _syncTextureControls();
}

function toggleTexTypes() {
  _prefSet('orvane-tex-types', _texTypesOn() ? '0' : '1');
  applyTexPrefs();
}

function toggleTexLabels() {
  if (!_texTypesOn()) return;
  _prefSet('orvane-tex-labels', _prefGet('orvane-tex-labels') === '1' ? '0' : '1');
  applyTexPrefs();
}

function _syncTextureControls() {
  var types = _el('tex-types-switch');
  var labels = _el('tex-labels-switch');
  var on = _texTypesOn();
  if (types) types.setAttribute('aria-checked', on ? 'true' : 'false');
  if (labels) {
    labels.setAttribute('aria-checked', _texLabelsOn() ? 'true' : 'false');
    labels.disabled = !on;
    var row = labels.closest('.switch-row');
    if (row) row.classList.toggle('is-disabled', !on);
  }
}
