// The log form's number wheel: a scrolling picker for pressures, weight and
// tank size that snaps to a step and writes the chosen value into the field.
// Separate because it is a self-contained overlay with its own scroll and
// keyboard handling.

'use strict';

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
