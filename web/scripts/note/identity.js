// Dive notes: identities, file names and value forms. A note's markdown +
// frontmatter is the durable form of a dive; notes
// are read by Obsidian, by other editors and by other people's copies of
// Velmora, so the writer keeps to one fixed layout and the reader accepts
// anything without throwing. This file holds what both sides share: the
// format's constants, minting uids and custom-species ids, note file names,
// the text forms values take in a note (including the cell escaping that
// body.js describes), name look-ups over the species reference table, and a
// sighting's clips. It loads first; writer.js, frontmatter.js and body.js
// follow it in that order.

'use strict';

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
  // (h * 31 + c) mod 2^32, in 32-bit arithmetic.
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) >>> 0;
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
const _mdSpeciesIndex = () => {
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
  // Each row's lower-cased names, as the maps hold them.
  const sciKeys = db.map((row) => (Array.isArray(row) ? _mdLower(row[1]) : ''));
  const comKeys = db.map((row) => (Array.isArray(row) ? _mdLower(row[0]) : ''));
  _mdSpeciesIdx = {
    db, len: db.length, bySci, byCommon, commonOf, names: new Map(), refs: new Array(db.length),
    sciTab: _mdProbeTable(bySci), comTab: _mdProbeTable(byCommon), sciKeys, comKeys,
    sciPack: _mdPackTable(bySci, sciKeys), comPack: _mdPackTable(byCommon, comKeys),
    exact: _mdPackNames(db.map((row) => (Array.isArray(row) && typeof row[0] === 'string' ? row[0] : null))),
  };
  return _mdSpeciesIdx;
};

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
  const hs = _mdAsciiKeyHash(sci);
  const sciRow = hs >= 0 ? _mdProbe(idx.sciTab, idx.sciKeys, sci, hs) : _mdNameRows(idx, sci).sci;
  // A written row gives both names of its reference species, and a common
  // name equal to that row's own (so already trimmed) finds what it finds.
  const row = sciRow >= 0 ? idx.db[sciRow] : null;
  let byCommon;
  if (row && _mdSameText(common, row[0])) {
    byCommon = idx.commonOf[sciRow];
  } else {
    const hc = _mdAsciiKeyHash(common);
    byCommon = hc >= 0 ? _mdProbe(idx.comTab, idx.comKeys, common, hc) : _mdNameRows(idx, common).common;
  }
  let best = _mdEarliest(sciRow, byCommon);
  if (sciAsCommon) best = _mdEarliest(best, hs >= 0 ? _mdProbe(idx.comTab, idx.comKeys, sci, hs) : _mdNameRows(idx, sci).common);
  return best < 0 ? null : _mdRef(idx, best);
}

// The same look-ups over memory laid out for them: a note names species all
// over the table, and names kept as the table's own strings and arrays cost
// a trip to memory each. A packed list of names holds their characters one
// after another (chars) with where each starts (from, one more at the end;
// a length below 0 stands for no name at all).
function _mdPackNames(names) {
  const from = new Int32Array(names.length + 1);
  const len = new Int32Array(names.length);
  let total = 0;
  for (let i = 0; i < names.length; i++) total += names[i] === null ? 0 : names[i].length;
  const chars = new Uint16Array(total);
  let at = 0;
  for (let i = 0; i < names.length; i++) {
    from[i] = at;
    const name = names[i];
    if (name === null) {
      len[i] = -1;
      continue;
    }
    len[i] = name.length;
    for (let k = 0; k < name.length; k++) chars[at++] = name.charCodeAt(k);
  }
  from[names.length] = at;
  return { chars, from, len };
}

// An open-addressed table of a Map from lower-cased names to rows, with each
// slot's hash beside it and the rows' names packed (`keys` by row).
function _mdPackTable(map, keys) {
  let size = 16;
  while (size < map.size * 2) size *= 2;
  const rows = new Int32Array(size).fill(-1);
  const hashes = new Int32Array(size);
  for (const [key, row] of map) {
    const h = _mdKeyHash(key);
    let i = h & (size - 1);
    while (rows[i] >= 0) i = (i + 1) & (size - 1);
    rows[i] = row;
    hashes[i] = h;
  }
  return { rows, hashes, names: _mdPackNames(keys) };
}

// The row whose lower-cased name is s[a, b) lower-cased (plain ASCII, hash
// h as _mdAsciiKeyHashAt gives it), or -1.
const _mdPackProbe = (t, s, a, b, h) => {
  const rows = t.rows;
  const mask = rows.length - 1;
  for (let i = h & mask; ; i = (i + 1) & mask) {
    const r = rows[i];
    if (r < 0) return -1;
    if (t.hashes[i] === h && _mdPackedSame(t.names, r, s, a, b, true)) return r;
  }
};

// Whether name r of a packed list is s[a, b), lower-cased first when `lower`.
const _mdPackedSame = (p, r, s, a, b, lower) => {
  if (p.len[r] !== b - a) return false;
  const chars = p.chars;
  for (let i = a, k = p.from[r]; i < b; i++, k++) {
    let c = s.charCodeAt(i);
    if (lower && c >= 65 && c <= 90) c += 32;
    if (c !== chars[k]) return false;
  }
  return true;
};

// _mdFindSpecies(sci, common, true) for a table row whose names are cut from
// s: s[sa, sb) spells sci and s[ca, cb) spells common. The names are read
// where they stand in the note, which the engine reads faster than a cut.
const _mdFindSpeciesAt = (s, sa, sb, ca, cb, sci, common) => {
  const idx = _mdSpeciesIndex();
  const hs = _mdAsciiKeyHashAt(s, sa, sb);
  if (hs < 0) return _mdFindSpecies(sci, common, true);
  const sciRow = _mdPackProbe(idx.sciPack, s, sa, sb, hs);
  let byCommon;
  // As common === row[0] for the row sciRow finds.
  if (sciRow >= 0 && _mdPackedSame(idx.exact, sciRow, s, ca, cb, false)) {
    byCommon = idx.commonOf[sciRow];
  } else {
    const hc = _mdAsciiKeyHashAt(s, ca, cb);
    byCommon = hc >= 0 ? _mdPackProbe(idx.comPack, s, ca, cb, hc) : _mdNameRows(idx, common).common;
  }
  const best = _mdEarliest(_mdEarliest(sciRow, byCommon), _mdPackProbe(idx.comPack, s, sa, sb, hs));
  return best < 0 ? null : _mdRef(idx, best);
};

const _mdRef = (idx, best) => {
  // Callers only read the answer, so each row's is made once.
  let ref = idx.refs[best];
  if (ref === undefined) {
    const found = idx.db[best];
    ref = { common: _mdText(found[0]), sci: _mdText(found[1]), aphiaId: _mdInt(found[2]), group: _mdText(found[3]) };
    idx.refs[best] = ref;
  }
  return ref;
};

const _mdAsciiKeyHashAt = (s, a, b) => {
  if (a >= b || _mdAsciiSpace(s.charCodeAt(a)) || _mdAsciiSpace(s.charCodeAt(b - 1))) return -1;
  let h = 0;
  for (let i = a; i < b; i++) {
    let c = s.charCodeAt(i);
    if (c > 127) return -1;
    if (c >= 65 && c <= 90) c += 32;
    h = (Math.imul(h, 31) + c) | 0;
  }
  return h & 0x3fffffff;
};

// Most names are plain ASCII with no white space at their ends, and such a
// name is looked up by its characters, lower-cased as toLowerCase() would,
// without making its lower-cased copy: _mdAsciiKeyHash gives the hash of
// that copy, or -1 for any other name (which goes through _mdNameRows).
// _mdProbe finds the hashed name among a map's keys in an open-addressed
// table of their rows (+1; 0 is an empty slot), comparing in full.
const _mdAsciiKeyHash = (name) => {
  const n = name.length;
  if (n === 0 || _mdAsciiSpace(name.charCodeAt(0)) || _mdAsciiSpace(name.charCodeAt(n - 1))) return -1;
  let h = 0;
  for (let i = 0; i < n; i++) {
    let c = name.charCodeAt(i);
    if (c > 127) return -1;
    if (c >= 65 && c <= 90) c += 32;
    h = (Math.imul(h, 31) + c) | 0;
  }
  return h & 0x3fffffff;
};

const _mdAsciiSpace = (c) => c === 32 || (c >= 9 && c <= 13);

const _mdKeyHash = (key) => {
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (Math.imul(h, 31) + key.charCodeAt(i)) | 0;
  return h & 0x3fffffff;
};

// An open-addressed table of a Map from lower-cased names to rows.
function _mdProbeTable(map) {
  let size = 16;
  while (size < map.size * 2) size *= 2;
  const slots = new Int32Array(size);
  for (const [key, row] of map) {
    let i = _mdKeyHash(key) & (size - 1);
    while (slots[i] !== 0) i = (i + 1) & (size - 1);
    slots[i] = row + 1;
  }
  return slots;
}

// The row of the name whose _mdAsciiKeyHash is h, or -1; `keys` holds each
// row's lower-cased name.
const _mdProbe = (slots, keys, name, h) => {
  const mask = slots.length - 1;
  for (let i = h & mask; ; i = (i + 1) & mask) {
    const r = slots[i] - 1;
    if (r < 0) return -1;
    const key = keys[r];
    if (key.length === name.length && _mdSameLower(name, key)) return r;
  }
};

// common === row[0], compared a character at a time: a name cut from a note
// and one from the table are stored differently, which the engine's own
// comparison is slow to bridge.
const _mdSameText = (a, b) => {
  if (typeof b !== 'string' || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a.charCodeAt(i) !== b.charCodeAt(i)) return false;
  }
  return true;
};

// Whether the plain ASCII `name`, lower-cased, is `key`.
const _mdSameLower = (name, key) => {
  for (let i = 0; i < name.length; i++) {
    let c = name.charCodeAt(i);
    if (c >= 65 && c <= 90) c += 32;
    if (c !== key.charCodeAt(i)) return false;
  }
  return true;
};

// ---------------------------------------------------------------- clips

function _sightingClips(sighting) {
  if (!sighting || typeof sighting !== 'object') return [];
  if (Array.isArray(sighting.clips)) return sighting.clips;
  if (sighting.video) {
    return [{ video: sighting.video, time: sighting.time || '', note: sighting.note || '' }];
  }
  return [];
}
