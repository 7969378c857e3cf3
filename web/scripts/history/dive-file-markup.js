// The dive file's markup and the controls inside it (tabs, the More menu).
// Both layouts are in the markup at once and the style sheet shows one:
// narrow windows get a tab strip, wide ones columns. The overview therefore
// exists twice, and everything in it that needs an id (the cylinder's clip
// path) gets one per drawing.

'use strict';

// Index = number of filled chevrons.
var DF_CURRENT_LEVELS = ['', 'Slight', 'Moderate', 'Strong'];
var DF_CHEVRON_SIZES = [14, 19, 25];
var DF_TEXT_NO_FOOTAGE = 'No footage yet \u2014 link video clips to this dive';
var DF_TEXT_INVITE = 'Nothing written yet \u2014 tap to add a title or notes.';
var DF_TANK_PATH = 'M 56 6 L 266 6 Q 292 6 292 30 Q 292 54 266 54 L 56 54 Q 38 54 38 36 L 38 24 Q 38 6 56 6 Z';

// Small outline icons (24 × 24, stroked in the current colour).
var DF_ICONS = {
  clock: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  stop: '<path d="M3 8c2-1.4 4-1.4 6 0s4 1.4 6 0 4-1.4 6 0"/><path d="M12 11v8"/><path d="M8.5 16l3.5 3.5 3.5-3.5"/>',
  suit: '<path d="M9 3.5h6l1.5 3 3 1.5-1.5 5-2-.8V21h-8v-8.8l-2 .8-1.5-5 3-1.5z"/><path d="M12 3.5v6"/>',
  buddy: '<circle cx="9" cy="8.5" r="3"/><path d="M3.5 19a5.5 5.5 0 0 1 11 0"/><circle cx="16.5" cy="9.5" r="2.4"/><path d="M15.5 14.2a4.6 4.6 0 0 1 5 4.8"/>',
  boat: '<path d="M3 15h18l-2.5 4.5h-13z"/><path d="M6 15V11h10l2 4"/><path d="M9 11V7h4v4"/>',
  pen: '<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>',
  sun: '<circle cx="12" cy="12" r="4.2"/><path d="M12 2.8v2.4M12 18.8v2.4M21.2 12h-2.4M5.2 12H2.8M18.5 5.5l-1.7 1.7M7.2 16.8l-1.7 1.7M18.5 18.5l-1.7-1.7M7.2 7.2L5.5 5.5"/>',
  cloud: '<path d="M7.5 18.5h9.2a4.3 4.3 0 0 0 .6-8.56A5.8 5.8 0 0 0 6.2 11a3.8 3.8 0 0 0 1.3 7.5z"/>',
  rain: '<path d="M7.5 14.5h9.2a4.3 4.3 0 0 0 .6-8.56A5.8 5.8 0 0 0 6.2 7a3.8 3.8 0 0 0 1.3 7.5z"/><path d="M8.5 17.5l-1 2.5M12.5 17.5l-1 2.5M16.5 17.5l-1 2.5"/>',
  thermo: '<path d="M10 13.5V5a2 2 0 0 1 4 0v8.5a4 4 0 1 1-4 0z"/><path d="M12 9v7"/>'
};

var _dfDrawSeq = 0;            // makes each cylinder's clip-path id unique
var _dfMenuSeq = 0;

function _dfIcon(name, extraClass) {
  var body = Object.prototype.hasOwnProperty.call(DF_ICONS, name) ? DF_ICONS[name] : '';
  return '<svg class="df-icon' + (extraClass ? ' ' + extraClass : '') + '" data-icon="' + name +
    '" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><g fill="none" stroke="currentColor"' +
    ' stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round">' + body + '</g></svg>';
}

/* ------------------------------------------------------------------ */
/* Markup                                                              */
/* ------------------------------------------------------------------ */

function renderDiveFile(dive) {
  var idt = _dfIdText(dive);
  var chart = '';
  if (typeof renderProfileChart === 'function') {
    try { chart = renderProfileChart(dive) || ''; } catch (e) {
      if (window.console) console.warn(e);
      chart = '';
    }
  }
  var hasChart = typeof chart === 'string' && chart.trim() !== '';
  var marine = Array.isArray(dive.marine) ? dive.marine : [];
  var hasJournal = !!(_trimmedText(dive.title) || _trimmedText(dive.notes));
  var letters = _hsType(dive.entry);
  var h = '<article class="df' + (letters ? ' df-type-' + letters : '') + '" data-dive-id="' + idt + '"' +
    ' aria-label="Dive file">';
  h += _dfAppBarHtml(dive);
  h += _dfHeroHtml(dive);
  h += hasChart ? '<section class="df-chart">' + chart + '</section>' : _dfBandHtml(dive);
  h += _dfSetAsideHtml(dive);

  h += '<div class="df-tabs" role="tablist" aria-label="Dive sections">';
  h += _dfTabHtml(idt, 'marine', 'Marine', marine.length, true);
  h += _dfTabHtml(idt, 'overview', 'Overview', null, false);
  if (hasJournal) h += _dfTabHtml(idt, 'journal', 'Journal', null, false);
  h += '</div>';

  h += '<div class="df-cols">';
  h += '<section class="df-panel df-marine is-active" data-df-panel="marine" id="df-panel-marine-' + idt +
    '" role="tabpanel" aria-labelledby="df-tab-marine-' + idt + '">' + _dfSpPanelHtml(marine, dive.id) + '</section>';
  h += '<section class="df-panel df-overview df-narrow-only" data-df-panel="overview" id="df-panel-overview-' + idt +
    '" role="tabpanel" aria-labelledby="df-tab-overview-' + idt + '">' + _dfOverviewHtml(dive, hasChart) + '</section>';
  if (hasJournal) {
    h += '<section class="df-panel df-journal df-narrow-only" data-df-panel="journal" id="df-panel-journal-' + idt +
      '" role="tabpanel" aria-labelledby="df-tab-journal-' + idt + '">' + _dfJournalHtml(dive) + '</section>';
  }
  h += '<div class="df-wide-row df-wide-only">';
  h += '<section class="df-journal-wide" aria-label="Journal">' +
    (hasJournal ? _dfJournalHtml(dive)
      : '<button type="button" class="df-invite" onclick="openEdit(' + idt + ')">' +
        _dfIcon('pen') + '<span>' + DF_TEXT_INVITE + '</span></button>') + '</section>';
  h += '<section class="df-overview-wide" aria-label="Overview">' + _dfOverviewHtml(dive, hasChart) + '</section>';
  h += '</div></div></article>';
  return h;
}

function _dfTabHtml(idt, name, label, count, selected) {
  return '<button type="button" class="df-tab' + (selected ? ' is-active' : '') + '" role="tab" id="df-tab-' + name +
    '-' + idt + '" data-df-tab="' + name + '" aria-selected="' + (selected ? 'true' : 'false') + '" aria-controls="df-panel-' +
    name + '-' + idt + '" tabindex="' + (selected ? '0' : '-1') + '" onclick="dfTab(\'' + name + '\', this)"' +
    ' onkeydown="_dfTabKey(event)">' + label +
    (count !== null ? ' <span class="df-tab-count">' + count + '</span>' : '') + '</button>';
}

function _dfActionsHtml(dive, wide) {
  var idt = _dfIdText(dive);
  var has = _dfHasVideos(dive);
  var title = has ? 'Footage' : DF_TEXT_NO_FOOTAGE;
  _dfMenuSeq += 1;
  var menuId = 'df-more-' + idt + '-' + _dfMenuSeq;
  var h = '<div class="df-actions">';
  h += '<button type="button" class="df-act df-footage' + (has ? '' : ' no-footage') + '" title="' + esc(title) +
    '" aria-label="' + esc(title) + '" onclick="_dfFootage(' + idt + ')"><span aria-hidden="true">\u{1F3AC}</span>' +
    (wide ? '<span class="df-act-label">Footage</span>' : '') + '</button>';
  h += '<button type="button" class="df-act df-edit" title="Edit" aria-label="Edit" onclick="openEdit(' + idt + ')">' +
    '<span aria-hidden="true">\u270E</span>' + (wide ? '<span class="df-act-label">Edit</span>' : '') + '</button>';
  h += '<div class="df-more-wrap"><button type="button" class="df-act df-more-btn" title="More" aria-label="More"' +
    ' aria-haspopup="true" aria-expanded="false" aria-controls="' + menuId + '"' +
    ' onclick="dfToggleMore(event, \'' + menuId + '\')"><span aria-hidden="true">\u22EF</span></button>';
  h += '<div class="df-more-menu" id="' + menuId + '" role="menu" hidden>';
  h += '<button type="button" class="df-more-item df-more-delete" role="menuitem" aria-pressed="false"' +
    ' onclick="armDelete(this, function () { return _dfDeleteFromFile(' + idt + '); }, \'Confirm delete?\')">' +
    'Delete dive</button>';
  if (typeof shareDiveMenu === 'function') {
    h += '<button type="button" class="df-more-item" role="menuitem" onclick="_dfShare(' + idt + ')">Share or save\u2026</button>';
  }
  h += '</div></div></div>';
  return h;
}

function _dfAppBarHtml(dive) {
  var idt = _dfIdText(dive);
  var label = _dfTripLabel(dive);
  return '<div class="df-appbar">' +
    '<button type="button" class="df-back" onclick="goBackToHistory(' + idt + ')" aria-label="Back to ' +
    esc(label || 'History') + '"><span class="df-back-arrow" aria-hidden="true">\u2039</span>' +
    '<span class="df-back-label">' + esc(label) + '</span></button>' +
    _dfActionsHtml(dive, false) + '</div>';
}

function _dfHeroHtml(dive) {
  var idt = _dfIdText(dive);
  var coords = _dfCoords(dive);
  var letters = _hsType(dive.entry);
  var typed = _dfHasType(letters);
  var pillStyle = typed ? ' style="--df-type: var(--type-' + letters.toLowerCase() + ')"' : '';
  var tex = typed ? TYPE_TEXTURE[letters] : '';
  var textured = typed && tex && tex !== 'solid' && typeof _texLabelsOn === 'function' && _texLabelsOn();
  var pill = '<span class="df-pill' + (typed ? '' : ' is-neutral') + (textured ? ' df-pill-tex tex-' + tex : '') + '"' +
    pillStyle + '>' + (letters ? esc(letters) : '\u2014') + '</span>';

  var num = _trimmedText(dive.divenum);
  var numText = '#' + (num ? num : '\u2014');
  var region = _trimmedText(dive.region);
  var country = _trimmedText(dive.location);
  var narrow = [numText, region || country, _formatDate(dive.date, false)].filter(Boolean).join(' \u00b7 ');
  var wide = [numText, [region, country].filter(Boolean).join(', '), _formatDate(dive.date, true)]
    .filter(Boolean).join(' \u00b7 ');

  var label = _dfTripLabel(dive);
  var bar = '<div class="df-hero-bar"><button type="button" class="df-hero-back" onclick="goBackToHistory(' + idt +
    ')">\u2039 ' + (label ? 'Back to ' + esc(label) : 'Back') + '</button>' + _dfActionsHtml(dive, true) + '</div>';

  var h = '<header class="df-hero ' + (coords ? 'df-hero-has-map' : 'df-hero-plain') + '" id="df-hero-' + idt + '">';
  if (coords) {
    h += '<div class="df-hero-map" id="df-hero-map-' + idt + '" onclick="dfHeroExpand(' + idt + ')"' +
      ' aria-hidden="true"></div>';
    h += '<div class="df-hero-shade" aria-hidden="true"></div>';
    h += '<button type="button" class="df-hero-close" hidden aria-label="Close map" onclick="dfHeroCollapse(' + idt +
      ')">\u2715</button>';
    // The tiles' licence asks for credit wherever they are shown.
    h += '<span class="df-hero-credit">\u00a9 OpenStreetMap contributors</span>';
  }
  h += bar;
  h += '<div class="df-identity">' + pill + '<h2 class="df-site">' + esc(_trimmedText(dive.site) || 'Unknown site') + '</h2>' +
    '<p class="df-meta df-meta-narrow">' + esc(narrow) + '</p>' +
    '<p class="df-meta df-meta-wide">' + esc(wide) + '</p></div>';
  h += '</header>';
  return h;
}

// Values the note holds that no dive has (set aside when it was read): said
// once, so the diver knows why a figure is missing and where it still is.
function _dfSetAsideHtml(dive) {
  var kept = dive._implausible;
  if (!kept || typeof kept !== 'object') return '';
  var items = [];
  PLAUSIBLE_DIVE_FIELDS.forEach(function (f) {
    if (Object.prototype.hasOwnProperty.call(kept, f[0])) items.push({ kind: f[1], label: f[2], value: kept[f[0]] });
  });
  if (!items.length) return '';
  return '<p class="df-set-aside" role="note">Not shown, as no dive has ' + (items.length === 1 ? 'it' : 'them') + ': ' +
    esc(plausibleListText(items)) + '. The note keeps ' + (items.length === 1 ? 'this value' : 'these values') +
    ' until you edit the dive.</p>';
}

function _dfBandHtml(dive) {
  var cells = [];
  cells.push(_dfFigCell('depth', '\u2193', _dfFig(dive.depth, 'depth'), 'm', 'max', ''));
  cells.push(_dfFigCell('time', '\u23F1', _dfFig(dive.time, 'minutes'), 'min', '', ''));
  cells.push(_dfFigCell('vis', '\u{1F441}', _dfFig(dive.vis), 'm', 'vis', _dfVisBarHtml(dive.vis)));
  var avg = _dfNum(dive.avgdepth);
  if (avg !== null && avg > 0 && !plausibleIsOut('depth', avg)) cells.push(_dfFigCell('avg', '', esc(_trimmedText(dive.avgdepth)), 'm', 'avg', ''));
  return '<section class="df-band df-band-' + cells.length + '" aria-label="Key figures">' + cells.join('') + '</section>';
}

// The label carries the icon and the unit ("↓ max m"), so the big number
// stands alone.
function _dfFigCell(kind, icon, value, unit, label, extra) {
  return '<div class="df-fig df-fig-' + kind + '">' +
    '<span class="df-fig-value">' + value + '</span>' +
    '<span class="df-fig-label">' + (icon ? '<span class="df-fig-icon" aria-hidden="true">' + icon + '</span> ' : '') +
    (label ? label + ' ' : '') + unit + '</span>' + extra + '</div>';
}

function _dfVisBarHtml(vis) {
  var n = _dfNum(vis);
  if (n === null || !(n > 0)) return '';
  var pct = _dfRound2(_dfClamp(n / 30, 0, 1) * 100);
  return '<span class="df-visbar" aria-hidden="true"><span class="df-visbar-tick" style="left:' + pct + '%"></span></span>';
}

/* Overview ------------------------------------------------------------ */

function _dfOverviewHtml(dive, hasChart) {
  var h = '<div class="df-tiles">';
  var temp = _dfNum(dive.temp);
  if (temp !== null && !plausibleIsOut('temp', temp)) {
    var tpct = _dfRound2(_dfClamp(temp / 35, 0, 1) * 100);
    h += '<div class="df-tile df-tile-temp"><span class="df-tile-label">' + _dfIcon('thermo') + 'Water temp</span>' +
      '<span class="df-tile-value">' + esc(_trimmedText(dive.temp)) + ' \u00b0C</span>' +
      '<span class="df-temp-bar" aria-hidden="true"><span class="df-temp-tick" style="left:' + tpct + '%"></span></span></div>';
  }
  var current = _trimmedText(dive.current);
  var level = DF_CURRENT_LEVELS.indexOf(current);
  if (level < 0) level = 0;
  var chev = DF_CHEVRON_SIZES.map(function (px, i) {
    return '<svg class="df-chev' + (i < level ? ' is-on' : '') + '" width="' + px + '" height="' + px +
      '" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M5 6l7 6-7 6M12 6l7 6-7 6" fill="none"' +
      ' stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/></svg>';
  }).join('');
  h += '<div class="df-tile df-tile-current" data-level="' + level + '"><span class="df-chevs">' + chev + '</span>' +
    '<span class="df-tile-value">' + esc(current || 'None') + '</span><span class="df-tile-label">Current</span></div>';

  var weather = _trimmedText(dive.weather);
  var icon = _dfWeatherIcon(weather);
  var water = _trimmedText(dive.watertype);
  h += '<div class="df-tile df-tile-weather">' + (icon ? _dfIcon(icon, 'df-weather-icon') : '') +
    '<span class="df-tile-value">' + esc(weather || '\u2014') + '</span>' +
    '<span class="df-tile-label">Weather' + (water ? ' \u00b7 ' + esc(water) : '') + '</span></div>';
  h += '</div>';

  h += _dfTankHtml(dive);

  var rows = [];
  if (!hasChart) {
    var times = [_trimmedText(dive.entrytime), _trimmedText(dive.exittime)].filter(Boolean).join(' \u2192 ');
    if (times) rows.push(_dfRow('clock', 'Entry \u00b7 exit', esc(times)));
    var sd = _dfNum(dive.safety_stop_depth);
    var stime = _dfNum(dive.safety_stop_time);
    if (sd !== null || stime !== null) {
      rows.push(_dfRow('stop', 'Safety stop', (sd !== null ? esc(String(sd)) : '\u2014') + ' m / ' +
        (stime !== null ? esc(String(stime)) : '\u2014') + ' min'));
    }
  }
  var suit = _trimmedText(dive.suit);
  var weight = _dfNum(dive.weight) !== null ? _trimmedText(dive.weight) + ' kg' : '';
  var sw = [suit, weight].filter(Boolean).join(' \u00b7 ');
  if (sw) rows.push(_dfRow('suit', 'Suit \u00b7 weight', esc(sw)));
  var buddy = _trimmedText(dive.buddy);
  if (buddy) rows.push(_dfRow('buddy', 'Buddy', esc(buddy)));
  var op = [_trimmedText(dive.liveaboard), _trimmedText(dive.trip)].filter(Boolean).map(esc);
  if (op.length) rows.push(_dfRow('boat', 'Operator \u00b7 trip', op.join('<br>')));
  var sign = [_trimmedText(dive.signoff), _trimmedText(dive.certnum)].filter(Boolean).join(' \u00b7 ');
  if (sign) rows.push(_dfRow('pen', 'Sign-off', esc(sign)));
  if (rows.length) h += '<dl class="df-rows">' + rows.join('') + '</dl>';
  return h;
}

function _dfWeatherIcon(text) {
  var t = String(text || '').toLowerCase();
  if (t.indexOf('rain') >= 0) return 'rain';
  if (t.indexOf('cloud') >= 0 || t.indexOf('overcast') >= 0) return 'cloud';
  if (t.indexOf('sun') >= 0) return 'sun';
  return '';
}

function _dfRow(icon, label, valueHtml) {
  return '<div class="df-row">' + _dfIcon(icon) + '<dt>' + label + '</dt><dd>' + valueHtml + '</dd></div>';
}

/* Cylinder ------------------------------------------------------------ */

function _dfTankHtml(dive) {
  var start = _dfNum(dive.pstart);
  var end = _dfNum(dive.pend);
  if (start === null || !(start > 0) || end === null || end < 0) return '';
  _dfDrawSeq += 1;
  var clipId = 'df-tank-clip-' + _dfDrawSeq;
  var s = Math.round(start);
  var e = Math.round(end);
  var fraction = _dfClamp(end / start, 0, 1);
  var fillW = 254 * fraction;
  var left = 292 - fillW;
  var startOn = left <= 58;
  var endOn = left <= 272 - 14 * String(e).length;

  var h = '<figure class="df-tank">';
  h += '<svg class="df-tank-svg" viewBox="0 0 300 60" role="img" aria-label="Cylinder pressure ' + s + ' down to ' + e + ' bar">';
  h += '<defs><clipPath id="' + clipId + '"><path d="' + DF_TANK_PATH + '"/></clipPath></defs>';
  h += '<g class="df-tank-valve">' +
    '<rect x="29" y="21" width="10" height="18" rx="2.5"/>' +
    '<rect x="19" y="25" width="11" height="10" rx="2"/>' +
    '<rect x="6" y="18" width="14" height="24" rx="3.5"/></g>';
  h += '<path class="df-tank-body" d="' + DF_TANK_PATH + '"/>';
  h += '<rect class="df-tank-fill" x="' + _dfRound2(left) + '" y="0" width="' + _dfRound2(fillW) +
    '" height="60" clip-path="url(#' + clipId + ')"/>';
  h += '<path class="df-tank-outline" d="' + DF_TANK_PATH + '"/>';
  h += '<text class="df-tank-num df-tank-start' + (startOn ? ' is-on-fill' : '') + '" x="58" y="36" text-anchor="start">' + s + '</text>';
  h += '<text class="df-tank-num df-tank-end' + (endOn ? ' is-on-fill' : '') + '" x="272" y="36" text-anchor="end">' + e + '</text>';
  h += '</svg>';

  var size = _dfNum(dive.tanksize) !== null ? _trimmedText(dive.tanksize) + ' L' : '';
  var cylinder = [_trimmedText(dive.tanktype), size].filter(Boolean).join(' ');
  var foot = [_trimmedText(dive.gas), cylinder].filter(Boolean).join(' \u00b7 ');
  var sac = typeof calcSAC === 'function' ? calcSAC(dive) : null;
  var sacHtml = sac !== null && sac !== undefined && typeof sacClass === 'function'
    ? '<span class="df-sac"><span class="df-sac-value ' + sacClass(sac) + '">' + esc(String(sac)) + '</span> SAC</span>' : '';
  if (foot || sacHtml) {
    h += '<figcaption class="df-tank-foot"><span class="df-tank-gas">' + esc(foot) + '</span>' + sacHtml + '</figcaption>';
  }
  h += '</figure>';
  return h;
}

/* Journal ------------------------------------------------------------- */

function _dfJournalHtml(dive) {
  var title = _trimmedText(dive.title);
  var notes = dive.notes === null || dive.notes === undefined ? '' : String(dive.notes).trim();
  var h = '<div class="df-journal-body">';
  if (title) h += '<h3 class="df-journal-title">' + esc(title) + '</h3>';
  if (notes) {
    h += notes.split(/\n\s*\n/).map(function (para) {
      return '<p>' + esc(para).replace(/\n/g, '<br>') + '</p>';
    }).join('');
  }
  return h + '</div>';
}

/* ------------------------------------------------------------------ */
/* Actions                                                             */
/* ------------------------------------------------------------------ */

function dfTab(name, button) {
  var root = button && button.closest ? button.closest('.df') : document.querySelector('#dive-file-view .df');
  if (!root) return;
  var found = false;
  root.querySelectorAll('.df-tab').forEach(function (t) {
    var on = t.getAttribute('data-df-tab') === name;
    if (on) found = true;
    t.classList.toggle('is-active', on);
    t.setAttribute('aria-selected', on ? 'true' : 'false');
    t.tabIndex = on ? 0 : -1;
  });
  if (!found) return;
  root.querySelectorAll('.df-panel').forEach(function (p) {
    p.classList.toggle('is-active', p.getAttribute('data-df-panel') === name);
  });
}

// Arrow keys, Home and End move between tabs, as in any tab list.
function _dfTabKey(ev) {
  var tab = ev.currentTarget || ev.target;
  var list = tab && tab.closest ? tab.closest('[role="tablist"]') : null;
  if (!list) return;
  var tabs = Array.prototype.slice.call(list.querySelectorAll('[role="tab"]'));
  var i = tabs.indexOf(tab);
  var next = -1;
  if (ev.key === 'ArrowRight') next = (i + 1) % tabs.length;
  else if (ev.key === 'ArrowLeft') next = (i - 1 + tabs.length) % tabs.length;
  else if (ev.key === 'Home') next = 0;
  else if (ev.key === 'End') next = tabs.length - 1;
  if (next < 0) return;
  ev.preventDefault();
  dfTab(tabs[next].getAttribute('data-df-tab'), tabs[next]);
  tabs[next].focus();
}

function _dfCloseMenus(except) {
  document.querySelectorAll('.df-more-menu').forEach(function (m) {
    if (m === except) return;
    m.hidden = true;
    var btn = document.querySelector('[aria-controls="' + m.id + '"]');
    if (btn) btn.setAttribute('aria-expanded', 'false');
  });
}

function dfToggleMore(event, menuId) {
  if (event && event.stopPropagation) event.stopPropagation();
  var menu = document.getElementById(menuId);
  if (!menu) return;
  var open = menu.hidden;
  _dfCloseMenus(menu);
  menu.hidden = !open;
  var btn = document.querySelector('[aria-controls="' + menuId + '"]');
  if (btn) btn.setAttribute('aria-expanded', open ? 'true' : 'false');
}

function _dfDocClick(ev) {
  var t = ev && ev.target;
  if (t && t.closest && t.closest('.df-more-wrap')) return;
  _dfCloseMenus(null);
}

function _dfDeleteFromFile(id) {
  _dfPopOwnEntry();
  closeDiveFileDirect();
  if (typeof deleteDive === 'function') return deleteDive(id);
  return undefined;
}

function _dfShare(id) {
  _dfCloseMenus(null);
  if (typeof shareDiveMenu === 'function') shareDiveMenu(id);
}

function _dfFootage(id) {
  if (typeof openFootage === 'function') openFootage(id);
}
