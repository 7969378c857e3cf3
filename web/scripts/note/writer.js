// Dive notes: the writer. generateFrontmatter turns a dive record into the
// YAML block at the top of a note and generateMD into the markdown body
// people read, in one fixed layout: the headline, the Conditions, Dive
// profile and Gas & equipment tables, the marine-life and footage tables,
// the Notes section and the sign-off. Values go through the value forms of
// identity.js, so cells and Notes lines are escaped as the comment at the top
// of body.js sets out, and the reader there can take them back unchanged.

'use strict';

// ---------------------------------------------------------------- writers

function _mdTag(v) {
  return _mdOneLine(v).toLowerCase().replace(/\s+/g, '-');
}

// Values the reader set aside as implausible (a depth of 1e308 m typed in
// by hand) go back into the frontmatter as they were, until the diver gives
// the field a value of their own: reading the log never loses the diver's
// text, even when the note is rewritten for another reason.
function _mdWithSetAside(dive) {
  const kept = dive._implausible;
  if (!kept || typeof kept !== 'object') return dive;
  const out = Object.assign({}, dive);
  for (const k of Object.keys(kept)) {
    if (Object.prototype.hasOwnProperty.call(dive, k) && !_mdIsSet(dive[k])) out[k] = kept[k];
  }
  return out;
}

function generateFrontmatter(dive) {
  const d = _mdWithSetAside(dive || {});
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
