// A species profile over the album: the reference facts, a map of the sites
// where the diver saw it, and the diver's own dives with their clips. It is
// an overlay on the stack, so back and Escape close it like any other.

'use strict';

var ALBUM_MAP_ONE_ZOOM = 12;
var ALBUM_MAP_MARGIN = 40;
var ALBUM_NOT_MATCHED = 'Not matched to WoRMS';

var _albumProfileKey = null;  // key of the species on show, null when closed
var _albumProfileMap = null;
var _albumProfileGen = 0;     // bumps on every open and close; a late map load compares it
var _albumProfileReturn = null;

function _albumProfileEl() { return document.getElementById('species-profile'); }

function _albumTopOverlay() {
  return typeof _openOverlays !== 'undefined' && _openOverlays.length ? _openOverlays[_openOverlays.length - 1] : null;
}

function openSpeciesProfile(key) {
  var entry = _albumIndex().get(String(key));
  var el = _albumProfileEl();
  if (!entry || !el) return;
  _albumRemoveMap();
  var gen = ++_albumProfileGen;
  var again = _albumProfileKey !== null;
  if (!again) _albumProfileReturn = document.activeElement;
  _albumProfileKey = entry.key;
  var body = document.getElementById('species-profile-body');
  if (body) body.innerHTML = _albumProfileHtml(entry);
  if (!again) {
    _pushOverlayState({ type: 'speciesProfile', key: entry.key });
    _lockScroll();
  } else {
    var top = _albumTopOverlay();
    if (top && top.type === 'speciesProfile') top.key = entry.key;
  }
  el.hidden = false;
  var close = document.getElementById('species-profile-close');
  if (close) close.focus();
  var sites = _albumSites(entry);
  if (sites.length) _albumBuildMap(sites, gen);
}

// Back or Escape take the profile's history entry with it.
function closeSpeciesProfile() {
  var top = _albumTopOverlay();
  if (top && top.type === 'speciesProfile') closeTopOverlay();
  else closeSpeciesProfileDirect();
}

function closeSpeciesProfileDirect() {
  _albumProfileGen++;
  _albumRemoveMap();
  var el = _albumProfileEl();
  if (_albumProfileKey === null) return;
  _albumProfileKey = null;
  if (el) el.hidden = true;
  _unlockScroll();
  var back = _albumProfileReturn;
  _albumProfileReturn = null;
  if (back && typeof back.focus === 'function' && document.contains(back)) back.focus();
}

function goToDiveFromSpecies(diveId) {
  var top = _albumTopOverlay();
  // The profile's history entry stays where it is: the dive file's own
  // entry goes on top of it, so nothing is walked back here.
  if (top && top.type === 'speciesProfile') _openOverlays.pop();
  _albumProfileReturn = null;
  closeSpeciesProfileDirect();
  if (typeof _showFromBack === 'function') _showFromBack('history');
  _call('openDiveFile', diveId);
}

/* ------------------------------------------------------------------ */
/* Markup                                                              */
/* ------------------------------------------------------------------ */

function _albumProfileHtml(e) {
  var real = _albumHasRealScientific(e);
  var name = e.commonName || e.scientificName;
  var photo = e.photoUrl ? speciesPhotoVariant(e.photoUrl, 'medium') : '';
  var h = '<div class="album-hero"><div class="album-hero-media">' + (photo
    ? '<img src="' + esc(photo) + '" alt="" decoding="async">'
    : '<span class="album-hero-emoji" aria-hidden="true">' + groupEmoji(e.group) + '</span>') + '</div>';
  h += '<div class="album-hero-text"><h2 id="species-profile-title" class="album-hero-name">' + esc(name) +
    (real ? '' : ' <span class="album-unmatched" title="' + ALBUM_NOT_MATCHED + '" aria-label="' +
      ALBUM_NOT_MATCHED + '">?</span>') + '</h2>';
  if (real) h += '<p class="album-hero-sci">' + esc(e.scientificName) + '</p>';
  h += '<p class="album-hero-tags">' + _iucnBadgeHtml(e.iucn) + '<span class="album-group-tag">' +
    (e.group ? groupEmoji(e.group) + ' ' + esc(e.group) : '\u2014') + '</span></p>';
  h += '<p class="album-hero-stats"><span>' + _countText(e.diveCount, 'dive') + '</span>' +
    (e.videoCount ? '<span class="album-stat-video">\u25B6 ' + e.videoCount + '</span>' : '') +
    (e.lastSeen ? '<span class="album-stat-last">Last seen ' + esc(_formatDate(e.lastSeen, true)) + '</span>' : '') +
    '</p></div></div>';
  if (e.lastSeen || e.videoCount) {
    h += '<p class="album-compact">' + (e.lastSeen ? '<span>' + esc(_formatDate(e.lastSeen, true)) + '</span>' : '') +
      (e.videoCount ? '<span>\u25B6 ' + e.videoCount + '</span>' : '') + '</p>';
  }
  var regions = _albumRegionLabels(e.regions);
  if (regions.length) {
    h += '<section class="album-section album-found"><h3>Found in</h3><p>' + esc(regions.join(' \u00B7 ')) + '</p></section>';
  }
  var sites = _albumSites(e);
  if (sites.length) {
    h += '<section class="album-section album-mapped"><h3>Mapped sightings <span class="album-section-count">' +
      _countText(sites.length, 'site') + '</span></h3><div id="species-profile-map" class="album-map"></div></section>';
  }
  h += '<section class="album-section album-log"><h3>Dive log <span class="album-section-count">most recent first' +
    '</span></h3><ul class="album-log-list">';
  e.sightings.forEach(function (a, i) { h += _albumLogRowHtml(e, a, i); });
  return h + '</ul></section>';
}

function _albumLogRowHtml(e, a, i) {
  var hasPin = a.gps_lat !== null && a.gps_lng !== null;
  var h = '<li class="album-log-item"><button type="button" class="album-log-row" onclick="_albumGoAt(' + i + ')">' +
    '<span class="album-log-num">' + (_albumNumText(a.divenum) ? '#' + esc(_albumNumText(a.divenum)) : '\u2014') + '</span>' +
    '<span class="album-log-site">' + (hasPin ? '<span class="album-log-pin" aria-label="Has coordinates">\uD83D\uDCCD</span>' : '') +
    esc(a.site || '\u2014') + (a.location ? ' <span class="album-log-country">\u00B7 ' + esc(a.location) + '</span>' : '') +
    '</span><span class="album-log-date">' + esc(_formatDate(a.date, false)) + '</span>' +
    '<span class="album-log-abundance">' + esc(a.abundance) + '</span></button>';
  if (a.clips.length === 1) {
    h += '<div class="album-clips">' + _albumClipHtml(e, a, i, 0) + '</div>';
  } else if (a.clips.length > 1) {
    h += '<div class="album-clips"><div class="album-clip-summary">' + _albumClipHtml(e, a, i, 0) +
      '<button type="button" class="album-clip-more" aria-expanded="false" aria-controls="album-clips-' + i + '"' +
      ' onclick="_albumToggleClips(this)">+' + (a.clips.length - 1) + ' more \u25B8</button></div>' +
      '<ul class="album-clip-list" id="album-clips-' + i + '" hidden>';
    a.clips.forEach(function (c, k) { h += '<li>' + _albumClipHtml(e, a, i, k) + '</li>'; });
    h += '</ul></div>';
  }
  return h + '</li>';
}

function _albumNumText(v) {
  return v === null || v === undefined ? '' : _trimmedText(v);
}

function _albumClipText(c) {
  var t = '\u25B6 ' + _textOf(c && c.video);
  if (c && _textOf(c.time)) t += ' @ ' + _textOf(c.time);
  if (c && _textOf(c.note)) t += ' \u2014 ' + _textOf(c.note);
  return t;
}

// Clips play only where the footage view can reach the files.
function _albumCanWatch() {
  return typeof openFootage === 'function' && typeof isDesktopShell === 'function' && isDesktopShell();
}

function _albumClipHtml(e, a, i, k) {
  var text = esc(_albumClipText(a.clips[k]));
  if (!_albumCanWatch()) return '<span class="album-clip">' + text + '</span>';
  return '<button type="button" class="album-clip is-playable" onclick="_albumWatchAt(' + i + ')">' + text + '</button>';
}

function _albumToggleClips(btn) {
  var list = document.getElementById(btn.getAttribute('aria-controls'));
  if (!list) return;
  var open = list.hidden;
  list.hidden = !open;
  btn.setAttribute('aria-expanded', open ? 'true' : 'false');
  btn.textContent = btn.textContent.replace(open ? '\u25B8' : '\u25BE', open ? '\u25BE' : '\u25B8');
}

function _albumCurrentEntry() {
  return _albumProfileKey === null ? null : _albumIndex().get(_albumProfileKey) || null;
}

function _albumGoAt(i) {
  var e = _albumCurrentEntry();
  if (e && e.sightings[i]) goToDiveFromSpecies(e.sightings[i].diveId);
}

// The footage view knows a species by its scientific name, else by the
// album key.
function _albumWatchAt(i) {
  var e = _albumCurrentEntry();
  if (!e || !e.sightings[i] || !_albumCanWatch()) return;
  openFootage(e.sightings[i].diveId, { mode: 'watch', expandKey: e.scientificName || e.key });
}

/* ------------------------------------------------------------------ */
/* Map of sites                                                        */
/* ------------------------------------------------------------------ */

// One site per position to four decimals (about 11 m); the newest sighting
// there names it.
function _albumSites(e) {
  var seen = Object.create(null);
  var out = [];
  e.sightings.forEach(function (a) {
    if (a.gps_lat === null || a.gps_lng === null) return;
    var k = a.gps_lat.toFixed(4) + ',' + a.gps_lng.toFixed(4);
    if (seen[k]) return;
    seen[k] = true;
    out.push(a);
  });
  return out;
}

function _albumSiteTooltip(a) {
  var num = _albumNumText(a.divenum);
  var text = (num ? '#' + num + ' ' : '') + (a.site || '\u2014');
  if (a.date) text += '  \u00B7  ' + _formatDate(a.date, true);
  return text;
}

function _albumRemoveMap() {
  if (!_albumProfileMap) return;
  var map = _albumProfileMap;
  _albumProfileMap = null;
  try { map.remove(); } catch (e) { /* already gone with its element */ }
}

function _albumBuildMap(sites, gen) {
  if (typeof loadLeaflet !== 'function') return;
  loadLeaflet().then(function (L) {
    var el = document.getElementById('species-profile-map');
    if (gen !== _albumProfileGen || !el) return;
    var map = L.map(el, { scrollWheelZoom: false });
    _mapTileLayer().addTo(map);
    var points = sites.map(function (a) {
      var pt = [a.gps_lat, a.gps_lng];
      // Tooltip text is set as markup, so the names go through esc.
      L.marker(pt, { icon: L.divIcon({ className: 'album-pin', iconSize: [18, 18], iconAnchor: [9, 9] }) })
        .bindTooltip(esc(_albumSiteTooltip(a)), { direction: 'top' }).addTo(map);
      return pt;
    });
    if (points.length === 1) map.setView(points[0], ALBUM_MAP_ONE_ZOOM);
    else map.fitBounds(L.latLngBounds(points), { padding: [ALBUM_MAP_MARGIN, ALBUM_MAP_MARGIN] });
    _albumProfileMap = map;
  }).catch(function (err) {
    if (window.console) console.warn('Velmora: species map unavailable', err);
  });
}
