// The footage view's list of a dive's videos: what is left to review,
// adding files (chooser or drop), removing one, and the reviewed toggle.
// Files added here carry no path; they play once a connected folder holds
// a file of that name.

'use strict';

var FV_ADD_HOVER = 'Choose which video files belong to this dive. They play once the folder holding them is connected below.';
var FV_SKIPPED_MS = 4000;

// Unreviewed first, then by file name.
function _fvSortedVideos(dive) {
  return _fvVideos(dive).slice().sort(function (a, b) {
    if (!!a.reviewed !== !!b.reviewed) return a.reviewed ? 1 : -1;
    return a.file.localeCompare(b.file);
  });
}

function _fvTaggedCount(dive, file) {
  var n = 0;
  _fvSightings(dive).forEach(function (s) {
    _sightingClips(s).forEach(function (c) {
      if (c && _trimmedText(c.video) === file) n++;
    });
  });
  return n;
}

function _fvLeftText(dive) {
  var left = _fvVideos(dive).filter(function (v) { return !v.reviewed; }).length;
  return left ? left + ' left' : 'all done';
}

function _fvVideoMeta(dive, v) {
  var k = _fvTaggedCount(dive, v.file);
  if (v.reviewed) return k ? k + ' tagged' : 'reviewed';
  return k ? k + ' tagged \u00B7 unreviewed' : 'not reviewed';
}

function _fvRenderList(dive) {
  var box = document.getElementById('fv-list');
  if (!box) return;
  var scroller = box.querySelector('.fv-vids');
  var top = scroller ? scroller.scrollTop : 0;
  var rows = _fvSortedVideos(dive).map(function (v) {
    var on = v.file === _fv.active;
    return '<li class="fv-vid' + (on ? ' is-active' : '') + (v.reviewed ? ' is-done' : '') + '">' +
      '<button type="button" class="fv-vid-main" data-fv="switch" data-file="' + esc(v.file) + '"' +
      (on ? ' aria-current="true"' : '') + '>' +
      '<span class="fv-dot" aria-label="' + (v.reviewed ? 'done' : 'to do') + '"></span>' +
      '<span class="fv-vid-text"><span class="fv-vid-name" title="' + esc(v.file) + '">' + esc(v.file) + '</span>' +
      '<span class="fv-vid-meta" data-file="' + esc(v.file) + '">' + esc(_fvVideoMeta(dive, v)) + '</span></span></button>' +
      '<button type="button" class="fv-vid-remove" data-fv="remove" data-file="' + esc(v.file) + '"' +
      ' title="Remove this video" aria-label="Remove this video">\u2715</button></li>';
  }).join('');
  box.innerHTML =
    '<div class="fv-list-head"><h3 class="fv-h">Videos</h3><span id="fv-left" class="fv-left">' +
      esc(_fvLeftText(dive)) + '</span></div>' +
    (rows ? '<ul class="fv-vids">' + rows + '</ul>' : '<p class="fv-empty">No videos added yet.</p>') +
    '<div class="fv-list-foot">' +
      '<label class="fv-add" title="' + esc(FV_ADD_HOVER) + '"><span class="fv-plus">\uFF0B</span> Add videos to this dive\u2026' +
      '<input type="file" id="fv-add-input" class="fv-add-input" accept="video/*" multiple' +
      ' onchange="importFootageFiles(event, _fv.diveId)"></label>' +
      '<div class="fv-folder">' + _proxyRowHtml() + '</div>' +
    '</div>';
  scroller = box.querySelector('.fv-vids');
  if (scroller) scroller.scrollTop = top;
}

// Only the counts: the header's "left" and each row's line.
function _fvRefreshCounts() {
  var dive = _fvDive();
  if (!dive) return;
  var left = document.getElementById('fv-left');
  if (left) left.textContent = _fvLeftText(dive);
  var byFile = Object.create(null);
  _fvVideos(dive).forEach(function (v) { byFile[v.file] = v; });
  document.querySelectorAll('#fv-list .fv-vid-meta').forEach(function (el) {
    var v = byFile[el.getAttribute('data-file')];
    if (v) el.textContent = _fvVideoMeta(dive, v);
  });
}

/* Reviewed ----------------------------------------------------------- */

function toggleFootageReviewed(diveId, file) {
  var dive = _fvFindDive(diveId);
  var v = _fvVideos(dive).find(function (x) { return x.file === file; });
  if (!v) return Promise.resolve(false);
  v.reviewed = !v.reviewed;
  var pushed = _fvSaveAndPush(dive);
  if (_fvDive() === dive) {
    _fvRefreshTransport();
    _fvRenderList(dive);
  }
  return pushed;
}

/* Removing ----------------------------------------------------------- */

function _fvClipsUse(dive, file) {
  return _fvTaggedCount(dive, file) > 0;
}

async function deleteFootageVideo(diveId, file) {
  var dive = _fvFindDive(diveId);
  if (!dive || !_fvVideos(dive).some(function (v) { return v.file === file; })) return false;
  if (_fvClipsUse(dive, file)) {
    var ok = await confirmAction('Remove "' + file + '"? Tagged sightings stay, but their links to this video are cleared.',
      { confirmLabel: 'Remove', danger: true });
    if (!ok) return false;
  }
  _fvSightings(dive).forEach(function (s) {
    if (Array.isArray(s.clips)) {
      s.clips = s.clips.filter(function (c) { return !c || _trimmedText(c.video) !== file; });
    } else if (_trimmedText(s.video) === file) {
      delete s.video;
      delete s.time;
    }
  });
  dive.videos = dive.videos.filter(function (v) { return !v || v.file !== file; });
  if (_fv.active === file) _fv.active = null;
  var pushed = _fvSaveAndPush(dive);
  if (_fvDive() === dive) renderFootage();
  _call('renderHistory');
  await pushed;
  return true;
}

/* Adding ------------------------------------------------------------- */

function _fvIsVideoFile(f) {
  var type = String(f && f.type || '');
  if (type) return /^video\//i.test(type);
  return _isVideoName(f && f.name);
}

function importFootageFiles(event, diveId) {
  var dive = _fvFindDive(diveId);
  var src = event && (event.dataTransfer || event.target);
  var files = src && src.files ? Array.prototype.slice.call(src.files) : [];
  if (!dive || !files.length) return Promise.resolve(false);
  if (!Array.isArray(dive.videos)) dive.videos = [];
  var skipped = 0;
  var added = 0;
  files.forEach(function (f) {
    if (!_fvIsVideoFile(f)) { skipped++; return; }
    if (dive.videos.some(function (v) { return v && v.file === f.name; })) return;
    dive.videos.push({ file: f.name, modified: Number(f.lastModified) || 0, size: Number(f.size) || 0, reviewed: false });
    added++;
  });
  if (event.target && event.target.tagName === 'INPUT') event.target.value = '';
  if (skipped) {
    showToast('Skipped ' + skipped + ' non-video file' + (skipped === 1 ? '' : 's') + '.', { duration: FV_SKIPPED_MS });
  }
  if (!added) return Promise.resolve(false);
  // Camera files are numbered in recording order; their times agree.
  dive.videos.sort(function (a, b) { return (Number(a && a.modified) || 0) - (Number(b && b.modified) || 0); });
  var pushed = _fvSaveAndPush(dive);
  if (_fvDive() === dive) renderFootage();
  return pushed;
}

function _fvHasFiles(ev) {
  var types = ev.dataTransfer && ev.dataTransfer.types;
  return !!types && Array.prototype.indexOf.call(types, 'Files') >= 0;
}

function footageDragOver(ev) {
  if (_fv.diveId === null || !_fvHasFiles(ev)) return;
  ev.preventDefault();
  if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'copy';
  document.getElementById('footage-overlay').classList.add('is-dragging');
}

function footageDragLeave(ev) {
  var overlay = document.getElementById('footage-overlay');
  if (ev.relatedTarget && overlay.contains(ev.relatedTarget)) return;
  overlay.classList.remove('is-dragging');
}

function footageDrop(ev) {
  document.getElementById('footage-overlay').classList.remove('is-dragging');
  if (_fv.diveId === null) return;
  ev.preventDefault();
  importFootageFiles(ev, _fv.diveId);
}
