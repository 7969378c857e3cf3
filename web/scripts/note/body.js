// Dive notes: the body reader. readDiveNote reads a whole note: its
// frontmatter through frontmatter.js, then from the body the marine-life
// table (joined to the frontmatter's species entries by position, id or
// name), an older plain species list when there is no table, the Notes
// section and the Weather / Water type rows. The comment below sets out how
// the body is escaped, which both the writer and this reader keep to.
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

'use strict';

// ---------------------------------------------------------------- body reader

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

// Where a section's text starts: just past the first line from `from` on
// that is exactly `heading` (then any spaces or tabs), at its line feed or
// the end; -1 if no line is. `from` starts a line. A plain search for the
// heading finds it faster than a pattern that has to try every line start.
const _mdSectionStart = (src, from, heading) => {
  for (let p = src.indexOf(heading, from); p >= 0; p = src.indexOf(heading, p + 1)) {
    if (p > from && src.charCodeAt(p - 1) !== 10) continue;
    let i = p + heading.length;
    while (i < src.length && (src.charCodeAt(i) === 32 || src.charCodeAt(i) === 9)) i++;
    if (i === src.length || src.charCodeAt(i) === 10) return i;
  }
  return -1;
};

// The body is read in place in the note's text, a line at a time by its
// start and end. A line is a row when, white space aside, it starts and ends
// with "|"; it splits at every "|" not escaped by a backslash, and each cell
// is trimmed (escapes still in place; white space at a cell's ends is never
// part of an escape, and unescaping ends with a trim, so trimming first
// changes no cell's text). _mdRowSpans leaves the start and end of each cell
// in MD_SPANS (2k, 2k + 1 for cell k) and returns the number of cells, or -1
// when the line is not a row. Whether the row holds a backslash, and so may
// need unescaping, is left in _mdSpansEscaped; cells are cut out only when
// their text is wanted.
const MD_SPANS = [];
let _mdSpansEscaped = false;

const _mdRowSpans = (s, bol, eol) => {
  const end = _mdBackSpace(s, eol, bol);
  const start = _mdSkipSpace(s, bol, end);
  if (start === end || s.charCodeAt(start) !== 124) return -1;
  let n = 0;
  let escaped = false;
  let from = start + 1;
  for (let i = from; i < end; i++) {
    const c = s.charCodeAt(i);
    if (c === 92) {
      escaped = true;
      if (i + 1 < end && _mdIsEscapable(s.charCodeAt(i + 1))) i++;
    } else if (c === 124) {
      const a = _mdSkipSpace(s, from, i);
      MD_SPANS[n++] = a;
      MD_SPANS[n++] = _mdBackSpace(s, i, a);
      from = i + 1;
    }
  }
  _mdSpansEscaped = escaped;
  // Anything after the last pipe is text: no closing pipe.
  return from === end ? n >> 1 : -1;
};

// _mdRowSpans for a line known to hold no backslash: the cells run from pipe
// to pipe, which indexOf finds faster than a walk over every character.
const _mdPlainRowSpans = (s, bol, eol) => {
  const end = _mdBackSpace(s, eol, bol);
  const start = _mdSkipSpace(s, bol, end);
  if (start === end || s.charCodeAt(start) !== 124) return -1;
  let n = 0;
  let from = start + 1;
  for (let i = s.indexOf('|', from); i >= 0 && i < end; i = s.indexOf('|', from)) {
    const a = _mdSkipSpace(s, from, i);
    MD_SPANS[n++] = a;
    MD_SPANS[n++] = _mdBackSpace(s, i, a);
    from = i + 1;
  }
  _mdSpansEscaped = false;
  return from === end ? n >> 1 : -1;
};

// The text of cell k of the last row read, as _mdCellText gives it.
// Where it stood in s is left in MD_TEXT_AT (start, end) when the text is
// cut out as it stands, else [-1, -1].
const MD_TEXT_AT = [-1, -1];
const _mdSpanText = (s, k, dropStars) => {
  const a = MD_SPANS[2 * k];
  const b = MD_SPANS[2 * k + 1];
  if (!_mdSpansEscaped) {
    // Cells are trimmed already, by the same white space as trim().
    if (!dropStars || s.charCodeAt(a) !== 42 && !_mdHasStar(s, a, b)) {
      MD_TEXT_AT[0] = a;
      MD_TEXT_AT[1] = b;
      return s.slice(a, b);
    }
    // Most often the italics of a written name: a star at each end only.
    if (b - a >= 2 && s.charCodeAt(a) === 42 && s.charCodeAt(b - 1) === 42 && !_mdHasStar(s, a + 1, b - 1)) {
      const from = _mdSkipSpace(s, a + 1, b - 1);
      const to = _mdBackSpace(s, b - 1, from);
      MD_TEXT_AT[0] = from;
      MD_TEXT_AT[1] = to;
      return s.slice(from, to);
    }
  }
  MD_TEXT_AT[0] = -1;
  MD_TEXT_AT[1] = -1;
  return _mdCellText(s.slice(a, b), dropStars);
};

const _mdHasStar = (s, a, b) => {
  for (let i = a; i < b; i++) {
    if (s.charCodeAt(i) === 42) return true;
  }
  return false;
};

// Whether cell k of the last row read is exactly the dash of an empty cell.
const _mdSpanIsDash = (s, k) => {
  const a = MD_SPANS[2 * k];
  return MD_SPANS[2 * k + 1] === a + 1 && s.charCodeAt(a) === 0x2014;
};

// _mdInt of cell k's text, null for the dash; read in place when the cell is
// a short run of digits.
const _mdSpanInt = (s, k) => {
  const a = MD_SPANS[2 * k];
  const b = MD_SPANS[2 * k + 1];
  if (!_mdSpansEscaped && b > a && b - a <= 15) {
    let n = 0;
    let i = a;
    for (; i < b; i++) {
      const c = s.charCodeAt(i);
      if (c < 48 || c > 57) break;
      n = n * 10 + (c - 48);
    }
    if (i === b) return n !== 0 ? n : null;
  }
  return _mdInt(_mdSpanText(s, k, false));
};

// Cells per row of each marine table layout a writer has used: five (ours),
// six and eight (older versions).
const _mdIsRowWidth = (n) => n === 5 || n === 6 || n === 8;

// The names a table row or a frontmatter entry give to the join between the
// two, as the writer put them into the frontmatter: the dash of an empty cell
// is no name and double quotes were written as single ones.
const _mdJoinName = (v) => {
  // Names read from a note are trimmed already, which trim() would find out
  // more slowly.
  const t = typeof v === 'string' && v.length > 0 && _mdEdgeNotSpace(v.charCodeAt(0)) &&
    _mdEdgeNotSpace(v.charCodeAt(v.length - 1)) ? v : _mdText(v).trim();
  if (t === MD_DASH) return '';
  return t.indexOf('"') < 0 ? t : t.replace(/"/g, "'");
};

// A character that is surely not white space for trim().
const _mdEdgeNotSpace = (c) => c > 32 && c < 127;

function _mdEntryKey(el) {
  if (el !== null && typeof el === 'object' && !Array.isArray(el)) {
    return [_mdJoinName(_mdGet(el, 'scientific')), _mdJoinName(_mdGet(el, 'common'))];
  }
  const name = _mdJoinName(el);
  return [name, name];
}

// Whether a line from s[i] on starts with "species" in any case: /i matches
// only ASCII letters here, so only "s" or "S" can start it, and so on.
const _mdStartsSpecies = (s, i, end) => {
  if (end - i < 7) return false;
  const w = 'species';
  for (let k = 0; k < 7; k++) {
    if ((s.charCodeAt(i + k) | 32) !== w.charCodeAt(k)) return false;
  }
  return true;
};

// Whether the table ends before the line s[bol, eol): a "## " heading or a
// "---" rule (then only spaces or tabs).
const _mdTableStops = (s, bol, eol) => {
  const c = s.charCodeAt(bol);
  if (c === 35) return s.charCodeAt(bol + 1) === 35 && s.charCodeAt(bol + 2) === 32;
  if (c !== 45 || !_mdThreeDashes(s, bol)) return false;
  for (let i = bol + 3; i < eol; i++) {
    const d = s.charCodeAt(i);
    if (d !== 32 && d !== 9) return false;
  }
  return true;
};

// The sightings of the marine table of the body at src[from...] with, for
// each, the names it joins its frontmatter entry by (two per sighting in
// `keys`: scientific, common). bs0 is the first backslash of the body, -1
// for none.
function _mdMarineTable(src, from, bs0) {
  const out = { sightings: [], keys: [] };
  const head = _mdSectionStart(src, from, '## Marine life');
  if (head < 0) return out;
  // The table starts at the first line after the heading that starts with "|".
  const nl = src.indexOf('\n|', head);
  if (nl < 0) return out;
  const first = nl + 1;
  // The next backslash from here on (-1: none), so that the rows before it
  // can be read from pipe to pipe.
  let bs = bs0 < 0 || bs0 >= first ? bs0 : src.indexOf('\\', first);
  for (let bol = first; bol <= src.length;) {
    let eol = src.indexOf('\n', bol);
    if (eol < 0) eol = src.length;
    if (bol > first && _mdTableStops(src, bol, eol)) break;
    if (bs >= 0 && bs < bol) bs = src.indexOf('\\', bol);
    let n = bs < 0 || bs >= eol ? _mdPlainRowSpans(src, bol, eol) : _mdRowSpans(src, bol, eol);
    if (n >= 0) {
      // A row of a known width is read by position, so a blank cell (a name
      // or abundance of only spaces) keeps its place. Other rows come from
      // hand edits and are read as they always were, empty cells dropped.
      const positional = _mdIsRowWidth(n);
      if (!positional) n = _mdDropEmptySpans(n);
      if (n >= 5) {
        const a = MD_SPANS[0];
        const c0 = src.charCodeAt(a);
        if (!(c0 === 45 || ((c0 === 83 || c0 === 115) && _mdStartsSpecies(src, a, MD_SPANS[1])))) {
          _mdRowSighting(src, n, positional, out);
        }
      }
    }
    bol = eol + 1;
  }
  return out;
}

// Keeps only the non-empty cells of the last row read; their number.
const _mdDropEmptySpans = (n) => {
  let m = 0;
  for (let k = 0; k < n; k++) {
    const a = MD_SPANS[2 * k];
    const b = MD_SPANS[2 * k + 1];
    if (a === b) continue;
    MD_SPANS[2 * m] = a;
    MD_SPANS[2 * m + 1] = b;
    m++;
  }
  return m;
};

// Adds the sighting of the last row read (n cells), if it is one, and its
// join names to `out`.
const _mdRowSighting = (src, n, positional, out) => {
  let sci = _mdSpanText(src, 0, true);
  const sa = MD_TEXT_AT[0];
  const sb = MD_TEXT_AT[1];
  const common = _mdSpanIsDash(src, 1) ? '' : _mdSpanText(src, 1, false);
  // Where common stands; a dash reads as the empty name, as at sb.
  const ca = common === '' ? sb : MD_TEXT_AT[0];
  const cb = common === '' ? sb : MD_TEXT_AT[1];
  const sci0 = sci;
  // The names the row joins by, before the dash rules below.
  const sciName = sci;
  // The writer italicises even a blank name: such a cell reads like the dash
  // it writes for an empty one.
  if (sci === '' && positional && MD_SPANS[1] > MD_SPANS[0]) sci = MD_DASH;
  // A sighting with no scientific name is written as "*—*"; it reads back
  // as that empty name rather than as a species called "—".
  if (sci === MD_DASH && common) sci = '';
  else if (sci === '' || sci === 'Species') return;
  let abundance = '';
  let count = null;
  let aphia;
  let v;
  if (n >= 6) {
    abundance = _mdSpanIsDash(src, 2) ? '' : _mdSpanText(src, 2, false);
    count = _mdSpanInt(src, 3);
    aphia = _mdSpanIsDash(src, 4) ? null : _mdSpanInt(src, 4);
    v = 5;
  } else {
    const a = MD_SPANS[4];
    const c = MD_SPANS[5] === a + 1 ? src.charCodeAt(a) : 0;
    if (c === 82 || c === 79 || c === 67) abundance = c === 82 ? 'R' : c === 79 ? 'O' : 'C';
    else if (!(c === 0x2014 && !_mdSpansEscaped)) count = _mdSpanInt(src, 2);
    aphia = _mdSpanIsDash(src, 3) ? null : _mdSpanInt(src, 3);
    v = 4;
  }
  const validated = _mdSpanValidated(src, v);
  const ref = sci === sci0 && sa >= 0 && (common === '' || ca >= 0)
    ? _mdFindSpeciesAt(src, sa, sb, ca, cb, sci, common)
    : _mdFindSpecies(sci, common, true);
  const s = ref
    ? { scientificName: ref.sci, commonName: ref.common, aphiaId: aphia || ref.aphiaId || null, group: ref.group, abundance, validated: true }
    : { scientificName: sci, commonName: common || sci, aphiaId: aphia, group: '', abundance, validated };
  if (count !== null) s.count = count;
  if (n >= 8) {
    const video = _mdSpanText(src, 6, false);
    const time = _mdSpanText(src, 7, false);
    if (video && video !== MD_DASH) s.video = video;
    if (time && time !== MD_DASH) s.time = time;
  }
  out.sightings.push(s);
  out.keys.push(sciName, common);
};

// Whether cell k of the last row read says validated: it holds a check mark,
// or is "true" in any case.
const _mdSpanValidated = (s, k) => {
  if (_mdSpansEscaped) {
    const t = _mdSpanText(s, k, false);
    // Lowercasing keeps the length of any text that lowercases to "true".
    return t.indexOf(MD_CHECK) >= 0 || (t.length === 4 && t.toLowerCase() === 'true');
  }
  const a = MD_SPANS[2 * k];
  const b = MD_SPANS[2 * k + 1];
  for (let i = a; i < b; i++) {
    if (s.charCodeAt(i) === 0x2713) return true;
  }
  return b - a === 4 && s.slice(a, b).toLowerCase() === 'true';
};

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

// The Notes section of the body at src[from...].
function _mdNotesIn(src, from) {
  const head = _mdSectionStart(src, from, '## Notes');
  if (head < 0) return '';
  let a = head;
  while (src.charCodeAt(a) === 10) a++;
  const stop = src.indexOf('\n##', a);
  const rest = src.slice(a, stop < 0 ? src.length : stop);
  const trimmed = rest.trim();
  if (trimmed === MD_NO_NOTES) return '';
  // Unescaped before the trim: a "\##" that starts the text only once leading
  // spaces are gone did not start a line, so the writer never escaped it.
  // Text without "##" has nothing to unescape.
  return rest.indexOf('##') < 0 ? trimmed : rest.replace(/^\\(\\*##)/gm, '$1').trim();
}

// The Water type and Weather rows: the first row whose label starts with
// each, wherever it stands in the body at src[from...]. Both labels start
// with "W", and a label is its cell unescaped and trimmed, so only a line
// whose first cell starts with "W" can hold one: the walk goes from "W" to
// "W", ending once both are found, which in a written note is near the top.
// bs0 is the first backslash of the body, -1 for none.
function _mdConditionRows(src, from, dive, bs0) {
  let water = null;
  let weather = null;
  let bs = bs0; // the next backslash (-1: none)
  for (let w = src.indexOf('W', from); w >= 0 && (water === null || weather === null); w = src.indexOf('W', w + 1)) {
    // The "W" must stand first in the first cell of a line that starts
    // with "|", white space aside.
    let i = _mdBackSpaceInLine(src, w, from);
    if (i <= from || src.charCodeAt(i - 1) !== 124) continue;
    i = _mdBackSpaceInLine(src, i - 1, from);
    if (i > from && src.charCodeAt(i - 1) !== 10) continue;
    const bol = i;
    let eol = src.indexOf('\n', w);
    if (eol < 0) eol = src.length;
    if (bs >= 0 && bs < bol) bs = src.indexOf('\\', bol);
    if ((bs < 0 || bs >= eol ? _mdPlainRowSpans(src, bol, eol) : _mdRowSpans(src, bol, eol)) >= 2) {
      const label = _mdSpanText(src, 0, false);
      if (water === null && label.startsWith('Water type')) water = _mdSpanText(src, 1, false);
      if (weather === null && label.startsWith('Weather')) weather = _mdSpanText(src, 1, false);
    }
    w = eol;
  }
  if (weather && weather !== MD_DASH) dive.weather = weather;
  if (water && water !== MD_DASH) dive.watertype = water;
}

// The first index back from i, not before `start`, past white space other
// than a line feed.
const _mdBackSpaceInLine = (s, i, start) => {
  while (i > start && s.charCodeAt(i - 1) !== 10 && _mdIsSpace(s.charCodeAt(i - 1))) i--;
  return i;
};

// First index in `list` under `key` not yet taken, taking it; -1 if none.
// Each list is walked once, however many rows ask.
function _mdTakeFrom(map, key, taken) {
  const list = map.get(key);
  if (!list) return -1;
  while (list.pos < list.length && taken[list[list.pos]]) list.pos++;
  if (list.pos >= list.length) return -1;
  const j = list[list.pos++];
  taken[j] = 2;
  return j;
}

const _mdIndexAdd = (map, key, j) => {
  let list = map.get(key);
  if (!list) {
    list = [];
    list.pos = 0;
    map.set(key, list);
  }
  list.push(j);
};

// The frontmatter entries by their join names: both, scientific, common.
function _mdIndexEntries(entryKeys) {
  const both = new Map();
  const sci = new Map();
  const com = new Map();
  for (let j = 0; j < entryKeys.length >> 1; j++) {
    const ks = entryKeys[2 * j];
    const kc = entryKeys[2 * j + 1];
    _mdIndexAdd(both, ks + '\u0000' + kc, j);
    if (ks !== '') _mdIndexAdd(sci, ks, j);
    if (kc !== '') _mdIndexAdd(com, kc, j);
  }
  return { both, sci, com };
}

// What only the frontmatter entry of a sighting carries, its custom id and
// its clips (older notes), put on the sighting s as _mdEntryExtras gives them.
const _mdTakeExtras = (s, el) => {
  if (el instanceof MdEntry && el.clips === undefined && el.video === undefined) {
    // No clips: only the custom id to take.
    const id = el.custom_id;
    const cid = typeof id === 'string' ? id.trim() : _mdText(id).trim();
    if (cid && !s.customId) s.customId = cid;
    return;
  }
  if (el === null || typeof el !== 'object' || Array.isArray(el)) return;
  const cid = _mdText(_mdGet(el, 'custom_id')).trim();
  const clips = _mdGet(el, 'clips');
  if (Array.isArray(clips) && clips.length) {
    const out = clips.filter((c) => c && typeof c === 'object').map((c) => _mdClip(c, true));
    if (out.length) s.clips = out;
  } else if (_mdText(_mdGet(el, 'video')) !== '') {
    s.clips = [_mdClip(el, false)];
  }
  if (cid && !s.customId) s.customId = cid;
};

// Clips (older notes) and custom ids live only in the frontmatter entries,
// which the writer lays out one per sighting in table order. A row takes the
// entry at its own position when their names agree, so twins that differ in
// case or in quoting keep their own ids. Rows of hand-edited notes fall back
// to an entry of exactly the same names, then to the looser name match of
// earlier versions (first entry whose name matches in any case). `names`
// holds two names per sighting (scientific, common) that _mdJoinName turns
// into the names it joins by.
function _mdJoinEntries(marine, names, entries) {
  if (!entries.length) return;
  let keys = null;
  let entryKeys = null;
  // 0: entry j is free; 1: row j took it as its own (same position); 2:
  // another row took it.
  const taken = new Array(entries.length).fill(0);
  const twins = entries.length === marine.length;
  if (twins) {
    for (let i = 0; i < marine.length; i++) {
      // A row whose scientific or common name is its entry's, and not one
      // that joins as no name, agrees with it: both give the same join name.
      const rs = names[2 * i];
      const rc = names[2 * i + 1];
      const el = entries[i];
      if (el instanceof MdEntry && ((rs === el.scientific && rs !== '' && rs !== MD_DASH) ||
          (rc === el.common && rc !== '' && rc !== MD_DASH))) {
        taken[i] = 1;
        continue;
      }
      if (keys === null) {
        keys = _mdJoinNames(names);
        entryKeys = _mdEntryKeys(entries);
      }
      const ks = keys[2 * i];
      const kc = keys[2 * i + 1];
      const es = entryKeys[2 * i];
      const ec = entryKeys[2 * i + 1];
      if ((ks === es && kc === ec) || (ks !== '' && ks === es) || (kc !== '' && kc === ec)) {
        taken[i] = 1;
      }
    }
  }
  let exact = null;
  let loose = null;
  for (let i = 0; i < marine.length; i++) {
    const s = marine[i];
    if (twins && taken[i] === 1) {
      _mdTakeExtras(s, entries[i]);
      continue;
    }
    if (keys === null) {
      keys = _mdJoinNames(names);
      entryKeys = _mdEntryKeys(entries);
    }
    if (!exact) exact = _mdIndexEntries(entryKeys);
    const ks = keys[2 * i];
    const kc = keys[2 * i + 1];
    let j = _mdTakeFrom(exact.both, ks + '\u0000' + kc, taken);
    if (j < 0 && ks !== '') j = _mdTakeFrom(exact.sci, ks, taken);
    if (j < 0 && kc !== '') j = _mdTakeFrom(exact.com, kc, taken);
    if (j >= 0) {
      _mdTakeExtras(s, entries[j]);
      continue;
    }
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
    const extras = (sci && loose.sci.get(sci)) || (com && loose.com.get(com)) || null;
    if (!extras) continue;
    if (Array.isArray(extras.clips) && extras.clips.length) s.clips = extras.clips;
    if (extras.customId && !s.customId) s.customId = extras.customId;
  }
}

const _mdJoinNames = (names) => names.map(_mdJoinName);

// Two join names per frontmatter entry (scientific, common), as _mdEntryKey.
function _mdEntryKeys(entries) {
  const keys = [];
  for (let j = 0; j < entries.length; j++) {
    const el = entries[j];
    if (el instanceof MdEntry) {
      keys.push(_mdJoinName(el.scientific), _mdJoinName(el.common));
    } else {
      const k = _mdEntryKey(el);
      keys.push(k[0], k[1]);
    }
  }
  return keys;
}

function readDiveNote(text, filename) {
  const src = _mdNormalise(text);
  // The frontmatter is read as parseFrontmatter reads it, normalised once
  // more: a second byte order mark, or the CR of "\r\r\n", goes there too.
  // Text the first pass left as it was has neither.
  const same = typeof text === 'string' && src.length === text.length && src.charCodeAt(0) !== 0xfeff;
  let fm = new Array(MD_TOP_KEYS.length);
  const fmEnd = _mdReadBlock(same ? src : _mdNormalise(src), fm);
  if (fmEnd < 0) fm = new Array(MD_TOP_KEYS.length);
  const end = same ? fmEnd : _mdBlockEnd(src);
  let body = 0;
  if (end >= 0) {
    const closeEol = src.indexOf('\n', end + 1);
    body = closeEol < 0 ? src.length : closeEol + 1;
  }

  const fmSpecies = fm[35 /* species */];
  const entries = Array.isArray(fmSpecies) ? fmSpecies : [];
  // Rows before the first backslash are read from pipe to pipe.
  const bs = src.indexOf('\\', body);
  const table = _mdMarineTable(src, body, bs);
  const marine = table.sightings;
  let keys = table.keys;
  if (!marine.length) {
    const list = entries.length ? entries : _mdOlderSpeciesList(src.slice(body));
    keys = [];
    for (const el of list) {
      const s = _mdFallbackSighting(el);
      if (!s) continue;
      marine.push(s);
      const k = _mdEntryKey(el);
      keys.push(k[0], k[1]);
    }
  }

  const dive = _mdDiveFromValues(fm, filename, false);
  if (!dive.uid) dive.uid = mintUid();
  _mdJoinEntries(marine, keys, entries);
  dive.marine = marine;

  dive.notes = _mdNotesIn(src, body);
  _mdConditionRows(src, body, dive, bs);
  return dive;
}
