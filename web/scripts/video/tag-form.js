// Tagging in the footage view: the form that turns the paused frame into a
// clip on a sighting (a photo grid of species, a free-text fallback, a note
// and an R/O/C abundance), and the right column that holds it in tag mode.
// The moments list and its edit form live in tag-moments.js.
//
// Everything here runs at call time against view.js and player.js (the
// _fv state, the player position, the save-and-push); while it loads it only
// registers its delegated listeners.

'use strict';

var TAG_GRID_MAX = 40;
var TAG_MIN_QUERY = 2;
var TAG_WARN = 'is-warning';

// Form and edit state; _tagReset() returns to this. The browse tab and the
// region filter live outside it: the tab is kept from one opening of the view
// to the next, the filter is set from each opened dive's country.
var _tag = _tagFreshState();
var _tagBrowseGroup = 'Shark';
var _tagRegionFilter = null; // { country, regions } or null

function _tagFreshState() {
  return {
    formOpen: false, species: null, abundance: '', query: '', gridItems: [],
    editKey: null, editIndex: -1, editAbundance: '', swap: null, swapItems: []
  };
}

function _tagReset() {
  _tag = _tagFreshState();
}

// Independent of the log form's filter: tagging one dive never narrows the
// species offered while logging another.
function _tagSetRegionFilter(dive) {
  var country = _trimmedText(dive && dive.location);
  var regions = speciesRegionsForCountry(country);
  _tagRegionFilter = regions ? { country: country, regions: regions } : null;
}

function _tagRegions() {
  return _tagRegionFilter ? _tagRegionFilter.regions : null;
}

/* Shared by the form and the moments list ----------------------------- */

function _tagKeyOf(s) {
  return _footageSpeciesKey(s);
}

function _tagName(s) {
  return _trimmedText(s && s.commonName) || _trimmedText(s && s.scientificName) || _tagKeyOf(s);
}

// By key; a registry pick (custom id, no scientific name) also finds a
// free-text sighting of that name, which carries the same custom id.
function _tagFindSighting(dive, species) {
  var key = _tagKeyOf(species);
  var cid = _trimmedText(species && species.customId);
  var list = _fvSightings(dive);
  for (var i = 0; i < list.length; i++) if (key && _tagKeyOf(list[i]) === key) return list[i];
  for (var j = 0; j < list.length; j++) if (cid && _trimmedText(list[j].customId) === cid) return list[j];
  return null;
}

function _tagSightingByKey(dive, key) {
  return _fvSightings(dive).find(function (s) { return _tagKeyOf(s) === key; }) || null;
}

// The sighting's clip list, made real: an older sighting that carries its
// one clip as video/time on itself gets that clip as the list's first entry,
// so adding or changing a moment never loses it.
function _tagClipList(s) {
  if (Array.isArray(s.clips)) return s.clips;
  var list = _sightingClips(s).map(function (c) {
    var o = { video: _textOf(c.video) };
    if (_trimmedText(c.time)) o.time = _textOf(c.time);
    if (_trimmedText(c.note)) o.note = _textOf(c.note);
    return o;
  });
  if (list.length) delete s.note;
  delete s.video;
  delete s.time;
  s.clips = list;
  return list;
}

function _tagNowText() {
  var now = _fvCurrentSeconds();
  return now === null ? '' : _fvClipTime(now);
}

function _tagAbundanceHtml(current, act) {
  return '<span class="tag-abund" role="group" aria-label="Abundance">' + SP_ABUNDANCE.map(function (pair) {
    var on = current === pair[0];
    return '<button type="button" class="tag-abund-btn' + (on ? ' is-on' : '') + '" data-tag="' + act +
      '" data-code="' + pair[0] + '" aria-pressed="' + on + '" title="' + pair[1] + '">' + pair[0] + '</button>';
  }).join('') + '</span>';
}

// The write every change ends in: cache and push first, then every part of
// the view that shows clips, and the history's ▶ markers.
function _tagCommit(dive) {
  var pushed = _fvSaveAndPush(dive);
  _fvRefreshRight();
  _fvRefreshMarkers();
  _fvRefreshCounts();
  _call('renderHistory');
  return pushed;
}

/* The right column ---------------------------------------------------- */

function _tagColumnHtml(dive) {
  if (!_fv.active) {
    return '<p class="fv-empty tag-empty">Select a video, then use<br><span class="fv-plus">\uFF0B</span> Tag here to log sightings</p>';
  }
  return _tag.formOpen ? _tagFormHtml(dive) : _tagMomentsHtml(dive);
}

function _tagFormHtml(dive) {
  var h = '<div class="tag-form" id="tag-form">';
  var sightings = _fvSightings(dive);
  if (sightings.length) {
    h += '<div class="tag-quick"><p class="tag-band-label">Tap to link at current time</p><div class="tag-chips">' +
      sightings.map(function (s) {
        return '<button type="button" class="tag-chip" data-tag="link" data-key="' + esc(_tagKeyOf(s)) + '">' +
          groupEmoji(_textOf(s.group)) + ' ' + esc(_tagName(s)) + '</button>';
      }).join('') + '</div></div>';
  }
  if (_tagRegionFilter) {
    h += '<div class="tag-region" id="tag-region"><span>\uD83D\uDCCD Near ' + esc(_tagRegionFilter.country) +
      '</span><button type="button" class="tag-link-btn" data-tag="show-all">Show all</button></div>';
  }
  var searching = _trimmedText(_tag.query).length >= TAG_MIN_QUERY;
  h += '<div class="tag-tabs" id="tag-tabs" role="tablist" aria-label="Species groups"' + (searching ? ' hidden' : '') + '>' +
    _tagTabsHtml() + '</div>';
  h += '<div class="tag-grid" id="tag-grid" role="list">' + _tagGridHtml(_tag.query) + '</div>';
  return h + '<div class="tag-footer" id="tag-footer">' + _tagFooterHtml() + '</div></div>';
}

function _tagTabsHtml() {
  return BROWSE_GROUPS.map(function (g) {
    var on = g === _tagBrowseGroup;
    return '<button type="button" class="tag-tab' + (on ? ' is-on' : '') + '" role="tab" aria-selected="' + on +
      '" data-tag="tab" data-group="' + esc(g) + '">' + groupEmoji(g) + ' ' + esc(g) + '</button>';
  }).join('');
}

/* The species grid ---------------------------------------------------- */

function _tagResultKey(r) {
  return _footageSpeciesKey(r);
}

function _tagCellHtml(r, i, selectedKey) {
  var key = _tagResultKey(r);
  var on = !!key && key === selectedKey;
  var name = r.commonName || r.scientificName;
  var h = '<button type="button" class="tag-cell' + (on ? ' is-selected' : '') + '" role="listitem" data-tag="pick" data-i="' + i +
    '" data-key="' + esc(key) + '" aria-pressed="' + on + '">';
  h += '<span class="tag-cell-media">' + _spThumbHtml(r.photoUrl, r.group, 'medium') + '</span>';
  h += '<span class="tag-cell-name">' + esc(name) + '</span>';
  if (r.scientificName && r.scientificName !== name) h += '<span class="tag-cell-sci">' + esc(r.scientificName) + '</span>';
  h += _iucnBadgeHtml(r.iucnStatus);
  return h + '<span class="tag-cell-check" aria-hidden="true">\u2713</span></button>';
}

function _tagShowAllHtml(text) {
  return '<div class="tag-grid-note"><p>' + esc(text) + '</p>' +
    '<button type="button" class="tag-link-btn" data-tag="show-all">Show all species</button></div>';
}

// The grid's content for a query: ranked hits, or the browse tab's rows.
// The items behind the cells are kept so a click can pick its row.
function _tagGridHtml(query) {
  var q = _trimmedText(query);
  var regions = _tagRegions();
  var selectedKey = _tag.species ? _tagKeyOf(_tag.species) : '';
  var items;
  if (q.length >= TAG_MIN_QUERY) {
    items = searchLocalSpecies(q, regions);
    _tag.gridItems = items;
    if (items.length) return items.map(function (r, i) { return _tagCellHtml(r, i, selectedKey); }).join('');
    // Offering free text here would mint a custom species for one the
    // table has, only recorded in other seas.
    if (regions && searchLocalSpecies(q, null).length) {
      return _tagShowAllHtml('No match recorded near ' + _tagRegionFilter.country + ', but this one is in the database.');
    }
    var on = q === selectedKey;
    return '<button type="button" class="tag-cell tag-cell-free' + (on ? ' is-selected' : '') + '" data-tag="free" data-key="' +
      esc(q) + '" aria-pressed="' + on + '"><span class="tag-cell-name">Add \u201C' + esc(q) +
      '\u201D as a new sighting</span><span class="tag-cell-sci">Not in the species database \u2014 tap to log it as free text</span></button>';
  }
  items = speciesBrowseList(_tagBrowseGroup, regions).slice(0, TAG_GRID_MAX);
  _tag.gridItems = items;
  if (items.length) return items.map(function (r, i) { return _tagCellHtml(r, i, selectedKey); }).join('');
  if (regions) return _tagShowAllHtml('Nothing in this group recorded near ' + _tagRegionFilter.country + '.');
  return '<p class="tag-grid-note">' + esc(SP_TEXT_NO_RESULTS) + '</p>';
}

function _tagRedrawGrid(toTop) {
  var grid = document.getElementById('tag-grid');
  if (!grid) return;
  grid.innerHTML = _tagGridHtml(_tag.query);
  if (toTop) grid.scrollTop = 0;
  var tabs = document.getElementById('tag-tabs');
  if (tabs) tabs.hidden = _trimmedText(_tag.query).length >= TAG_MIN_QUERY;
}

/* The footer ---------------------------------------------------------- */

function _tagFooterHtml() {
  var now = _tagNowText();
  return '<div class="tag-search-row"><input type="search" id="tag-search" class="tag-search" autocomplete="off"' +
    ' placeholder="\uD83D\uDD0D Search species\u2026" aria-label="Search species" value="' + esc(_tag.query) + '"' +
    ' oninput="onTagPickerInput()">' +
    '<span id="tag-at" class="tag-at"' + (now ? '>@ ' + esc(now) : ' hidden>') + '</span>' +
    '<button type="button" id="tag-stop" class="tag-stop" data-tag="cancel" title="Stop tagging" aria-label="Stop tagging"' +
    (_tag.species ? ' hidden' : '') + '>\u2715</button></div>' +
    '<div id="tag-chosen" class="tag-chosen"' + (_tag.species ? '' : ' hidden') + '>' + _tagChosenHtml('') + '</div>';
}

function _tagChosenHtml(note) {
  if (!_tag.species) return '';
  return '<p class="tag-chosen-name">\u2713 ' + esc(_tagName(_tag.species)) + '</p>' +
    '<input type="text" id="tag-note" class="tag-note" placeholder="\u270E Add a note (optional)" aria-label="Note"' +
    ' value="' + esc(note) + '">' +
    '<div class="tag-chosen-row">' + _tagAbundanceHtml(_tag.abundance, 'abundance') +
    '<span class="tag-actions"><button type="button" class="btn btn-ghost btn-sm" data-tag="cancel">Cancel</button>' +
    '<button type="button" class="btn btn-primary btn-sm" data-tag="save">Save sighting</button></span></div>';
}

// Only the selection part is redrawn, so the query, the grid and its scroll
// stay; a note already typed survives picking another species.
function _tagRefreshChosen() {
  var box = document.getElementById('tag-chosen');
  if (!box) return;
  var note = document.getElementById('tag-note');
  box.innerHTML = _tagChosenHtml(note ? note.value : '');
  box.hidden = !_tag.species;
  var stop = document.getElementById('tag-stop');
  if (stop) stop.hidden = !!_tag.species;
  var search = document.getElementById('tag-search');
  if (search && _tag.species) search.classList.remove(TAG_WARN);
}

function _tagMarkSelected() {
  var key = _tag.species ? _tagKeyOf(_tag.species) : '';
  var cells = document.querySelectorAll('#tag-grid .tag-cell');
  Array.prototype.forEach.call(cells, function (c) {
    var on = !!key && c.getAttribute('data-key') === key;
    c.classList.toggle('is-selected', on);
    c.setAttribute('aria-pressed', String(on));
  });
}

function _tagSelect(species) {
  _tag.species = species;
  _tagRefreshChosen();
  _tagMarkSelected();
}

// The footer's time follows the player, so "@" always says where a save
// lands. Read from the element itself: this runs before the player's own
// handler has learnt the duration.
function _tagShowNow(ev) {
  var v = ev.target;
  if (!v || v.id !== 'fv-video') return;
  var at = document.getElementById('tag-at');
  if (!at) return;
  var now = isFinite(v.duration) && v.duration > 0 ? _fvClipTime(Number(v.currentTime) || 0) : '';
  at.textContent = now ? '@ ' + now : '';
  at.hidden = !now;
}

/* Form interaction ---------------------------------------------------- */

function openTagForm() {
  if (!_fv.active || !_fvDive()) return;
  _tag = _tagFreshState();
  _tag.formOpen = true;
  _fvPinPanel(true);
  _fvRefreshRight();
}

function cancelTagForm() {
  _tag = _tagFreshState();
  _fvPinPanel(false);
  _fvRefreshRight();
}

function pickTagSpecies(cell) {
  var i = cell ? parseInt(cell.getAttribute('data-i'), 10) : NaN;
  var r = _tag.gridItems[i];
  if (!r) return;
  var s = {
    scientificName: _textOf(r.scientificName), commonName: _textOf(r.commonName),
    aphiaId: typeof r.aphiaId === 'number' ? r.aphiaId : null, group: _textOf(r.group),
    validated: r.source !== 'custom'
  };
  if (r.source === 'custom' && r.customId) s.customId = r.customId;
  _tagSelect(s);
}

function _tagFreeText() {
  var t = _trimmedText(_tag.query);
  if (!t) return;
  _tagSelect({ scientificName: t, commonName: t, aphiaId: null, group: '', validated: false, customId: resolveCustomId(t) });
}

function setTagAbundance(code) {
  if (code !== 'R' && code !== 'O' && code !== 'C') return;
  _tag.abundance = _tag.abundance === code ? '' : code;
  _tagRefreshChosen();
}

function setTagPickerTab(group) {
  if (BROWSE_GROUPS.indexOf(group) < 0) return;
  _tagBrowseGroup = group;
  _tag.query = '';
  var search = document.getElementById('tag-search');
  if (search) search.value = '';
  var tabs = document.getElementById('tag-tabs');
  if (tabs) tabs.innerHTML = _tagTabsHtml();
  _tagRedrawGrid(true);
}

function onTagPickerInput() {
  var search = document.getElementById('tag-search');
  if (!search) return;
  search.classList.remove(TAG_WARN);
  _tag.query = search.value;
  _tagRedrawGrid(true);
}

function clearTagRegionFilter() {
  _tagRegionFilter = null;
  var band = document.getElementById('tag-region');
  if (band) band.parentNode.removeChild(band);
  _tagRedrawGrid(false);
}

/* Saving -------------------------------------------------------------- */

function saveTagSighting() {
  if (!_tag.species) {
    var search = document.getElementById('tag-search');
    if (search) {
      search.classList.add(TAG_WARN);
      search.focus();
    }
    return null;
  }
  var dive = _fvDive();
  if (!_fv.active || !dive) return null;
  var clip = { video: _fv.active };
  var now = _tagNowText();
  if (now) clip.time = now;
  var noteEl = document.getElementById('tag-note');
  var note = noteEl ? _trimmedText(noteEl.value) : '';
  if (note) clip.note = note;

  var s = _tagFindSighting(dive, _tag.species);
  if (s) {
    _tagClipList(s).push(clip);
    if (_tag.abundance) s.abundance = _tag.abundance;
  } else {
    if (!Array.isArray(dive.marine)) dive.marine = [];
    s = Object.assign({}, _tag.species, { abundance: _tag.abundance, clips: [clip] });
    dive.marine.push(s);
  }
  _tag = _tagFreshState();
  return _tagCommit(dive);
}

function linkAlreadyLogged(key) {
  var dive = _fvDive();
  if (!_fv.active || !dive) return null;
  var s = _tagSightingByKey(dive, _textOf(key));
  if (!s) return null;
  var clip = { video: _fv.active };
  var now = _tagNowText();
  if (now) clip.time = now;
  _tagClipList(s).push(clip);
  _tag = _tagFreshState();
  return _tagCommit(dive);
}

/* Delegated events ---------------------------------------------------- */

// Names and keys travel in data attributes, never inside inline handlers.
function _tagOnClick(ev) {
  var el = ev.target && ev.target.closest ? ev.target.closest('[data-tag]') : null;
  var right = document.getElementById('fv-right');
  if (!el || !right || !right.contains(el)) return;
  var act = el.getAttribute('data-tag');
  var key = el.getAttribute('data-key');
  var code = el.getAttribute('data-code');
  if (act === 'pick') pickTagSpecies(el);
  else if (act === 'free') _tagFreeText();
  else if (act === 'tab') setTagPickerTab(el.getAttribute('data-group'));
  else if (act === 'show-all') clearTagRegionFilter();
  else if (act === 'link') linkAlreadyLogged(key);
  else if (act === 'abundance') setTagAbundance(code);
  else if (act === 'cancel') cancelTagForm();
  else if (act === 'save') saveTagSighting();
  else if (typeof _tagOnMomentClick === 'function') _tagOnMomentClick(act, el);
}

// Picking a cell keeps the focus (and the caret) in the search field.
function _tagOnMouseDown(ev) {
  var el = ev.target && ev.target.closest ? ev.target.closest('.tag-cell, .tag-swap-row') : null;
  if (el && document.getElementById('fv-right') && document.getElementById('fv-right').contains(el)) ev.preventDefault();
}

document.addEventListener('click', _tagOnClick);
document.addEventListener('mousedown', _tagOnMouseDown);
// Media events do not bubble; the capture phase still passes the document.
['timeupdate', 'seeked', 'loadedmetadata'].forEach(function (type) {
  document.addEventListener(type, _tagShowNow, true);
});
