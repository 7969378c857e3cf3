// What the page says about where the log lives: the dive count, the status
// line in the sidebar and the banners over History and the log form, and
// the folder's label in the settings panel. It only reads the folder files'
// state; whatever adds or removes dives calls updateCount() afterwards.

'use strict';

var FOLDER_OK_BANNER_MS = 30000;
var _syncStatusKey = '';
var _syncOkBannerTimer = null;

function updateCount() {
  var n = dives.length;
  var count = _el('total-count');
  if (count) count.textContent = String(n);
  var label = _el('total-count-label');
  if (label) label.textContent = n === 1 ? 'dive logged' : 'dives logged';
  if (syncMode === 'obsidian') _vaultCountStatus();
  var log = _el('panel-log');
  if (log) log.classList.toggle('has-dives', n > 0);
  _call('renderSyncStatus');
}

// "Synced to vault" only once the vault has answered: right after the mode
// is chosen, or with Obsidian closed, it would claim a sync that never
// happened. A read under way keeps its "Syncing…".
function _vaultCountStatus() {
  var side = _el('sidebar-sync');
  var text = obsAvailable ? 'Synced to vault' : 'Obsidian offline';
  if (!obsAvailable && side && side.textContent === 'Syncing\u2026') return;
  if (typeof setSidebarSync === 'function') _call('setSidebarSync', text);
  else if (side) side.textContent = text;
}

/* Status line and folder label --------------------------------------- */

var _SYNC_ACTIONS = {
  backup: { label: 'Back up', call: "navTo('obsidian')" },
  setFolder: { label: 'Set folder', call: 'setDiveFolder()' },
  reconnect: { label: 'Reconnect', call: 'reconnectDiveFolder(this)' },
  retry: { label: 'Retry', call: 'retrySync(this)' }
};

function _syncStatusState() {
  var n = dives.length;
  if (syncMode !== 'folder') {
    return n ? { key: 'local', tone: 'warn', text: 'In your browser only', action: 'backup', banner: true }
      : { key: 'empty', tone: 'muted', text: 'No dives yet', banner: false };
  }
  if (!_hasFolderMounted()) {
    return n ? { key: 'unmounted-dives', tone: 'muted', text: 'In your browser only', action: 'setFolder', banner: true }
      : { key: 'unmounted', tone: 'muted', text: 'No folder connected', action: 'setFolder', banner: false };
  }
  if (_folderNeedsReconnect) {
    return { key: 'reconnect', tone: 'warn', mark: true, text: 'Folder sync disconnected', action: 'reconnect', banner: true };
  }
  var pending = _pendingDives().length;
  if (pending) {
    return {
      key: 'pending', tone: 'warn', mark: true, banner: true, action: 'retry',
      text: pending + (pending === 1 ? ' dive not synced' : ' dives not synced')
    };
  }
  return { key: 'ok', tone: 'ok', text: 'Synced to your folder', banner: true };
}

function _syncStatusMarkup(st, where) {
  var html = '<span class="sync-line tone-' + st.tone + '">' +
    (st.mark ? '<span class="sync-mark" aria-hidden="true">\u26A0</span>' : '<span class="sync-dot" aria-hidden="true"></span>') +
    '<span class="sync-text">' + esc(st.text) + '</span></span>';
  var a = st.action && _SYNC_ACTIONS[st.action];
  if (a) {
    html += '<button type="button" class="sync-action' + (where === 'banner' ? ' btn btn-sm btn-quiet' : '') +
      '" data-sync-action="' + st.action + '" onclick="' + a.call + '">' + esc(a.label) + '</button>';
  }
  return html;
}

function renderSyncStatus() {
  var side = _el('sidebar-sync');
  var banners = [_el('sync-banner-log'), _el('sync-banner-history')].filter(Boolean);
  if (syncMode === 'obsidian') {
    // The vault draws its own status; only this line's banners are cleared.
    banners.forEach(function (b) {
      if (b.getAttribute('data-sync-owner') !== 'folder') return;
      b.hidden = true;
      b.innerHTML = '';
      b.removeAttribute('data-sync-owner');
    });
    _syncStatusKey = '';
    return;
  }
  var st = _syncStatusState();
  var changed = st.key !== _syncStatusKey;
  _syncStatusKey = st.key;
  if (side) {
    side.innerHTML = _syncStatusMarkup(st, 'side');
    side.className = 'sidebar-sync tone-' + st.tone;
  }
  if (changed) {
    clearTimeout(_syncOkBannerTimer);
    _syncOkBannerTimer = null;
  }
  banners.forEach(function (b) {
    if (!st.banner) {
      b.hidden = true;
      b.innerHTML = '';
      return;
    }
    // An "all written" banner that already timed out stays away until the
    // state changes; warnings always show.
    if (st.key === 'ok' && !changed && b.hidden) return;
    b.innerHTML = _syncStatusMarkup(st, 'banner');
    b.className = 'sync-banner tone-' + st.tone + (st.tone === 'warn' ? ' warn' : '');
    b.setAttribute('data-sync-owner', 'folder');
    b.setAttribute('role', 'status');
    b.hidden = false;
  });
  if (st.key === 'ok' && changed) {
    _syncOkBannerTimer = setTimeout(function () {
      _syncOkBannerTimer = null;
      if (_syncStatusKey !== 'ok') return;
      banners.forEach(function (b) { b.hidden = true; });
    }, FOLDER_OK_BANNER_MS);
  }
}

function updateFolderUI(name) {
  var label = _el('folder-name-label');
  var set = _el('folder-set-btn');
  var eject = _el('folder-eject-btn');
  var sync = _el('folder-sync-btn');
  if (label) {
    if (name) {
      label.textContent = '\uD83D\uDCC1 ' + name;
      label.classList.add('is-set');
    } else {
      label.textContent = 'No folder set';
      label.classList.remove('is-set');
    }
  }
  if (set) set.textContent = name ? 'Change folder' : 'Set folder';
  if (eject) eject.hidden = !name;
  if (sync) sync.hidden = !name;
}
