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
