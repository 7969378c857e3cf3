// The site map. For now it holds the loader of the map kit (Leaflet), which
// the log form's pin map shares; the History map itself lands here later.

var MAP_KIT_BASE = 'vendor/leaflet/';

var _leafletLoaded = false;
var _leafletLoading = null;

// Resolves once the kit is usable. Both the style sheet and the script must
// have loaded: the kit finds its default marker image through a rule of the
// style sheet, and a marker made before that rule applies keeps a broken
// image for the rest of the session. A failed load is not remembered, so
// the next call tries again (the diver may be back in coverage).
function loadLeaflet() {
  if (_leafletLoaded && window.L) return Promise.resolve(window.L);
  // Callers arriving while a load is under way share it rather than
  // appending the kit a second time.
  if (_leafletLoading) return _leafletLoading;
  _leafletLoading = new Promise(function (resolve, reject) {
    var head = document.head || document.getElementsByTagName('head')[0];
    var css = document.createElement('link');
    css.rel = 'stylesheet';
    css.href = MAP_KIT_BASE + 'leaflet.css';
    css.setAttribute('data-map-kit', '1');
    var js = document.createElement('script');
    js.src = MAP_KIT_BASE + 'leaflet.js';
    js.async = false;
    js.setAttribute('data-map-kit', '1');
    var pending = 2;
    var failed = false;
    function done() {
      if (failed) return;
      pending -= 1;
      if (pending === 0) resolve();
    }
    function fail() {
      if (failed) return;
      failed = true;
      // Leave no half-loaded kit behind for the retry to trip over.
      [css, js].forEach(function (el) { if (el.parentNode) el.parentNode.removeChild(el); });
      reject(new Error('The map kit could not be loaded'));
    }
    css.onload = done;
    css.onerror = fail;
    js.onload = done;
    js.onerror = fail;
    head.appendChild(css);
    head.appendChild(js);
  }).then(function () {
    if (!window.L || !window.L.Icon || !window.L.Icon.Default) throw new Error('The map kit did not start');
    // The path only: the kit prefixes icon file names with it itself.
    window.L.Icon.Default.imagePath = MAP_KIT_BASE + 'images/';
    _leafletLoaded = true;
    _leafletLoading = null;
    return window.L;
  }, function (e) {
    _leafletLoading = null;
    throw e;
  });
  return _leafletLoading;
}
