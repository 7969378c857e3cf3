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
  _mdSpeciesIdx = { db, len: db.length, bySci, byCommon };
  return _mdSpeciesIdx;
}

function _mdFindSpecies(sciNames, commonNames) {
  const idx = _mdSpeciesIndex();
  let best = -1;
  const consider = (map, name) => {
    const key = _mdLower(name).trim();
    if (!key) return;
    const i = map.get(key);
    if (i !== undefined && (best < 0 || i < best)) best = i;
  };
  sciNames.forEach((n) => consider(idx.bySci, n));
  commonNames.forEach((n) => consider(idx.byCommon, n));
  if (best < 0) return null;
  const row = idx.db[best];
  const aphia = _mdInt(row[2]);
  return { common: _mdText(row[0]), sci: _mdText(row[1]), aphiaId: aphia, group: _mdText(row[3]) };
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
const MD_DECIMAL_FULL = /^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/;
const MD_DECIMAL_LEAD = /^\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?)/;
// The s flag: a line is already cut at LF, so the value is all the rest,
// U+2028 and U+2029 included.
const MD_KEY_VALUE = /^(\w+):(?:\s(.*))?$/s;
const MD_SUB_FIELD = /^\s{8,}(\w+):(?:\s(.*))?$/s;
const MD_ITEM_FIELD = /^\s{4,}(\w+):(?:\s(.*))?$/s;

function _mdScalar(raw) {
  const v = String(raw).trim();
  const q0 = v[0] === '"' || v[0] === "'";
  const q1 = v.length > 0 && (v[v.length - 1] === '"' || v[v.length - 1] === "'");
  if (q0 || q1) {
    let s = v;
    if (q0) s = s.slice(1);
    if (q1 && s.length > 0) s = s.slice(0, -1);
    return s.trim();
  }
  if (v === 'true') return true;
  if (v === 'false') return false;
  if (v === 'null' || v === '~') return null;
  if (v !== '' && MD_DECIMAL_FULL.test(v)) {
    const n = Number(v);
    if (Number.isFinite(n)) return n;
  }
  return v;
}

// Own properties only: keys such as "__proto__" or "constructor" in a note
// become plain fields and never touch the map's prototype.
function _mdSet(obj, key, value) {
  Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
}

function _mdGet(obj, key) {
  return obj && Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : undefined;
}

function parseFrontmatter(text) {
  const src = _mdNormalise(text);
  const end = _mdBlockEnd(src);
  if (end < 0) return null;
  const block = end >= 4 ? src.slice(4, end) : '';
  const map = {};
  let list = null;        // the open list, or null
  let objects = false;    // whether its items are objects
  let sub = null;         // the open sub-list under a field of the last object

  for (const line of block.split('\n')) {
    let m;
    const lastObj = list && objects ? list[list.length - 1] : null;
    if (lastObj && sub && (m = MD_SUB_FIELD.exec(line))) {
      const el = sub[sub.length - 1];
      if (el && typeof el === 'object') _mdSet(el, m[1], _mdScalar(m[2] || ''));
      continue;
    }
    if (lastObj && sub && /^\s{6,}-\s/.test(line)) {
      const kv = MD_KEY_VALUE.exec(line.replace(/^\s*-\s+/, ''));
      if (kv) {
        const el = {};
        _mdSet(el, kv[1], _mdScalar(kv[2] || ''));
        sub.push(el);
      }
      continue;
    }
    if (lastObj && (m = MD_ITEM_FIELD.exec(line))) {
      const v = (m[2] || '').trim();
      if (v === '' || v === '[]') {
        sub = [];
        _mdSet(lastObj, m[1], sub);
      } else {
        _mdSet(lastObj, m[1], _mdScalar(v));
        sub = null;
      }
      continue;
    }
    if (list && /^\s+-\s/.test(line)) {
      sub = null;
      const rest = line.replace(/^\s+-\s+/, '');
      const kv = MD_KEY_VALUE.exec(rest);
      if (kv) {
        const el = {};
        _mdSet(el, kv[1], _mdScalar(kv[2] || ''));
        list.push(el);
        objects = true;
      } else {
        list.push(_mdScalar(rest));
        objects = false;
      }
      continue;
    }
    list = null;
    objects = false;
    sub = null;
    m = MD_KEY_VALUE.exec(line);
    if (!m) continue;
    const v = (m[2] || '').trim();
    if (v === '' || v === '[]') {
      list = [];
      _mdSet(map, m[1], list);
    } else if (v[0] === '[') {
      _mdSet(map, m[1], v.slice(1, -1).split(',').map((p) => _mdScalar(p)));
    } else {
      _mdSet(map, m[1], _mdScalar(v));
    }
  }
  return map;
}

// ---------------------------------------------------------------- frontmatter to record

function _mdNumber(v) {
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
  const m = /^\s*[-+]?\d+/.exec(_mdText(v));
  if (!m) return null;
  const n = parseInt(m[0], 10);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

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
    const ref = _mdFindSpecies([sci], [com]);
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
  const ref = _mdFindSpecies([name], [name]);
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
  const g = (k) => _mdGet(fm, k);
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
    marine: Array.isArray(species) ? species.map(_mdSightingFromFrontmatter).filter(Boolean) : [],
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
// outer pipes (escapes still in place), or null when the line is not a row.
function _mdSplitRow(line) {
  const s = line.trim();
  if (s[0] !== '|') return null;
  const parts = [];
  let cur = '';
  for (let i = 0; i < s.length; i++) {
    const ch = s[i];
    if (ch === '\\' && i + 1 < s.length && '\\|*'.indexOf(s[i + 1]) >= 0) {
      cur += ch + s[i + 1];
      i++;
    } else if (ch === '|') {
      parts.push(cur);
      cur = '';
    } else {
      cur += ch;
    }
  }
  if (cur.trim() !== '') return null; // no closing pipe
  return parts.slice(1);
}

// Unescapes a cell; with dropStars, unescaped "*" (the italics around a
// scientific name) are removed.
function _mdCellText(raw, dropStars) {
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

const MD_MARINE_HEAD = /(?:^|\n)## Marine life[ \t]*(?=\n|$)/;
const MD_NOTES_HEAD = /(?:^|\n)## Notes[ \t]*(?=\n|$)/;
// Cells per row of each marine table layout a writer has used: five (ours),
// six and eight (older versions).
const MD_ROW_WIDTHS = [5, 6, 8];

// The names a table row or a frontmatter entry give to the join between the
// two, as the writer put them into the frontmatter: the dash of an empty cell
// is no name and double quotes were written as single ones.
function _mdJoinName(v) {
  const t = _mdText(v).trim();
  return t === MD_DASH ? '' : t.replace(/"/g, "'");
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
  const head = MD_MARINE_HEAD.exec(body);
  if (!head) return out;
  const after = body.slice(head.index + head[0].length);
  const start = /(?:^|\n)\|/.exec(after);
  if (!start) return out;
  let table = after.slice(start.index + start[0].length - 1);
  const stop = /\n## |\n---[ \t]*(?:\n|$)/.exec(table);
  if (stop) table = table.slice(0, stop.index);
  for (const line of table.split('\n')) {
    const parts = _mdSplitRow(line);
    if (!parts) continue;
    // A row of a known width is read by position, so a blank cell (a name or
    // abundance of only spaces) keeps its place. Other rows come from hand
    // edits and are read as they always were, empty cells dropped.
    const positional = MD_ROW_WIDTHS.indexOf(parts.length) >= 0;
    const cells = positional ? parts : parts.filter((c) => c.trim() !== '');
    if (cells.length < 5) continue;
    const first = cells[0].trim();
    if (first[0] === '-' || /^species/i.test(first)) continue;
    const row = _mdRowSighting(cells, positional);
    if (row) {
      out.sightings.push(row.s);
      out.keys.push(row.key);
    }
  }
  return out;
}

function _mdRowSighting(cells, positional) {
  const n = cells.length;
  let sci = _mdCellText(cells[0], true);
  const common0 = _mdCellText(cells[1], false);
  const common = common0 === MD_DASH ? '' : common0;
  const key = [_mdJoinName(sci), _mdJoinName(common)];
  // The writer italicises even a blank name: such a cell reads like the dash
  // it writes for an empty one.
  if (sci === '' && positional && cells[0].trim() !== '') sci = MD_DASH;
  // A sighting with no scientific name is written as "*—*"; it reads back
  // as that empty name rather than as a species called "—".
  if (sci === MD_DASH && common) sci = '';
  else if (sci === '' || sci === 'Species') return null;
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
  const validated = validCell.indexOf(MD_CHECK) >= 0 || validCell.toLowerCase() === 'true';
  const ref = _mdFindSpecies([sci], [common, sci]);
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
  return { s, key };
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
    const ref = _mdFindSpecies([sci], [com]);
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
  const ref = _mdFindSpecies([name], [name]);
  return ref
    ? { scientificName: ref.sci, commonName: ref.common, aphiaId: ref.aphiaId, group: ref.group, abundance: '', count: 1, validated: true }
    : { scientificName: name, commonName: name, aphiaId: null, group: '', abundance: '', count: 1, validated: false };
}

function _mdNotesIn(body) {
  const head = MD_NOTES_HEAD.exec(body);
  if (!head) return '';
  let rest = body.slice(head.index + head[0].length).replace(/^\n+/, '');
  const stop = rest.indexOf('\n##');
  if (stop >= 0) rest = rest.slice(0, stop);
  if (rest.trim() === MD_NO_NOTES) return '';
  // Unescaped before the trim: a "\##" that starts the text only once leading
  // spaces are gone did not start a line, so the writer never escaped it.
  return rest.replace(/^\\(\\*##)/gm, '$1').trim();
}

function _mdRowValue(body, label) {
  for (const line of body.split('\n')) {
    if (line.trimStart()[0] !== '|') continue;
    const parts = _mdSplitRow(line);
    if (!parts || parts.length < 2) continue;
    if (!_mdCellText(parts[0], false).startsWith(label)) continue;
    const v = _mdCellText(parts[1], false);
    return v === MD_DASH ? '' : v;
  }
  return '';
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
function _mdJoinEntries(marine, keys, entries, fromFm) {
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
          for (const f of fromFm) {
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
  const fm = parseFrontmatter(src) || {};
  const end = _mdBlockEnd(src);
  let body = src;
  if (end >= 0) {
    const closeEol = src.indexOf('\n', end + 1);
    body = closeEol < 0 ? '' : src.slice(closeEol + 1);
  }

  const fmSpecies = _mdGet(fm, 'species');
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

  const dive = frontmatterToDive(fm, filename);
  if (!dive.uid) dive.uid = mintUid();
  _mdJoinEntries(marine, keys, entries, dive.marine);
  dive.marine = marine;

  dive.notes = _mdNotesIn(body);
  const weather = _mdRowValue(body, 'Weather');
  if (weather) dive.weather = weather;
  const water = _mdRowValue(body, 'Water type');
  if (water) dive.watertype = water;
  return dive;
}
