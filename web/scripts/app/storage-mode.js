// Where dives are kept (this browser only, a folder, or the vault), and on
// the mobile shell, where a folder is the only choice, the card that asks
// for one after the first dive. Choosing a mode touches no folder, so it
// stands apart from the folder files.

'use strict';

/* Storage choice ----------------------------------------------------- */

var SYNC_MODES = ['none', 'folder', 'obsidian'];

function _restoreSyncModeControl() {
  SYNC_MODES.forEach(function (m) {
    var b = _el('sync-mode-' + m);
    if (!b) return;
    b.classList.toggle('active', m === syncMode);
    b.setAttribute('aria-pressed', m === syncMode ? 'true' : 'false');
  });
  var folderCfg = _el('sync-folder-config');
  if (folderCfg) folderCfg.hidden = syncMode !== 'folder';
  var obsCfg = _el('sync-obs-config');
  if (obsCfg) obsCfg.hidden = syncMode !== 'obsidian';
  var choice = _el('sync-mode-choice');
  // The mobile shell can only keep dives in a folder.
  if (choice) choice.hidden = isAndroidShell();
}

function setSyncMode(mode) {
  if (SYNC_MODES.indexOf(mode) < 0) mode = 'none';
  if (isAndroidShell()) mode = 'folder';
  syncMode = mode;
  window.localStorage.setItem('orvane-sync-mode', mode);
  if (mode !== 'obsidian') obsAvailable = false;
  else _call('_obsKeyReady');
  _restoreSyncModeControl();
  updateCount();
}

/* Mobile shell: the first-dive folder card ---------------------------- */

function _needsFirstDiveFolderPrompt() {
  if (!isAndroidShell() || _hasFolderMounted() || !dives.length) return false;
  _showAndroidFolderCard();
  return true;
}

function _androidBootFolderPrompt() {
  _needsFirstDiveFolderPrompt();
}

function _showAndroidFolderCard() {
  var card = _el('android-folder-card');
  if (!card) {
    card = document.createElement('div');
    card.id = 'android-folder-card';
    card.className = 'overlay-backdrop folder-prompt';
    card.innerHTML = '<div class="welcome-card" role="dialog" aria-modal="true" aria-labelledby="android-folder-title">' +
      '<h2 id="android-folder-title" class="welcome-title">Where should your dives live?</h2>' +
      '<p class="welcome-line">Pick a folder on this phone. Each dive is saved there as a note you can open anywhere.</p>' +
      '<button type="button" class="btn btn-primary btn-lg" onclick="_pickFromAndroidFolderCard()">Choose folder</button></div>';
    document.body.appendChild(card);
  }
  card.hidden = false;
}

async function _pickFromAndroidFolderCard() {
  if (await setDiveFolder()) {
    var card = _el('android-folder-card');
    if (card) card.hidden = true;
  }
}

async function _refreshAndroidFolderLabel() {
  var af = _androidFolder();
  if (!isAndroidShell() || !af) return;
  try {
    var name = await _bridgeInvoke('android_folder_name', { folder: af });
    if (typeof name === 'string' && name && name !== window.localStorage.getItem('orvane-folder-name')) {
      window.localStorage.setItem('orvane-folder-name', name);
      updateFolderUI(name);
    }
  } catch (e) { /* keep the old label */ }
}
