// Species picker: the shared picker view with its group tabs and batches,
// the desktop panel under the log form's species input, and the full-screen
// mobile picker.
//
// Kept apart because it is the UI over the other three species files; it
// loads last in the species slot. While it loads it only registers the
// outside-click listener; all else runs at call time.

'use strict';

/* ------------------------------------------------------------------ */
/* Picker views: the desktop form panel and the mobile picker          */
/* ------------------------------------------------------------------ */

// What a picker shows for a query and a tab. `capped` picks the 8-hit
// search (mobile) over the uncapped one (desktop panel).
function _spPickerModel(query, group, regions, capped) {
  var q = _trimmedText(query);
  if (q.length >= SP_MIN_QUERY) {
    var hits = capped ? searchLocalSpecies(q, regions) : searchAllSpecies(q, regions);
    return { mode: 'search', query: q, items: hits, showTabs: false, noMatch: hits.length === 0 };
  }
  var g = BROWSE_GROUPS.indexOf(group) >= 0 ? group : SP_DEFAULT_GROUP;
  return {
    mode: 'browse', query: q, group: g, items: speciesBrowseList(g, regions), showTabs: true, noMatch: false,
    tabs: BROWSE_GROUPS.map(function (name) {
      return { group: name, emoji: groupEmoji(name), count: _groupCountFor(name, regions) };
    })
  };
}

function _spCellHtml(r, i) {
  var h = '<button type="button" class="sp-cell" data-cell="' + i + '">';
  h += '<span class="sp-cell-media">' + _spThumbHtml(r.photoUrl, r.group, 'medium') + '</span>';
  h += '<span class="sp-cell-name">' + esc(r.commonName || r.scientificName) + '</span>';
  if (r.scientificName && r.scientificName !== r.commonName) {
    h += '<span class="sp-cell-sci">' + esc(r.scientificName) + '</span>';
  }
  h += _iucnBadgeHtml(r.iucnStatus);
  if (r.source === 'custom') h += '<span class="sp-cell-custom">Your species</span>';
  return h + '</button>';
}

function _spTabsHtml(model) {
  return model.tabs.map(function (t) {
    var on = t.group === model.group;
    return '<button type="button" class="sp-tab' + (on ? ' is-active' : '') + '" role="tab" aria-selected="' + on +
      '" data-group="' + esc(t.group) + '"><span class="sp-tab-emoji" aria-hidden="true">' + t.emoji +
      '</span><span class="sp-tab-name">' + esc(t.group) + '</span><span class="sp-tab-count">' + t.count +
      '</span></button>';
  }).join('');
}

// On a phone the tab strip scrolls sideways; without this the default group ("Fish") can
// start hidden off the strip's edge. Only the strip scrolls, never the page.
function _spRevealActiveTab(tabs) {
  var on = tabs.querySelector('.sp-tab.is-active');
  if (!on || tabs.scrollWidth <= tabs.clientWidth) return;
  var strip = tabs.getBoundingClientRect();
  var tab = on.getBoundingClientRect();
  tabs.scrollLeft += (tab.left - strip.left) - (strip.width - tab.width) / 2;
}

// Renders a species picker into `container` and keeps it live. Options:
//   capped       use the 8-hit search (mobile) instead of the uncapped one
//   batch        cells per batch for browse lists (appended as a sentinel
//                at the bottom scrolls into view); 0 renders all at once
//   regions      function returning the region list to apply (or null)
//   freeTextCell on a search with no hit, offer the query as a free-text cell
//   onPick(sighting), onStatus(text)
// Returns { setQuery(q), setGroup(g), refresh(), model() }.
function renderSpeciesPicker(container, options) {
  var opts = options || {};
  var state = { query: '', group: SP_DEFAULT_GROUP, model: null, shown: 0, observer: null };
  container.innerHTML = '<div class="sp-grid" role="list"></div><div class="sp-tabs" role="tablist" aria-label="Species groups"></div>';
  var grid = container.querySelector('.sp-grid');
  var tabs = container.querySelector('.sp-tabs');

  function regions() { return typeof opts.regions === 'function' ? opts.regions() : null; }

  function appendBatch() {
    var m = state.model;
    var end = opts.batch && m.mode === 'browse' ? Math.min(m.items.length, state.shown + opts.batch) : m.items.length;
    var html = '';
    for (var i = state.shown; i < end; i++) html += _spCellHtml(m.items[i], i);
    var sentinel = grid.querySelector('.sp-sentinel');
    if (sentinel) sentinel.parentNode.removeChild(sentinel);
    grid.insertAdjacentHTML('beforeend', html);
    state.shown = end;
    if (end < m.items.length) {
      grid.insertAdjacentHTML('beforeend', '<div class="sp-sentinel" aria-hidden="true"></div>');
      var s = grid.querySelector('.sp-sentinel');
      if (state.observer) state.observer.observe(s);
      else appendBatch(); // without IntersectionObserver there is no scroll signal: show everything
    }
  }

  function refresh() {
    var m = state.model = _spPickerModel(state.query, state.group, regions(), !!opts.capped);
    state.group = m.group || state.group;
    if (state.observer) state.observer.disconnect();
    state.shown = 0;
    grid.innerHTML = '';
    if (m.noMatch && opts.freeTextCell) {
      grid.innerHTML = '<button type="button" class="sp-cell sp-cell-free" data-free="1"><span class="sp-cell-name">Add "' +
        esc(m.query) + '" as a new sighting</span><span class="sp-cell-sci">Not in the species database \u2014 tap to log it as free text</span></button>';
    } else if (!m.items.length) {
      grid.innerHTML = '<p class="sp-empty">' + SP_TEXT_NO_RESULTS + '</p>';
    } else {
      appendBatch();
    }
    grid.scrollTop = 0;
    tabs.hidden = !m.showTabs;
    tabs.innerHTML = m.showTabs ? _spTabsHtml(m) : '';
    _spRevealActiveTab(tabs);
    if (typeof opts.onStatus === 'function') opts.onStatus(m.noMatch ? SP_TEXT_NO_MATCH : '');
  }

  if (opts.batch && typeof window.IntersectionObserver === 'function') {
    state.observer = new window.IntersectionObserver(function (entries) {
      if (entries.some(function (e) { return e.isIntersecting; })) appendBatch();
    }, { root: null, rootMargin: '200px' });
  }

  // mousedown is cancelled so that picking never takes focus from the input.
  container.addEventListener('mousedown', function (ev) {
    if (ev.target.closest && ev.target.closest('button')) ev.preventDefault();
  });
  container.addEventListener('click', function (ev) {
    var t = ev.target.closest ? ev.target : null;
    if (!t) return;
    var tab = t.closest('.sp-tab');
    if (tab) {
      state.group = tab.getAttribute('data-group');
      state.query = '';
      if (typeof opts.onQueryCleared === 'function') opts.onQueryCleared();
      refresh();
      return;
    }
    var cell = t.closest('.sp-cell');
    if (!cell || typeof opts.onPick !== 'function') return;
    if (cell.getAttribute('data-free')) {
      var free = _spFreeTextSighting(state.model.query);
      if (free) opts.onPick(free);
      return;
    }
    var r = state.model.items[parseInt(cell.getAttribute('data-cell'), 10)];
    if (r) opts.onPick(_spSightingFromResult(r));
  });

  refresh();
  return {
    setQuery: function (q) { state.query = _textOf(q); refresh(); },
    setGroup: function (g) { state.group = g; state.query = ''; refresh(); },
    refresh: refresh,
    model: function () { return state.model; },
    destroy: function () { if (state.observer) state.observer.disconnect(); }
  };
}

/* Desktop form panel -------------------------------------------------- */

// The panel lives in the log form's rail (or under the species input on
// narrow screens); the log form owns that element, id "species-panel".
var _spFormPanel = null; // { el, picker }

function _renderFormPanel(query) {
  if (typeof lfEnsureMarineRail === 'function') lfEnsureMarineRail();
  var el = document.getElementById('species-panel');
  if (!el) return null;
  if (!_spFormPanel || _spFormPanel.el !== el) {
    el.innerHTML = '<div class="sp-panel-body"></div><p class="sp-status" role="status"></p>';
    var status = el.querySelector('.sp-status');
    var input = document.getElementById('species-input');
    _spFormPanel = {
      el: el,
      picker: renderSpeciesPicker(el.querySelector('.sp-panel-body'), {
        regions: _spActiveRegions,
        onStatus: function (text) { status.textContent = text; },
        onQueryCleared: function () { if (input) input.value = ''; },
        onPick: function (s) {
          addSighting(s);
          if (input) input.value = '';
          closeFormSpeciesPanel();
        }
      })
    };
  }
  el.hidden = false;
  _spFormPanel.picker.setQuery(query);
  return _spFormPanel.picker;
}

function closeFormSpeciesPanel() {
  if (!_spFormPanel) return;
  _spFormPanel.el.hidden = true;
}

// Handlers for the log form's species input (id "species-input") and its
// "+ Free text" button. Narrow screens get the full-screen picker instead of
// the panel.
function _spNarrow() {
  return typeof window.matchMedia === 'function' && window.matchMedia('(max-width: 600px)').matches;
}

function onSpeciesInputFocus(input) {
  if (_spNarrow()) {
    if (input && typeof input.blur === 'function') input.blur();
    var site = document.getElementById('f-site');
    showMobileSpeciesPicker(addSighting, 'LOG DIVE', site ? site.value : '');
    return;
  }
  _renderFormPanel(input ? input.value : '');
}

function onSpeciesInput(input) {
  if (_spNarrow()) return;
  _renderFormPanel(input ? input.value : '');
}

function addFreeTextFromInput() {
  var input = document.getElementById('species-input');
  if (!input || !_trimmedText(input.value)) return false;
  addFreeTextSighting(input.value);
  input.value = '';
  closeFormSpeciesPanel();
  return true;
}

function onSpeciesInputKey(ev) {
  if (ev.key === 'Enter') {
    ev.preventDefault();
    addFreeTextFromInput();
  } else if (ev.key === 'Escape') {
    closeFormSpeciesPanel();
  }
}

// A click outside the search area and the panel closes the panel.
document.addEventListener('mousedown', function (ev) {
  if (!_spFormPanel || _spFormPanel.el.hidden) return;
  var t = ev.target;
  var entry = document.getElementById('species-entry');
  if (_spFormPanel.el.contains(t) || (entry && entry.contains(t))) return;
  closeFormSpeciesPanel();
});

/* Mobile picker ------------------------------------------------------- */

var _spMobile = null; // { overlay, picker, onSelect }

function showMobileSpeciesPicker(onSelect, tag, context) {
  closeMobileSpeciesPicker();
  var site = _trimmedText(context);
  var overlay = document.createElement('div');
  overlay.className = 'sp-mobile-picker';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-label', 'Species');
  overlay.innerHTML = '<div class="sp-mobile-bar"><div class="sp-mobile-zone"></div>' +
    '<input type="search" class="sp-mobile-input" autocomplete="off" enterkeyhint="search"' +
    ' aria-label="' + esc(tag ? 'Search species \u2014 ' + tag : 'Search species') + '"' +
    ' placeholder="' + esc(site ? 'Search species for ' + site + '\u2026' : 'Search species\u2026') + '">' +
    '<button type="button" class="sp-mobile-close" aria-label="Close">\u2715</button></div>' +
    '<div class="sp-mobile-body"></div>';
  document.body.appendChild(overlay);
  var input = overlay.querySelector('.sp-mobile-input');
  _spMobile = { overlay: overlay, onSelect: onSelect, picker: null };
  _spMobile.picker = renderSpeciesPicker(overlay.querySelector('.sp-mobile-body'), {
    capped: true,
    batch: SP_BATCH,
    freeTextCell: true,
    regions: _spActiveRegions,
    onQueryCleared: function () { input.value = ''; },
    onPick: function (s) {
      var cb = _spMobile && _spMobile.onSelect;
      closeMobileSpeciesPicker();
      if (typeof cb === 'function') cb(s);
    }
  });
  input.addEventListener('input', function () { if (_spMobile) _spMobile.picker.setQuery(input.value); });
  input.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') closeMobileSpeciesPicker(); });
  overlay.querySelector('.sp-mobile-close').addEventListener('click', closeMobileSpeciesPicker);
  _spRenderPickerZone();
  if (typeof _lockScroll === 'function') _lockScroll();
  input.focus();
  return _spMobile.picker;
}

function closeMobileSpeciesPicker() {
  if (!_spMobile) return;
  var m = _spMobile;
  _spMobile = null;
  m.picker.destroy();
  if (m.overlay.parentNode) m.overlay.parentNode.removeChild(m.overlay);
  if (typeof _unlockScroll === 'function') _unlockScroll();
}

function _spRenderPickerZone() {
  if (!_spMobile) return;
  var zone = _spMobile.overlay.querySelector('.sp-mobile-zone');
  var f = _speciesRegionFilter;
  zone.innerHTML = f ? '<span class="sp-zone-country">' + esc(f.country) +
    '</span><button type="button" class="sp-zone-clear">Show all</button>' : '';
  zone.hidden = !f;
  if (f) zone.querySelector('button').addEventListener('click', clearSpeciesRegionFilter);
}

// A filter change redraws open pickers in full, so tab badges follow.
function _spRefreshOpenViews() {
  if (_spMobile) _spMobile.picker.refresh();
  if (_spFormPanel && !_spFormPanel.el.hidden) _spFormPanel.picker.refresh();
}
