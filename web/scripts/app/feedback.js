// How the page answers the diver: toasts, the confirm and choice overlays,
// and the two-tap guard on destructive buttons. Everything else reports
// through these, so they sit early and depend on nothing but the state file
// and the overlay stack (navigation.js), reached only when they run.

'use strict';

/* ------------------------------------------------------------------ */
/* Toasts                                                              */
/* ------------------------------------------------------------------ */

var TOAST_MAX = 3;
var TOAST_FADE_MS = 220;
var _TOAST_ICONS = {
  neutral: '<svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M10 9v5M10 6.2v.1" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/></svg>',
  success: '<svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M6.6 10.3l2.2 2.2 4.6-4.8" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>',
  warning: '<svg viewBox="0 0 20 20" aria-hidden="true"><path d="M10 3.2l7.3 12.6H2.7z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/><path d="M10 8.2v3.6M10 13.9v.1" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/></svg>',
  error: '<svg viewBox="0 0 20 20" aria-hidden="true"><circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5"/><path d="M7.5 7.5l5 5M12.5 7.5l-5 5" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/></svg>'
};

function _toastStack() {
  var stack = _el('toast-stack');
  if (!stack) {
    stack = document.createElement('div');
    stack.id = 'toast-stack';
    stack.className = 'toast-stack';
    document.body.appendChild(stack);
  }
  return stack;
}

function _dismissToast(toast) {
  if (!toast || toast._leaving) return;
  toast._leaving = true;
  clearTimeout(toast._timer);
  toast.classList.add('is-leaving');
  setTimeout(function () { if (toast.parentNode) toast.parentNode.removeChild(toast); }, TOAST_FADE_MS);
}

function showToast(message, options) {
  options = options || {};
  var variant = options.variant;
  if (variant !== 'success' && variant !== 'warning' && variant !== 'error') variant = 'neutral';
  var duration = typeof options.duration === 'number' && options.duration >= 0
    ? options.duration : (variant === 'error' ? 7000 : 4000);

  var stack = _toastStack();
  // Only the newest three stay; the oldest goes at once, without its fade.
  var existing = stack.querySelectorAll('.toast');
  for (var i = 0; i <= existing.length - TOAST_MAX; i++) {
    clearTimeout(existing[i]._timer);
    existing[i]._leaving = true;
    if (existing[i].parentNode) existing[i].parentNode.removeChild(existing[i]);
  }

  var toast = document.createElement('div');
  toast.className = 'toast toast-' + variant;
  if (variant === 'error') {
    toast.setAttribute('role', 'alert');
    toast.setAttribute('aria-live', 'assertive');
  } else {
    toast.setAttribute('role', 'status');
    toast.setAttribute('aria-live', 'polite');
  }
  toast.innerHTML = '<span class="toast-icon">' + _TOAST_ICONS[variant] + '</span><span class="toast-text"></span>';
  toast.querySelector('.toast-text').textContent = message === null || message === undefined ? '' : String(message);
  if (typeof options.onClick === 'function') {
    toast.classList.add('is-actionable');
    toast.tabIndex = 0;
  }
  var onClick = options.onClick;
  toast.addEventListener('click', function () {
    if (typeof onClick === 'function') {
      try { onClick(); } catch (e) { if (window.console) console.error(e); }
    }
    _dismissToast(toast);
  });
  toast.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter' && typeof onClick === 'function') toast.click();
  });
  stack.appendChild(toast);
  toast._timer = setTimeout(function () { _dismissToast(toast); }, duration);
  return toast;
}

/* ------------------------------------------------------------------ */
/* Confirm and choice overlays                                         */
/* ------------------------------------------------------------------ */

var _confirmState = null; // { el, settle, prevFocus, focusables }

// A dialog shows at most this many characters of its message: texts from
// notes and files can be any length, and a long one would push the
// buttons out of reach.
var DIALOG_TEXT_MAX = 300;

// text cut to max characters with an ellipsis, never inside a surrogate pair.
function _clipText(text, max) {
  var s = text === null || text === undefined ? '' : String(text);
  if (s.length <= max) return s;
  var head = s.slice(0, max - 1);
  if (/[\ud800-\udbff]$/.test(head)) head = head.slice(0, -1);
  return head + '\u2026';
}

// A message cut in its middle, so that the question at its end still shows.
function _dialogText(message) {
  var s = message === null || message === undefined ? '' : String(message);
  if (s.length <= DIALOG_TEXT_MAX) return s;
  var tailLen = Math.floor(DIALOG_TEXT_MAX / 4);
  var tail = s.slice(s.length - tailLen);
  if (/^[\udc00-\udfff]/.test(tail)) tail = tail.slice(1);
  return _clipText(s.slice(0, DIALOG_TEXT_MAX), DIALOG_TEXT_MAX - tail.length) + tail;
}

function _buildDialog(kind) {
  var overlay = document.createElement('div');
  overlay.id = 'confirm-overlay';
  overlay.className = 'overlay-backdrop confirm-overlay is-' + kind;
  overlay.innerHTML =
    '<div class="dialog-card" role="' + (kind === 'confirm' ? 'alertdialog' : 'dialog') + '" aria-modal="true"' +
    ' aria-describedby="confirm-message">' +
    '<p class="dialog-message" id="confirm-message"></p>' +
    '<div class="dialog-actions"></div></div>';
  return overlay;
}

function _trapTab(ev) {
  if (!_confirmState || ev.key !== 'Tab') return;
  var list = _confirmState.focusables;
  if (!list.length) return;
  ev.preventDefault();
  var idx = list.indexOf(document.activeElement);
  if (idx < 0) idx = ev.shiftKey ? 0 : list.length - 1;
  var next = ev.shiftKey ? (idx - 1 + list.length) % list.length : (idx + 1) % list.length;
  list[next].focus();
}

function _openDialog(overlay, focusables, first, settle) {
  _confirmState = {
    el: overlay,
    settle: settle,
    prevFocus: document.activeElement,
    focusables: focusables
  };
  overlay.addEventListener('click', function (ev) {
    if (ev.target === overlay) closeTopOverlay();
  });
  overlay.addEventListener('keydown', _trapTab);
  document.body.appendChild(overlay);
  _lockScroll();
  _pushOverlayState({ type: 'confirm' });
  try { first.focus(); } catch (e) { /* not focusable yet */ }
}

function confirmAction(message, options) {
  if (_confirmState) return Promise.resolve(false);
  options = options || {};
  return new Promise(function (resolve) {
    var settled = false;
    function settle(v) { if (!settled) { settled = true; resolve(v); } }
    var overlay = _buildDialog('confirm');
    overlay.querySelector('.dialog-message').textContent = _dialogText(message);
    var actions = overlay.querySelector('.dialog-actions');
    var cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'btn btn-ghost';
    cancel.textContent = options.cancelLabel || 'Cancel';
    var ok = document.createElement('button');
    ok.type = 'button';
    ok.className = 'btn ' + (options.danger ? 'btn-danger' : 'btn-primary');
    ok.textContent = options.confirmLabel || 'Confirm';
    actions.appendChild(cancel);
    actions.appendChild(ok);
    cancel.addEventListener('click', function () { closeTopOverlay(); });
    ok.addEventListener('click', function () { settle(true); closeTopOverlay(); });
    _openDialog(overlay, [cancel, ok], cancel, settle);
  });
}

function chooseAction(message, choices) {
  if (_confirmState) return;
  var overlay = _buildDialog('choice');
  overlay.querySelector('.dialog-message').textContent = _dialogText(message);
  var actions = overlay.querySelector('.dialog-actions');
  actions.classList.add('is-stacked');
  var buttons = [];
  (choices || []).forEach(function (choice) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = 'choice-btn';
    b.innerHTML = '<span class="choice-label">' + esc(_clipText(choice.label, DIALOG_TEXT_MAX)) + '</span>' +
      (choice.detail ? '<span class="choice-detail">' + esc(_clipText(choice.detail, DIALOG_TEXT_MAX)) + '</span>' : '');
    // The pick runs inside this very click: sharing and saving dialogs are
    // only allowed during a user gesture on some platforms.
    b.addEventListener('click', function () {
      try { if (typeof choice.onPick === 'function') choice.onPick(); } catch (e) { _reportError(e); }
      closeTopOverlay();
    });
    actions.appendChild(b);
    buttons.push(b);
  });
  var cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'btn btn-ghost';
  cancel.textContent = 'Cancel';
  cancel.addEventListener('click', function () { closeTopOverlay(); });
  actions.appendChild(cancel);
  buttons.push(cancel);
  _openDialog(overlay, buttons, buttons[0], function () {});
}

// Teardown of the confirm/choice overlay; every way out ends here, so an
// unanswered confirm resolves false.
function closeConfirmDirect() {
  var st = _confirmState;
  if (!st) return;
  _confirmState = null;
  if (st.el.parentNode) st.el.parentNode.removeChild(st.el);
  _unlockScroll();
  st.settle(false);
  if (st.prevFocus && typeof st.prevFocus.focus === 'function' && document.contains(st.prevFocus)) {
    try { st.prevFocus.focus(); } catch (e) { /* gone */ }
  }
}

/* ------------------------------------------------------------------ */
/* Two-tap guard                                                       */
/* ------------------------------------------------------------------ */

var ARM_TIMEOUT_MS = 3000;
var _armedLabels = new WeakMap();

function _disarm(button) {
  clearTimeout(button._armTimer);
  button._armTimer = null;
  button.classList.remove('is-armed');
  button.setAttribute('aria-pressed', 'false');
  if (_armedLabels.has(button)) {
    button.innerHTML = _armedLabels.get(button);
    _armedLabels.delete(button);
  }
}

function armDelete(button, action, armedLabel) {
  if (!button) return;
  if (button.classList.contains('is-armed')) {
    _disarm(button);
    try {
      var r = action();
      if (r && typeof r.catch === 'function') r.catch(_reportError);
    } catch (e) {
      _reportError(e);
    }
    return;
  }
  button.classList.add('is-armed');
  button.setAttribute('aria-pressed', 'true');
  if (armedLabel) {
    _armedLabels.set(button, button.innerHTML);
    button.textContent = armedLabel;
  }
  button._armTimer = setTimeout(function () { _disarm(button); }, ARM_TIMEOUT_MS);
}
