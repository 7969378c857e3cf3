// Writing to the vault: one dive's note, every note at once ("Push all"),
// and the history redraw that follows a burst of writes. Deleting goes
// through _deleteBackendFile (folder-write.js), which knows the vault path.

'use strict';

var OBS_HISTORY_REDRAW_MS = 250;
var OBS_PUSH_ALL_LABEL_MS = 4000;

var _obsRedrawTimer = null;

// After a burst of pushes the history is drawn once, not once per note.
function _obsRedrawHistorySoon() {
  if (typeof _currentPanel === 'undefined' || _currentPanel !== 'history') return;
  clearTimeout(_obsRedrawTimer);
  _obsRedrawTimer = setTimeout(function () {
    _obsRedrawTimer = null;
    if (_currentPanel === 'history') renderHistory();
  }, OBS_HISTORY_REDRAW_MS);
}

// PUTs the dive's note under its canonical name and answers
// { ok, status, filename }. A request that cannot complete throws, and the
// dive stays pending.
async function pushToObsidian(dive) {
  await _obsBaseReady();
  var name = canonicalFilename(dive);
  var res = await fetch(_obsNoteUrl(name), { method: 'PUT', headers: obsHeaders('text/markdown'), body: _noteText(dive) });
  if (!res.ok) return { ok: false, status: res.status, filename: name };
  // A read may have replaced the record meanwhile; the log's copy is the one to mark.
  var live = null;
  var hasId = dive.id !== undefined && dive.id !== null;
  for (var i = 0; i < dives.length && hasId; i++) {
    if (dives[i] && dives[i].id === dive.id) { live = dives[i]; break; }
  }
  var target = live || dive;
  var oldName = target._filename;
  target._filename = name;
  delete target._pendingSync;
  delete target._uidUnwritten;
  if (target !== dive) {
    dive._filename = name;
    delete dive._pendingSync;
  }
  _persistDives();
  if (oldName && oldName !== name) await _cleanupOldDiveFiles(target, oldName);
  _obsRedrawHistorySoon();
  return { ok: true, status: res.status, filename: name };
}

// "↑ Push all": rewrites every note, one after another, in the current format.
async function pushAllToObsidian(button) {
  if (syncMode !== 'obsidian' || !obsAvailable) {
    showToast('Obsidian sync must be active and connected.', { variant: 'warning' });
    return;
  }
  var label = button ? button.textContent : '';
  if (button) button.disabled = true;
  var list = dives.slice();
  var done = 0;
  var failed = 0;
  for (var i = 0; i < list.length; i++) {
    if (button) button.textContent = 'Pushing ' + done + ' / ' + list.length + '\u2026';
    var ok = false;
    try { ok = !!(await pushToObsidian(list[i])).ok; } catch (e) { ok = false; }
    if (!ok) failed++;
    done++;
  }
  if (button) {
    button.textContent = '\u2713 ' + (done - failed) + ' updated' + (failed ? ', ' + failed + ' failed' : '');
    setTimeout(function () {
      button.textContent = label;
      button.disabled = false;
    }, OBS_PUSH_ALL_LABEL_MS);
  }
  updateCount();
}
