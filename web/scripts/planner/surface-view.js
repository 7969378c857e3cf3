// Surface-interval calculator: the cards of the planned dives in #plan-surface, the add and
// edit form, reordering and the conservatism switch. The Plan panel redraws around this
// column whenever it likes, so a render is cheap and keeps a half-typed form and its focus.

'use strict';

var _planResult = null;  // the last chain's readouts, or null
var _planBusy = false;
var _planRun = 0;        // only the latest calculation may show its result
var _planForm = null;    // { mode: 'add' | 'edit', index, depth, time, entry, gas } while open
var _planDragFrom = -1;

/* Actions */

async function planRecalcSurface() {
  var run = ++_planRun;
  if (!_planDives.length) {
    _planResult = null;
    _planBusy = false;
    _renderSurfacePlan();
    return null;
  }
  _planBusy = true;
  _planResult = null;
  _renderSurfacePlan();
  var result = null;
  try {
    result = await planCalculateSurfacePlan();
  } catch (err) {
    console.warn('Surface intervals could not be calculated:', err && err.message ? err.message : err);
  }
  if (run !== _planRun) return result;  // a later change started its own calculation
  _planResult = result;
  _planBusy = false;
  _renderSurfacePlan();
  return result;
}

// Copies what was typed into the form on screen to _planForm, when that form is the open one.
function _planSyncForm(root) {
  var form = root && root.querySelector('.si-form');
  if (!form || !_planForm || form.getAttribute('data-mode') !== _planForm.mode ||
      Number(form.getAttribute('data-index')) !== _planForm.index) return;
  ['depth', 'time', 'entry', 'gas'].forEach(function (k) {
    if (form.elements[k]) _planForm[k] = form.elements[k].value;
  });
}

// The open form's values, as typed: depth and time as numbers above 0 or null.
function _planFormInput() {
  _planSyncForm(document.getElementById('plan-surface'));
  var f = _planForm || {};
  var number = function (v) {
    var n = Number(String(v == null ? '' : v).trim());
    return String(v == null ? '' : v).trim() !== '' && isFinite(n) && n > 0 ? n : null;
  };
  return {
    depth: number(f.depth),
    time: number(f.time),
    entryTime: _planClockMinutes(f.entry) === null ? '' : _planClockText(_planClockMinutes(f.entry)),
    gas: PLAN_GASES.indexOf(f.gas) >= 0 ? f.gas : 'Air',
  };
}

function _planOpenForm(mode, index) {
  var d = mode === 'edit' ? _planDives[index] : null;
  _planForm = d
    ? { mode: 'edit', index: index, depth: String(d.depth), time: String(d.time), entry: d.entryTime || '', gas: d.gas }
    : { mode: 'add', index: -1, depth: '', time: '', entry: '', gas: 'Air' };
  _renderSurfacePlan();
  var first = document.querySelector('#plan-surface .si-form input');
  if (first) first.focus();
}

function planAddDive() {
  var v = _planFormInput();
  if (v.depth === null || v.time === null) return false;
  _planDives.push({ seq: ++_planSeq, depth: v.depth, time: v.time, gas: v.gas, entryTime: v.entryTime });
  _planForm = null;
  planRecalcSurface();
  return true;
}

function planSaveEdit(i) {
  var v = _planFormInput();
  var dive = _planDives[i];
  if (!dive || v.depth === null || v.time === null) return false;
  dive.depth = v.depth;
  dive.time = v.time;
  dive.gas = v.gas;
  dive.entryTime = v.entryTime;
  _planForm = null;
  planRecalcSurface();
  return true;
}

function planRemoveDive(seq) {
  var at = _planDives.findIndex(function (d) { return d.seq === seq; });
  if (at < 0) return;
  _planDives.splice(at, 1);
  if (_planForm && _planForm.mode === 'edit') _planForm = null;
  planRecalcSurface();
}

// Profiles move between slots; entry times (and the slots themselves) stay put.
function _planPlaceProfile(from, to) {
  var n = _planDives.length;
  if (from === to || from < 0 || to < 0 || from >= n || to >= n) return false;
  var profiles = _planDives.map(function (d) { return { depth: d.depth, time: d.time, gas: d.gas }; });
  profiles.splice(to, 0, profiles.splice(from, 1)[0]);
  _planDives.forEach(function (d, k) {
    d.depth = profiles[k].depth;
    d.time = profiles[k].time;
    d.gas = profiles[k].gas;
  });
  if (_planForm && _planForm.mode === 'edit') _planForm = null;
  planRecalcSurface();
  return true;
}

function planMoveDive(i, step) {
  return _planPlaceProfile(i, i + (step < 0 ? -1 : 1));
}

function planSetConservatism(level) {
  _prefSet('orvane-conservatism', level === 'extra' ? 'extra' : 'standard');
  planRecalcSurface();
}

/* Markup */

function _planFormMarkup(f) {
  var gasOptions = PLAN_GASES.map(function (g) {
    return '<option' + (g === f.gas ? ' selected' : '') + '>' + esc(g) + '</option>';
  }).join('');
  var editing = f.mode === 'edit';
  return '<form class="si-form" novalidate data-mode="' + f.mode + '" data-index="' + f.index + '">' +
    '<div class="si-fields">' +
    '<div class="field"><label for="si-depth">Depth <span class="unit">m</span></label>' +
    '<input id="si-depth" name="depth" type="number" inputmode="decimal" min="1" max="50" step="any" data-focus="depth" value="' + esc(f.depth) + '"></div>' +
    '<div class="field"><label for="si-time">Time <span class="unit">min</span></label>' +
    '<input id="si-time" name="time" type="number" inputmode="numeric" min="1" max="200" step="any" data-focus="time" value="' + esc(f.time) + '"></div>' +
    '<div class="field"><label for="si-entry">Entry <span class="unit">optional</span></label>' +
    '<input id="si-entry" name="entry" type="time" data-focus="entry" value="' + esc(f.entry) + '"></div>' +
    '<div class="field"><label for="si-gas">Gas</label>' +
    '<select id="si-gas" name="gas" data-focus="gas">' + gasOptions + '</select></div>' +
    '</div>' +
    '<div class="si-form-actions">' +
    '<button type="submit" class="si-icon si-ok" data-focus="ok" aria-label="' + (editing ? 'Save dive' : 'Add dive') + '" title="' + (editing ? 'Save' : 'Add') + '">✓</button>' +
    '<button type="button" class="si-icon" data-act="cancel" data-focus="cancel" aria-label="Cancel" title="Cancel">✕</button>' +
    '</div></form>';
}

function _planIntervalMarkup(iv, cls) {
  var line = _planIntervalLine(iv);
  return '<p class="' + cls + (line.warn ? ' is-warn' : '') + '" title="' + esc(line.title) + '">' + esc(line.text) + '</p>';
}

function _planCardMarkup(dive, i, read, n) {
  if (_planForm && _planForm.mode === 'edit' && _planForm.index === i) {
    return '<li class="si-card is-editing" data-index="' + i + '">' + _planFormMarkup(_planForm) + '</li>';
  }
  var badge = read ? _planBadge(read) : null;
  var tone = badge && badge.tone !== 'ok' ? ' is-' + badge.tone : '';
  var entry = _planClockMinutes(dive.entryTime);
  var when = entry === null
    ? '<span class="si-when is-open">No entry time</span>'
    : '<span class="si-when">' + esc(dive.entryTime) + ' → ' + esc(_planClockText(entry + dive.time)) + '</span>';
  var button = function (act, label, text, disabled) {
    return '<button type="button" class="si-icon" data-act="' + act + '" data-focus="' + act + '-' + i + '" aria-label="' + label + '" title="' + label + '"' + (disabled ? ' disabled' : '') + '>' + text + '</button>';
  };
  return '<li class="si-card' + tone + '" data-index="' + i + '" draggable="true">' +
    '<div class="si-card-top"><span class="si-num">Dive ' + (i + 1) + '</span>' + when + '</div>' +
    '<div class="si-profile"><span class="si-depth">' + esc(dive.depth) + '<small> m</small></span>' +
    '<span class="si-time">' + esc(dive.time) + '<small> min</small></span>' +
    '<span class="si-gas">' + esc(dive.gas) + '</span></div>' +
    (read && read.overlap ? '<p class="si-overlap" role="note">' + esc(PLAN_OVERLAP_NOTE) + '</p>' : '') +
    (badge ? '<p class="si-badge is-' + badge.tone + '">' + esc(badge.text) + '</p>' : '') +
    (badge && badge.hint ? '<p class="si-hint">' + esc(badge.hint) + '</p>' : '') +
    '<div class="si-actions">' +
    button('up', 'Move profile up', '▲', i === 0) + button('down', 'Move profile down', '▼', i === n - 1) +
    button('edit', 'Edit dive', '✎', false) + button('remove', 'Remove dive', '✕', false) +
    '</div></li>';
}

function _planMarkup() {
  var level = _planConservatism();
  var n = _planDives.length;
  var result = _planResult && _planResult.dives.length === n ? _planResult : null;
  var gf = function (value, label, title) {
    return '<button type="button" data-act="gf" data-level="' + value + '" data-focus="gf-' + value + '" title="' + title + '" aria-pressed="' + (level === value) + '"' + (level === value ? ' class="active"' : '') + '>' + label + '</button>';
  };
  var html = '<header class="si-head"><h2 class="si-title">Surface intervals</h2>' +
    '<div class="segmented si-gf" role="group" aria-label="Conservatism">' +
    gf('standard', 'Standard', 'GF 100/100') + gf('extra', 'Conservative', 'GF 40/85') + '</div></header>';
  if (n) html += '<p class="si-sub">' + esc(PLAN_SUBTITLE) + '</p>';
  html += '<p class="si-status" role="status">' + (_planBusy ? 'Calculating…' : '') + '</p>';
  if (n) {
    html += '<ol class="si-list">';
    _planDives.forEach(function (dive, i) {
      var iv = result && result.intervals[i];
      if (iv) html += '<li class="si-gap-row">' + _planIntervalMarkup(iv, 'si-gap') + '</li>';
      html += _planCardMarkup(dive, i, result ? result.dives[i] : null, n);
    });
    html += '</ol>';
  }
  if (result && result.blocked >= 0) html += '<p class="si-blocked">' + esc(PLAN_BLOCKED_NOTE) + '</p>';
  if (result && result.next) {
    var next = _planIntervalLine(result.next);
    html += '<p class="si-next' + (next.warn ? ' is-warn' : '') + '" title="' + esc(next.title) + '">' +
      '<span class="si-next-label">Next dive</span> ' + esc(next.text) + '</p>';
  }
  html += _planForm && _planForm.mode === 'add'
    ? _planFormMarkup(_planForm)
    : '<button type="button" class="btn btn-sm si-add" data-act="add" data-focus="add">+ Add dive</button>';
  html += '<p class="si-disclaimer">' + esc(PLAN_DISCLAIMER) + '</p>';
  return html;
}

function _renderSurfacePlan() {
  var root = document.getElementById('plan-surface');
  if (!root) return;
  _planWire(root);
  _planSyncForm(root);  // keep what was typed
  var active = document.activeElement;
  var focusKey = active && root.contains(active) && active.getAttribute('data-focus');
  root.innerHTML = _planMarkup();
  if (focusKey) {
    var again = root.querySelector('[data-focus="' + focusKey + '"]');
    if (again && !again.disabled) again.focus();
  }
}
