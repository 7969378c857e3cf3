// The one way a dive leaves the program: the "Share this dive" menu with
// its three choices, sharing a dive for viewing or keeping, and saving a
// full copy for oneself. Each choice acts inside the click that picked it,
// so a share sheet or save picker is still allowed to open.

'use strict';

var SHARE_MENU_CHOICES = [
  { kind: 'view', label: 'For viewing',
    detail: 'They can look at it, but Velmora won\u2019t add it to their log.' },
  { kind: 'copy', label: 'Theirs to keep',
    detail: 'Velmora offers to add it to their own log, renumbered so it fits.' },
  { kind: 'full', label: 'A full copy for me',
    detail: 'Includes your journal. For your own records \u2014 not for sending.' }
];
var SHARE_SAVED_TEXT = 'Dive saved \u2014 send it however you like.';
var SHARE_FAILED_PREFIX = 'Could not save the file: ';
var SHARE_DIALOG_TITLE = 'Share dive';
var SHARE_PROFILE_SUFFIX = '.profile.json';
// How long a follow-up question waits for the previous dialog to finish
// closing (its close goes through the history, one task later).
var SHARE_DIALOG_WAIT_MS = 3000;

function _shareDiveLabel(dive) {
  var num = _trimmedText(dive.divenum);
  var site = _trimmedText(dive.site) || 'Unknown site';
  return (num ? '#' + num + ' \u00b7 ' : '') + site + (dive.date ? ' \u00b7 ' + _formatDate(dive.date) : '');
}

function _shareGone() {
  showToast('This dive is no longer in your log.', { variant: 'warning' });
}

// A confirm asked while another dialog is still closing would be answered
// "no" at once; this one waits for the page to be free first.
async function _shareConfirm(message, options) {
  var until = Date.now() + SHARE_DIALOG_WAIT_MS;
  while (_confirmState && Date.now() < until) {
    await new Promise(function (resolve) { setTimeout(resolve, 25); });
  }
  return confirmAction(message, options);
}

/* The menu ------------------------------------------------------------- */

var SHARE_MENU_ICONS = {
  view: '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M2.5 12s3.5-6.5 9.5-6.5S21.5 12 21.5 12s-3.5 6.5-9.5 6.5S2.5 12 2.5 12z" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linejoin="round"/><circle cx="12" cy="12" r="2.8" fill="none" stroke="currentColor" stroke-width="1.6"/></svg>',
  copy: '<svg viewBox="0 0 24 24" aria-hidden="true"><rect x="4" y="7" width="11" height="13" rx="2" fill="none" stroke="currentColor" stroke-width="1.6"/><path d="M9 4h9a2 2 0 0 1 2 2v10" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/><path d="M9.5 11v5M7 13.5h5" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/></svg>',
  full: '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M6 3.5h8l4 4V20a.5.5 0 0 1-.5.5h-11A.5.5 0 0 1 6 20z" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linejoin="round"/><path d="M13.5 3.5V8H18M9 12.5h6M9 16h6" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/></svg>'
};

function shareDiveMenu(id) {
  var dive = _hsDiveById(id);
  if (!dive) { _shareGone(); return; }
  if (_confirmState) return;
  // The zip a browser share may need is built inside the pick's click.
  _warmZipLibrary();
  chooseAction('Share this dive', SHARE_MENU_CHOICES.map(function (c) {
    return {
      label: c.label,
      detail: c.detail,
      onPick: function () {
        var run = c.kind === 'full' ? downloadDiveCard(dive.id) : shareDive(dive.id, c.kind);
        if (run && typeof run.catch === 'function') run.catch(_reportError);
      }
    };
  }));
  _shareDecorateMenu(dive);
}

// The choice dialog dressed as a share sheet: a heading, which dive it is,
// and an icon per choice.
function _shareDecorateMenu(dive) {
  var overlay = _confirmState && _confirmState.el;
  if (!overlay) return;
  overlay.classList.add('share-menu');
  var card = overlay.querySelector('.dialog-card');
  var message = overlay.querySelector('.dialog-message');
  if (card) card.setAttribute('aria-labelledby', 'confirm-message');
  if (message) {
    message.classList.add('share-menu-title');
    var sub = document.createElement('p');
    sub.className = 'share-menu-dive';
    sub.textContent = _shareDiveLabel(dive);
    message.insertAdjacentElement('afterend', sub);
  }
  var buttons = overlay.querySelectorAll('.choice-btn');
  for (var i = 0; i < buttons.length && i < SHARE_MENU_CHOICES.length; i++) {
    var kind = SHARE_MENU_CHOICES[i].kind;
    buttons[i].classList.add('share-choice', 'share-choice-' + kind);
    var icon = document.createElement('span');
    icon.className = 'share-choice-icon';
    icon.innerHTML = SHARE_MENU_ICONS[kind];
    buttons[i].insertBefore(icon, buttons[i].firstChild);
  }
}

/* Sharing ---------------------------------------------------------------- */

function shareDive(id, intent) {
  var dive = _hsDiveById(id);
  if (!dive) { _shareGone(); return Promise.resolve(false); }
  var note = _sharedNote(dive, intent);
  var profileText = _sharedProfileText(dive);
  if (isShell()) return _shareDiveToPath(note, profileText);
  // A browser: everything below starts inside the click.
  if (profileText === null) {
    downloadMd(note.base + '.md', note.text);
    return Promise.resolve(true);
  }
  var entries = [
    { name: note.base + '.md', data: note.text },
    { name: note.base + SHARE_PROFILE_SUFFIX, data: profileText }
  ];
  var zipped = _buildZipSoon(entries);
  return zipped.then(function (blob) {
    return shareOrDownload(note.base + '.zip', blob).then(function () { return true; });
  }, function (e) {
    // Without the zip library (offline before it was ever cached) the two
    // files still go out, one download each.
    if (window.console) console.warn('Velmora: sharing without a zip', e);
    downloadMd(entries[0].name, note.text);
    downloadBlob(entries[1].name, new Blob([profileText], { type: 'application/json' }));
    return true;
  });
}

// The path the diver picks in the shell's save dialog, or null (cancelled,
// or the dialog failed, which is said).
async function _sharePickPath(defaultName) {
  try {
    var path = await _bridgeInvoke('save_file_dialog', { title: SHARE_DIALOG_TITLE, defaultName: defaultName });
    return typeof path === 'string' && path ? path : null;
  } catch (e) {
    showToast(SHARE_FAILED_PREFIX + _errorText(e), { variant: 'error' });
    return null;
  }
}

async function _shareDiveToPath(note, profileText) {
  var path = await _sharePickPath(note.base + '.md');
  if (!path) return false;
  try {
    if (isAndroidShell()) {
      await _bridgeInvoke('android_write_uri', { uri: path, content: note.text });
      showToast(SHARE_SAVED_TEXT, { variant: 'success' });
      return true;
    }
    var profilePath = profileText !== null ? _sharedProfilePath(path) : null;
    if (profilePath === path) profilePath = null;
    // The save dialog asked about the note's own name; the profile's name
    // is derived from it, so an existing file there is asked about here.
    var keptOld = false;
    if (profilePath && await _shareFileExists(profilePath)) {
      var name = _folderLabelFromPath(profilePath);
      if (!await _shareConfirm('\u201c' + name + '\u201d is already there. Replace it with this dive\u2019s profile?',
        { confirmLabel: 'Replace', danger: true })) {
        profilePath = null;
        keptOld = true;
      }
    }
    await _bridgeInvoke('write_text_file', { path: path, content: note.text });
    if (profilePath) await _bridgeInvoke('write_text_file', { path: profilePath, content: profileText });
    if (keptOld) {
      showToast('Dive saved. The profile file already there was kept, so this dive\u2019s profile was not saved.',
        { variant: 'warning' });
    } else {
      showToast(SHARE_SAVED_TEXT, { variant: 'success' });
    }
    return true;
  } catch (e) {
    showToast(SHARE_FAILED_PREFIX + _errorText(e), { variant: 'error' });
    return false;
  }
}

// Whether a file is at `path`. Only "no such file" counts as absent: a file
// that is there but unreadable as text must not be overwritten unasked.
async function _shareFileExists(path) {
  try {
    await _bridgeInvoke('read_text_file', { path: path });
    return true;
  } catch (e) {
    return !/\(os error 2\)/.test(_errorText(e));
  }
}

/* A full copy ------------------------------------------------------------ */

// The dive's own note, journal and all, for the diver's records.
function downloadDiveCard(id) {
  var dive = _hsDiveById(id);
  if (!dive) { _shareGone(); return Promise.resolve(false); }
  var name = _safeFileName(dive._filename || canonicalFilename(dive));
  var text = _noteText(dive);
  if (isShell()) return _shareDiveToPathAs(name, text);
  if (typeof window.showSaveFilePicker === 'function') {
    var picked;
    try {
      picked = window.showSaveFilePicker({
        suggestedName: name,
        types: [{ description: 'Markdown', accept: { 'text/markdown': ['.md'] } }]
      });
    } catch (e) {
      picked = Promise.reject(e);
    }
    return Promise.resolve(picked).then(function (handle) {
      return _shareWriteHandle(handle, text).then(function () { return true; });
    }).catch(function (e) {
      if (e && e.name === 'AbortError') return false;
      downloadMd(name, text);
      return true;
    });
  }
  downloadMd(name, text);
  return Promise.resolve(true);
}

async function _shareWriteHandle(handle, text) {
  var writable = await handle.createWritable();
  try {
    await writable.write(text);
    await writable.close();
  } catch (e) {
    try { await writable.abort(); } catch (e2) { /* already closed */ }
    throw e;
  }
}

// In a shell there is no download: the save dialog picks the place.
async function _shareDiveToPathAs(name, text) {
  var path = await _sharePickPath(name);
  if (!path) return false;
  try {
    if (isAndroidShell()) await _bridgeInvoke('android_write_uri', { uri: path, content: text });
    else await _bridgeInvoke('write_text_file', { path: path, content: text });
  } catch (e) {
    showToast(SHARE_FAILED_PREFIX + _errorText(e), { variant: 'error' });
    return false;
  }
  showToast('Full copy saved.', { variant: 'success' });
  return true;
}
