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
