// Reading a UDDF export into parsed dives: the one in-memory shape that
// both file imports and dive-computer downloads hand to the landing code.
//
// A parsed dive: { maxDepth, duration, startedAt, divenumber, waypoints,
// events, gpsLat, gpsLng, siteName, gas, tanksize, pstart, pend, computer }.
// Waypoints are { t, d } plus temp and ndl only where the sample has them.
//
// Exporters disagree on namespaces and prefixes, so every element is matched
// by its local name, walking direct children with firstElementChild and
// nextElementSibling. Exports run to tens of megabytes: the walk never
// searches the whole document, reads each number's text once, and keeps
// samples in flat number arrays until downsampling has picked the few that
// become objects.

'use strict';

var UDDF_MAX_CHARS = 20 * 1024 * 1024;
// Internal entities can make a small file expand into a huge document (one
// 100 KB entity used 2,000 times is 200 MB of text). Parsed text beyond this
// is refused as too large; names longer than UDDF_TEXT_MAX are cut.
var UDDF_MAX_EXPANDED = 40 * 1024 * 1024;
var UDDF_TEXT_MAX = 200;
var UDDF_ERR_SIZE = 'File is empty or too large to be a dive export';
var UDDF_ERR_XML = 'Not a valid XML file';
var UDDF_ERR_ROOT = 'Not a UDDF file';
var UDDF_ERR_NONE = 'No dive profiles found in this file';
var UDDF_KELVIN = 273.15;
// At most about one kept sample per this many seconds.
var UDDF_SAMPLE_STEP = 10;

/* Small readers ------------------------------------------------------- */

// One decimal; + 0 turns a rounded -0 into 0 so results compare and print alike.
function _uddfRound1(x) {
  return Math.round(x * 10) / 10 + 0;
}

// First direct child with this local name, or null.
function _uddfChild(el, name) {
  for (var c = el ? el.firstElementChild : null; c; c = c.nextElementSibling) {
    if (c.localName === name) return c;
  }
  return null;
}

// An element's text, read without building a string when it is one text node.
function _uddfRaw(el) {
  var c = el.firstChild;
  if (c && c === el.lastChild && c.nodeType === 3) return c.data;
  return el.textContent;
}

function _uddfText(el) {
  return el ? _uddfRaw(el).trim() : '';
}

// A name shown to the diver and stored with the dive: one line, cut to
// UDDF_TEXT_MAX characters.
function _uddfName(el) {
  var t = _uddfText(el);
  if (t.length > UDDF_TEXT_MAX) t = t.slice(0, UDDF_TEXT_MAX).trim() + '\u2026';
  return t;
}

// The leading decimal number of the text (a unit after it is allowed), or
// NaN. Only finite numbers count: "Infinity", "1e999" and "NaN" are not.
function _uddfNum(el) {
  if (!el) return NaN;
  var n = parseFloat(_uddfRaw(el));
  return n === n && n !== Infinity && n !== -Infinity ? n : NaN;
}

function _uddfNumOrNull(el) {
  var n = _uddfNum(el);
  return n === n ? n : null;
}

function _uddfAttrNum(el, name) {
  var v = _uddfAttr(el, name);
  if (v === null) return NaN;
  var n = parseFloat(v);
  return n === n && n !== Infinity && n !== -Infinity ? n : NaN;
}

// Attributes are normally unprefixed; a prefixed one is found by local name.
function _uddfAttr(el, name) {
  var v = el.getAttribute(name);
  if (v !== null) return v;
  var attrs = el.attributes;
  for (var i = 0; i < attrs.length; i++) if (attrs[i].localName === name) return attrs[i].value;
  return null;
}

/* Dates ---------------------------------------------------------------- */

var UDDF_DATE_RE = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

function _uddfDaysIn(y, m) {
  return [31, (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1];
}

// ISO 8601 date-time → UTC ISO text with milliseconds, or null. Without a
// zone the value is the device's local wall-clock time. Parsed by hand so
// every engine reads the same text the same way and nothing is guessed.
function _uddfParseDate(text) {
  var m = UDDF_DATE_RE.exec(String(text).trim());
  if (!m) return null;
  var y = +m[1], mo = +m[2], d = +m[3];
  var h = m[4] !== undefined ? +m[4] : 0;
  var mi = m[5] !== undefined ? +m[5] : 0;
  var s = m[6] !== undefined ? +m[6] : 0;
  var ms = m[7] !== undefined ? +(m[7] + '00').slice(0, 3) : 0;
  if (mo < 1 || mo > 12 || d < 1 || d > _uddfDaysIn(y, mo) || h > 23 || mi > 59 || s > 59) return null;
  if (m[8] !== undefined && m[4] === undefined) return null;
  var t;
  if (m[8] !== undefined) {
    var off = 0;
    if (m[8].toUpperCase() !== 'Z') {
      var z = m[8].replace(':', '');
      var oh = +z.slice(1, 3), om = z.length > 3 ? +z.slice(3, 5) : 0;
      if (oh > 23 || om > 59) return null;
      off = (z[0] === '-' ? -1 : 1) * (oh * 60 + om);
    }
    var u = new Date(0);
    u.setUTCFullYear(y, mo - 1, d);
    u.setUTCHours(h, mi, s, ms);
    t = u.getTime() - off * 60000;
  } else {
    var l = new Date(0);
    l.setFullYear(y, mo - 1, d);
    l.setHours(h, mi, s, ms);
    t = l.getTime();
  }
  if (!isFinite(t)) return null;
  var out = new Date(t);
  return isFinite(out.getTime()) ? out.toISOString() : null;
}

/* Gas, depth and temperature helpers ---------------------------------- */

function _gasMixLabel(mix) {
  if (!mix || mix.o2 === null || mix.o2 === undefined) return null;
  var o2 = Number(mix.o2);
  if (!isFinite(o2)) return null;
  var he = mix.he === null || mix.he === undefined ? 0 : Number(mix.he);
  if (!isFinite(he)) he = 0;
  var o2pct = Math.round(o2 * 100);
  var hePct = Math.round(he * 100);
  if (hePct > 0) return 'Trimix';
  if (o2pct >= 20 && o2pct <= 22) return 'Air';
  if (o2pct >= 29 && o2pct <= 35) return 'Nitrox ' + o2pct;
  return 'Other';
}

function _computeAvgDepth(waypoints) {
  if (!Array.isArray(waypoints) || !waypoints.length) return null;
  if (waypoints.length === 1) return waypoints[0].d;
  var total = 0;
  var time = 0;
  for (var i = 1; i < waypoints.length; i++) {
    var a = waypoints[i - 1], b = waypoints[i];
    var dt = b.t - a.t;
    if (!(dt > 0)) continue;
    total += dt * (a.d + b.d) / 2;
    time += dt;
  }
  return time > 0 ? _uddfRound1(total / time) : null;
}

function _computeMinTemp(waypoints) {
  var best = null;
  if (!Array.isArray(waypoints)) return null;
  for (var i = 0; i < waypoints.length; i++) {
    var w = waypoints[i];
    if (!w || typeof w.temp !== 'number') continue;
    if (!best || w.temp < best.value) best = { value: w.temp, t: w.t };
  }
  return best;
}

// Kelvin first, then Celsius as some exporters write it; NaN when neither
// is water a diver could be in.
function _uddfTemperature(raw) {
  if (raw !== raw) return NaN;
  // Outside the water's plausible range a reading is a misread unit.
  var r = PLAUSIBLE.temp;
  var c = _uddfRound1(raw - UDDF_KELVIN);
  if (c >= r.min && c <= r.max) return c;
  c = _uddfRound1(raw);
  if (c >= r.min && c <= r.max) return c;
  return NaN;
}

/* Tables --------------------------------------------------------------- */

// First descendant with this local name, in document order.
function _uddfFirstDescendant(el, name) {
  for (var c = el ? el.firstElementChild : null; c; c = c.nextElementSibling) {
    if (c.localName === name) return c;
    var below = _uddfFirstDescendant(c, name);
    if (below) return below;
  }
  return null;
}

function _uddfReadSite(el, table) {
  var id = _uddfAttr(el, 'id');
  if (id === null) return false;
  var geo = _uddfChild(el, 'geography');
  var lat = _uddfNum(_uddfFirstDescendant(geo, 'latitude'));
  var lng = _uddfNum(_uddfFirstDescendant(geo, 'longitude'));
  if (lat !== lat || lng !== lng) return false;
  var name = _uddfName(_uddfChild(el, 'name'));
  if (!name) name = _uddfName(_uddfFirstDescendant(geo, 'location'));
  table.set(id, { lat: lat, lng: lng, name: name });
  return true;
}

function _uddfSiteTable(root) {
  var table = new Map();
  var ds = _uddfChild(root, 'divesite');
  if (!ds) return table;
  for (var c = ds.firstElementChild; c; c = c.nextElementSibling) {
    if (c.localName === 'site') _uddfReadSite(c, table);
  }
  // Some exporters write one site flattened into divesite itself.
  if (!table.size) _uddfReadSite(ds, table);
  return table;
}

function _uddfGasTable(root) {
  var table = new Map();
  for (var g = root.firstElementChild; g; g = g.nextElementSibling) {
    if (g.localName !== 'gasdefinitions') continue;
    for (var mix = g.firstElementChild; mix; mix = mix.nextElementSibling) {
      if (mix.localName !== 'mix') continue;
      var id = _uddfAttr(mix, 'id');
      if (id === null) continue;
      table.set(id, { o2: _uddfNumOrNull(_uddfChild(mix, 'o2')), he: _uddfNumOrNull(_uddfChild(mix, 'he')) });
    }
  }
  return table;
}

/* Samples --------------------------------------------------------------- */

// Flat sample columns, reused from dive to dive and grown as needed;
// `odd` counts the dive's samples left out as implausible.
var _uddfCols = { n: 0, cap: 0, t: null, d: null, temp: null, ndl: null, odd: 0 };

function _uddfColsReset() {
  if (!_uddfCols.cap) _uddfColsGrow(4096);
  _uddfCols.n = 0;
  _uddfCols.odd = 0;
}

function _uddfColsGrow(cap) {
  var c = _uddfCols;
  var t = new Float64Array(cap), d = new Float64Array(cap), temp = new Float64Array(cap), ndl = new Float64Array(cap);
  if (c.cap) {
    t.set(c.t);
    d.set(c.d);
    temp.set(c.temp);
    ndl.set(c.ndl);
  }
  c.t = t; c.d = d; c.temp = temp; c.ndl = ndl; c.cap = cap;
}

function _uddfEvents(wp, t, d, events) {
  for (var c = wp.firstElementChild; c; c = c.nextElementSibling) {
    var ln = c.localName;
    if (ln === 'decostop') {
      var kind = _uddfAttr(c, 'kind');
      var depth = _uddfAttrNum(c, 'decodepth');
      events.push({
        t: t,
        type: (kind === null ? 'mandatory' : kind) === 'safety' ? 'safetystop' : 'decostop',
        depth: depth === depth && depth !== 0 ? depth : d
      });
    } else if (ln === 'switchmix') {
      var ref = _uddfAttr(c, 'ref');
      if (ref !== null) events.push({ t: t, type: 'gasswitch', gas: ref });
    }
  }
}

// Reads every waypoint of a samples element into the columns; returns
// whether they came in time order.
function _uddfReadSamples(samples, events) {
  var cols = _uddfCols;
  var sorted = true;
  var lastT = -Infinity;
  var maxDepth = PLAUSIBLE.depth.max, maxTime = PLAUSIBLE.seconds.max;
  for (var wp = samples.firstElementChild; wp; wp = wp.nextElementSibling) {
    if (wp.localName !== 'waypoint') continue;
    var time = NaN, depth = NaN, temp = NaN, ndl = NaN, hasEvents = false;
    for (var c = wp.firstElementChild; c; c = c.nextElementSibling) {
      switch (c.localName) {
        case 'divetime': time = _uddfNum(c); break;
        case 'depth': depth = _uddfNum(c); break;
        case 'temperature': temp = _uddfNum(c); break;
        case 'nodecotime': ndl = _uddfNum(c); break;
        case 'decostop': case 'switchmix': hasEvents = true; break;
      }
    }
    if (time !== time || depth !== depth) continue;
    // Slightly negative depths are the surface read with a drifting sensor;
    // a depth or time no dive reaches is a broken sample, not a curve.
    if (depth > maxDepth || time < 0 || time > maxTime) { cols.odd++; continue; }
    var t = Math.round(time) + 0;
    var d = _uddfRound1(depth > 0 ? depth : 0);
    var i = cols.n;
    if (i === cols.cap) _uddfColsGrow(cols.cap * 2);
    cols.t[i] = t;
    cols.d[i] = d;
    cols.temp[i] = _uddfTemperature(temp);
    cols.ndl[i] = ndl === ndl ? _uddfRound1(ndl / 60) : NaN;
    cols.n = i + 1;
    if (t < lastT) sorted = false;
    lastT = t;
    if (hasEvents) _uddfEvents(wp, t, d, events);
  }
  return sorted;
}

function _uddfWaypoint(i) {
  var c = _uddfCols;
  var w = { t: c.t[i], d: c.d[i] };
  var temp = c.temp[i], ndl = c.ndl[i];
  if (temp === temp) w.temp = temp;
  if (ndl === ndl) w.ndl = ndl;
  return w;
}

// Downsampled waypoints of the columns in the order given by idx (null:
// already in time order): the first, then one whenever at least ten
// seconds have passed since the last kept, and always the last.
function _uddfKeep(idx) {
  var c = _uddfCols;
  var n = c.n;
  var at = function (k) { return idx ? idx[k] : k; };
  var out = [];
  if (n < 3) {
    for (var k = 0; k < n; k++) out.push(_uddfWaypoint(at(k)));
    return out;
  }
  var first = at(0);
  out.push(_uddfWaypoint(first));
  var lastKept = c.t[first];
  for (var j = 1; j < n - 1; j++) {
    var i = at(j);
    if (c.t[i] - lastKept >= UDDF_SAMPLE_STEP) {
      out.push(_uddfWaypoint(i));
      lastKept = c.t[i];
    }
  }
  out.push(_uddfWaypoint(at(n - 1)));
  return out;
}

/* Dives ----------------------------------------------------------------- */

function _uddfReadTank(td) {
  var link = _uddfChild(td, 'link');
  var ref = link ? _uddfAttr(link, 'ref') : null;
  var vol = _uddfNum(_uddfChild(td, 'tankvolume'));
  var pb = _uddfNum(_uddfChild(td, 'tankpressurebegin'));
  var pe = _uddfNum(_uddfChild(td, 'tankpressureend'));
  return {
    ref: ref || null,
    litres: vol === vol ? _uddfRound1(vol * 1000) : null,
    start: pb === pb ? Math.round(pb / 100000) + 0 : null,
    end: pe === pe ? Math.round(pe / 100000) + 0 : null
  };
}

function _uddfStated(n, kind, label, odd) {
  // A depth a little below zero is the surface, as in the samples.
  if (n === n && plausibleIsOut(kind, kind === 'depth' ? Math.max(0, n) : n)) {
    odd.push({ field: kind === 'depth' ? 'maxDepth' : 'duration', kind: kind, label: label, value: n });
    return NaN;
  }
  return n;
}

// One dive element → a parsed dive, or null without samples. `odd` gathers
// the values left out as implausible.
function _uddfReadDive(el, sites, gases, odd) {
  var before = null, after = null, tanks = null;
  var events = [];
  var sorted = true;
  _uddfColsReset();
  for (var c = el.firstElementChild; c; c = c.nextElementSibling) {
    switch (c.localName) {
      case 'samples': if (!_uddfReadSamples(c, events)) sorted = false; break;
      case 'informationbeforedive': if (!before) before = c; break;
      case 'informationafterdive': if (!after) after = c; break;
      case 'tankdata': (tanks || (tanks = [])).push(c); break;
    }
  }
  var cols = _uddfCols;
  var n = cols.n;
  if (cols.odd) {
    odd.push({ field: 'waypoints', kind: 'depth', label: cols.odd === 1 ? '1 sample' : cols.odd + ' samples', value: '' });
  }
  if (!n) return null;

  var idx = null;
  if (!sorted) {
    // Stable: equal times keep the order they were read in.
    idx = [];
    for (var k = 0; k < n; k++) idx.push(k);
    idx.sort(function (a, b) { return cols.t[a] - cols.t[b] || a - b; });
  }
  var deepest = 0;
  for (var j = 0; j < n; j++) if (cols.d[j] > deepest) deepest = cols.d[j];
  var lastT = cols.t[idx ? idx[n - 1] : n - 1];

  // A stated value no dive has counts as not stated; the samples say it.
  var greatest = _uddfStated(_uddfNum(_uddfChild(after, 'greatestdepth')), 'depth', 'max depth', odd);
  var stated = _uddfStated(_uddfNum(_uddfChild(after, 'diveduration')), 'seconds', 'duration', odd);
  var dive = {
    maxDepth: _uddfRound1(greatest === greatest ? Math.max(0, greatest) : deepest),
    duration: Math.round(stated === stated ? stated : lastT) + 0,
    startedAt: null,
    divenumber: null,
    waypoints: null,
    events: events,
    gpsLat: null,
    gpsLng: null,
    siteName: '',
    gas: null,
    tanksize: null,
    pstart: null,
    pend: null,
    computer: ''
  };
  if (before) {
    var dt = _uddfChild(before, 'datetime');
    if (dt) dive.startedAt = _uddfParseDate(_uddfText(dt));
    dive.divenumber = _uddfNumOrNull(_uddfChild(before, 'divenumber'));
    if (sites.size) _uddfApplySite(dive, before, sites);
  }
  if (gases.size && tanks) _uddfApplyTank(dive, tanks, events, gases);
  dive.waypoints = _uddfKeep(idx);
  return dive;
}

// The first link that names a known site; a link to a buddy or anything
// else is passed over. With no such link a file's only site is the dive's.
function _uddfApplySite(dive, before, sites) {
  var site = null;
  for (var l = before.firstElementChild; l && !site; l = l.nextElementSibling) {
    if (l.localName !== 'link') continue;
    var ref = _uddfAttr(l, 'ref');
    if (ref !== null && sites.has(ref)) site = sites.get(ref);
  }
  if (!site && sites.size === 1) site = sites.values().next().value;
  if (!site) return;
  dive.gpsLat = site.lat;
  dive.gpsLng = site.lng;
  dive.siteName = site.name;
}

// The primary tank is the one breathed first: the target of the first gas
// switch when a tank carries that gas, else the first tank listed.
function _uddfApplyTank(dive, tankEls, events, gases) {
  var tanks = tankEls.map(_uddfReadTank);
  var firstSwitch = null;
  for (var i = 0; i < events.length; i++) {
    if (events[i].type === 'gasswitch') { firstSwitch = events[i].gas; break; }
  }
  var primary = tanks[0];
  if (firstSwitch !== null) {
    for (var k = 0; k < tanks.length; k++) {
      if (tanks[k].ref === firstSwitch) { primary = tanks[k]; break; }
    }
  }
  dive.gas = primary.ref ? _gasMixLabel(gases.get(primary.ref)) : null;
  dive.tanksize = primary.litres;
  dive.pstart = primary.start;
  dive.pend = primary.end;
}

/* The document ------------------------------------------------------------ */

// Browsers and jsdom report a parse failure differently: some make the
// error the root element, some insert it as the root's first child, and
// with no root at all some wrap it in an HTML page.
function _uddfParseFailed(doc) {
  var root = doc.documentElement;
  if (!root) return true;
  if (root.localName === 'parsererror') return true;
  var first = root.firstElementChild;
  if (first && first.localName === 'parsererror') return true;
  if (root.localName === 'uddf') return false;
  return doc.getElementsByTagName('parsererror').length > 0 ||
    doc.getElementsByTagNameNS('*', 'parsererror').length > 0;
}

// How many characters the document's references to its own internal
// entities expand to, worked out from the text before parsing: the parser
// itself takes seconds to expand 200 MB. Stops counting past the limit.
function _uddfEntityExpansion(text) {
  var decl = /<!ENTITY\s+([^\s%]+)\s+(?:"([^"]*)"|'([^']*)')/g;
  var values = Object.create(null);
  var m;
  while ((m = decl.exec(text))) if (!(m[1] in values)) values[m[1]] = m[2] !== undefined ? m[2] : m[3];
  var sizes = Object.create(null);
  var sizeOf = function (name, depth) {
    if (name in sizes) return sizes[name];
    if (!(name in values) || depth > 16) return 0;
    sizes[name] = 0; // a loop is the parser's to refuse
    var total = values[name].length;
    values[name].replace(/&([^;\s&#]+);/g, function (all, ref) { total += sizeOf(ref, depth + 1); return all; });
    sizes[name] = total;
    return total;
  };
  var end = text.indexOf(']>');
  var ref = /&([^;\s&#]+);/g;
  ref.lastIndex = end >= 0 ? end : 0;
  var sum = 0;
  while ((m = ref.exec(text)) && sum <= UDDF_MAX_EXPANDED) sum += sizeOf(m[1], 0);
  return sum;
}

// The characters of text and attribute values the parser produced. Only a
// document that declares entities can expand beyond its file's size, so
// only such a document is walked; the count stops at the limit.
function _uddfExpandsTooFar(doc) {
  var total = 0;
  var walker = doc.createTreeWalker(doc.documentElement, 1 | 4 | 8);
  for (var n = walker.currentNode; n; n = walker.nextNode()) {
    if (n.nodeType === 1) {
      var attrs = n.attributes;
      for (var i = 0; i < attrs.length; i++) total += attrs[i].value.length;
    } else {
      total += n.length;
    }
    if (total > UDDF_MAX_EXPANDED) return true;
  }
  return false;
}

function parseUddf(text) {
  if (typeof text !== 'string' || text.length > UDDF_MAX_CHARS || !/\S/.test(text)) {
    throw new Error(UDDF_ERR_SIZE);
  }
  var entities = text.indexOf('<!ENTITY') >= 0;
  if (entities && _uddfEntityExpansion(text) > UDDF_MAX_EXPANDED) throw new Error(UDDF_ERR_SIZE);
  var doc;
  try {
    doc = new DOMParser().parseFromString(text, 'application/xml');
  } catch (e) {
    throw new Error(UDDF_ERR_XML);
  }
  if (!doc || _uddfParseFailed(doc)) throw new Error(UDDF_ERR_XML);
  var root = doc.documentElement;
  if (root.localName !== 'uddf') throw new Error(UDDF_ERR_ROOT);
  if (entities && _uddfExpandsTooFar(doc)) throw new Error(UDDF_ERR_SIZE);

  var generatorName = _uddfName(_uddfChild(_uddfChild(root, 'generator'), 'name'));
  var sites = _uddfSiteTable(root);
  var gases = _uddfGasTable(root);
  var out = [];
  // Values outside the plausible ranges, per dive (1-based), for the summary.
  var ignored = [];
  for (var pd = root.firstElementChild; pd; pd = pd.nextElementSibling) {
    if (pd.localName !== 'profiledata') continue;
    for (var rg = pd.firstElementChild; rg; rg = rg.nextElementSibling) {
      if (rg.localName !== 'repetitiongroup') continue;
      for (var dv = rg.firstElementChild; dv; dv = dv.nextElementSibling) {
        if (dv.localName !== 'dive') continue;
        var odd = [];
        var dive = _uddfReadDive(dv, sites, gases, odd);
        if (!dive) continue;
        odd = odd.concat(plausibleParsedDive(dive));
        if (odd.length) ignored.push({ dive: out.length + 1, items: odd });
        out.push(dive);
      }
    }
  }
  if (!out.length) throw new Error(UDDF_ERR_NONE);
  for (var i = 0; i < out.length; i++) out[i].computer = generatorName;
  return { generatorName: generatorName, dives: out, ignored: ignored };
}
