// Handing a finished file to the user in a browser: the platform's share
// sheet when it takes files, else a download. Both run inside the click
// that asked for them: some platforms allow a share sheet only while that
// click is still being handled, so nothing here waits before asking.

'use strict';

var SHARE_MD_MIME = 'text/markdown';

// A temporary link with the file's name, clicked and released.
function downloadBlob(fileName, blob) {
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.rel = 'noopener';
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  document.body.removeChild(a);
  // Released a little later: some browsers read the URL after the click returns.
  setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

function downloadMd(fileName, text) {
  downloadBlob(fileName, new Blob([text], { type: SHARE_MD_MIME }));
}

// The file as the share sheet wants it, or null when the platform cannot
// share files at all.
function _shareableFile(fileName, blob) {
  var nav = window.navigator;
  if (!nav || typeof nav.share !== 'function' || typeof nav.canShare !== 'function') return null;
  try {
    var file = new File([blob], fileName, { type: blob.type || 'application/octet-stream' });
    return nav.canShare({ files: [file] }) ? file : null;
  } catch (e) {
    return null;
  }
}

// Resolves with what happened: 'shared', 'cancelled' or 'downloaded'. A
// cancel in the share sheet ends quietly; any other refusal (no gesture
// left, a type the target will not take) falls through to a download.
function shareOrDownload(fileName, blob) {
  var file = _shareableFile(fileName, blob);
  if (file) {
    var shared;
    try {
      shared = window.navigator.share({ files: [file], title: fileName });
    } catch (e) {
      shared = Promise.reject(e);
    }
    return Promise.resolve(shared).then(function () { return 'shared'; }, function (e) {
      if (e && e.name === 'AbortError') return 'cancelled';
      downloadBlob(fileName, blob);
      return 'downloaded';
    });
  }
  downloadBlob(fileName, blob);
  return Promise.resolve('downloaded');
}
