// The dive file's species panel: a photo carousel of the dive's sightings
// beside a list grouped by kind, kept in step both ways. Its names carry the
// dive file's prefix; the species module's own _sp* helpers are a different
// thing (the picker and the species panel) and only their readers are used.

'use strict';

// Dive id → carousel state of that dive's species panel.
var _dfSpPanels = Object.create(null);
// Photo size of the carousel slides, fixed at load like the layout it suits.
var DF_SP_HERO = (window.innerWidth || 0) <= 759 ? 'medium' : 'large';
// A row tap's scroll normally ends on its slide; this only frees the lock
// when something (a resize, a second tap) stops it short.
var DF_SP_LOCK_MAX_MS = 1500;
var DF_TEXT_NO_SIGHTINGS = 'No marine life logged on this dive.';

/* ------------------------------------------------------------------ */
/* Species panel                                                       */
/* ------------------------------------------------------------------ */

function _dfSpLabel(s) {
  if (typeof s === 'string') return s;
  if (!s || typeof s !== 'object') return '';
  return _trimmedText(s.commonName) || _trimmedText(s.scientificName);
}

function _dfSpGroup(s) {
  return s && typeof s === 'object' ? _trimmedText(s.group) : '';
}

function _dfSpOrder(sightings) {
  var list = Array.isArray(sightings) ? sightings.slice() : [];
  var groups = typeof BROWSE_GROUPS !== 'undefined' && Array.isArray(BROWSE_GROUPS) ? BROWSE_GROUPS : [];
  var rank = function (s) {
    var i = groups.indexOf(_dfSpGroup(s));
    return i < 0 ? groups.length : i;
  };
  var keyed = list.map(function (s, i) { return { s: s, i: i, g: rank(s), n: _dfSpLabel(s).toLowerCase() }; });
  keyed.sort(function (a, b) {
    if (a.g !== b.g) return a.g - b.g;
    var c = a.n.localeCompare(b.n);
    return c !== 0 ? c : a.i - b.i;
  });
  return keyed.map(function (k) { return k.s; });
}

function _dfSpEmoji(group) {
  if (typeof groupEmoji === 'function') return groupEmoji(group);
  return typeof GROUP_EMOJI !== 'undefined' && Object.prototype.hasOwnProperty.call(GROUP_EMOJI, group)
    ? GROUP_EMOJI[group] : '\u{1F41F}';
}

function _dfSpPhoto(sci, size) {
  var map = typeof SP_PHOTO_MAP !== 'undefined' ? SP_PHOTO_MAP : null;
  var url = map && Object.prototype.hasOwnProperty.call(map, sci) ? String(map[sci] || '') : '';
  if (!url || size === 'square') return url;
  if (typeof speciesPhotoVariant === 'function') return speciesPhotoVariant(url, size);
  return url.replace('square', size);
}

function _dfSpHasClips(s) {
  if (!s || typeof s !== 'object') return false;
  return typeof _sightingClips === 'function' && _sightingClips(s).length > 0;
}

function _dfSpMarksHtml(s, diveId) {
  var h = '';
  var sci = _spSciOf(s).trim();
  var iucn = typeof SP_IUCN_MAP !== 'undefined' && Object.prototype.hasOwnProperty.call(SP_IUCN_MAP, sci) ? SP_IUCN_MAP[sci] : '';
  if (iucn && typeof iucnBadge === 'function') {
    var badge = iucnBadge(iucn);
    if (badge && badge.outerHTML) h += badge.outerHTML;
  }
  var group = _dfSpGroup(s);
  if (group) h += '<span class="sp-group">' + esc(group) + '</span>';
  if (typeof _vidMarkHtml === 'function' && _dfSpHasClips(s)) {
    try { h += _vidMarkHtml(s, diveId) || ''; } catch (e) { /* the mark is optional */ }
  }
  var ab = s && typeof s === 'object' ? _trimmedText(s.abundance) : '';
  if (ab) h += '<span class="sp-abund" title="Abundance">' + esc(ab) + '</span>';
  if (s && typeof s === 'object' && s.validated === false) {
    h += '<span class="sp-unval" title="Unvalidated \u2014 needs attention">\u25CF unvalidated</span>';
  }
  return h ? '<span class="sp-marks">' + h + '</span>' : '';
}

function _dfSpPanelHtml(sightings, id) {
  var idt = String(Number(id));
  var list = _dfSpOrder(sightings);
  var n = list.length;
  var h = '<div class="sp-panel" id="sp-panel-' + idt + '" data-dive-id="' + idt + '">';
  h += '<div class="sp-head"><h3 class="sp-title">Sightings</h3><span class="sp-total">' + n + '</span></div>';
  if (!n) return h + '<p class="sp-none">' + DF_TEXT_NO_SIGHTINGS + '</p></div>';

  var counts = Object.create(null);
  list.forEach(function (s) {
    var g = _dfSpGroup(s) || 'Other';
    counts[g] = (counts[g] || 0) + 1;
  });

  var slides = '';
  var rows = '';
  var lastGroup = null;
  list.forEach(function (s, i) {
    var sci = _spSciOf(s).trim();
    var name = _dfSpLabel(s) || '\u2014';
    var group = _dfSpGroup(s);
    var showSci = sci && sci.toLowerCase() !== name.toLowerCase();
    var big = _dfSpPhoto(sci, DF_SP_HERO);
    var square = _dfSpPhoto(sci, 'square');
    var marks = _dfSpMarksHtml(s, Number(id));
    var canPlay = typeof openFootage === 'function' && _dfSpHasClips(s);

    slides += '<figure class="sp-slide" data-sp-index="' + i + '" aria-roledescription="slide" aria-label="' +
      (i + 1) + ' of ' + n + ': ' + esc(name) + '">';
    slides += '<div class="sp-slide-media">' + (big
      ? '<img class="sp-slide-photo" src="' + esc(big) + '" alt="" loading="lazy" decoding="async">'
      : '<span class="sp-slide-emoji" aria-hidden="true">' + _dfSpEmoji(group) + '</span>') +
      (canPlay ? '<button type="button" class="sp-play" title="Watch footage" aria-label="Watch footage"' +
        ' onclick="_dfSpWatch(' + idt + ', ' + i + ')">\u25B6</button>' : '') + '</div>';
    slides += '<figcaption class="sp-slide-cap"><span class="sp-slide-name">' + esc(name) + '</span>' +
      (showSci ? '<span class="sp-slide-sci">' + esc(sci) + '</span>' : '') + marks + '</figcaption></figure>';

    var g = group || 'Other';
    if (g !== lastGroup) {
      lastGroup = g;
      rows += '<li class="sp-group-head" role="presentation"><span aria-hidden="true">' + _dfSpEmoji(group) + '</span>' +
        '<span class="sp-group-name">' + esc(g) + '</span><span class="sp-group-count">' + counts[g] + '</span></li>';
    }
    rows += '<li><button type="button" class="sp-row' + (i === 0 ? ' is-active' : '') + '" data-sp-index="' + i + '"' +
      (i === 0 ? ' aria-current="true"' : '') + ' onclick="dfSpJump(' + idt + ', ' + i + ')">' +
      '<span class="sp-thumb">' + (square
        ? '<img src="' + esc(square) + '" alt="" loading="lazy" decoding="async">'
        : '<span aria-hidden="true">' + _dfSpEmoji(group) + '</span>') + '</span>' +
      '<span class="sp-names"><span class="sp-row-name">' + esc(name) + '</span>' +
      (showSci ? '<span class="sp-row-sci">' + esc(sci) + '</span>' : '') + '</span>' + marks + '</button></li>';
  });

  h += '<div class="sp-body"><div class="sp-stage">';
  h += '<div class="sp-carousel" id="sp-carousel-' + idt + '" tabindex="0" aria-roledescription="carousel"' +
    ' aria-label="Sighting photos">' + slides + '</div>';
  h += '<div class="sp-nav"><button type="button" class="sp-arrow sp-prev" aria-label="Previous sighting" disabled' +
    ' onclick="dfSpStep(' + idt + ', -1)">\u2039</button><span class="sp-counter" aria-live="polite">1 / ' + n + '</span>' +
    '<button type="button" class="sp-arrow sp-next" aria-label="Next sighting"' + (n < 2 ? ' disabled' : '') +
    ' onclick="dfSpStep(' + idt + ', 1)">\u203A</button></div>';
  h += '</div><ol class="sp-list" aria-label="Sightings by group">' + rows + '</ol></div></div>';
  return h;
}

function _dfSpInit(id) {
  var idt = String(Number(id));
  var root = document.getElementById('sp-panel-' + idt);
  if (!root || root.getAttribute('data-sp-wired') === '1') return;
  var carousel = root.querySelector('.sp-carousel');
  if (!carousel) return;
  root.setAttribute('data-sp-wired', '1');
  var st = {
    carousel: carousel,
    list: root.querySelector('.sp-list'),
    slides: Array.prototype.slice.call(root.querySelectorAll('.sp-slide')),
    rows: Array.prototype.slice.call(root.querySelectorAll('.sp-row')),
    counter: root.querySelector('.sp-counter'),
    prev: root.querySelector('.sp-prev'),
    next: root.querySelector('.sp-next'),
    active: 0,
    lock: null,
    lockTimer: null,
    observer: null
  };
  _dfSpPanels[idt] = st;
  _dfSpSetActive(st, 0, false);
  if (typeof window.IntersectionObserver !== 'function') return;
  st.observer = new window.IntersectionObserver(function (entries) {
    entries.forEach(function (en) {
      if (!en.isIntersecting || en.intersectionRatio < 0.6) return;
      var i = Number(en.target.getAttribute('data-sp-index'));
      if (st.lock !== null) {
        // A row tap is scrolling past other slides: they still light up as
        // they pass, but only the target may release the lock, and the list
        // stays where the diver tapped it.
        if (i === st.lock) _dfSpUnlock(st);
        _dfSpSetActive(st, i, false);
        return;
      }
      _dfSpSetActive(st, i, _dfIsWide());
    });
  }, { root: carousel, threshold: 0.6 });
  st.slides.forEach(function (s) { st.observer.observe(s); });
}

function _dfSpUnlock(st) {
  st.lock = null;
  if (st.lockTimer) clearTimeout(st.lockTimer);
  st.lockTimer = null;
}

function _dfSpSetActive(st, index, revealRow) {
  var n = st.slides.length;
  if (!n) return;
  var i = _dfClamp(index, 0, n - 1);
  st.active = i;
  st.rows.forEach(function (r) {
    var on = Number(r.getAttribute('data-sp-index')) === i;
    r.classList.toggle('is-active', on);
    if (on) r.setAttribute('aria-current', 'true'); else r.removeAttribute('aria-current');
  });
  if (st.counter) st.counter.textContent = (i + 1) + ' / ' + n;
  if (st.prev) st.prev.disabled = i === 0;
  if (st.next) st.next.disabled = i === n - 1;
  if (revealRow) _dfSpRevealRow(st, i);
}

// Scrolls only the list, never the page.
function _dfSpRevealRow(st, i) {
  var list = st.list;
  var row = null;
  st.rows.forEach(function (r) { if (Number(r.getAttribute('data-sp-index')) === i) row = r; });
  if (!list || !row || list.scrollHeight <= list.clientHeight) return;
  var top = row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
  var bottom = top + row.offsetHeight;
  var y = null;
  if (top < list.scrollTop + 36) y = top - 36;
  else if (bottom > list.scrollTop + list.clientHeight) y = bottom - list.clientHeight + 8;
  if (y === null) return;
  try { list.scrollTo({ top: Math.max(0, y), behavior: 'smooth' }); } catch (e) { list.scrollTop = Math.max(0, y); }
}

function _dfSpScrollToSlide(st, i) {
  var slide = st.slides[i];
  if (!slide) return;
  var left = slide.getBoundingClientRect().left - st.carousel.getBoundingClientRect().left + st.carousel.scrollLeft;
  try { st.carousel.scrollTo({ left: left, behavior: 'smooth' }); } catch (e) { st.carousel.scrollLeft = left; }
}

function dfSpJump(id, index) {
  var st = _dfSpPanels[String(Number(id))];
  if (!st || !st.slides.length) return;
  var i = _dfClamp(Number(index) || 0, 0, st.slides.length - 1);
  if (!_dfIsWide()) {
    try { st.carousel.scrollIntoView({ behavior: 'smooth', block: 'nearest' }); } catch (e) { /* no layout */ }
  }
  if (i === st.active || !st.observer) {
    _dfSpUnlock(st);
    _dfSpSetActive(st, i, false);
    _dfSpScrollToSlide(st, i);
    return;
  }
  _dfSpUnlock(st);
  st.lock = i;
  st.lockTimer = setTimeout(function () {
    if (st.lock === null) return;
    var target = st.lock;
    _dfSpUnlock(st);
    _dfSpSetActive(st, target, false);
  }, DF_SP_LOCK_MAX_MS);
  _dfSpScrollToSlide(st, i);
}

function dfSpStep(id, direction) {
  var st = _dfSpPanels[String(Number(id))];
  if (!st || !st.slides.length) return;
  var i = _dfClamp(st.active + (direction < 0 ? -1 : 1), 0, st.slides.length - 1);
  if (i === st.active) return;
  _dfSpUnlock(st);
  // Without an observer nothing would report the arrival.
  if (!st.observer) _dfSpSetActive(st, i, _dfIsWide());
  _dfSpScrollToSlide(st, i);
}

function _dfSpWatch(id, index) {
  var dive = _dfFind(id);
  if (!dive || typeof openFootage !== 'function') return;
  var s = _dfSpOrder(dive.marine)[index];
  if (!s || typeof s !== 'object') return;
  var key = _trimmedText(s.scientificName) || _trimmedText(s.customId);
  openFootage(dive.id, { mode: 'watch', expandKey: key });
}
