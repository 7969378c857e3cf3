// Watch mode: the dive's sightings in browse order, each opening onto the
// moments it was filmed, and the ▶ other views put on a sighting with clips.

'use strict';

function _fvWatchName(s) {
  return _trimmedText(s.commonName) || _trimmedText(s.scientificName);
}

// By group in the browse order (unknown groups last), then by name.
function _fvWatchOrder(list) {
  var rank = function (s) {
    var i = BROWSE_GROUPS.indexOf(_trimmedText(s.group));
    return i < 0 ? BROWSE_GROUPS.length : i;
  };
  return list.map(function (s, i) { return { s: s, i: i, g: rank(s), n: _fvWatchName(s) }; })
    .sort(function (a, b) {
      if (a.g !== b.g) return a.g - b.g;
      return a.n.localeCompare(b.n) || a.i - b.i;
    })
    .map(function (k) { return k.s; });
}

function _fvWatchClipHtml(c) {
  var file = _videoLastElement(_trimmedText(c.video));
  var time = _trimmedText(c.time);
  var t = _fvParseClipTime(time);
  var at = _trimmedText(c.video) && t !== null
    ? '<button type="button" class="fv-jump" data-fv="jump" data-file="' + esc(_trimmedText(c.video)) + '" data-time="' + t +
      '">\u25B6 ' + esc(time) + '</button>'
    : '<span class="fv-jump-off">' + esc(time || '\u2014') + '</span>';
  var note = _trimmedText(c.note);
  return '<li class="fv-clip">' + at + '<span class="fv-clip-file" title="' + esc(file) + '">' + esc(file) + '</span>' +
    (note ? '<span class="fv-clip-note">' + esc(note) + '</span>' : '') + '</li>';
}

function _fvWatchRowHtml(s) {
  var key = _footageSpeciesKey(s);
  var clips = _sightingClips(s).filter(Boolean);
  var open = !!key && key === _fv.expandKey;
  var sci = _trimmedText(s.scientificName);
  var name = _fvWatchName(s) || '\u2014';
  var photo = Object.prototype.hasOwnProperty.call(SP_PHOTO_MAP, sci) ? SP_PHOTO_MAP[sci] : '';
  var iucn = Object.prototype.hasOwnProperty.call(SP_IUCN_MAP, sci) ? _iucnBadgeHtml(SP_IUCN_MAP[sci]) : '';
  var count = clips.length ? (open ? '\u25BE ' : '\u25B8 ') + clips.length : '\u2014';
  var h = '<li class="fv-sp' + (open ? ' is-open' : '') + '">' +
    '<button type="button" class="fv-sp-row" data-fv="expand" data-key="' + esc(key) + '" aria-expanded="' + open + '"' +
    (clips.length ? '' : ' disabled') + '>' +
    '<span class="fv-sp-thumb">' + (photo
      ? '<img src="' + esc(photo) + '" alt="" loading="lazy" decoding="async">'
      : '<span aria-hidden="true">' + esc(groupEmoji(_trimmedText(s.group))) + '</span>') + '</span>' +
    '<span class="fv-sp-names"><span class="fv-sp-name">' + esc(name) + '</span>' +
    (sci && sci !== name ? '<span class="fv-sp-sci">' + esc(sci) + '</span>' : '') + '</span>' +
    iucn + '<span class="fv-sp-count">' + count + '</span></button>';
  if (open) h += '<ul class="fv-clips">' + clips.map(_fvWatchClipHtml).join('') + '</ul>';
  return h + '</li>';
}

function _fvWatchColumnHtml(dive) {
  var list = _fvWatchOrder(_fvSightings(dive));
  var head = '<div class="fv-col-head"><h3 class="fv-h">Sightings <span class="fv-count">' + list.length + '</span></h3></div>';
  if (!list.length) return head + '<p class="fv-empty">No sightings logged for this dive.</p>';
  return head + '<ul class="fv-scroll fv-sps">' + list.map(_fvWatchRowHtml).join('') + '</ul>';
}

// One row open at a time; the same key again closes it.
function toggleWatchExpand(key) {
  if (!key) return;
  _fv.expandKey = _fv.expandKey === key ? null : String(key);
  _fvRefreshRight();
}

/* The ▶ on sighting cards elsewhere ---------------------------------- */

function _vidMarkHtml(sighting, diveId) {
  var clip = _sightingClips(sighting).find(Boolean);
  if (!clip) return '';
  var file = _videoLastElement(_trimmedText(clip.video));
  var time = _trimmedText(clip.time);
  var at = time ? ' @ ' + time : '';
  // Where the view cannot open, the mark only tells.
  if (!_fvCanOpen()) {
    return '<span class="vid-mark is-passive" title="' + esc('Footage: ' + file + at) + '">\u25B6</span>';
  }
  var hover = 'In ' + file + at + ' \u2014 click to watch';
  var call = 'openFootage(' + JSON.stringify(diveId) + ', {mode: \'watch\', expandKey: ' +
    JSON.stringify(_footageSpeciesKey(sighting)) + '})';
  // A span: the mark often sits inside a card that is itself a button.
  return '<span class="vid-mark" role="button" tabindex="0" title="' + esc(hover) + '" aria-label="' + esc(hover) + '"' +
    ' onclick="event.stopPropagation(); ' + esc(call) + '"' +
    ' onkeydown="if (event.key === \'Enter\' || event.key === \' \') { event.preventDefault(); event.stopPropagation(); ' +
    esc(call) + '; }">\u25B6</span>';
}
