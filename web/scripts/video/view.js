// The footage view: one dive's videos in a full-window dialog, a player
// with the tagged moments on its scrubber, and a side panel that either
// tags sightings (tag mode) or lists them to jump to (watch mode).
//
// The <video> element is made once per opening and never rebuilt: every
// later update replaces only the panel, the transport row or the list's
// counts, so a change made while a clip plays never interrupts it.
// The player lives in player.js, the list in video-list.js, watch mode in
// watch.js and tagging in tag-form.js / tag-moments.js.

'use strict';

var FV_MIN_WIDTH = 900;
var FV_TAB_HOVER = 'Sightings \u2014 hover to peek, click to keep open (click again to close)';

// One view at a time. mode: 'tag' | 'watch'. pinned / dismissed belong to
// the side panel; pinOnce pins it at the first render after opening.
var _fv = _fvFreshState();

function _fvFreshState() {
  return {
    diveId: null, active: null, paused: true, duration: 0, scrubbing: false,
    mode: 'tag', expandKey: null, pendingSeek: null, pinOnce: false,
    pinned: false, dismissed: false, failed: null
  };
}

function _fvDive() {
  if (_fv.diveId === null || _fv.diveId === undefined) return null;
  var list = typeof dives !== 'undefined' && Array.isArray(dives) ? dives : [];
  for (var i = 0; i < list.length; i++) {
    if (list[i] && String(list[i].id) === String(_fv.diveId)) return list[i];
  }
  return null;
}

function _fvFindDive(id) {
  var list = typeof dives !== 'undefined' && Array.isArray(dives) ? dives : [];
  for (var i = 0; i < list.length; i++) {
    if (list[i] && id !== null && id !== undefined && String(list[i].id) === String(id)) return list[i];
  }
  return null;
}

function _fvVideoEl() {
  return document.getElementById('fv-video');
}

// Marked pending first so that a push that fails half-way still leaves the
// change in the local cache for the next sync to carry.
function _fvSaveAndPush(dive) {
  if (!dive) return Promise.resolve(false);
  dive._pendingSync = true;
  _persistDives();
  return _fmPush(dive);
}

function _fvVideos(dive) {
  return dive && Array.isArray(dive.videos) ? dive.videos.filter(function (v) {
    return v && typeof v.file === 'string' && v.file;
  }) : [];
}

function _fvSightings(dive) {
  return dive && Array.isArray(dive.marine) ? dive.marine.filter(function (s) { return s && typeof s === 'object'; }) : [];
}

/* Opening and closing ------------------------------------------------ */

function _fvCanOpen() {
  return typeof isDesktopShell === 'function' && isDesktopShell() && (window.innerWidth || 0) >= FV_MIN_WIDTH;
}

function _fvTopOverlay() {
  return typeof _openOverlays !== 'undefined' && _openOverlays.length ? _openOverlays[_openOverlays.length - 1] : null;
}

// "#142  ·  Batu Bolong  ·  Komodo  ·  Sat 12 Jul"
function _fvContextText(dive) {
  var num = _trimmedText(dive.divenum);
  var parts = [num ? '#' + num : '', _trimmedText(dive.site), _trimmedText(dive.region)];
  var dt = _readDate(dive.date);
  if (dt) parts.push(DATE_WEEKDAYS[dt.getDay()] + ' ' + dt.getDate() + ' ' + DATE_MONTHS[dt.getMonth()]);
  return parts.filter(Boolean).join('  \u00B7  ');
}

function openFootage(diveId, options) {
  if (!_fvCanOpen()) return;
  var top = _fvTopOverlay();
  if (top && top.type === 'speciesProfile') {
    _openOverlays.pop();
    _call('closeSpeciesProfileDirect');
  }
  var dive = _fvFindDive(diveId);
  if (!dive) return;
  var overlay = document.getElementById('footage-overlay');
  if (!overlay) return;
  // Opened again while open: start over in the same overlay entry and lock.
  var again = _fv.diveId !== null;
  if (again) {
    _fvReleasePlayer();
    _fvStopScrubbing();
  }

  var o = options || {};
  if (typeof _tagSetRegionFilter === 'function') _tagSetRegionFilter(dive);
  if (typeof _tagReset === 'function') _tagReset();
  _fv = _fvFreshState();
  _fv.diveId = dive.id;
  _fv.mode = o.mode === 'watch' ? 'watch' : 'tag';
  _fv.expandKey = o.expandKey ? String(o.expandKey) : null;
  _fv.pinOnce = !!_fv.expandKey;
  if (_fv.mode === 'watch' && _fv.expandKey) _fvAimAtSighting(dive, _fv.expandKey);

  document.getElementById('fv-context').textContent = _fvContextText(dive);
  _fvBuildSkeleton();
  renderFootage();
  if (!again) {
    _pushOverlayState({ type: 'footage', diveId: dive.id });
    _lockScroll();
  }
  overlay.hidden = false;
  overlay.classList.remove('is-hidden');
  document.removeEventListener('keydown', _fvOnKey);
  document.addEventListener('keydown', _fvOnKey);
  var close = document.getElementById('fv-close');
  if (close) close.focus();

  var before = _fvFolderSignature();
  var shown = dive.id;
  Promise.resolve(restoreProxyFolder()).then(function () {
    if (String(_fv.diveId) === String(shown) && _fvFolderSignature() !== before) renderFootage();
  }, function () { /* the folder row offers a retry */ });
}

function _fvFolderSignature() {
  var st = proxyStatus();
  return st.state + ':' + st.count;
}

// The sighting's first clip with a video is where watching starts.
function _fvAimAtSighting(dive, key) {
  var s = _fvSightings(dive).find(function (x) { return _footageSpeciesKey(x) === key; });
  if (!s) return;
  var clip = _sightingClips(s).find(function (c) { return c && _trimmedText(c.video); });
  if (!clip) return;
  _fv.active = _trimmedText(clip.video);
  var t = _fvParseClipTime(clip.time);
  if (t !== null) _fv.pendingSeek = t;
}

function closeFootage() {
  var top = _fvTopOverlay();
  if (top && top.type === 'footage') closeTopOverlay();
  else closeFootageDirect();
}

function closeFootageDirect() {
  if (_fv.diveId === null) return;
  _fvReleasePlayer();
  document.removeEventListener('keydown', _fvOnKey);
  _fvStopScrubbing();
  if (typeof _tagReset === 'function') _tagReset();
  _fv = _fvFreshState();
  var overlay = document.getElementById('footage-overlay');
  if (overlay) {
    overlay.hidden = true;
    overlay.classList.remove('is-dragging');
  }
  var body = document.getElementById('fv-body');
  if (body) body.innerHTML = '';
  _unlockScroll();
}

/* Skeleton and rendering --------------------------------------------- */

function _fvBuildSkeleton() {
  var body = document.getElementById('fv-body');
  body.innerHTML =
    '<div class="fv-main">' +
      '<div class="fv-stage"><video id="fv-video" class="fv-video" preload="metadata" playsinline></video></div>' +
      '<p id="fv-msg" class="fv-msg" role="alert" hidden></p>' +
      '<div id="fv-scrub" class="fv-scrub"></div>' +
      '<div id="fv-transport" class="fv-transport"></div>' +
    '</div>' +
    '<aside id="fv-panel" class="fv-panel" aria-label="Sightings and videos">' +
      '<button type="button" id="fv-tab" class="fv-tab" title="' + esc(FV_TAB_HOVER) + '" aria-controls="fv-panel-inner"' +
        ' onclick="toggleWatchSightings()"></button>' +
      '<div id="fv-panel-inner" class="fv-panel-inner">' +
        '<div id="fv-modes" class="fv-modes" role="group" aria-label="Mode"></div>' +
        '<div id="fv-right" class="fv-right"></div>' +
        '<div id="fv-list" class="fv-list"></div>' +
      '</div>' +
    '</aside>';
  var panel = document.getElementById('fv-panel');
  panel.addEventListener('mouseleave', _fvUndismiss);
  panel.addEventListener('focusout', _fvUndismiss);
  body.addEventListener('click', _fvOnBodyClick);
  _fvWireVideo(_fvVideoEl());
  _fvWireScrubber();
}

// The whole view, without touching the <video> element itself.
function renderFootage() {
  var dive = _fvDive();
  if (!dive || !document.getElementById('fv-video')) return;
  var sorted = _fvSortedVideos(dive);
  if (!_fv.active || !sorted.some(function (v) { return v.file === _fv.active; })) {
    _fv.active = sorted.length ? sorted[0].file : null;
  }
  if (_fv.pinOnce) {
    _fv.pinOnce = false;
    _fv.pinned = true;
  }
  _fvLoadActive(dive);
  _fvRefreshMarkers();
  _fvRefreshTransport();
  _fvRefreshPanel();
}

function _fvRefreshPanel() {
  var dive = _fvDive();
  var panel = document.getElementById('fv-panel');
  if (!dive || !panel) return;
  panel.classList.toggle('is-watch', _fv.mode === 'watch');
  document.getElementById('fv-modes').innerHTML =
    _fvModeButton('tag', '\u270E Tag') + _fvModeButton('watch', '\u25B6 Watch');
  _fvRefreshRight();
  var list = document.getElementById('fv-list');
  list.hidden = _fv.mode !== 'tag';
  if (_fv.mode === 'tag') _fvRenderList(dive);
  _fvPinPanel(_fv.pinned);
}

function _fvModeButton(mode, label) {
  var on = _fv.mode === mode;
  return '<button type="button" class="fv-mode' + (on ? ' is-on' : '') + '" aria-pressed="' + on +
    '" onclick="setFootageMode(\'' + mode + '\')">' + esc(label) + '</button>';
}

// The right column alone, its scroll kept, and the tab's count with it.
function _fvRefreshRight() {
  var dive = _fvDive();
  var right = document.getElementById('fv-right');
  if (!dive || !right) return;
  var scroller = right.querySelector('.fv-scroll');
  var top = scroller ? scroller.scrollTop : 0;
  var html = '';
  if (_fv.mode === 'watch') html = _fvWatchColumnHtml(dive);
  else if (typeof _tagColumnHtml === 'function') html = _tagColumnHtml(dive);
  right.innerHTML = html;
  scroller = right.querySelector('.fv-scroll');
  if (scroller) scroller.scrollTop = top;
  _fvRefreshTab();
}

function _fvRefreshTab() {
  var tab = document.getElementById('fv-tab');
  if (!tab) return;
  var n = _fvSightings(_fvDive()).length;
  tab.innerHTML = _fv.pinned
    ? '<span class="fv-tab-glyph" aria-hidden="true">\u276F</span>'
    : '<span class="fv-tab-count">' + n + '</span><span class="fv-tab-glyph" aria-hidden="true">\u2630</span>';
  tab.setAttribute('aria-label', 'Sightings (' + n + ')');
  tab.setAttribute('aria-expanded', String(!!_fv.pinned));
}

/* Side panel and modes ----------------------------------------------- */

// Unpinned while the pointer or focus is still on it, the panel stays parked
// (dismissed) until they leave, rather than sliding straight back in.
function _fvPinPanel(on) {
  _fv.pinned = !!on;
  var panel = document.getElementById('fv-panel');
  if (!panel) return;
  panel.classList.toggle('is-pinned', _fv.pinned);
  _fv.dismissed = !_fv.pinned && (panel.matches(':hover') || panel.contains(document.activeElement));
  panel.classList.toggle('is-dismissed', _fv.dismissed);
  _fvRefreshTab();
}

function _fvUndismiss(ev) {
  var panel = document.getElementById('fv-panel');
  if (!_fv.dismissed || !panel) return;
  if (ev.type === 'focusout' && (panel.contains(ev.relatedTarget) || panel.matches(':hover'))) return;
  _fv.dismissed = false;
  panel.classList.remove('is-dismissed');
}

function pinWatchSightings() { _fvPinPanel(true); }

function unpinWatchSightings() { _fvPinPanel(false); }

function toggleWatchSightings() {
  if (_fv.pinned) unpinWatchSightings();
  else pinWatchSightings();
}

function setFootageMode(mode) {
  var next = mode === 'watch' ? 'watch' : 'tag';
  if (!_fvDive() || next === _fv.mode) return;
  _fv.mode = next;
  if (next === 'watch' && typeof _tagReset === 'function') _tagReset();
  _fvRefreshTransport();
  _fvRefreshPanel();
}

/* Keyboard and clicks ------------------------------------------------ */

function _fvTyping(target) {
  if (!target || !target.tagName) return false;
  if (target.isContentEditable) return true;
  var tag = target.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag !== 'input') return false;
  var type = String(target.type || 'text').toLowerCase();
  return ['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'file', 'color'].indexOf(type) < 0;
}

function _fvOnKey(ev) {
  if (_fv.diveId === null || ev.defaultPrevented || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  var top = _fvTopOverlay();
  if (top && top.type !== 'footage') return; // a confirm over the view has the keys
  if (_fvTyping(ev.target)) return;
  if (ev.key === ' ' || ev.key === 'Spacebar') {
    ev.preventDefault();
    togglePlay();
  } else if (ev.key === 'ArrowLeft') {
    ev.preventDefault();
    nudgeTime(-5);
  } else if (ev.key === 'ArrowRight') {
    ev.preventDefault();
    nudgeTime(5);
  }
}

// Rows carry names in data attributes, never inside inline handlers.
function _fvOnBodyClick(ev) {
  var el = ev.target && ev.target.closest ? ev.target.closest('[data-fv]') : null;
  if (!el || !document.getElementById('fv-body').contains(el)) return;
  var act = el.getAttribute('data-fv');
  var file = el.getAttribute('data-file');
  if (act === 'switch') switchToVideo(file);
  else if (act === 'remove') { ev.stopPropagation(); deleteFootageVideo(_fv.diveId, file); }
  else if (act === 'expand') toggleWatchExpand(el.getAttribute('data-key'));
  else if (act === 'jump') watchSeek(file, Number(el.getAttribute('data-time')));
  else if (act === 'mark') seekToTime(Number(el.getAttribute('data-time')));
}
