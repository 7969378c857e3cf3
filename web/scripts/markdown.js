// Dive notes: identities, file names, and the markdown + frontmatter format
// that is the durable form of a dive. Notes are read by Obsidian, by other
// editors and by other people's copies of Velmora, so the writer keeps to one
// fixed layout and the reader accepts anything without throwing.
//
// Escaping in the body. The body is for people, but the reader also takes the
// marine-life table, the Weather / Water type rows and the Notes section back
// from it, so a value must not be able to change the shape it sits in:
//   - Table cells escape "\", "|" and "*" with a backslash ("\\", "\|", "\*").
//     Obsidian renders each as the bare character, and the reader splits rows
//     only at unescaped "|" and then unescapes, so any text survives a round
//     trip. Notes written before this escaping have no backslashes before
//     "|" or "*" and read exactly as before.
//   - A Notes line that starts with "##" (after any backslashes) gets one more
//     leading backslash. Obsidian shows "\## x" as the plain text "## x" rather
//     than a heading, and the reader strips exactly one backslash from such
//     lines, so the Notes section no longer ends early.
//   - Single-line places (headline, table cells) turn line breaks into spaces,
//     the same rule the frontmatter uses, so a value cannot start a new line.
//     "Line break" means anything some reader ends a line at, not only LF.
//
// Reading splits lines only at LF (CRLF is normalised first). JavaScript's
// `^`, `$` and `.` also stop at U+2028 and U+2029, so no body or frontmatter
// pattern relies on them: a value holding those characters must neither lose
// its text nor open a section of its own.
//
// The helpers the reader calls for every line or character are script-scope
// constants rather than global functions. A page looks a global function up
// cheaply, but a vm context, jsdom's among them, resolves every global name
// through interceptors, which would cost more than the work they do.

const MD_UID_PREFIX = 'dl_';
const MD_CUSTOM_ID_PREFIX = 'cs_';
const MD_ID_CHARS = '0123456789abcdefghijklmnopqrstuvwxyz';
const MD_DASH = '\u2014';
const MD_CHECK = '\u2713';
const MD_NO_NOTES = '*No notes recorded.*';
const MD_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July',
  'August', 'September', 'October', 'November', 'December'];

// ---------------------------------------------------------------- identities

// Uniform draws from 0-9a-z; bytes at or above 252 (= 36 * 7) are rejected so
// that no character is more likely than another.
function _mdRandomChars(n) {
  let out = '';
  const buf = new Uint8Array(Math.max(16, n * 2));
  while (out.length < n) {
    crypto.getRandomValues(buf);
    for (let i = 0; i < buf.length && out.length < n; i++) {
      if (buf[i] < 252) out += MD_ID_CHARS[buf[i] % 36];
    }
  }
  return out;
}

function mintUid() {
  return MD_UID_PREFIX + _mdRandomChars(7);
}

function mintCustomId() {
  return MD_CUSTOM_ID_PREFIX + _mdRandomChars(4);
}

// The local id of a dive read from a note: stable for a given file name so
// that re-reading the folder addresses the same dive.
function _mdFilenameHash(name) {
  const s = String(name == null ? '' : name);
  let h = 0;
  for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 4294967296;
  return h === 0 ? Date.now() : h;
}

// ---------------------------------------------------------------- file names

function slugify(text) {
  let s = String(text == null ? '' : text).toLowerCase().replace(/[^a-z0-9]+/g, '-');
  if (s.startsWith('-')) s = s.slice(1);
  if (s.endsWith('-')) s = s.slice(0, -1);
  return s.slice(0, 30);
}

function canonicalFilename(dive) {
  const num = _mdText(dive && dive.divenum).padStart(3, '0');
  const site = _mdText(dive && dive.site);
  const stem = 'dive-' + num + '-' + slugify(site || 'unknown');
  const name = stem + '.md';
  const log = (typeof dives !== 'undefined' && Array.isArray(dives)) ? dives : [];
  const uid = dive ? dive.uid : undefined;
  const taken = log.some((d) => d && d !== dive && d._filename === name && d.uid !== uid);
  return taken ? stem + '-' + uid + '.md' : name;
}

// ---------------------------------------------------------------- value forms

function _mdIsSet(v) {
  return v !== undefined && v !== null && v !== '';
}

// Text form of a record value: absent, null and false are empty; lists keep
// their scalar items, so an odd list-valued key still reads as something.
function _mdText(v) {
  if (typeof v === 'string') return v;
  if (v === undefined || v === null || v === false) return '';
  if (Array.isArray(v)) {
    return v.filter((x) => x !== null && typeof x !== 'object' && x !== false && x !== '')
      .map(String).join(', ');
  }
  if (typeof v === 'object') return '';
  return String(v);
}

// Every character some reader takes for a line end: CR and LF; U+2028 and
// U+2029 (JavaScript regexes); NEL, VT and FF (YAML 1.1, Python's
// splitlines); FS, GS and RS (splitlines again). Tabs go too, as before.
const MD_LINE_BREAKS = /[\t\n\v\f\r\x1c-\x1e\x85\u2028\u2029]+/g;

function _mdOneLine(v) {
  return _mdText(v).replace(MD_LINE_BREAKS, ' ');
}

function _mdQuoted(v) {
  return '"' + _mdOneLine(v).replace(/"/g, "'") + '"';
}

// Bare values are numbers and ids; line breaks are still flattened so that no
// value can open a line of its own inside the block.
function _mdBare(v) {
  return _mdIsSet(v) ? _mdOneLine(v) : '';
}

function _mdCell(v) {
  return _mdOneLine(v).replace(/[\\|*]/g, '\\$&');
}

function _mdCellOr(v, dash) {
  return _mdIsSet(v) && _mdText(v) !== '' ? _mdCell(v) : dash;
}

function _mdLower(v) {
  return typeof v === 'string' ? v.toLowerCase() : _mdText(v).toLowerCase();
}

// ---------------------------------------------------------------- species table

var _mdSpeciesIdx = null;

// Name look-ups over the reference table. The table holds repeated names, so
// each map keeps the first row in table order, and a query over several names
// answers with the earliest row any of them hits.
function _mdSpeciesIndex() {
  const db = (typeof SPECIES_DB !== 'undefined' && Array.isArray(SPECIES_DB)) ? SPECIES_DB : [];
  if (_mdSpeciesIdx && _mdSpeciesIdx.db === db && _mdSpeciesIdx.len === db.length) return _mdSpeciesIdx;
  const bySci = new Map();
  const byCommon = new Map();
  for (let i = 0; i < db.length; i++) {
    const row = db[i];
    if (!Array.isArray(row)) continue;
    const c = _mdLower(row[0]);
    const s = _mdLower(row[1]);
    if (c && !byCommon.has(c)) byCommon.set(c, i);
    if (s && !bySci.has(s)) bySci.set(s, i);
  }
  // The row its own common name finds, which may be an earlier one.
  const commonOf = db.map((row) => {
    const i = Array.isArray(row) ? byCommon.get(_mdLower(row[0])) : undefined;
    return i === undefined ? -1 : i;
  });
  _mdSpeciesIdx = { db, len: db.length, bySci, byCommon, commonOf, names: new Map() };
  return _mdSpeciesIdx;
}

// The rows a name finds as a scientific and as a common name (-1: none).
// They are kept per name as written, since a log names the same species
// over and over; the store starts afresh past a few thousand names.
const _mdNameRows = (idx, name) => {
  let rows = idx.names.get(name);
  if (rows === undefined) {
    const key = _mdLower(name).trim();
    const sci = key ? idx.bySci.get(key) : undefined;
    const common = key ? idx.byCommon.get(key) : undefined;
    rows = { sci: sci === undefined ? -1 : sci, common: common === undefined ? -1 : common };
    if (idx.names.size >= 4096) idx.names.clear();
    idx.names.set(name, rows);
  }
  return rows;
};

const _mdEarliest = (i, j) => i < 0 || (j >= 0 && j < i) ? j : i;

// The earliest row the scientific or the common name finds. A table row is
// also looked up by its scientific name taken as a common one (sciAsCommon).
function _mdFindSpecies(sci, common, sciAsCommon) {
  const idx = _mdSpeciesIndex();
  const bySci = _mdNameRows(idx, sci);
  // A written row gives both names of its reference species, and a common
  // name equal to that row's own (so already trimmed) finds what it finds.
  const row = bySci.sci >= 0 ? idx.db[bySci.sci] : null;
  const byCommon = row && common === row[0] ? idx.commonOf[bySci.sci] : _mdNameRows(idx, common).common;
  let best = _mdEarliest(bySci.sci, byCommon);
  if (sciAsCommon) best = _mdEarliest(best, bySci.common);
  if (best < 0) return null;
  const found = idx.db[best];
  const aphia = _mdInt(found[2]);
  return { common: _mdText(found[0]), sci: _mdText(found[1]), aphiaId: aphia, group: _mdText(found[3]) };
}

// ---------------------------------------------------------------- clips

function _sightingClips(sighting) {
  if (!sighting || typeof sighting !== 'object') return [];
  if (Array.isArray(sighting.clips)) return sighting.clips;
  if (sighting.video) {
    return [{ video: sighting.video, time: sighting.time || '', note: sighting.note || '' }];
  }
  return [];
}

// ---------------------------------------------------------------- writers

function _mdTag(v) {
  return _mdOneLine(v).toLowerCase().replace(/\s+/g, '-');
}

function generateFrontmatter(dive) {
  const d = dive || {};
  const L = ['---', 'type: dive'];
  const bare = (k, v) => L.push(k + ': ' + _mdBare(v));
  const quoted = (k, v) => L.push(k + ': ' + _mdQuoted(v));
  if (_mdIsSet(d.uid)) bare('uid', d.uid);
  if (_mdIsSet(d.shared_intent)) quoted('shared_intent', d.shared_intent);
  if (_mdText(d.title) !== '') quoted('title', d.title);
  bare('dive_number', d.divenum);
  bare('date', d.date);
  quoted('site', d.site);
  quoted('country', d.location);
  quoted('region', d.region);
  bare('max_depth', d.depth);
  bare('avg_depth', d.avgdepth);
  bare('bottom_time', d.time);
  quoted('entry_time', d.entrytime);
  quoted('exit_time', d.exittime);
  quoted('dive_type', d.entry);
  bare('visibility', d.vis);
  bare('water_temp', d.temp);
  quoted('current', d.current);
  quoted('gas', d.gas);
  bare('start_pressure', d.pstart);
  bare('end_pressure', d.pend);
  quoted('suit', d.suit);
  bare('weight', d.weight);
  quoted('tank_type', d.tanktype);
  bare('tank_size', d.tanksize);
  quoted('buddy', d.buddy);
  quoted('liveaboard', d.liveaboard);
  quoted('trip', d.trip);
  quoted('instructor', d.signoff);
  quoted('cert_number', d.certnum);
  bare('gps_lat', d.gps_lat);
  bare('gps_lng', d.gps_lng);
  bare('safety_stop_depth', d.safety_stop_depth);
  bare('safety_stop_time', d.safety_stop_time);
  bare('deco_stop_depth', d.deco_stop_depth);
  bare('deco_stop_time', d.deco_stop_time);
  const tags = ['dive'];
  if (_mdTag(d.location)) tags.push(_mdTag(d.location));
  if (_mdTag(d.gas)) tags.push(_mdTag(d.gas));
  L.push('tags: [' + tags.map((t) => '"' + t + '"').join(', ') + ']');
  L.push('');
  const marine = Array.isArray(d.marine) ? d.marine : [];
  if (marine.length) {
    L.push('species:');
    for (const s of marine) {
      if (s === null || typeof s !== 'object') {
        L.push('  - common: ' + _mdQuoted(s));
        L.push('    scientific: ' + _mdQuoted(s));
        continue;
      }
      L.push('  - common: ' + _mdQuoted(s.commonName));
      L.push('    scientific: ' + _mdQuoted(s.scientificName));
      if (_mdIsSet(s.aphiaId)) L.push('    aphia_id: ' + _mdBare(s.aphiaId));
      if (_mdText(s.group) !== '') L.push('    group: ' + _mdQuoted(s.group));
      if (_mdText(s.abundance) !== '') L.push('    abundance: ' + _mdQuoted(s.abundance));
      L.push('    validated: ' + (s.validated ? 'true' : 'false'));
      if (_mdIsSet(s.customId)) L.push('    custom_id: ' + _mdBare(s.customId));
    }
  }
  L.push('---');
  return L.join('\n') + '\n';
}

function _mdLoggedDate(now) {
  return now.getDate() + ' ' + MD_MONTHS[now.getMonth()] + ' ' + now.getFullYear();
}

// The escape also lands after U+2028 / U+2029 (the m flag), which is more
// than a section needs; it stays so because the reader removes it at the same
// places, and notes already written that way must keep reading the same.
function _mdNotesOut(notes) {
  return _mdText(notes).replace(/\r\n?/g, '\n').replace(/^(\\*##)/gm, '\\$1');
}

function generateMD(dive) {
  const d = dive || {};
  const L = [];
  const row = (label, value) => L.push('| ' + label + ' | ' + value + ' |');
  const unit = (v, u) => (_mdIsSet(v) ? _mdCell(v) + u : MD_DASH);
  const num = _mdOneLine(d.divenum);
  const site = _mdOneLine(d.site) || 'Unknown site';

  if (_mdText(d.title) !== '') {
    L.push('# ' + _mdOneLine(d.title), '', '**Dive ' + num + ' ' + MD_DASH + ' ' + site + '**  ');
  } else {
    L.push('# Dive ' + num + ' ' + MD_DASH + ' ' + site);
  }
  const place = [d.location, d.region].map(_mdOneLine).filter((x) => x !== '').join(' \u00b7 ');
  L.push('', '**Date:** ' + (_mdOneLine(d.date) || MD_DASH) + '  ',
    '**Location:** ' + (place || MD_DASH) + '  ',
    '**Dive number:** ' + num + '  ');
  L.push('', '---', '');

  L.push('## Conditions', '', '| | |', '|---|---|');
  row('Water type', _mdCellOr(d.watertype, MD_DASH));
  row('Visibility', unit(d.vis, ' m'));
  row('Water temperature', unit(d.temp, ' \u00b0C'));
  row('Current', _mdCellOr(d.current, 'None'));
  row('Weather / surface', _mdCellOr(d.weather, MD_DASH));
  L.push('');

  L.push('## Dive profile', '', '| | |', '|---|---|');
  row('Maximum depth', unit(d.depth, ' m'));
  row('Average depth', unit(d.avgdepth, ' m'));
  row('Bottom time', unit(d.time, ' min'));
  row('Entry time', _mdCellOr(d.entrytime, MD_DASH));
  row('Exit time', _mdCellOr(d.exittime, MD_DASH));
  row('Dive type', _mdCellOr(d.entry, MD_DASH));
  row('Liveaboard', _mdCellOr(d.liveaboard, MD_DASH));
  L.push('');

  L.push('## Gas &amp; equipment', '', '| | |', '|---|---|');
  row('Gas mix', _mdCellOr(d.gas, MD_DASH));
  row('Start pressure', unit(d.pstart, ' bar'));
  row('End pressure', unit(d.pend, ' bar'));
  const ps = Math.trunc(parseFloat(d.pstart));
  const pe = Math.trunc(parseFloat(d.pend));
  const used = _mdIsSet(d.pstart) && _mdIsSet(d.pend) && Number.isFinite(ps) && Number.isFinite(pe);
  row('Gas used', used ? (ps - pe) + ' bar' : MD_DASH);
  row('Suit', _mdCellOr(d.suit, MD_DASH));
  row('Weight', unit(d.weight, ' kg'));
  const tank = [_mdIsSet(d.tanktype) ? _mdCell(d.tanktype) : '',
    _mdIsSet(d.tanksize) ? _mdCell(d.tanksize) + ' L' : ''].filter((x) => x !== '').join(' \u00b7 ');
  row('Tank', tank || MD_DASH);
  L.push('');

  const marine = Array.isArray(d.marine) ? d.marine : [];
  if (marine.length) {
    L.push('## Marine life', '', '| Species | Common name | Abundance | AphiaID | Validated |',
      '|---|---|---|---|---|');
    for (const s of marine) {
      if (s === null || typeof s !== 'object') {
        L.push('| *' + _mdCellOr(s, MD_DASH) + '* | ' + [MD_DASH, MD_DASH, MD_DASH, MD_DASH].join(' | ') + ' |');
        continue;
      }
      L.push('| *' + _mdCellOr(s.scientificName, MD_DASH) + '* | ' + _mdCellOr(s.commonName, MD_DASH) + ' | ' +
        _mdCellOr(s.abundance, MD_DASH) + ' | ' + _mdCellOr(s.aphiaId, MD_DASH) + ' | ' +
        (s.validated ? MD_CHECK : 'Unvalidated') + ' |');
    }
    L.push('');

    const clips = [];
    for (const s of marine) {
      const name = (s && typeof s === 'object') ? (_mdText(s.commonName) || _mdText(s.scientificName)) : '';
      for (const c of _sightingClips(s)) {
        if (c && typeof c === 'object') {
          clips.push({ name, video: _mdText(c.video), time: _mdText(c.time), note: _mdText(c.note) });
        }
      }
    }
    if (clips.length) {
      clips.sort((a, b) => a.video.localeCompare(b.video) || a.time.localeCompare(b.time));
      L.push('## Footage', '', '| Species | Video | Timestamp | Note |', '|---|---|---|---|');
      for (const c of clips) {
        L.push('| ' + _mdCellOr(c.name, MD_DASH) + ' | ' + _mdCellOr(c.video, MD_DASH) + ' | ' +
          _mdCellOr(c.time, MD_DASH) + ' | ' + _mdCell(c.note) + ' |');
      }
      L.push('');
    }
  }

  const notes = _mdNotesOut(d.notes);
  L.push('## Notes', '', notes.trim() !== '' ? notes : MD_NO_NOTES, '');

  L.push('## Sign-off', '', '| | |', '|---|---|');
  row('Buddy', _mdCellOr(d.buddy, MD_DASH));
  row('Liveaboard', _mdCellOr(d.liveaboard, MD_DASH));
  row('Instructor / divemaster', _mdCellOr(d.signoff, MD_DASH));
  row('Cert number', _mdCellOr(d.certnum, MD_DASH));
  L.push('');

  L.push('---', '*Logged ' + _mdLoggedDate(new Date()) + '*');
  return L.join('\n');
}

// ---------------------------------------------------------------- frontmatter parser

// Notes saved by Windows editors carry CRLF line ends and sometimes a byte
// order mark; both are dropped before reading so such notes read like ours.
function _mdNormalise(text) {
  let s = typeof text === 'string' ? text : _mdText(text);
  if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
  return s.indexOf('\r') >= 0 ? s.replace(/\r\n/g, '\n') : s;
}

// Index of the line feed before the closing "---", or -1 without a block.
function _mdBlockEnd(text) {
  if (!text.startsWith('---\n')) return -1;
  return text.indexOf('\n---', 3);
}

// Written so that no digit can be claimed by two quantifiers: values in notes
// can be arbitrarily long and must not make the match backtrack quadratically.
const MD_DECIMAL_LEAD = /^\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?)/;
function _mdScalar(raw) {
  const s = typeof raw === 'string' ? raw : String(raw);
  return _mdScalarIn(s, 0, s.length);
}

const _mdIsQuote = (c) => c === 34 || c === 39;

// The scalar s.slice(from, to) stands for, worked out on indices so that a
// value costs at most one cut of the line.
const _mdScalarIn = (s, from, to) => {
  const a = _mdSkipSpace(s, from, to);
  return _mdScalarTrimmed(s, a, _mdBackSpace(s, to, a));
};

// s[a, b) is trimmed: a quote at either end is dropped (and the rest trimmed
// again); true, false, null and ~; a finite decimal number; anything else
// is its text.
const _mdScalarTrimmed = (s, a, b) => {
  const q0 = a < b && _mdIsQuote(s.charCodeAt(a));
  const q1 = a < b && _mdIsQuote(s.charCodeAt(b - 1));
  if (q0 || q1) {
    if (q0) a++;
    if (q1 && b > a) b--;
    a = _mdSkipSpace(s, a, b);
    return s.slice(a, _mdBackSpace(s, b, a));
  }
  const len = b - a;
  if (len === 4 && s.startsWith('true', a)) return true;
  if (len === 5 && s.startsWith('false', a)) return false;
  if ((len === 4 && s.startsWith('null', a)) || (len === 1 && s.charCodeAt(a) === 126)) return null;
  if (_mdIsDecimal(s, a, b)) {
    const n = _mdSmallInt(s, a, b);
    if (n !== null) return n;
    const x = Number(s.slice(a, b));
    if (Number.isFinite(x)) return x;
  }
  return s.slice(a, b);
};

// The value of s[a, b) when it is an optional sign and at most 15 digits,
// exact as Number() would give it (-0 included); otherwise null.
const _mdSmallInt = (s, a, b) => {
  const sign = s.charCodeAt(a);
  const from = sign === 43 || sign === 45 ? a + 1 : a;
  if (b === from || b - from > 15) return null;
  let n = 0;
  for (let i = from; i < b; i++) {
    const c = s.charCodeAt(i);
    if (!_mdIsDigit(c)) return null;
    n = n * 10 + (c - 48);
  }
  return sign === 45 ? -n : n;
};

const _mdIsDigit = (c) => c >= 48 && c <= 57;

// Whether s[a, b) is a decimal number, /^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/,
// read in place without cutting it out.
const _mdIsDecimal = (s, a, b) => {
  let i = a;
  if (i < b && (s.charCodeAt(i) === 43 || s.charCodeAt(i) === 45)) i++;
  const whole = i;
  while (i < b && _mdIsDigit(s.charCodeAt(i))) i++;
  let digits = i - whole;
  if (i < b && s.charCodeAt(i) === 46) {
    const fraction = ++i;
    while (i < b && _mdIsDigit(s.charCodeAt(i))) i++;
    digits += i - fraction;
  }
  if (digits === 0) return false;
  if (i < b && (s.charCodeAt(i) | 32) === 101) {
    i++;
    if (i < b && (s.charCodeAt(i) === 43 || s.charCodeAt(i) === 45)) i++;
    const exponent = i;
    while (i < b && _mdIsDigit(s.charCodeAt(i))) i++;
    if (i === exponent) return false;
  }
  return i === b;
};

// Own properties only: keys such as "__proto__" or "constructor" in a note
// become plain fields and never touch the map's prototype. A key the object
// does not have, even through its prototype, gets the same property from a
// plain assignment, which costs a fraction of defining one.
function _mdSet(obj, key, value) {
  if (key in obj) {
    Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    obj[key] = value;
  }
}

function _mdGet(obj, key) {
  return obj && Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : undefined;
}

function parseFrontmatter(text) {
  const map = {};
  return _mdParseBlock(_mdNormalise(text), map) < 0 ? null : map;
}

// JavaScript's \s and \w as character tests: the block's layout is read with
// them, and a test per character spares a pattern match per line.
const _mdIsSpace = (c) => c === 32 || (c >= 9 && c <= 13) || (c > 127 && (c === 0xa0 || c === 0x1680 ||
  (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f ||
  c === 0x3000 || c === 0xfeff));

const _mdIsWord = (c) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;

// The first index from i on, and the last one back from i, that is not
// space; neither passes the bound.
const _mdSkipSpace = (s, i, end) => {
  while (i < end && _mdIsSpace(s.charCodeAt(i))) i++;
  return i;
};

const _mdBackSpace = (s, i, start) => {
  while (i > start && _mdIsSpace(s.charCodeAt(i - 1))) i--;
  return i;
};

// A "key:" or "key: value" field from `at` to the line's end `eol`: the index
// of its colon, or -1. The value starts at _mdValueStart.
const _mdFieldColon = (s, at, eol) => {
  let i = at;
  while (i < eol && _mdIsWord(s.charCodeAt(i))) i++;
  if (i === at || i === eol || s.charCodeAt(i) !== 58) return -1;
  return i + 1 === eol || _mdIsSpace(s.charCodeAt(i + 1)) ? i : -1;
};

const _mdFieldSlot = (length, first) => length * 128 + (first & 127);

// The names the writer gives fields, by length and first letter. A name cut
// from the note is a new string, and each use as a property name first has
// to find the engine's stored copy of it; a field with one of these names
// takes the constant instead.
const MD_FIELD_NAMES = [];
for (const k of ['type', 'uid', 'shared_intent', 'title', 'dive_number', 'date', 'site', 'country', 'region',
  'max_depth', 'avg_depth', 'bottom_time', 'entry_time', 'exit_time', 'dive_type', 'visibility', 'water_temp',
  'current', 'gas', 'start_pressure', 'end_pressure', 'suit', 'weight', 'tank_type', 'tank_size', 'buddy',
  'liveaboard', 'trip', 'instructor', 'cert_number', 'gps_lat', 'gps_lng', 'safety_stop_depth',
  'safety_stop_time', 'deco_stop_depth', 'deco_stop_time', 'tags', 'species', 'common', 'scientific',
  'aphia_id', 'group', 'abundance', 'validated', 'custom_id', 'clips', 'video', 'time', 'note', 'videos',
  'file', 'modified', 'size', 'reviewed']) {
  const slot = _mdFieldSlot(k.length, k.charCodeAt(0));
  (MD_FIELD_NAMES[slot] || (MD_FIELD_NAMES[slot] = [])).push(k);
}

const _mdValueStart = (colon, eol) => colon + 2 < eol ? colon + 2 : eol;

// s[from, to) is a run of word characters.
const _mdFieldName = (s, from, to) => {
  const names = MD_FIELD_NAMES[_mdFieldSlot(to - from, s.charCodeAt(from))];
  if (names) {
    for (let i = 0; i < names.length; i++) {
      if (_mdSameAt(s, from, names[i])) return names[i];
    }
  }
  return s.slice(from, to);
};

// Whether `name` stands in s at `at`.
const _mdSameAt = (s, at, name) => {
  for (let i = 0; i < name.length; i++) {
    if (s.charCodeAt(at + i) !== name.charCodeAt(i)) return false;
  }
  return true;
};

// Reads the frontmatter block of normalised `src` into `map` and returns its
// _mdBlockEnd: the block ends at the first line after the opening one that
// starts with "---", found on the same walk over the lines. Without one
// there is no block (-1) and `map` is to be dropped.
//
// Only the indent of a line decides where it belongs: flush left is a
// top-level key; indented lines continue the open list, its last object (4+
// spaces) or that object's sub-list (6+ for an item, 8+ for a field of one).
// Lines are walked in place in `src`, by their start and end. The top-level
// keys go into `map`: an object, or a Map when only this file reads them (no
// prototype to keep clear of, and cheaper to fill and to read).
function _mdParseBlock(src, map) {
  if (!src.startsWith('---\n')) return -1;
  const top = map instanceof Map ? (k, v) => map.set(k, v) : (k, v) => _mdSet(map, k, v);
  let list = null;        // the open list, or null
  let objects = false;    // whether its items are objects
  let sub = null;         // the open sub-list under a field of the last object

  for (let bol = 4, eol; ; bol = eol + 1) {
    if (_mdThreeDashes(src, bol)) return bol - 1;
    eol = src.indexOf('\n', bol);
    if (eol < 0) return -1;
    const n = _mdSkipSpace(src, bol, eol);
    if (n > bol && list) {
      const indent = n - bol;
      const lastObj = objects ? list[list.length - 1] : null;
      const dash = src.charCodeAt(n) === 45 && n + 1 < eol && _mdIsSpace(src.charCodeAt(n + 1));
      const item = dash ? _mdSkipSpace(src, n + 1, eol) : -1;
      let colon;
      if (lastObj && sub && indent >= 8 && (colon = _mdFieldColon(src, n, eol)) >= 0) {
        const el = sub[sub.length - 1];
        if (el && typeof el === 'object') _mdSet(el, _mdFieldName(src, n, colon), _mdScalarIn(src, _mdValueStart(colon, eol), eol));
        continue;
      }
      if (lastObj && sub && indent >= 6 && dash) {
        if ((colon = _mdFieldColon(src, item, eol)) >= 0) {
          const el = {};
          _mdSet(el, _mdFieldName(src, item, colon), _mdScalarIn(src, _mdValueStart(colon, eol), eol));
          sub.push(el);
        }
        continue;
      }
      if (lastObj && indent >= 4 && (colon = _mdFieldColon(src, n, eol)) >= 0) {
        const a = _mdSkipSpace(src, _mdValueStart(colon, eol), eol);
        const b = _mdBackSpace(src, eol, a);
        if (_mdOpensList(src, a, b)) {
          sub = [];
          _mdSet(lastObj, _mdFieldName(src, n, colon), sub);
        } else {
          _mdSet(lastObj, _mdFieldName(src, n, colon), _mdScalarTrimmed(src, a, b));
          sub = null;
        }
        continue;
      }
      if (dash) {
        sub = null;
        if ((colon = _mdFieldColon(src, item, eol)) >= 0) {
          const el = {};
          _mdSet(el, _mdFieldName(src, item, colon), _mdScalarIn(src, _mdValueStart(colon, eol), eol));
          list.push(el);
          objects = true;
        } else {
          list.push(_mdScalarIn(src, item, eol));
          objects = false;
        }
        continue;
      }
    }
    list = null;
    objects = false;
    sub = null;
    const colon = n > bol ? -1 : _mdFieldColon(src, bol, eol);
    if (colon < 0) continue;
    const key = _mdFieldName(src, bol, colon);
    const a = _mdSkipSpace(src, _mdValueStart(colon, eol), eol);
    const b = _mdBackSpace(src, eol, a);
    if (_mdOpensList(src, a, b)) {
      list = [];
      top(key, list);
    } else if (src.charCodeAt(a) === 91) { // "[": a list on one line
      top(key, src.slice(a + 1, b - 1).split(',').map(_mdScalar));
    } else {
      top(key, _mdScalarTrimmed(src, a, b));
    }
  }
}

const _mdThreeDashes = (s, i) => s.charCodeAt(i) === 45 && s.charCodeAt(i + 1) === 45 && s.charCodeAt(i + 2) === 45;

// Whether a trimmed value s[a, b) is empty or "[]": the field opens a list
// whose items follow.
const _mdOpensList = (s, a, b) => a === b || (b - a === 2 && s.charCodeAt(a) === 91 && s.charCodeAt(a + 1) === 93);

// ---------------------------------------------------------------- frontmatter to record

function _mdNumber(v) {
  // A finite number reads as itself (its text would), but for -0's sign.
  if (typeof v === 'number' && Number.isFinite(v)) return v === 0 ? 0 : v;
  const m = MD_DECIMAL_LEAD.exec(_mdText(v));
  if (!m) return '';
  const n = Number(m[1]);
  return Number.isFinite(n) ? n : '';
}

function _mdPosition(v) {
  const n = _mdNumber(v);
  return n === '' ? null : n;
}

function _mdInt(v) {
  // A safe integer's text is its digits, which parse back to it.
  if (typeof v === 'number' && Number.isSafeInteger(v)) return v !== 0 ? v : null;
  // So is a short run of digits.
  if (typeof v === 'string' && v.length > 0 && v.length <= 15 && _mdAllDigits(v)) return +v !== 0 ? +v : null;
  const m = /^\s*[-+]?\d+/.exec(_mdText(v));
  if (!m) return null;
  const n = parseInt(m[0], 10);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

const _mdAllDigits = (s) => {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 48 || c > 57) return false;
  }
  return true;
};

function _mdClip(el, withNote) {
  const clip = { video: _mdText(_mdGet(el, 'video')) };
  if (_mdGet(el, 'time') !== undefined) clip.time = _mdText(_mdGet(el, 'time'));
  if (withNote && _mdGet(el, 'note') !== undefined) clip.note = _mdText(_mdGet(el, 'note'));
  return clip;
}

// What only the frontmatter entry of a sighting carries: its custom id and
// its clips (older notes).
function _mdEntryExtras(el) {
  const out = {};
  if (el === null || typeof el !== 'object' || Array.isArray(el)) return out;
  const cid = _mdText(_mdGet(el, 'custom_id')).trim();
  if (cid) out.customId = cid;
  const clips = _mdGet(el, 'clips');
  if (Array.isArray(clips) && clips.length) {
    out.clips = clips.filter((c) => c && typeof c === 'object').map((c) => _mdClip(c, true));
  } else if (_mdText(_mdGet(el, 'video')) !== '') {
    out.clips = [_mdClip(el, false)];
  }
  return out;
}

function _mdSightingFromFrontmatter(el) {
  if (el !== null && typeof el === 'object' && !Array.isArray(el)) {
    const sci = _mdText(_mdGet(el, 'scientific')).trim();
    const com = _mdText(_mdGet(el, 'common')).trim();
    const ref = _mdFindSpecies(sci, com);
    const s = {
      scientificName: (ref && ref.sci) || sci || com,
      commonName: (ref && ref.common) || com || sci,
      aphiaId: _mdInt(_mdGet(el, 'aphia_id')) || (ref && ref.aphiaId) || null,
      group: (ref && ref.group) || _mdText(_mdGet(el, 'group')),
      abundance: _mdText(_mdGet(el, 'abundance')),
      validated: _mdGet(el, 'validated') === true || !!ref,
    };
    return Object.assign(s, _mdEntryExtras(el));
  }
  const name = _mdText(el).trim();
  if (!name) return null;
  const ref = _mdFindSpecies(name, name);
  if (ref) return { scientificName: ref.sci, commonName: ref.common, aphiaId: ref.aphiaId, group: ref.group, abundance: '', validated: true };
  return { scientificName: name, commonName: name, aphiaId: null, group: '', abundance: '', validated: false };
}

function _mdVideoEntry(el) {
  if (el === null || typeof el !== 'object' || Array.isArray(el)) return null;
  const mod = _mdGet(el, 'modified');
  let modified = 0;
  if (typeof mod === 'number' && Number.isFinite(mod)) modified = mod;
  else if (typeof mod === 'string' && mod.trim() !== '') {
    const t = Date.parse(mod.trim());
    modified = Number.isFinite(t) ? t : 0;
  }
  const size = _mdNumber(_mdGet(el, 'size'));
  return {
    file: _mdText(_mdGet(el, 'file')),
    modified,
    size: size === '' ? 0 : size,
    reviewed: _mdGet(el, 'reviewed') === true,
  };
}

function frontmatterToDive(map, filename) {
  const fm = (map && typeof map === 'object') ? map : {};
  return _mdDiveFromFrontmatter((k) => _mdGet(fm, k), filename, true);
}

// `g` reads a top-level key. A note's sightings come from its body; those of
// its frontmatter are read only when a row has to be matched by name (see
// _mdJoinEntries).
function _mdDiveFromFrontmatter(g, filename, withSightings) {
  const text = (k) => _mdText(g(k));
  const num = (k) => _mdNumber(g(k));
  const pos = (k) => _mdPosition(g(k));
  const trimmed = (k) => text(k).trim();
  const uid = trimmed('uid');
  const date = trimmed('date');
  const clock = (k) => (/^\d{1,2}:\d{2}$/.test(trimmed(k)) ? trimmed(k) : '');
  const intent = trimmed('shared_intent');
  const species = g('species');
  const videos = g('videos');
  const name = _mdText(filename);
  return {
    id: _mdFilenameHash(name),
    uid: /^dl_[A-Za-z0-9]+$/.test(uid) ? uid : null,
    title: typeof g('title') === 'string' ? g('title').trim() : '',
    divenum: num('dive_number'),
    date: /^\d{4}-\d{2}-\d{2}$/.test(date) ? date : '',
    site: text('site'),
    location: text('country'),
    region: text('region'),
    watertype: 'Salt',
    vis: num('visibility'),
    temp: num('water_temp'),
    current: text('current'),
    weather: '',
    depth: num('max_depth'),
    avgdepth: num('avg_depth'),
    time: num('bottom_time'),
    entrytime: clock('entry_time'),
    exittime: clock('exit_time'),
    entry: text('dive_type'),
    liveaboard: text('liveaboard'),
    trip: text('trip'),
    pstart: num('start_pressure'),
    pend: num('end_pressure'),
    gas: text('gas'),
    suit: text('suit'),
    weight: num('weight'),
    tanktype: text('tank_type'),
    tanksize: num('tank_size'),
    gps_lat: pos('gps_lat'),
    gps_lng: pos('gps_lng'),
    safety_stop_depth: pos('safety_stop_depth'),
    safety_stop_time: pos('safety_stop_time'),
    deco_stop_depth: pos('deco_stop_depth'),
    deco_stop_time: pos('deco_stop_time'),
    marine: withSightings && Array.isArray(species) ? species.map(_mdSightingFromFrontmatter).filter(Boolean) : [],
    buddy: text('buddy'),
    notes: '',
    signoff: text('instructor'),
    certnum: text('cert_number'),
    videos: Array.isArray(videos) ? videos.map(_mdVideoEntry).filter(Boolean) : [],
    shared_intent: intent === 'view' || intent === 'copy' ? intent : '',
    _filename: name,
  };
}

// ---------------------------------------------------------------- body reader

// Splits a table line at unescaped "|". Returns the raw cells between the
// outer pipes, trimmed (escapes still in place), or null when the line is
// not a row. Whitespace at a cell's ends is never part of an escape, and
// unescaping ends with a trim, so trimming first changes no cell's text.
const _mdRowCells = (line) => {
  const end = _mdBackSpace(line, line.length, 0);
  const start = _mdSkipSpace(line, 0, end);
  if (start === end || line.charCodeAt(start) !== 124) return null;
  const cells = [];
  let from = start + 1;
  for (let i = from; i < end; i++) {
    const c = line.charCodeAt(i);
    if (c === 92) {
      if (i + 1 < end && _mdIsEscapable(line.charCodeAt(i + 1))) i++;
    } else if (c === 124) {
      const a = _mdSkipSpace(line, from, i);
      cells.push(line.slice(a, _mdBackSpace(line, i, a)));
      from = i + 1;
    }
  }
  // Anything after the last pipe is text: no closing pipe.
  return from === end ? cells : null;
};

// "\", "|" and "*": the characters a backslash escapes in a cell.
const _mdIsEscapable = (c) => c === 92 || c === 124 || c === 42;

const MD_STARS = /\*/g;

// Unescapes a cell; with dropStars, unescaped "*" (the italics around a
// scientific name) are removed.
function _mdCellText(raw, dropStars) {
  if (raw.indexOf('\\') < 0) {
    if (!dropStars || raw.indexOf('*') < 0) return raw.trim();
    // Most often the italics of a written name: a star at each end only.
    const last = raw.length - 1;
    if (last > 0 && raw.charCodeAt(0) === 42 && raw.indexOf('*', 1) === last) return raw.slice(1, last).trim();
    return raw.replace(MD_STARS, '').trim();
  }
  let out = '';
  for (let i = 0; i < raw.length; i++) {
    const ch = raw[i];
    if (ch === '\\' && i + 1 < raw.length && '\\|*'.indexOf(raw[i + 1]) >= 0) {
      out += raw[i + 1];
      i++;
    } else if (!(dropStars && ch === '*')) {
      out += ch;
    }
  }
  return out.trim();
}

// Where a section's text starts: just past the first line that is exactly
// `heading` (then any spaces or tabs), at its line feed or the end; -1 if
// no line is. A plain search for the heading finds it faster than a
// pattern that has to try every line start.
const _mdSectionStart = (body, heading) => {
  for (let p = body.indexOf(heading); p >= 0; p = body.indexOf(heading, p + 1)) {
    if (p > 0 && body.charCodeAt(p - 1) !== 10) continue;
    let i = p + heading.length;
    while (i < body.length && (body.charCodeAt(i) === 32 || body.charCodeAt(i) === 9)) i++;
    if (i === body.length || body.charCodeAt(i) === 10) return i;
  }
  return -1;
};

// Cells per row of each marine table layout a writer has used: five (ours),
// six and eight (older versions).
const MD_ROW_WIDTHS = [5, 6, 8];

// The names a table row or a frontmatter entry give to the join between the
// two, as the writer put them into the frontmatter: the dash of an empty cell
// is no name and double quotes were written as single ones.
function _mdJoinName(v) {
  const t = _mdText(v).trim();
  if (t === MD_DASH) return '';
  return t.indexOf('"') < 0 ? t : t.replace(/"/g, "'");
}

function _mdEntryKey(el) {
  if (el !== null && typeof el === 'object' && !Array.isArray(el)) {
    return [_mdJoinName(_mdGet(el, 'scientific')), _mdJoinName(_mdGet(el, 'common'))];
  }
  const name = _mdJoinName(el);
  return [name, name];
}

// The sightings of the marine table with, for each, the names it joins its
// frontmatter entry by.
function _mdMarineTable(body) {
  const out = { sightings: [], keys: [] };
  const head = _mdSectionStart(body, '## Marine life');
  if (head < 0) return out;
  const after = body.slice(head);
  const start = /(?:^|\n)\|/.exec(after);
  if (!start) return out;
  let table = after.slice(start.index + start[0].length - 1);
  const stop = /\n## |\n---[ \t]*(?:\n|$)/.exec(table);
  if (stop) table = table.slice(0, stop.index);
  for (const line of table.split('\n')) {
    const parts = _mdRowCells(line);
    if (!parts) continue;
    // A row of a known width is read by position, so a blank cell (a name or
    // abundance of only spaces) keeps its place. Other rows come from hand
    // edits and are read as they always were, empty cells dropped.
    const positional = MD_ROW_WIDTHS.indexOf(parts.length) >= 0;
    const cells = positional ? parts : parts.filter((c) => c !== '');
    if (cells.length < 5) continue;
    const first = cells[0];
    const c0 = first.charCodeAt(0);
    // /i matches only ASCII letters here, so only "s" or "S" can start it.
    if (c0 === 45 || ((c0 === 83 || c0 === 115) && /^species/i.test(first))) continue;
    _mdRowSighting(cells, positional, out);
  }
  return out;
}

// Adds the row's sighting, if it is one, and its join names to `out`.
function _mdRowSighting(cells, positional, out) {
  const n = cells.length;
  let sci = _mdCellText(cells[0], true);
  const common0 = _mdCellText(cells[1], false);
  const common = common0 === MD_DASH ? '' : common0;
  const key = [_mdJoinName(sci), _mdJoinName(common)];
  // The writer italicises even a blank name: such a cell reads like the dash
  // it writes for an empty one.
  if (sci === '' && positional && cells[0] !== '') sci = MD_DASH;
  // A sighting with no scientific name is written as "*—*"; it reads back
  // as that empty name rather than as a species called "—".
  if (sci === MD_DASH && common) sci = '';
  else if (sci === '' || sci === 'Species') return;
  let abundance = '';
  let count = null;
  let aphiaCell;
  let validCell;
  if (n >= 6) {
    abundance = _mdCellText(cells[2], false);
    count = _mdInt(_mdCellText(cells[3], false));
    aphiaCell = _mdCellText(cells[4], false);
    validCell = _mdCellText(cells[5], false);
  } else {
    const third = _mdCellText(cells[2], false);
    if (third === 'R' || third === 'O' || third === 'C') abundance = third;
    else count = _mdInt(third);
    aphiaCell = _mdCellText(cells[3], false);
    validCell = _mdCellText(cells[4], false);
  }
  if (abundance === MD_DASH) abundance = '';
  const aphia = aphiaCell === MD_DASH ? null : _mdInt(aphiaCell);
  // Lowercasing keeps the length of any text that lowercases to "true".
  const validated = validCell.indexOf(MD_CHECK) >= 0 || (validCell.length === 4 && validCell.toLowerCase() === 'true');
  const ref = _mdFindSpecies(sci, common, true);
  const s = ref
    ? { scientificName: ref.sci, commonName: ref.common, aphiaId: aphia || ref.aphiaId || null, group: ref.group, abundance, validated: true }
    : { scientificName: sci, commonName: common || sci, aphiaId: aphia, group: '', abundance, validated };
  if (count !== null) s.count = count;
  if (n >= 8) {
    const video = _mdCellText(cells[6], false);
    const time = _mdCellText(cells[7], false);
    if (video && video !== MD_DASH) s.video = video;
    if (time && time !== MD_DASH) s.time = time;
  }
  out.sightings.push(s);
  out.keys.push(key);
}

// Oldest notes kept a bare "species:" list after the frontmatter instead of
// inside it.
function _mdOlderSpeciesList(afterBlock) {
  const cut = /(?:^|\n)#/.exec(afterBlock);
  const region = cut ? afterBlock.slice(0, cut.index) : afterBlock;
  if (region.indexOf('species:') < 0) return [];
  const names = [];
  for (const line of region.split('\n')) {
    const m = /^\s+-\s+(.*)$/s.exec(line);
    if (!m) continue;
    let name = m[1].trim();
    if (name.length >= 2 && name[0] === '"' && name[name.length - 1] === '"') name = name.slice(1, -1).trim();
    if (name) names.push(name);
  }
  return names;
}

function _mdFallbackSighting(el) {
  if (el !== null && typeof el === 'object' && !Array.isArray(el)) {
    const sci = _mdText(_mdGet(el, 'scientific')).trim();
    const com = _mdText(_mdGet(el, 'common')).trim();
    const ref = _mdFindSpecies(sci, com);
    const s = ref
      ? { scientificName: ref.sci, commonName: ref.common, aphiaId: ref.aphiaId, group: ref.group, validated: true }
      : {
        scientificName: sci || com, commonName: com || sci, aphiaId: _mdInt(_mdGet(el, 'aphia_id')),
        group: _mdText(_mdGet(el, 'group')), validated: _mdGet(el, 'validated') === true,
      };
    s.abundance = _mdText(_mdGet(el, 'abundance'));
    if (_mdGet(el, 'video') !== undefined) s.video = _mdText(_mdGet(el, 'video'));
    if (_mdGet(el, 'time') !== undefined) s.time = _mdText(_mdGet(el, 'time'));
    return s;
  }
  const name = _mdText(el).trim();
  if (!name) return null;
  const ref = _mdFindSpecies(name, name);
  return ref
    ? { scientificName: ref.sci, commonName: ref.common, aphiaId: ref.aphiaId, group: ref.group, abundance: '', count: 1, validated: true }
    : { scientificName: name, commonName: name, aphiaId: null, group: '', abundance: '', count: 1, validated: false };
}

function _mdNotesIn(body) {
  const head = _mdSectionStart(body, '## Notes');
  if (head < 0) return '';
  let rest = body.slice(head).replace(/^\n+/, '');
  const stop = rest.indexOf('\n##');
  if (stop >= 0) rest = rest.slice(0, stop);
  if (rest.trim() === MD_NO_NOTES) return '';
  // Unescaped before the trim: a "\##" that starts the text only once leading
  // spaces are gone did not start a line, so the writer never escaped it.
  return rest.replace(/^\\(\\*##)/gm, '$1').trim();
}

// The Water type and Weather rows: the first row whose label starts with
// each, wherever it stands. One walk over the lines, ending once both are
// found, which in a written note is near the top.
function _mdConditionRows(body, dive) {
  let water = null;
  let weather = null;
  for (let from = 0; from < body.length && (water === null || weather === null);) {
    let eol = body.indexOf('\n', from);
    if (eol < 0) eol = body.length;
    const i = _mdSkipSpace(body, from, eol);
    const parts = i < eol && body.charCodeAt(i) === 124 ? _mdRowCells(body.slice(from, eol)) : null;
    if (parts && parts.length >= 2) {
      const label = _mdCellText(parts[0], false);
      if (water === null && label.startsWith('Water type')) water = _mdCellText(parts[1], false);
      if (weather === null && label.startsWith('Weather')) weather = _mdCellText(parts[1], false);
    }
    from = eol + 1;
  }
  if (weather && weather !== MD_DASH) dive.weather = weather;
  if (water && water !== MD_DASH) dive.watertype = water;
}

// First index in `list` under `key` not yet taken, taking it; -1 if none.
// Each list is walked once, however many rows ask.
function _mdTakeFrom(map, key, taken) {
  const list = map.get(key);
  if (!list) return -1;
  while (list.pos < list.length && taken[list[list.pos]]) list.pos++;
  if (list.pos >= list.length) return -1;
  const j = list[list.pos++];
  taken[j] = true;
  return j;
}

function _mdIndexBy(keys, keyOf) {
  const map = new Map();
  keys.forEach((k, j) => {
    const key = keyOf(k);
    if (key === null) return;
    let list = map.get(key);
    if (!list) {
      list = [];
      list.pos = 0;
      map.set(key, list);
    }
    list.push(j);
  });
  return map;
}

// Clips (older notes) and custom ids live only in the frontmatter entries,
// which the writer lays out one per sighting in table order. A row takes the
// entry at its own position when their names agree, so twins that differ in
// case or in quoting keep their own ids. Rows of hand-edited notes fall back
// to an entry of exactly the same names, then to the looser name match of
// earlier versions (first entry whose name matches in any case).
function _mdJoinEntries(marine, keys, entries) {
  if (!entries.length) return;
  const entryKeys = entries.map(_mdEntryKey);
  const twin = new Array(marine.length).fill(-1);
  const taken = new Array(entries.length).fill(false);
  const agree = (a, b) => (a[0] === b[0] && a[1] === b[1]) ||
    (a[0] !== '' && a[0] === b[0]) || (a[1] !== '' && a[1] === b[1]);
  if (entries.length === marine.length) {
    for (let i = 0; i < marine.length; i++) {
      if (agree(keys[i], entryKeys[i])) {
        twin[i] = i;
        taken[i] = true;
      }
    }
  }
  let exact = null;
  let loose = null;
  for (let i = 0; i < marine.length; i++) {
    const s = marine[i];
    let extras = null;
    if (twin[i] >= 0) {
      extras = _mdEntryExtras(entries[twin[i]]);
    } else {
      if (!exact) {
        exact = {
          both: _mdIndexBy(entryKeys, (k) => k[0] + '\u0000' + k[1]),
          sci: _mdIndexBy(entryKeys, (k) => (k[0] === '' ? null : k[0])),
          com: _mdIndexBy(entryKeys, (k) => (k[1] === '' ? null : k[1])),
        };
      }
      const k = keys[i];
      let j = _mdTakeFrom(exact.both, k[0] + '\u0000' + k[1], taken);
      if (j < 0 && k[0] !== '') j = _mdTakeFrom(exact.sci, k[0], taken);
      if (j < 0 && k[1] !== '') j = _mdTakeFrom(exact.com, k[1], taken);
      if (j >= 0) {
        extras = _mdEntryExtras(entries[j]);
      } else {
        if (!loose) {
          loose = { sci: new Map(), com: new Map() };
          for (const f of entries.map(_mdSightingFromFrontmatter).filter(Boolean)) {
            const fs = _mdLower(f.scientificName);
            const fc = _mdLower(f.commonName);
            if (fs && !loose.sci.has(fs)) loose.sci.set(fs, f);
            if (fc && !loose.com.has(fc)) loose.com.set(fc, f);
          }
        }
        const sci = _mdLower(s.scientificName);
        const com = _mdLower(s.commonName);
        extras = (sci && loose.sci.get(sci)) || (com && loose.com.get(com)) || null;
      }
    }
    if (!extras) continue;
    if (Array.isArray(extras.clips) && extras.clips.length) s.clips = extras.clips;
    if (extras.customId && !s.customId) s.customId = extras.customId;
  }
}

function readDiveNote(text, filename) {
  const src = _mdNormalise(text);
  // The frontmatter is read as parseFrontmatter reads it, normalised once
  // more: a second byte order mark, or the CR of "\r\r\n", goes there too.
  // Text the first pass left as it was has neither.
  const same = typeof text === 'string' && src.length === text.length && src.charCodeAt(0) !== 0xfeff;
  let fm = new Map();
  const fmEnd = _mdParseBlock(same ? src : _mdNormalise(src), fm);
  if (fmEnd < 0) fm = new Map();
  const end = same ? fmEnd : _mdBlockEnd(src);
  let body = src;
  if (end >= 0) {
    const closeEol = src.indexOf('\n', end + 1);
    body = closeEol < 0 ? '' : src.slice(closeEol + 1);
  }

  const fmSpecies = fm.get('species');
  const entries = Array.isArray(fmSpecies) ? fmSpecies : [];
  let { sightings: marine, keys } = _mdMarineTable(body);
  if (!marine.length) {
    const list = entries.length ? entries : _mdOlderSpeciesList(body);
    keys = [];
    for (const el of list) {
      const s = _mdFallbackSighting(el);
      if (!s) continue;
      marine.push(s);
      keys.push(_mdEntryKey(el));
    }
  }

  const dive = _mdDiveFromFrontmatter((k) => fm.get(k), filename, false);
  if (!dive.uid) dive.uid = mintUid();
  _mdJoinEntries(marine, keys, entries);
  dive.marine = marine;

  dive.notes = _mdNotesIn(body);
  _mdConditionRows(body, dive);
  return dive;
}
