// Dive notes: the frontmatter reader. parseFrontmatter reads a note's YAML
// block into a Map of fields without throwing on anything a hand edit or
// another tool may leave there, and frontmatterToDive turns such a map into a
// dive record (numbers, positions, sightings, clips and videos). The reading
// rules set out at the top of body.js hold here too: lines split only at LF,
// and the per-character helpers are script-scope constants. body.js builds
// readDiveNote on the block parser and record builder defined here.

'use strict';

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
  if (len === 4 && _mdWordAt(s, a, 'true')) return true;
  if (len === 5 && _mdWordAt(s, a, 'false')) return false;
  if ((len === 4 && _mdWordAt(s, a, 'null')) || (len === 1 && s.charCodeAt(a) === 126)) return null;
  if (_mdIsDecimal(s, a, b)) {
    const n = _mdSmallDecimal(s, a, b);
    if (n !== null) return n;
    const x = Number(s.slice(a, b));
    if (Number.isFinite(x)) return x;
  }
  return s.slice(a, b);
};

const _mdIsDigit = (c) => c >= 48 && c <= 57;

// s.startsWith(word, a) for a short word, without the call.
const _mdWordAt = (s, a, word) => {
  for (let i = 0; i < word.length; i++) {
    if (s.charCodeAt(a + i) !== word.charCodeAt(i)) return false;
  }
  return true;
};

const MD_POW10 = [1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15];

// The value of a decimal s[a, b) (as _mdIsDecimal accepts) without an
// exponent and of at most 15 digits, exact as Number() would give it (-0
// included); otherwise null. Its digits and the power of ten it is divided
// by are both exact, so the one rounding of the division is Number()'s.
const _mdSmallDecimal = (s, a, b) => {
  const sign = s.charCodeAt(a);
  let i = sign === 43 || sign === 45 ? a + 1 : a;
  let m = 0;
  let digits = 0;
  let point = -1;
  for (; i < b; i++) {
    const c = s.charCodeAt(i);
    if (_mdIsDigit(c)) {
      m = m * 10 + (c - 48);
      digits++;
    } else if (c === 46 && point < 0) {
      point = digits;
    } else {
      return null;
    }
  }
  if (digits === 0 || digits > 15) return null;
  const x = point < 0 ? m : m / MD_POW10[digits - point];
  return sign === 45 ? -x : x;
};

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

// ---------------------------------------------------------------- the reader's block parser

// readDiveNote reads the block by the same rules as _mdParseBlock, but keeps
// only what a dive record is built from, and keeps it by number rather than
// by name: the top-level keys in an array indexed as MD_TOP_KEYS, and the
// fields of list objects on MdEntry objects. Nothing of either leaves the
// reader, so other keys and fields are walked over (they still open and
// close lists as the rules say) but not kept.
const MD_TOP_KEYS = ['uid', 'shared_intent', 'title', 'dive_number', 'date', 'site', 'country', 'region',
  'max_depth', 'avg_depth', 'bottom_time', 'entry_time', 'exit_time', 'dive_type', 'visibility', 'water_temp',
  'current', 'gas', 'start_pressure', 'end_pressure', 'suit', 'weight', 'tank_type', 'tank_size', 'buddy',
  'liveaboard', 'trip', 'instructor', 'cert_number', 'gps_lat', 'gps_lng', 'safety_stop_depth',
  'safety_stop_time', 'deco_stop_depth', 'deco_stop_time', 'species', 'videos'];
const MD_ENTRY_FIELDS = ['common', 'scientific', 'aphia_id', 'group', 'abundance', 'validated', 'custom_id',
  'clips', 'video', 'time', 'note', 'file', 'modified', 'size', 'reviewed'];

// A list object as the reader keeps it: every field it reads, undefined when
// absent (which is what _mdGet gives for a missing one), on one shape. Its
// prototype has no properties at all, so no name can reach a setter.
const MdEntry = function () {
  this.common = undefined;
  this.scientific = undefined;
  this.aphia_id = undefined;
  this.group = undefined;
  this.abundance = undefined;
  this.validated = undefined;
  this.custom_id = undefined;
  this.clips = undefined;
  this.video = undefined;
  this.time = undefined;
  this.note = undefined;
  this.file = undefined;
  this.modified = undefined;
  this.size = undefined;
  this.reviewed = undefined;
};
MdEntry.prototype = Object.create(null);

// Names are found by a hash of their characters into a table with at most
// one name per slot (the multiplier is chosen so), then compared in full.
const MD_HASH_SIZE = 512;
const _mdHashTable = (names) => {
  for (let mul = 31; ; mul += 2) {
    const index = new Int16Array(MD_HASH_SIZE).fill(-1);
    let clash = false;
    for (let k = 0; k < names.length && !clash; k++) {
      let h = 0;
      for (let i = 0; i < names[k].length; i++) h = (Math.imul(h, mul) + names[k].charCodeAt(i)) | 0;
      h &= MD_HASH_SIZE - 1;
      if (index[h] >= 0) clash = true;
      else index[h] = k;
    }
    if (!clash) return { mul, index, names };
  }
};
const MD_TOP_HASH = _mdHashTable(MD_TOP_KEYS);
const MD_ENTRY_HASH = _mdHashTable(MD_ENTRY_FIELDS);

// The index in its table's list of the name s[from, to) spells, or -1.
const _mdKnownIndex = (s, from, to, hash) => {
  const mul = hash.mul;
  let h = 0;
  for (let i = from; i < to; i++) h = (Math.imul(h, mul) + s.charCodeAt(i)) | 0;
  const k = hash.index[h & (MD_HASH_SIZE - 1)];
  if (k < 0) return -1;
  const name = hash.names[k];
  if (name.length !== to - from) return -1;
  for (let i = 0; i < name.length; i++) {
    if (s.charCodeAt(from + i) !== name.charCodeAt(i)) return -1;
  }
  return k;
};

// Sets a field of a list object when the reader keeps it.
const _mdEntrySet = (el, s, from, to, value) => _mdEntrySetId(el, _mdKnownIndex(s, from, to, MD_ENTRY_HASH), value);

// Sets field `id` (an index in MD_ENTRY_FIELDS, or -1 for none) of a list object.
const _mdEntrySetId = (el, id, value) => {
  switch (id) {
    case 0: el.common = value; break;
    case 1: el.scientific = value; break;
    case 2: el.aphia_id = value; break;
    case 3: el.group = value; break;
    case 4: el.abundance = value; break;
    case 5: el.validated = value; break;
    case 6: el.custom_id = value; break;
    case 7: el.clips = value; break;
    case 8: el.video = value; break;
    case 9: el.time = value; break;
    case 10: el.note = value; break;
    case 11: el.file = value; break;
    case 12: el.modified = value; break;
    case 13: el.size = value; break;
    case 14: el.reviewed = value; break;
    default: break;
  }
};

// The writer puts the keys in one order (MD_WRITER_KEYS, with the index in
// MD_TOP_KEYS of each, -1 for those not kept) and a species entry's fields
// in the order of MD_ENTRY_FIELDS. The reader expects the key after the last
// one it met and checks for it first; any other key is looked up as usual.
const MD_WRITER_KEYS = ['type', 'uid', 'shared_intent', 'title', 'dive_number', 'date', 'site', 'country',
  'region', 'max_depth', 'avg_depth', 'bottom_time', 'entry_time', 'exit_time', 'dive_type', 'visibility',
  'water_temp', 'current', 'gas', 'start_pressure', 'end_pressure', 'suit', 'weight', 'tank_type', 'tank_size',
  'buddy', 'liveaboard', 'trip', 'instructor', 'cert_number', 'gps_lat', 'gps_lng', 'safety_stop_depth',
  'safety_stop_time', 'deco_stop_depth', 'deco_stop_time', 'tags', 'species', ''];
const MD_WRITER_TOP = MD_WRITER_KEYS.map((k) => MD_TOP_KEYS.indexOf(k));
// Where in MD_WRITER_KEYS each key of MD_TOP_KEYS stands.
const MD_TOP_WRITER = MD_TOP_KEYS.map((k) => MD_WRITER_KEYS.indexOf(k));
const MD_WRITER_ENTRY = 7; // common ... custom_id: the fields a writer's entry may have

// The colon of the field `name` when the line from s[at] to `eol` is that
// field (as _mdFieldColon would find it), else -1.
const _mdExpected = (s, at, eol, name) => {
  const colon = at + name.length;
  if (colon >= eol || name.length === 0 || s.charCodeAt(colon) !== 58 || !s.startsWith(name, at)) return -1;
  return colon + 1 === eol || _mdIsSpace(s.charCodeAt(colon + 1)) ? colon : -1;
};

// _mdParseBlock for readDiveNote: the kept top-level values go into `vals`
// (indexed as MD_TOP_KEYS), and the return value is the same.
function _mdReadBlock(src, vals) {
  if (!src.startsWith('---\n')) return -1;
  let list = null;        // the open list, or null
  let objects = false;    // whether its items are objects
  let sub = null;         // the open sub-list under a field of the last object
  let next = 0;           // the key expected next, in MD_WRITER_KEYS
  let field = 0;          // the field of a list object expected next

  for (let bol = 4, eol; ; bol = eol + 1) {
    if (_mdThreeDashes(src, bol)) return bol - 1;
    eol = src.indexOf('\n', bol);
    if (eol < 0) return -1;
    const n = _mdSkipSpace(src, bol, eol);
    if (n > bol && list !== null) {
      const indent = n - bol;
      const lastObj = objects ? list[list.length - 1] : null;
      const dash = src.charCodeAt(n) === 45 && n + 1 < eol && _mdIsSpace(src.charCodeAt(n + 1));
      const item = dash ? _mdSkipSpace(src, n + 1, eol) : -1;
      let colon;
      if (lastObj !== null && sub !== null && indent >= 8 && (colon = _mdFieldColon(src, n, eol)) >= 0) {
        const el = sub[sub.length - 1];
        if (el !== undefined) _mdEntrySet(el, src, n, colon, _mdScalarIn(src, _mdValueStart(colon, eol), eol));
        continue;
      }
      if (lastObj !== null && sub !== null && indent >= 6 && dash) {
        if ((colon = _mdFieldColon(src, item, eol)) >= 0) {
          const el = new MdEntry();
          _mdEntrySet(el, src, item, colon, _mdScalarIn(src, _mdValueStart(colon, eol), eol));
          sub.push(el);
        }
        continue;
      }
      if (lastObj !== null && indent >= 4) {
        let id = field < MD_WRITER_ENTRY ? field : -1;
        colon = id >= 0 ? _mdExpected(src, n, eol, MD_ENTRY_FIELDS[id]) : -1;
        if (colon < 0 && (colon = _mdFieldColon(src, n, eol)) >= 0) id = _mdKnownIndex(src, n, colon, MD_ENTRY_HASH);
        if (colon >= 0) {
          field = id + 1;
          const a = _mdSkipSpace(src, _mdValueStart(colon, eol), eol);
          const b = _mdBackSpace(src, eol, a);
          if (_mdOpensList(src, a, b)) {
            sub = [];
            _mdEntrySetId(lastObj, id, sub);
          } else {
            _mdEntrySetId(lastObj, id, _mdScalarTrimmed(src, a, b));
            sub = null;
          }
          continue;
        }
      }
      if (dash) {
        sub = null;
        let id = 0;
        colon = _mdExpected(src, item, eol, 'common');
        if (colon < 0 && (colon = _mdFieldColon(src, item, eol)) >= 0) id = _mdKnownIndex(src, item, colon, MD_ENTRY_HASH);
        if (colon >= 0) {
          const el = new MdEntry();
          _mdEntrySetId(el, id, _mdScalarIn(src, _mdValueStart(colon, eol), eol));
          field = id + 1;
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
    if (n > bol) continue;
    let key = MD_WRITER_TOP[next];
    let colon = _mdExpected(src, bol, eol, MD_WRITER_KEYS[next]);
    if (colon >= 0) {
      next++;
    } else {
      colon = _mdFieldColon(src, bol, eol);
      if (colon < 0) continue;
      key = _mdKnownIndex(src, bol, colon, MD_TOP_HASH);
      if (key >= 0) next = MD_TOP_WRITER[key] + 1;
    }
    const a = _mdSkipSpace(src, _mdValueStart(colon, eol), eol);
    const b = _mdBackSpace(src, eol, a);
    if (_mdOpensList(src, a, b)) {
      list = [];
      if (key >= 0) vals[key] = list;
    } else if (key < 0) {
      // not kept
    } else if (src.charCodeAt(a) === 91) { // "[": a list on one line
      vals[key] = src.slice(a + 1, b - 1).split(',').map(_mdScalar);
    } else {
      vals[key] = _mdScalarTrimmed(src, a, b);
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
  const v = new Array(MD_TOP_KEYS.length);
  for (let i = 0; i < MD_TOP_KEYS.length; i++) v[i] = _mdGet(fm, MD_TOP_KEYS[i]);
  return _mdDiveFromValues(v, filename, true);
}

// /^\d{1,2}:\d{2}$/, /^\d{4}-\d{2}-\d{2}$/ and /^dl_[A-Za-z0-9]+$/ as
// character tests.
const _mdIsClock = (t) => {
  const n = t.length;
  return (n === 4 || n === 5) && t.charCodeAt(n - 3) === 58 && _mdDigitsAt(t, 0, n - 3) && _mdDigitsAt(t, n - 2, n);
};
const _mdIsDate = (t) => t.length === 10 && t.charCodeAt(4) === 45 && t.charCodeAt(7) === 45 &&
  _mdDigitsAt(t, 0, 4) && _mdDigitsAt(t, 5, 7) && _mdDigitsAt(t, 8, 10);
const _mdIsUid = (t) => {
  if (t.length <= 3 || !t.startsWith('dl_')) return false;
  for (let i = 3; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (!((c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122))) return false;
  }
  return true;
};
const _mdDigitsAt = (t, a, b) => {
  for (let i = a; i < b; i++) {
    if (!_mdIsDigit(t.charCodeAt(i))) return false;
  }
  return true;
};

const _mdClock = (v) => {
  const t = _mdText(v).trim();
  return _mdIsClock(t) ? t : '';
};

// `v` holds the top-level values, indexed as MD_TOP_KEYS (each index is
// commented with its key). A note's sightings
// come from its body; those of its frontmatter are read only when a row has
// to be matched by name (see _mdJoinEntries).
function _mdDiveFromValues(v, filename, withSightings) {
  const uid = _mdText(v[0 /* uid */]).trim();
  const date = _mdText(v[4 /* date */]).trim();
  const intent = _mdText(v[1 /* shared_intent */]).trim();
  const species = v[35 /* species */];
  const videos = v[36 /* videos */];
  const title = v[2 /* title */];
  const name = _mdText(filename);
  return {
    id: _mdFilenameHash(name),
    uid: _mdIsUid(uid) ? uid : null,
    title: typeof title === 'string' ? title.trim() : '',
    divenum: _mdNumber(v[3 /* dive_number */]),
    date: _mdIsDate(date) ? date : '',
    site: _mdText(v[5 /* site */]),
    location: _mdText(v[6 /* country */]),
    region: _mdText(v[7 /* region */]),
    watertype: 'Salt',
    vis: _mdNumber(v[14 /* visibility */]),
    temp: _mdNumber(v[15 /* water_temp */]),
    current: _mdText(v[16 /* current */]),
    weather: '',
    depth: _mdNumber(v[8 /* max_depth */]),
    avgdepth: _mdNumber(v[9 /* avg_depth */]),
    time: _mdNumber(v[10 /* bottom_time */]),
    entrytime: _mdClock(v[11 /* entry_time */]),
    exittime: _mdClock(v[12 /* exit_time */]),
    entry: _mdText(v[13 /* dive_type */]),
    liveaboard: _mdText(v[25 /* liveaboard */]),
    trip: _mdText(v[26 /* trip */]),
    pstart: _mdNumber(v[18 /* start_pressure */]),
    pend: _mdNumber(v[19 /* end_pressure */]),
    gas: _mdText(v[17 /* gas */]),
    suit: _mdText(v[20 /* suit */]),
    weight: _mdNumber(v[21 /* weight */]),
    tanktype: _mdText(v[22 /* tank_type */]),
    tanksize: _mdNumber(v[23 /* tank_size */]),
    gps_lat: _mdPosition(v[29 /* gps_lat */]),
    gps_lng: _mdPosition(v[30 /* gps_lng */]),
    safety_stop_depth: _mdPosition(v[31 /* safety_stop_depth */]),
    safety_stop_time: _mdPosition(v[32 /* safety_stop_time */]),
    deco_stop_depth: _mdPosition(v[33 /* deco_stop_depth */]),
    deco_stop_time: _mdPosition(v[34 /* deco_stop_time */]),
    marine: withSightings && Array.isArray(species) ? species.map(_mdSightingFromFrontmatter).filter(Boolean) : [],
    buddy: _mdText(v[24 /* buddy */]),
    notes: '',
    signoff: _mdText(v[27 /* instructor */]),
    certnum: _mdText(v[28 /* cert_number */]),
    videos: Array.isArray(videos) ? videos.map(_mdVideoEntry).filter(Boolean) : [],
    shared_intent: intent === 'view' || intent === 'copy' ? intent : '',
    _filename: name,
  };
}
