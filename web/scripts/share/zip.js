// Zip archives for sharing and exporting: safe entry names and the archive
// itself. The bytes are laid out by fflate (vendored beside the assets and
// loaded on first use); every entry is stored uncompressed, since notes and
// sidecars are small and a shared file should open in any unzip tool.
//
// Some platforms allow the share sheet only while the click that asked for
// it is still running, so the archive has to be built without waiting: the
// library is warmed when the share menu opens or the settings panel shows,
// and buildZip itself is synchronous.

'use strict';

var ZIP_LIB_SRC = 'vendor/fflate/fflate.js';
var ZIP_MIME = 'application/zip';
// General-purpose flag bit 11: the entry's name is UTF-8.
var ZIP_FLAG_UTF8 = 0x0800;
// "Made by" a Unix host (zip version 2.0 in the low byte). Info-ZIP's unzip
// reads names from an MS-DOS host as a DOS code page even when they are
// flagged UTF-8, so "Blåvand" would unpack as mojibake; a Unix host's names
// are taken as flagged, and every other tool reads the flag either way.
var ZIP_MADE_BY_UNIX = 3;
// A Unix host's external attributes are the file's mode: a plain file,
// rw-r--r--, or the unpacked files would come out with no permissions.
var ZIP_REGULAR_FILE_ATTRS = (0x81a4 << 16) >>> 0;

var _zipLoad = null;

function _zipReady() {
  var lib = window.fflate;
  return !!lib && typeof lib.zipSync === 'function';
}

// Resolves with the library, loading it once; a failed load may be retried.
function _zipLibrary() {
  if (_zipReady()) return Promise.resolve(window.fflate);
  if (!_zipLoad) {
    _zipLoad = _loadGlobalScript(ZIP_LIB_SRC, 'fflate', 'The zip library').then(function (lib) {
      if (!lib || typeof lib.zipSync !== 'function') throw new Error('The zip library did not load');
      return lib;
    });
    _zipLoad.catch(function () { _zipLoad = null; });
  }
  return _zipLoad;
}

// Starts the load ahead of the click that will need it.
function _warmZipLibrary() {
  _zipLibrary().catch(function (e) { if (window.console) console.warn('Velmora: ' + e.message); });
}

/* Names --------------------------------------------------------------- */

// One path segment that cannot climb out of, or into, another folder when
// the archive (or an export folder) is unpacked: "." and ".." segments go,
// the rest are joined with "_", characters some file systems refuse become
// "_", and leading dots go, so no hidden file is made. Never empty.
function _safeFileName(name) {
  var s = String(name === null || name === undefined ? '' : name)
    .replace(/[\u0000-\u001f\u007f]/g, '')
    .split(/[\/\\]/)
    .filter(function (seg) { return seg !== '' && seg !== '.' && seg !== '..'; })
    .join('_')
    .replace(/[:*?"<>|]/g, '_')
    .trim()
    .replace(/^[.\s]+/, '')
    .replace(/[.\s]+$/, '');
  return s || 'file';
}

// "name (2).ext" for the second of a name already used. `taken` holds the
// lower-cased names given out so far (case-insensitive disks would fold two
// names into one file); the name returned is added to it.
function _uniqueFileName(name, taken) {
  var out = name;
  if (taken.has(out.toLowerCase())) {
    var dot = name.lastIndexOf('.');
    var stem = dot > 0 ? name.slice(0, dot) : name;
    var ext = dot > 0 ? name.slice(dot) : '';
    for (var n = 2; taken.has(out.toLowerCase()); n++) out = stem + ' (' + n + ')' + ext;
  }
  taken.add(out.toLowerCase());
  return out;
}

/* The archive ----------------------------------------------------------- */

// The library tells a file from a folder by `instanceof Uint8Array`, so
// text is encoded by the library itself, into its own kind of array.
function _zipBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data && typeof data.byteLength === 'number') return new Uint8Array(data);
  return window.fflate.strToU8(data === null || data === undefined ? '' : String(data));
}

// fflate marks a name as UTF-8 only when it is not plain ASCII; every entry
// here carries the flag, so readers never guess at a code page. Stored
// entries have no data descriptor, so each header sits right after the
// previous entry's bytes.
function _zipMarkUtf8(out) {
  var view = new DataView(out.buffer, out.byteOffset, out.byteLength);
  var end = out.byteLength - 22;
  var count = view.getUint16(end + 10, true);
  var dir = view.getUint32(end + 16, true);
  var p = 0;
  for (var i = 0; i < count; i++) {
    view.setUint16(p + 6, view.getUint16(p + 6, true) | ZIP_FLAG_UTF8, true);
    p += 30 + view.getUint16(p + 26, true) + view.getUint16(p + 28, true) + view.getUint32(p + 18, true);
  }
  p = dir;
  for (var j = 0; j < count; j++) {
    view.setUint16(p + 8, view.getUint16(p + 8, true) | ZIP_FLAG_UTF8, true);
    p += 46 + view.getUint16(p + 28, true) + view.getUint16(p + 30, true) + view.getUint16(p + 32, true);
  }
}

// entries: [{ name, data }] with data as bytes or text → an application/zip
// Blob. Names are made safe and unique (see above). Throws when the library
// is not loaded yet (see _zipLibrary).
function buildZip(entries) {
  if (!_zipReady()) throw new Error('The zip library is not loaded yet');
  // No prototype: a file may be called "__proto__" like any other.
  var files = Object.create(null);
  var taken = new Set();
  (Array.isArray(entries) ? entries : []).forEach(function (e) {
    if (!e) return;
    files[_uniqueFileName(_safeFileName(e.name), taken)] = _zipBytes(e.data);
  });
  var out = window.fflate.zipSync(files, {
    level: 0,
    mtime: new Date(),
    os: ZIP_MADE_BY_UNIX,
    attrs: ZIP_REGULAR_FILE_ATTRS
  });
  _zipMarkUtf8(out);
  return new Blob([out], { type: ZIP_MIME });
}

// The same archive once the library is there: for a caller that can wait.
function _buildZipWhenReady(entries) {
  return _zipLibrary().then(function () { return buildZip(entries); });
}

// The archive as a promise, built at once when the library is already here,
// so a share sheet opened with it still runs inside the click.
function _buildZipSoon(entries) {
  try {
    return _zipReady() ? Promise.resolve(buildZip(entries)) : _buildZipWhenReady(entries);
  } catch (e) {
    return Promise.reject(e);
  }
}
