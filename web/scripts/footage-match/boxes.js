// A camera file's own recorded start time, read from its movie header
// (ISO-BMFF / QuickTime boxes) without ever loading the media data: a few
// 16-byte box headers and 20 bytes of `mvhd`, so a multi-gigabyte clip
// costs a handful of small reads however its boxes are laid out (cameras
// write `moov` after the media, encoders with faststart before it).
//
// A file is { read(offset, len) → Promise of bytes, size, modified }: the
// browser slices its File, the desktop shell asks read_file_range. Bytes may
// be a Uint8Array or a plain array of numbers; only indexing is used.

'use strict';

var FMAT_BOX_HEADER_READ = 16;
var FMAT_MVHD_READ = 20;
// A walk looks at no more boxes than this on one level. Real files have a
// handful; a damaged file made of tiny boxes must not cost thousands of reads.
var FMAT_MAX_BOXES = 64;

function _fmatU32(b, i) {
  return b[i] * 16777216 + ((b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]);
}

// A 64-bit big-endian value, or -1 when it is beyond what a Number holds
// exactly (no real file is that large, so it can only be damage).
function _fmatU64(b, i) {
  var hi = _fmatU32(b, i);
  if (hi > 0x1FFFFF) return -1;
  return hi * 4294967296 + _fmatU32(b, i + 4);
}

// Bytes at offset, or null for a failed read: a failure reads as "not
// there", never as an error of the batch.
async function _fmatRead(file, offset, len) {
  try {
    var bytes = await file.read(offset, len);
    return bytes && typeof bytes.length === 'number' ? bytes : null;
  } catch (e) {
    return null;
  }
}

// The first box of `type` among the sibling boxes in [from, to):
// { start, end } of its data, or null. Every step moves forward by at
// least a header, so damaged sizes end the walk instead of looping.
async function _fmatFindBox(file, type, from, to) {
  var pos = from;
  for (var seen = 0; to - pos >= 8 && seen < FMAT_MAX_BOXES; seen++) {
    var h = await _fmatRead(file, pos, Math.min(FMAT_BOX_HEADER_READ, to - pos));
    if (!h || h.length < 8) return null;
    var size = _fmatU32(h, 0);
    var name = String.fromCharCode(h[4], h[5], h[6], h[7]);
    var header = 8;
    if (size === 1) {
      if (h.length < 16) return null;
      size = _fmatU64(h, 8);
      if (size < 0) return null;
      header = 16;
    } else if (size === 0) {
      size = to - pos;
    }
    if (size < header) return null;
    if (name === type) return { start: pos + header, end: Math.min(pos + size, to) };
    pos += size;
  }
  return null;
}

// Seconds since 1904 in the movie header, as wall-clock milliseconds, or
// null. Cameras record their own clock's reading as if it were UTC, so
// reading the fields back with getUTC* gives the camera's wall clock, in
// whatever zone the review happens.
async function _fmatContainerTime(file) {
  var size = Number(file.size) || 0;
  var moov = await _fmatFindBox(file, 'moov', 0, size);
  if (!moov) return null;
  var mvhd = await _fmatFindBox(file, 'mvhd', moov.start, moov.end);
  if (!mvhd) return null;
  var d = await _fmatRead(file, mvhd.start, Math.min(FMAT_MVHD_READ, mvhd.end - mvhd.start));
  if (!d || d.length < 12) return null;
  var secs;
  if (d[0] === 0) secs = _fmatU32(d, 4);
  else if (d[0] === 1) secs = _fmatU64(d, 4);
  else return null;
  if (secs < 0) return null;
  var ms = (secs - FMAT_EPOCH_1904_OFFSET) * 1000;
  return _fmatPlausible(ms) ? ms : null;
}

// { ms, source } with ms in wall-clock milliseconds, or null when the
// video has no usable time. The file date is a true instant, so it is
// turned into this computer's wall clock once; an unset camera clock
// (1904, 1970) falls back to it.
async function _fmatReadCaptureTime(file) {
  var ms = null;
  try { ms = await _fmatContainerTime(file); } catch (e) { ms = null; }
  if (ms !== null) return { ms: ms, source: 'container' };
  var modified = Number(file.modified);
  if (!(modified > 0)) return null;
  var wall = _fmatWallClockOf(modified);
  return _fmatPlausible(wall) ? { ms: wall, source: 'modified' } : null;
}
