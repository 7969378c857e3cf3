// Surface-interval calculator: what the column does with clicks, the form's keys and drags.
// Listeners sit once on #plan-surface and read the target, so the markup can be redrawn at
// will; the Plan panel may also replace the section itself, which is then wired afresh.

'use strict';

function _planWire(root) {
  if (root._planWired) return;
  root._planWired = true;
  root.addEventListener('click', _planOnClick);
  root.addEventListener('submit', _planOnSubmit);
  root.addEventListener('keydown', _planOnKey);
  root.addEventListener('dragstart', _planOnDragStart);
  root.addEventListener('dragover', _planOnDragOver);
  root.addEventListener('dragleave', _planOnDragLeave);
  root.addEventListener('drop', _planOnDrop);
  root.addEventListener('dragend', _planOnDragEnd);
}

function _planCardIndex(node) {
  var card = node && node.closest ? node.closest('.si-card') : null;
  return card ? Number(card.getAttribute('data-index')) : -1;
}

function _planOnClick(ev) {
  var button = ev.target.closest ? ev.target.closest('[data-act]') : null;
  if (!button || button.disabled) return;
  var i = _planCardIndex(button);
  switch (button.getAttribute('data-act')) {
    case 'gf': planSetConservatism(button.getAttribute('data-level')); break;
    case 'add': _planOpenForm('add', -1); break;
    case 'edit': _planOpenForm('edit', i); break;
    case 'cancel': _planCloseForm(); break;
    case 'up': if (planMoveDive(i, -1)) _planFocusFirst(['up-' + (i - 1), 'down-' + (i - 1)]); break;
    case 'down': if (planMoveDive(i, 1)) _planFocusFirst(['down-' + (i + 1), 'up-' + (i + 1)]); break;
    case 'remove':
      if (!_planDives[i]) break;
      planRemoveDive(_planDives[i].seq);
      _planFocusFirst(['remove-' + Math.min(i, _planDives.length - 1), 'add']);
      break;
  }
}

// Keyboard focus follows the moved profile (or stays near a removed card) rather than
// falling back to the page.
function _planFocusFirst(keys) {
  for (var k = 0; k < keys.length; k++) {
    var el = document.querySelector('#plan-surface [data-focus="' + keys[k] + '"]');
    if (el && !el.disabled) { el.focus(); return; }
  }
}

function _planCloseForm() {
  var editing = _planForm && _planForm.mode === 'edit' ? _planForm.index : -1;
  _planForm = null;
  _renderSurfacePlan();
  // Focus returns to where the form was opened from.
  var back = document.querySelector(editing >= 0
    ? '#plan-surface [data-focus="edit-' + editing + '"]' : '#plan-surface [data-focus="add"]');
  if (back) back.focus();
}

function _planOnSubmit(ev) {
  ev.preventDefault();
  if (!_planForm) return;
  var editing = _planForm.mode === 'edit' ? _planForm.index : -1;
  var saved = editing >= 0 ? planSaveEdit(editing) : planAddDive();
  if (!saved) return;
  var back = document.querySelector(editing >= 0
    ? '#plan-surface [data-focus="edit-' + editing + '"]' : '#plan-surface [data-focus="add"]');
  if (back) back.focus();
}

function _planOnKey(ev) {
  if (ev.key === 'Escape' && _planForm && ev.target.closest && ev.target.closest('.si-form')) {
    ev.preventDefault();
    _planCloseForm();
  }
}

/* Drag and drop: a card's profile dropped on another card takes that slot. */

function _planClearDropMarks() {
  document.querySelectorAll('#plan-surface .si-card.is-drop-target, #plan-surface .si-card.is-dragging')
    .forEach(function (c) { c.classList.remove('is-drop-target', 'is-dragging'); });
}

function _planOnDragStart(ev) {
  var i = _planCardIndex(ev.target);
  if (i < 0 || _planForm) { ev.preventDefault(); return; }
  _planDragFrom = i;
  ev.target.closest('.si-card').classList.add('is-dragging');
  if (ev.dataTransfer) {
    ev.dataTransfer.effectAllowed = 'move';
    ev.dataTransfer.setData('text/plain', String(i));
  }
}

function _planOnDragOver(ev) {
  var i = _planCardIndex(ev.target);
  if (_planDragFrom < 0 || i < 0) return;
  ev.preventDefault();
  if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'move';
  var card = ev.target.closest('.si-card');
  if (i !== _planDragFrom && !card.classList.contains('is-drop-target')) {
    _planClearDropMarks();
    card.classList.add('is-drop-target');
    var from = document.querySelector('#plan-surface .si-card[data-index="' + _planDragFrom + '"]');
    if (from) from.classList.add('is-dragging');
  }
}

function _planOnDragLeave(ev) {
  var card = ev.target.closest ? ev.target.closest('.si-card') : null;
  if (card && !card.contains(ev.relatedTarget)) card.classList.remove('is-drop-target');
}

function _planOnDrop(ev) {
  var to = _planCardIndex(ev.target);
  var from = _planDragFrom;
  _planDragFrom = -1;
  if (from < 0 || to < 0) return;
  ev.preventDefault();
  _planClearDropMarks();
  _planPlaceProfile(from, to);
}

function _planOnDragEnd() {
  _planDragFrom = -1;
  _planClearDropMarks();
}
