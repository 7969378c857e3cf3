// The offline cache of the plain browser: keeps the front end's files so the
// whole log opens and works without a connection, on a boat for instance.
// The desktop and mobile shells never register it; they serve the front end
// from the program itself.
//
// The web build writes the file lists and the cache's name in place of the
// marker below, from the files it actually emits; the name follows a hash of
// every cached file, so any change to one makes browsers fetch the new set.
'use strict';

/* offline-cache-lists */

// Waits before the second and third attempt at a file.
const SHELL_RETRY_WAITS_MS = [400, 800];

// The list's paths are the site's; a copy deployed under a sub-folder keeps
// them under its own scope.
function _scoped(path) {
  return new URL(path.replace(/^\//, ''), self.registration.scope).href;
}

// Only a direct, successful answer of our own origin is kept. A redirected
// one is what a login page or a captive portal in front of the site looks
// like, and would otherwise be replayed as the app forever.
function _isCacheable(response) {
  if (!response || !response.ok || response.redirected) return false;
  try {
    return new URL(response.url).origin === self.location.origin;
  } catch (e) {
    return false;
  }
}

function _sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One file for the cache, asked of the server again (no-cache) so a new
// version never stores an older copy from the browser's HTTP cache.
async function fetchShellFile(path, tries = 3) {
  let failure = null;
  for (let attempt = 0; attempt < tries; attempt++) {
    if (attempt > 0) await _sleep(SHELL_RETRY_WAITS_MS[Math.min(attempt - 1, SHELL_RETRY_WAITS_MS.length - 1)]);
    try {
      const response = await fetch(_scoped(path), { credentials: 'same-origin', cache: 'no-cache' });
      if (_isCacheable(response)) return response;
      failure = new Error(path + ': ' + (response.redirected ? 'redirected' : 'HTTP ' + response.status));
    } catch (e) {
      failure = e;
    }
  }
  throw failure;
}

// All critical files or none: a half-filled cache would open a broken page
// offline, while a failed install leaves the previous version in charge.
async function _installCritical() {
  const responses = await Promise.all(SHELL_CRITICAL.map((path) => fetchShellFile(path)));
  const existed = await caches.has(CACHE_NAME);
  const cache = await caches.open(CACHE_NAME);
  try {
    await Promise.all(SHELL_CRITICAL.map((path, i) => cache.put(_scoped(path), responses[i])));
  } catch (e) {
    // Storage full or the like: leave no partial cache under the new name.
    if (!existed) await caches.delete(CACHE_NAME);
    throw e;
  }
}

// Each deferred file on its own, fetched alongside the critical ones but
// stored only once they are, so a failed install leaves no cache behind.
async function _installDeferred(path, critical) {
  try {
    const response = await fetchShellFile(path);
    if (!(await critical.then(() => true, () => false))) return;
    const cache = await caches.open(CACHE_NAME);
    await cache.put(_scoped(path), response);
  } catch (e) {
    console.warn('Velmora offline cache: ' + path + ' was not cached (' + (e && e.message || e) + ')');
  }
}

// An unbuilt copy (served straight from the source folder) has no lists.
const SHELL_BUILT = typeof CACHE_NAME === 'string';

self.addEventListener('install', (event) => {
  if (!SHELL_BUILT) {
    event.waitUntil(Promise.reject(new Error('this copy of the offline cache worker was not built')));
    return;
  }
  const critical = _installCritical();
  const deferred = Promise.all(SHELL_DEFERRED.map((path) => _installDeferred(path, critical)));
  event.waitUntil(critical.then(() => {
    self.skipWaiting();
    return deferred;
  }));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const names = await caches.keys();
    await Promise.all(names.filter((name) => name !== CACHE_NAME).map((name) => caches.delete(name)));
    await self.clients.claim();
  })());
});

// A navigation to the app page itself ("/" or "/index.html", any query).
// Other addresses opened directly (the licence text) are plain files: their
// answer must never replace the page kept under "/".
function _isAppPage(url) {
  const scope = new URL(self.registration.scope);
  return url.pathname === scope.pathname || url.pathname === scope.pathname + 'index.html';
}

// The kept page answers at once; the network is asked every time too, and
// its answer becomes the kept page for the next start.
function _answerNavigation(event) {
  const key = _scoped('/');
  const network = fetch(event.request);
  event.waitUntil(network.then((response) => {
    if (!_isCacheable(response)) return undefined;
    const copy = response.clone();
    return caches.has(CACHE_NAME).then((present) => {
      if (!present) return undefined;
      return caches.open(CACHE_NAME).then((cache) => cache.put(key, copy));
    });
  }).catch(() => {}));
  return caches.match(key, { cacheName: CACHE_NAME }).then((kept) => kept || network);
}

function _answerFromCache(request) {
  return caches.match(request, { cacheName: CACHE_NAME }).then((kept) => kept || fetch(request));
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // Other origins (map tiles, look-ups) and anything but reads go to the
  // network as usual; the cache only ever holds answers to reads.
  if (!SHELL_BUILT || url.origin !== self.location.origin || request.method !== 'GET') return;
  if (request.mode === 'navigate' && _isAppPage(url)) {
    event.respondWith(_answerNavigation(event));
    return;
  }
  event.respondWith(_answerFromCache(request));
});
