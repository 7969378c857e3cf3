// The footage view's player: which file plays (a proxy first), why one
// cannot, the scrubber with the tagged moments on it, and the transport.
// The <video> element belongs to view.js's skeleton; this file only points
// it at a source and listens to it, with handlers assigned, never stacked.

'use strict';

var FV_FRAME = 1 / 30;          // one frame, taking footage as 30 fps
var FV_MOMENT_GAP = 0.1;        // a moment this close to the head is "here"
var FV_MARK_CLASSES = ['CR', 'EN', 'VU', 'NT', 'LC', 'DD'];

/* Time formats ------------------------------------------------------- */

function _fvSplit(seconds) {
  var s = Math.max(0, Math.floor(Number(seconds) || 0));
  return { h: Math.floor(s / 3600), m: Math.floor((s % 3600) / 60), s: s % 60 };
}

// The player's clock: M:SS, or H:MM:SS from one hour on.
function _fvFormatPlayer(seconds) {
  var t = _fvSplit(seconds);
  return t.h ? t.h + ':' + _two(t.m) + ':' + _two(t.s) : t.m + ':' + _two(t.s);
}

// A clip's stored time: MM:SS, or H:MM:SS from one hour on.
function _fvClipTime(seconds) {
  var t = _fvSplit(seconds);
  return t.h ? t.h + ':' + _two(t.m) + ':' + _two(t.s) : _two(t.m) + ':' + _two(t.s);
}

// Seconds for M:SS, MM:SS or H:MM:SS; null for anything else.
function _fvParseClipTime(text) {
  var s = _trimmedText(text);
  var m = /^(\d{1,2}):(\d{2})$/.exec(s);
  if (m) return +m[1] < 60 && +m[2] < 60 ? +m[1] * 60 + +m[2] : null;
  m = /^(\d+):(\d{2}):(\d{2})$/.exec(s);
  if (m) return +m[2] < 60 && +m[3] < 60 ? +m[1] * 3600 + +m[2] * 60 + +m[3] : null;
  return null;
}

/* Sources and failures ----------------------------------------------- */

function _fvActiveEntry(dive) {
  var d = dive || _fvDive();
  return _fvVideos(d).find(function (v) { return v.file === _fv.active; }) || null;
}

function _fvSourcesFor(video) {
  var out = [];
  if (typeof video.proxy === 'string' && video.proxy) out.push({ role: 'proxy', kind: 'local', ref: video.proxy });
  out.push({ role: 'original', kind: 'local', ref: video.path || video.file });
  return out;
}

function _fvMessage(text) {
  var msg = document.getElementById('fv-msg');
  if (!msg) return;
  msg.textContent = text || '';
  msg.hidden = !text;
}

// The ref that resolves, proxy first, to explain where the file should be.
function _fvPlayedRef(video) {
  var sources = _fvSourcesFor(video);
  for (var i = 0; i < sources.length; i++) {
    if (resolveVideoUrl({ sources: [sources[i]] })) return sources[i].ref;
  }
  return sources[sources.length - 1].ref;
}

function _fvUnplayableText(video) {
  var provider = cloudProviderNameForPath(_localPathForRef(_fvPlayedRef(video)));
  if (provider) {
    return video.file + ' is stored online-only in ' + provider + '. Open the ' + provider +
      ' app so it can download the file, then press play again.';
  }
  return video.file + ' was found but couldn\'t be played \u2014 it may have been moved, renamed, or deleted since the last scan.';
}

function _fvUnresolvedText(video) {
  var st = proxyStatus();
  if (st.state === 'none') return 'No video folder connected yet \u2014 connect the folder your footage lives in, below.';
  return video.file + ' isn\'t in the ' + st.count + ' videos Velmora can currently see \u2014 add the folder holding it, below.';
}

// Points the player at the active video; an unchanged source is left
// alone so a re-render never restarts it.
function _fvLoadActive(dive) {
  var el = _fvVideoEl();
  if (!el) return;
  var video = _fvActiveEntry(dive);
  if (!video) {
    _fvDropSource(el);
    _fvMessage('');
    return;
  }
  var url = resolveVideoUrl({ sources: _fvSourcesFor(video) }, { prefer: 'proxy' });
  if (!url) {
    _fvDropSource(el);
    _fvMessage(_fvUnresolvedText(video));
    return;
  }
  el.onerror = function () {
    if (_fv.active !== video.file) return;
    _fv.failed = url;
    _fvMessage(_fvUnplayableText(video));
  };
  if (el.getAttribute('src') === url) {
    _fvMessage(el.error || _fv.failed === url ? _fvUnplayableText(video) : '');
    return;
  }
  _fvMessage('');
  _fv.failed = null;
  _fv.duration = 0;
  _fv.paused = true;
  el.setAttribute('src', url);
  try { el.load(); } catch (e) { /* jsdom has no media stack */ }
}

function _fvDropSource(el) {
  if (!el.getAttribute('src')) return;
  try { el.pause(); } catch (e) { /* not playing */ }
  el.removeAttribute('src');
  try { el.load(); } catch (e) { /* jsdom has no media stack */ }
  _fv.duration = 0;
  _fv.paused = true;
}

// Dropping the source and loading nothing makes WebKit let go of the file.
function _fvReleasePlayer() {
  var el = _fvVideoEl();
  if (!el) return;
  el.onerror = null;
  el.onloadedmetadata = null;
  el.ontimeupdate = null;
  el.onplay = null;
  el.onpause = null;
  _fvDropSource(el);
}

function _fvWireVideo(el) {
  if (!el) return;
  el.onloadedmetadata = function () {
    _fv.duration = isFinite(el.duration) && el.duration > 0 ? el.duration : 0;
    if (_fv.pendingSeek !== null) {
      var t = _fv.pendingSeek;
      _fv.pendingSeek = null;
      seekToTime(t);
    }
    _fvRefreshMarkers();
    _fvRefreshTransport();
  };
  el.ontimeupdate = function () { _fvShowPosition(); };
  el.onplay = function () { _fv.paused = false; _fvShowPlayState(); };
  el.onpause = function () { _fv.paused = true; _fvShowPlayState(); };
}

/* Scrubber ----------------------------------------------------------- */

function _fvCurrentSeconds() {
  var el = _fvVideoEl();
  if (!el || !(_fv.duration > 0)) return null;
  return Number(el.currentTime) || 0;
}

function _fvPct(seconds) {
  if (!(_fv.duration > 0)) return 0;
  return Math.min(100, Math.max(0, seconds / _fv.duration * 100));
}

// The IUCN status when it is one; otherwise a registered species reads as
// near threatened and a free-text one as free.
function _fvMarkClass(s) {
  var sci = _trimmedText(s.scientificName);
  var status = Object.prototype.hasOwnProperty.call(SP_IUCN_MAP, sci) ? SP_IUCN_MAP[sci] : '';
  if (FV_MARK_CLASSES.indexOf(status) >= 0) return status;
  return s.aphiaId !== null && s.aphiaId !== undefined && s.aphiaId !== '' ? 'NT' : 'free';
}

function _fvMoments(dive) {
  var out = [];
  _fvSightings(dive).forEach(function (s) {
    _sightingClips(s).forEach(function (c) {
      if (!c || _trimmedText(c.video) !== _fv.active) return;
      var t = _fvParseClipTime(c.time);
      if (t !== null) out.push({ t: t, s: s, time: _trimmedText(c.time) });
    });
  });
  return out.sort(function (a, b) { return a.t - b.t; });
}

function _fvRefreshMarkers() {
  var scrub = document.getElementById('fv-scrub');
  var dive = _fvDive();
  if (!scrub || !dive) return;
  var marks = '';
  if (_fv.duration > 0) {
    _fvMoments(dive).forEach(function (m) {
      var left = Math.min(99, m.t / _fv.duration * 100).toFixed(2);
      var name = _trimmedText(m.s.commonName) || _trimmedText(m.s.scientificName) || '\u2014';
      marks += '<button type="button" class="fv-mark mark-' + _fvMarkClass(m.s) + '" style="left:' + left + '%"' +
        ' data-fv="mark" data-time="' + m.t + '" title="' + esc(name + ' \u00B7 ' + m.time) + '"' +
        ' aria-label="' + esc(name + ' at ' + m.time) + '"></button>';
    });
  }
  scrub.innerHTML = '<div class="fv-track" id="fv-track"><div class="fv-played" id="fv-played"></div>' +
    '<div class="fv-head" id="fv-headpos"></div>' + marks + '</div>';
  _fvShowPosition();
}

function _fvShowPosition(override) {
  var el = _fvVideoEl();
  if (!el) return;
  if (_fv.scrubbing && override === undefined) return;
  var t = override === undefined ? Number(el.currentTime) || 0 : override;
  var pct = _fvPct(t).toFixed(2) + '%';
  var played = document.getElementById('fv-played');
  var head = document.getElementById('fv-headpos');
  if (played) played.style.width = pct;
  if (head) head.style.left = pct;
  var now = document.getElementById('fv-now');
  if (now) now.textContent = _fvFormatPlayer(t);
}

function _fvPointerSeconds(ev) {
  var track = document.getElementById('fv-track');
  if (!track || !(_fv.duration > 0)) return null;
  var r = track.getBoundingClientRect();
  if (!(r.width > 0)) return null;
  return Math.min(1, Math.max(0, (ev.clientX - r.left) / r.width)) * _fv.duration;
}

function _fvWireScrubber() {
  var scrub = document.getElementById('fv-scrub');
  scrub.addEventListener('mousedown', function (ev) {
    if (ev.button !== 0 || (ev.target.closest && ev.target.closest('.fv-mark'))) return;
    var t = _fvPointerSeconds(ev);
    if (t === null) return;
    ev.preventDefault();
    _fv.scrubbing = true;
    _fv.scrubAt = t;
    _fvShowPosition(t);
    document.addEventListener('mousemove', _fvScrubMove);
    document.addEventListener('mouseup', _fvScrubEnd);
  });
}

function _fvScrubMove(ev) {
  var t = _fvPointerSeconds(ev);
  if (t === null) return;
  _fv.scrubAt = t;
  _fvShowPosition(t);
}

function _fvScrubEnd(ev) {
  var t = _fvPointerSeconds(ev);
  var at = t === null ? _fv.scrubAt : t;
  _fvStopScrubbing();
  if (typeof at === 'number') seekToTime(at);
}

function _fvStopScrubbing() {
  _fv.scrubbing = false;
  document.removeEventListener('mousemove', _fvScrubMove);
  document.removeEventListener('mouseup', _fvScrubEnd);
}

/* Transport ---------------------------------------------------------- */

// Drawn rather than typed: the media symbols are emoji in most fonts.
var FV_ICONS = {
  prev: '<path d="M5 4h2v16H5zM19 4v16L8 12z"/>',
  next: '<path d="M17 4h2v16h-2zM5 4v16l11-8z"/>',
  play: '<path d="M7 4v16l13-8z"/>',
  pause: '<path d="M6 4h4v16H6zM14 4h4v16h-4z"/>'
};

function _fvIcon(name) {
  return '<svg class="fv-icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false">' + FV_ICONS[name] + '</svg>';
}

function _fvBtn(label, action, hover, disabled, cls) {
  return '<button type="button" class="fv-btn' + (cls ? ' ' + cls : '') + '" onclick="' + action + '"' +
    ' title="' + esc(hover) + '" aria-label="' + esc(hover) + '"' + (disabled ? ' disabled' : '') + '>' + label + '</button>';
}

function _fvRefreshTransport() {
  var row = document.getElementById('fv-transport');
  var dive = _fvDive();
  if (!row || !dive) return;
  var off = !_fv.active;
  var tag = _fv.mode === 'tag';
  var h = '<div class="fv-tgroup">' +
    _fvBtn(_fvIcon('prev'), 'seekPrevMoment()', 'Previous tagged moment', off) +
    _fvBtn(_fvIcon(_fv.paused ? 'play' : 'pause'), 'togglePlay()', _fv.paused ? 'Play' : 'Pause', off, 'fv-play') +
    _fvBtn(_fvIcon('next'), 'seekNextMoment()', 'Next tagged moment', off) + '</div>' +
    '<div class="fv-tgroup">' + _fvBtn('\u22125', 'nudgeTime(-5)', 'Back 5 seconds', off) +
    _fvBtn('+5', 'nudgeTime(5)', 'Forward 5 seconds', off) +
    (tag ? _fvBtn('\u25C0|', 'nudgeFrame(-1)', 'One frame back', off) +
      _fvBtn('|\u25B6', 'nudgeFrame(1)', 'One frame forward', off) : '') + '</div>' +
    '<span class="fv-clock"><span id="fv-now">0:00</span> / <span id="fv-dur">' +
    _fvFormatPlayer(_fv.duration) + '</span></span>';
  if (tag) {
    var v = _fvActiveEntry(dive);
    var done = !!(v && v.reviewed);
    h += '<div class="fv-tgroup fv-tend">' +
      '<button type="button" id="fv-tag-here" class="fv-btn fv-taghere" onclick="openTagForm()"' +
      (off ? ' disabled' : '') + '><span class="fv-plus">\uFF0B</span> Tag here</button>' +
      '<button type="button" class="fv-btn fv-reviewed' + (done ? ' is-on' : '') + '" aria-pressed="' + done + '"' +
      (off ? ' disabled' : '') + ' data-fv-reviewed>' +
      '<span class="fv-check" aria-hidden="true">' + (done ? '\u2611' : '\u2610') + '</span> ' +
      (done ? 'Reviewed' : 'Mark reviewed') + '</button></div>';
  }
  row.innerHTML = h;
  var rev = row.querySelector('[data-fv-reviewed]');
  if (rev) rev.addEventListener('click', function () { toggleFootageReviewed(_fv.diveId, _fv.active); });
  _fvShowPosition();
}

function _fvShowPlayState() {
  var b = document.querySelector('#fv-transport .fv-play');
  if (!b) return;
  b.innerHTML = _fvIcon(_fv.paused ? 'play' : 'pause');
  b.title = _fv.paused ? 'Play' : 'Pause';
  b.setAttribute('aria-label', b.title);
}

function togglePlay() {
  var el = _fvVideoEl();
  if (!el || !_fv.active || !el.getAttribute('src')) return;
  if (el.paused) {
    var p = el.play();
    if (p && typeof p.catch === 'function') p.catch(function () { /* the error handler explains */ });
  } else {
    el.pause();
  }
}

function seekToTime(seconds) {
  var el = _fvVideoEl();
  var t = Number(seconds);
  if (!el || !isFinite(t)) return;
  var max = _fv.duration > 0 ? _fv.duration : Infinity;
  t = Math.min(max, Math.max(0, t));
  try { el.currentTime = t; } catch (e) { return; }
  _fvShowPosition(t);
}

function nudgeTime(delta) {
  var now = _fvCurrentSeconds();
  if (now === null) return;
  seekToTime(now + (Number(delta) || 0));
}

function nudgeFrame(direction) {
  var el = _fvVideoEl();
  var now = _fvCurrentSeconds();
  if (!el || now === null) return;
  if (!el.paused) el.pause();
  seekToTime(now + (direction < 0 ? -FV_FRAME : FV_FRAME));
}

function seekPrevMoment() {
  var now = _fvCurrentSeconds();
  if (now === null) return;
  var prev = _fvMoments(_fvDive()).filter(function (m) { return m.t < now - FV_MOMENT_GAP; }).pop();
  if (prev) seekToTime(prev.t);
}

function seekNextMoment() {
  var now = _fvCurrentSeconds();
  if (now === null) return;
  var next = _fvMoments(_fvDive()).find(function (m) { return m.t > now + FV_MOMENT_GAP; });
  if (next) seekToTime(next.t);
}

function switchToVideo(file) {
  var el = _fvVideoEl();
  if (!_fvDive() || !file) return;
  if (el) { try { el.pause(); } catch (e) { /* not playing */ } }
  _fv.active = String(file);
  _fv.pendingSeek = null;
  if (typeof _tagReset === 'function') _tagReset();
  renderFootage();
}

function watchSeek(file, seconds) {
  if (!_fvDive() || !file) return;
  var t = Number(seconds);
  if (String(file) === _fv.active && _fv.duration > 0) {
    if (isFinite(t)) seekToTime(t);
    return;
  }
  if (String(file) === _fv.active) {
    _fv.pendingSeek = isFinite(t) ? t : null;
    return;
  }
  switchToVideo(file);
  _fv.pendingSeek = isFinite(t) ? t : null;
}
