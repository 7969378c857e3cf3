// The site field's search: typing asks the site history at once and the
// outside sources after a pause, the drop-down lists what came back with
// only the newest answer shown, and choosing a site fills the form. Apart
// from the sources so the timing, keys and choice read on their own.

'use strict';

/* Typing a site ------------------------------------------------------ */

var _siteSearchTimer = null;
var _siteSearchSeq = 0;

function _siteCancelPending() {
  if (_siteSearchTimer) clearTimeout(_siteSearchTimer);
  _siteSearchTimer = null;
  _siteSearchSeq += 1;
}

function _siteDropdown(prefix) { return document.getElementById('ac-' + prefix + '-site'); }

function _hideSiteDropdown(prefix) {
  var dd = _siteDropdown(prefix);
  if (dd) {
    dd.hidden = true;
    dd.classList.remove('open');
    dd.textContent = '';
  }
  var input = document.getElementById(prefix + '-site');
  if (input) {
    input.setAttribute('aria-expanded', 'false');
    input.removeAttribute('aria-activedescendant');
  }
}

function _siteFmt4(v) { return Number(v).toFixed(4); }

function _siteMonth(date) {
  var dt = _readDate(date);
  return dt ? DATE_MONTHS[dt.getMonth()] + ' ' + dt.getFullYear() : '';
}

// Rows are built as elements with text content only: every name here comes
// from the diver's notes or from a web service.
function _siteRow(dd, cls, title, detail, onPick) {
  var row = document.createElement('div');
  row.className = 'ac-option site-option ' + cls;
  row.id = dd.id + '-' + dd.querySelectorAll('.ac-option').length;
  row.setAttribute('role', 'option');
  row.setAttribute('aria-selected', 'false');
  var t = document.createElement('span');
  t.className = 'site-option-name';
  t.textContent = title;
  row.appendChild(t);
  if (detail) {
    var d = document.createElement('span');
    d.className = 'site-option-detail';
    d.textContent = detail;
    row.appendChild(d);
  }
  // Mouse-down lands before the input's blur hides the list.
  row.addEventListener('mousedown', function (ev) { ev.preventDefault(); onPick(); });
  row._sitePick = onPick;
  dd.appendChild(row);
}

function _siteNote(dd, cls, text) {
  var p = document.createElement('div');
  p.className = 'site-dd-note ' + cls;
  p.setAttribute('role', 'presentation');
  p.textContent = text;
  dd.appendChild(p);
}

function _renderSiteDropdown(prefix, parts) {
  var dd = _siteDropdown(prefix);
  if (!dd) return;
  dd.textContent = '';
  dd.setAttribute('role', 'listbox');
  _siteFocusIndex = -1;
  (parts.history || []).forEach(function (e) {
    var bits = [e.count + (e.count === 1 ? ' dive' : ' dives')];
    var month = _siteMonth(e.lastDate);
    if (month) bits.push(month);
    if (e.lat !== null && e.lng !== null) bits.push(_siteFmt4(e.lat) + ', ' + _siteFmt4(e.lng));
    _siteRow(dd, 'is-history', e.site, bits.join(' \u00b7 '), function () {
      pickHistorySite(e.site, e.lat, e.lng, e.region, e.location, prefix);
    });
  });
  if (parts.pending) {
    _siteNote(dd, 'is-pending', parts.history && parts.history.length ? 'Also checking OpenStreetMap\u2026' : 'Searching\u2026');
  } else {
    var external = false;
    if (parts.diveVibe && parts.diveVibe.length) {
      _siteNote(dd, 'is-head', 'Dive Vibe');
      parts.diveVibe.forEach(function (s) {
        _siteRow(dd, 'is-divevibe', s.name, _siteFmt4(s.lat) + ', ' + _siteFmt4(s.lng), function () {
          pickSiteSuggestion(s.name, s.lat, s.lng, prefix, s.siteType);
        });
      });
      external = true;
    }
    if (parts.nominatim && parts.nominatim.length) {
      _siteNote(dd, 'is-head', 'OpenStreetMap');
      parts.nominatim.forEach(function (s) {
        var detail = [_siteFmt4(s.lat) + ', ' + _siteFmt4(s.lng)];
        if (s.context) detail.push(s.context);
        _siteRow(dd, 'is-osm', s.name, detail.join(' \u00b7 '), function () {
          pickSiteSuggestion(s.name, s.lat, s.lng, prefix, '');
        });
      });
      external = true;
    }
    if (parts.overpass && parts.overpass.length) {
      _siteNote(dd, 'is-head', external ? 'Also on OpenStreetMap' : 'OpenStreetMap');
      parts.overpass.forEach(function (s) {
        _siteRow(dd, 'is-overpass', s.name, _siteFmt4(s.lat) + ', ' + _siteFmt4(s.lng), function () {
          pickSiteSuggestion(s.name, s.lat, s.lng, prefix, '');
        });
      });
    }
    if (!dd.querySelector('.ac-option')) _siteNote(dd, 'is-empty', SITE_TEXT_NONE);
  }
  dd.hidden = false;
  dd.classList.add('open');
  var input = document.getElementById(prefix + '-site');
  if (input) input.setAttribute('aria-expanded', 'true');
}

function onSiteInput(field, prefix) {
  prefix = prefix || 'f';
  _siteCancelPending();
  var req = _siteSearchSeq;
  var q = String(field && field.value !== undefined ? field.value : '').trim();
  if (q.length < SITE_SEARCH_MIN_CHARS) {
    _hideSiteDropdown(prefix);
    return;
  }
  var history = searchSiteHistory(q);
  _renderSiteDropdown(prefix, { history: history, pending: true });
  _siteSearchTimer = setTimeout(function () {
    _siteSearchTimer = null;
    querySiteOSM(q, prefix, history, req);
  }, SITE_SEARCH_DELAY_MS);
}

function querySiteOSM(name, prefix, history, requestNumber) {
  prefix = prefix || 'f';
  history = history || [];
  var country = _siteFormVal(prefix, 'location');
  var region = _siteFormVal(prefix, 'region');
  var stale = function () { return requestNumber !== _siteSearchSeq; };
  return Promise.all([
    _queryNominatimSites(name),
    country ? queryDiveVibe(name, country, region) : Promise.resolve([])
  ]).then(function (res) {
    if (stale()) return null;
    var shown = Object.create(null);
    var historyWithCoords = Object.create(null);
    history.forEach(function (e) {
      var k = String(e.site).toLowerCase();
      shown[k] = true;
      if (e.lat !== null && e.lng !== null) historyWithCoords[k] = true;
    });
    var dv = res[1].filter(function (s) { return !historyWithCoords[s.name.toLowerCase()]; }).slice(0, SITE_DV_MAX);
    dv.forEach(function (s) { shown[s.name.toLowerCase()] = true; });
    var nom = [];
    res[0].forEach(function (hit) {
      if (nom.length >= SITE_NOMINATIM_MAX) return;
      var display = String(hit.display_name || '');
      var parts = display.split(',');
      var nm = String(hit.name || parts[0] || '').trim();
      var lat = _siteNum(hit.lat), lng = _siteNum(hit.lon);
      if (!nm || lat === null || lng === null || shown[nm.toLowerCase()]) return;
      shown[nm.toLowerCase()] = true;
      var context = parts.slice(1, 3).map(function (p) { return p.trim(); }).filter(Boolean).join(', ');
      nom.push({ name: nm, lat: lat, lng: lng, context: context });
    });
    var out = { history: history, diveVibe: dv, nominatim: nom, overpass: [] };
    var bbox = _siteBboxEntry(prefix);
    if (!bbox || !(bbox.tight || region)) return out;
    return _queryOverpassSites(name, bbox.area).then(function (els) {
      els.forEach(function (el) {
        if (out.overpass.length >= SITE_OVERPASS_MAX || !el) return;
        var nm = el.tags && typeof el.tags.name === 'string' ? el.tags.name.trim() : '';
        var lat = _siteNum(el.lat !== undefined ? el.lat : el.center && el.center.lat);
        var lng = _siteNum(el.lon !== undefined ? el.lon : el.center && el.center.lon);
        if (!nm || shown[nm.toLowerCase()] || lat === null || lng === null) return;
        shown[nm.toLowerCase()] = true;
        out.overpass.push({ name: nm, lat: lat, lng: lng });
      });
      return out;
    });
  }).then(function (out) {
    // A newer keystroke owns the list now.
    if (!out || stale()) return;
    _renderSiteDropdown(prefix, out);
  }).catch(function (e) { if (window.console) console.warn(e); });
}

var _siteFocusIndex = -1;

function siteKey(event, fieldId) {
  var prefix = String(fieldId || 'f-site').replace(/-site$/, '');
  var dd = _siteDropdown(prefix);
  if (!event || !dd || dd.hidden) return;
  var rows = dd.querySelectorAll('.ac-option');
  if (event.key === 'Escape' || event.key === 'Esc') {
    event.preventDefault();
    if (typeof event.stopPropagation === 'function') event.stopPropagation();
    _siteCancelPending();
    _hideSiteDropdown(prefix);
  } else if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && rows.length) {
    event.preventDefault();
    var i = _siteFocusIndex + (event.key === 'ArrowDown' ? 1 : -1);
    _siteFocusIndex = Math.max(0, Math.min(rows.length - 1, i));
    rows.forEach(function (r, j) {
      r.classList.toggle('ac-focused', j === _siteFocusIndex);
      r.setAttribute('aria-selected', j === _siteFocusIndex ? 'true' : 'false');
    });
    var input = document.getElementById(fieldId);
    if (input) input.setAttribute('aria-activedescendant', rows[_siteFocusIndex].id);
  } else if (event.key === 'Enter' && _siteFocusIndex >= 0 && rows[_siteFocusIndex]) {
    event.preventDefault();
    rows[_siteFocusIndex]._sitePick();
  }
}

// Leaving the field ends its search: a late answer must not open a list
// under a field the diver has moved on from.
function siteBlur(prefix) {
  prefix = prefix || 'f';
  setTimeout(function () {
    // Back in the field already: its new search stands.
    if (document.activeElement === document.getElementById(prefix + '-site')) return;
    _siteCancelPending();
    _hideSiteDropdown(prefix);
  }, SITE_DROPDOWN_BLUR_MS);
}

function onRegionInput(field, prefix) {
  prefix = prefix || 'f';
  if (typeof acInput === 'function') acInput(field, 'region');
  if (_regionPrefetchTimer) clearTimeout(_regionPrefetchTimer);
  _regionPrefetchTimer = setTimeout(function () {
    _regionPrefetchTimer = null;
    prefetchSearchBbox(prefix);
  }, SITE_REGION_PREFETCH_MS);
}

/* Choosing a site ---------------------------------------------------- */

function _siteSetCoords(prefix, lat, lng, name) {
  // A site whose position is off the globe (a hostile or broken source) sets no pin.
  var c = plausibleLatLng(lat, lng);
  if (!c) return;
  _setField(prefix + '-gps-lat', c[0].toFixed(6));
  _setField(prefix + '-gps-lng', c[1].toFixed(6));
  var status = document.getElementById(prefix + '-gps-status');
  if (status) status.textContent = '\u2713 ' + name;
}

function _siteInCountryList(prefix, country) {
  var sel = document.getElementById(prefix + '-location');
  if (!sel || !sel.options) return false;
  for (var i = 0; i < sel.options.length; i++) if (sel.options[i].value && sel.options[i].value === country) return true;
  return false;
}

function pickHistorySite(name, lat, lng, region, location, prefix) {
  prefix = prefix || 'f';
  // A search still waiting must not re-open the list over the choice.
  _siteCancelPending();
  _setField(prefix + '-site', name);
  _hideSiteDropdown(prefix);
  if (region && !_siteFormVal(prefix, 'region')) _setField(prefix + '-region', region);
  var countryChanged = false;
  if (location && !_siteFormVal(prefix, 'location') && _siteInCountryList(prefix, location)) {
    _setField(prefix + '-location', location);
    countryChanged = true;
  }
  lat = _siteNum(lat);
  lng = _siteNum(lng);
  if (lat !== null && lng !== null) {
    _siteSetCoords(prefix, lat, lng, name);
    // The pin follows the choice; the place is already known, so no look-up.
    _call('lfSetPin', prefix, lat, lng, false);
  }
  if (countryChanged) _call('lfCountryChange', prefix);
  _call('_updateSectionSummary', 'cs-dive');
}

function pickSiteSuggestion(name, lat, lng, prefix, siteType) {
  prefix = prefix || 'f';
  _siteCancelPending();
  _setField(prefix + '-site', name);
  _hideSiteDropdown(prefix);
  lat = _siteNum(lat);
  lng = _siteNum(lng);
  if (lat !== null && lng !== null) _siteSetCoords(prefix, lat, lng, name);
  var type = _dvSiteTypeToEntry(siteType);
  if (type && !_siteFormVal(prefix, 'entry')) {
    _setField(prefix + '-entry', type);
    _showAutoAnnot('divetype-auto-label');
  }
  if (lat !== null && lng !== null) _call('lfSetPin', prefix, lat, lng, true);
  else _call('lfSyncFromFields');
  _call('_updateSectionSummary', 'cs-dive');
}
