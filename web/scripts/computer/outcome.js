// How a Bluetooth sync ended, in the diver's words, and what it leaves
// behind. Each ending is told for what it was: a computer this version has
// no driver for is not one that stayed silent, an answer that could not be
// read is not silence either, and a dive that failed to parse is named
// rather than holding every later sync back. A computer's cut-off moves only
// after a download that read it to the end, once its dives have landed.

'use strict';

// Lands dives with the outcome's own words on the status line (the landing's
// own summary would hide that the download was cut short).
async function _bleLand(list, label, message) {
  await _routeSyncedDives(list, label, function () {});
  _bleStatus(message);
}

// Nothing came through and the download did not finish: why, as far as the
// engine's closing record and the link can tell. `heard` is whether the
// computer sent anything at all.
function _bleNothingCameText(label, end, heard) {
  var status = end ? String(end.status) : '';
  if (!end || (!heard && (status === 'timeout' || status === 'io'))) {
    return 'Sync failed: your ' + label + ' didn\u2019t answer \u2014 check it\u2019s in Bluetooth mode and try again.';
  }
  if (status === 'protocol' || status === 'dataformat') {
    return 'Sync failed: your ' + label + ' answered, but Velmora couldn\u2019t read what it sent. ' +
      'Try again; if it keeps happening, export its dives as UDDF from the maker\u2019s app and use Import.';
  }
  return 'Sync failed: the download from your ' + label + ' stopped before any dives came through \u2014 try again.';
}

function _bleHeardBack(sync, asm) {
  return !!sync.heard || asm.serial !== null || asm.progress !== null || asm.newestFingerprint !== null ||
    asm.unread.length > 0;
}

async function _bleFinish(sync, asm, transport, hadFingerprint) {
  var label = transport.vendor + ' ' + transport.product;
  var list = asm.dives, n = list.length, end = asm.end;
  var came = n + ' dive' + _bleS(n) + ' came through first, reviewing those below.';
  // The engine ends at once for a family it has no driver for, before any
  // byte is exchanged: trying again cannot help, and the link is beside the
  // point.
  if (!n && end && end.status === 'unsupported') {
    _bleStatus('Velmora can\u2019t download from ' + label + ' yet. ' +
      'Export its dives as UDDF from the maker\u2019s app and use Import.');
    return;
  }
  // A computer leaves Bluetooth mode once it has been read out, so the link
  // can go down before the engine returns; its closing record says whether
  // anything was actually missed.
  if (sync.reason === 'disconnected' && _bleDownloadComplete(end)) sync.reason = '';
  if (sync.reason === 'cancelled') {
    if (n) await _bleLand(list, label, 'Cancelled \u2014 but ' + came + ' Sync again anytime to pick up the rest.');
    else _bleStatus('Sync cancelled.');
    return;
  }
  if (sync.reason === 'disconnected') {
    if (n) await _bleLand(list, label, 'Connection dropped partway through, but ' + came + ' Reconnect to get the rest.');
    else _bleStatus('Connection to your ' + label + ' was lost before any dives came through \u2014 check it\u2019s still on and try again.');
    return;
  }
  if (!_bleDownloadComplete(end)) {
    if (n) await _bleLand(list, label, 'The download from your ' + label + ' stopped early, but ' + came + ' Sync again to get the rest.');
    else _bleStatus(_bleNothingCameText(label, end, _bleHeardBack(sync, asm)));
    return;
  }
  // Read to the end. A dive that failed to parse is told after the landing's
  // own words; the dives beside it land as usual.
  var unreadCount = Math.max(Number(end.errors) || 0, asm.unread.length);
  if (unreadCount) {
    var unread = unreadCount + ' dive' + _bleS(unreadCount);
    var names = _bleUnreadNames(asm.unread, unreadCount, 'this download') + '.';
    if (n) await _routeSyncedDives(list, label, function (text) { _bleStatus(text + ' ' + unread + ' couldn\u2019t be read: ' + names); });
    else _bleStatus(unread + ' on your ' + label + ' couldn\u2019t be read: ' + names);
  } else if (hadFingerprint && !n) {
    _bleStatus('Already up to date \u2014 no new dives on your ' + label + ' since last sync.');
  } else {
    await _routeSyncedDives(list, label, _bleStatus);
  }
  // Only now: every downloaded dive has been landed, and the device's cut-off
  // moves past them. The unread ones stay named in Settings, where the diver
  // can ask for everything again.
  if (asm.serial && asm.newestFingerprint) {
    _bleStoreFingerprint(asm.serial, asm.newestFingerprint, label, dives.length, asm.unread, unreadCount);
  }
}
