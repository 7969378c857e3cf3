// jsdom page harness for front-end unit tests.
//
// loadPage() builds a window from web/index.html and lets jsdom run the real
// scripts of the page: the <script src> files (served from web/) and the
// inline blocks, in document order, as classic scripts sharing one global
// scope, exactly as a browser would. Top-level function declarations and
// `var`s become window properties; `let`/`const` globals are reachable with
// page.eval('name').
//
//   const page = await loadPage({ hash: 'settings', localStorage: { 'orvane-theme': 'dark' } });
//   assert.deepEqual(page.errors, []);
//   page.window.mintUid();
//   page.close();
//
// loadScripts() runs only the scripts it is given, for modules that need no
// page around them (the shared helpers, the note format, the merge):
//
//   const w = await loadScripts(['scripts/helpers.js', 'scripts/note/identity.js',
//     'scripts/note/writer.js', 'scripts/note/frontmatter.js', 'scripts/note/body.js']);
//   w.readDiveNote(text, 'dive-001-reef.md');
//   w.close();

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { webcrypto } from 'node:crypto';
import { JSDOM, ResourceLoader, VirtualConsole } from 'jsdom';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WEB = path.join(ROOT, 'web');
const ORIGIN = 'http://localhost';
const LEAFLET_DIST = path.join(ROOT, 'node_modules', 'leaflet', 'dist');
const FFLATE_BUNDLE = path.join(ROOT, 'node_modules', 'fflate', 'umd', 'index.js');

// Serves the page's own assets from web/. Anything outside web/ or not on
// the page's origin is refused, so a test never reaches the network.
class WebAssetLoader extends ResourceLoader {
  // jsdom aborts requests still open when a window closes; a file read has
  // nothing to abort, but the promise must offer the method.
  fetch(url) {
    const p = this.readAsset(url);
    p.abort = () => {};
    return p;
  }

  readAsset(url) {
    const u = new URL(url);
    if (u.origin !== ORIGIN) return Promise.reject(new Error('blocked outside request: ' + url));
    const vendored = /^\/vendor\/leaflet\/(.+)$/.exec(decodeURIComponent(u.pathname));
    // The build copies the map kit here from npm; the page sees the same files.
    if (vendored) {
      const file = path.resolve(LEAFLET_DIST, vendored[1]);
      if (!file.startsWith(LEAFLET_DIST + path.sep)) return Promise.reject(new Error('outside the map kit: ' + url));
      return readFile(file);
    }
    // The zip library, copied by the build from npm's browser bundle.
    if (decodeURIComponent(u.pathname) === '/vendor/fflate/fflate.js') return readFile(FFLATE_BUNDLE);
    const file = path.resolve(WEB, '.' + decodeURIComponent(u.pathname));
    if (file !== WEB && !file.startsWith(WEB + path.sep)) {
      return Promise.reject(new Error('outside web/: ' + url));
    }
    return readFile(file);
  }
}

// A MediaQueryList stand-in. `prefers-color-scheme` follows the page's
// current scheme (see setColorScheme); other queries answer from `media`.
function installMatchMedia(window, state) {
  window.matchMedia = (query) => {
    const q = String(query);
    const answer = () => {
      const m = /prefers-color-scheme:\s*(dark|light)/.exec(q);
      if (m) return m[1] === state.colorScheme;
      return Boolean(state.media[q]);
    };
    const listeners = new Set();
    const mql = {
      media: q,
      onchange: null,
      get matches() { return answer(); },
      addEventListener(type, fn) { if (type === 'change' && fn) listeners.add(fn); },
      removeEventListener(type, fn) { if (type === 'change') listeners.delete(fn); },
      addListener(fn) { if (fn) listeners.add(fn); },
      removeListener(fn) { listeners.delete(fn); },
      dispatchEvent() { return true; },
    };
    state.lists.push({ mql, listeners });
    return mql;
  };
}

// Browser features jsdom lacks that the page uses for layout niceties.
// Scrolling is recorded so tests can check scroll positions.
function installLayoutStubs(window) {
  let x = 0;
  let y = 0;
  const scrollTo = (a, b) => {
    const o = a !== null && typeof a === 'object' ? a : { left: a, top: b };
    if (Number.isFinite(Number(o.left))) x = Number(o.left);
    if (Number.isFinite(Number(o.top))) y = Number(o.top);
  };
  Object.defineProperty(window, 'scrollX', { get: () => x, configurable: true });
  Object.defineProperty(window, 'scrollY', { get: () => y, configurable: true });
  Object.defineProperty(window, 'pageXOffset', { get: () => x, configurable: true });
  Object.defineProperty(window, 'pageYOffset', { get: () => y, configurable: true });
  window.scrollTo = scrollTo;
  window.scroll = scrollTo;
  window.scrollBy = (a, b) => {
    const o = a !== null && typeof a === 'object' ? a : { left: a, top: b };
    scrollTo({ left: x + (Number(o.left) || 0), top: y + (Number(o.top) || 0) });
  };
  window.Element.prototype.scrollIntoView = function scrollIntoView() {};
  window.Element.prototype.scrollTo = function elementScrollTo() {};
}

// Every host serves the page an endpoints file beside index.html (the
// desktop shell its effective one, from memory), however offline the rest
// is; other requests go to the test's fetch.
function servingEndpoints(window, endpoints, fetch) {
  if (endpoints === null) return fetch;
  const body = JSON.stringify(endpoints);
  return (url, init) => {
    const u = new URL(String(url), window.location.href);
    if (u.origin !== window.location.origin || u.pathname !== '/endpoints.json') return fetch(url, init);
    return Promise.resolve({
      ok: true,
      status: 200,
      json: () => Promise.resolve(window.JSON.parse(body)),
      text: () => Promise.resolve(body),
    });
  };
}

/**
 * A stand-in for the desktop shell's command bridge: `invoke(name, args)`
 * resolves with the handler's result, or rejects with the handler's thrown
 * value as a plain string, the way the shell reports errors. Unknown commands
 * reject with "unknown command: NAME". Every call is recorded in `calls`.
 */
export function makeBridge(handlers = {}) {
  const calls = [];
  return {
    calls,
    invoke(name, args) {
      calls.push({ name, args });
      const h = handlers[name];
      if (typeof h !== 'function') return Promise.reject('unknown command: ' + name);
      return Promise.resolve().then(() => h(args)).catch((e) => {
        throw typeof e === 'string' ? e : (e && e.message) || String(e);
      });
    },
  };
}

const PAGE_FAULT_GAPS = /window\.(alert|confirm|prompt)|navigation/;

function consoleText(value) {
  if (value && typeof value === 'object' && typeof value.message === 'string') {
    return (value.name ? value.name + ': ' : '') + value.message;
  }
  return String(value);
}

/**
 * Wires an error collector to a window: uncaught errors in scripts, event
 * handlers and timers, unhandled promise rejections, and console.error calls
 * (except those matching `expected`), each as an Error or the rejected value.
 * jsdom's own "not implemented" notices go to `gaps`. Returns the array,
 * which fills as errors happen.
 */
export function collectErrors(window, virtualConsole, into = [], gaps = [], expected = []) {
  if (virtualConsole) {
    // The page logs what it catches (a boot step that failed, a fault turned
    // into a toast): a logged error is an error, unless the test said it
    // provokes exactly that one.
    virtualConsole.on('error', (...args) => {
      const text = args.map(consoleText).join(' ');
      if (expected.some((re) => re.test(text))) return;
      const e = args.find((a) => a instanceof Error || (a && typeof a.stack === 'string'));
      into.push(Object.assign(new Error('console.error: ' + text), e ? { cause: e } : {}));
    });
    virtualConsole.on('jsdomError', (e) => {
      // Script errors also arrive as window "error" events; keep one copy.
      if (e && e.type === 'unhandled exception') return;
      // jsdom's own missing features are not faults of the page, except
      // those a real browser would show the diver: a native dialog, or a
      // navigation away from the app.
      if (e && e.type === 'not implemented' && !PAGE_FAULT_GAPS.test(e.message)) gaps.push(e.message);
      else into.push(e);
    });
  }
  window.addEventListener('error', (ev) => into.push(ev.error || new Error(ev.message)));
  window.addEventListener('unhandledrejection', (ev) => into.push(ev.reason));
  return into;
}

/**
 * Runs the given scripts (paths under web/, in this order) in a blank window
 * and resolves with that window. A script that fails to load or throws while
 * it runs rejects the promise, so a test never runs against half a module.
 * fetch rejects as if offline; crypto.getRandomValues is available.
 */
export async function loadScripts(files) {
  const html = '<!doctype html><html><head></head><body>' +
    files.map((f) => '<script src="' + String(f).replace(/[&"<>]/g, '') + '"></script>').join('') +
    '</body></html>';
  const virtualConsole = new VirtualConsole();
  const errors = [];
  const dom = new JSDOM(html, {
    url: ORIGIN + '/index.html',
    runScripts: 'dangerously',
    resources: new WebAssetLoader(),
    virtualConsole,
    beforeParse(window) {
      collectErrors(window, virtualConsole, errors);
      if (!window.crypto || typeof window.crypto.getRandomValues !== 'function') {
        Object.defineProperty(window, 'crypto', { value: webcrypto, configurable: true });
      }
      window.fetch = () => Promise.reject(new window.TypeError('Failed to fetch'));
    },
  });
  const { window } = dom;
  if (window.document.readyState !== 'complete') {
    await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  }
  if (errors.length) {
    window.close();
    throw errors[0];
  }
  return window;
}

/**
 * Loads web/index.html with its scripts.
 *
 * Options:
 *   url           full page URL (default http://localhost/index.html)
 *   hash          shortcut for the URL's hash, without "#"
 *   localStorage  object of key → value seeded before any script runs;
 *                 non-string values are stored as JSON
 *   colorScheme   'light' (default) or 'dark': what prefers-color-scheme answers
 *   media         object of other media query → boolean
 *   bridge        value for window.velmoraBridge (see makeBridge); absent
 *                 means a plain browser
 *   userAgent     navigator.userAgent
 *   fetch         window.fetch; default rejects, like a host that is offline
 *   endpoints     the endpoints file the host serves at endpoints.json, as an
 *                 object (default: the shipped web/endpoints.json); null
 *                 serves none, so that request reaches `fetch` like any other
 *   html          page markup to use instead of web/index.html
 *   beforeScripts function(window) run after the stubs, before any script
 *   console       true to forward the page's console to the test output
 *   expectedConsoleErrors  RegExps for the console.error texts the test
 *                 provokes on purpose; any other console.error is recorded
 *                 in `errors` like an uncaught one
 *
 * Returns { window, document, dom, errors, notImplemented, eval, set, setColorScheme,
 * tick, close }. window.scrollTo and friends are recorded in scrollX/scrollY.
 */
export async function loadPage(options = {}) {
  const html = options.html ?? await readFile(path.join(WEB, 'index.html'), 'utf8');
  let url = options.url ?? ORIGIN + '/index.html';
  if (options.hash !== undefined) url = url.replace(/#.*$/, '') + '#' + options.hash;

  const virtualConsole = new VirtualConsole();
  if (options.console) virtualConsole.sendTo(console, { omitJSDOMErrors: true });
  const errors = [];
  const notImplemented = [];
  const scheme = { colorScheme: options.colorScheme === 'dark' ? 'dark' : 'light', media: options.media || {}, lists: [] };
  const endpoints = options.endpoints === undefined
    ? JSON.parse(await readFile(path.join(WEB, 'endpoints.json'), 'utf8'))
    : options.endpoints;

  const dom = new JSDOM(html, {
    url,
    runScripts: 'dangerously',
    resources: new WebAssetLoader({ userAgent: options.userAgent }),
    pretendToBeVisual: true,
    virtualConsole,
    beforeParse(window) {
      collectErrors(window, virtualConsole, errors, notImplemented, options.expectedConsoleErrors);
      installLayoutStubs(window);
      if (!window.crypto || typeof window.crypto.getRandomValues !== 'function') {
        Object.defineProperty(window, 'crypto', { value: webcrypto, configurable: true });
      }
      installMatchMedia(window, scheme);
      window.fetch = servingEndpoints(window, endpoints,
        options.fetch ?? (() => Promise.reject(new window.TypeError('Failed to fetch'))));
      if (options.bridge !== undefined) window.velmoraBridge = options.bridge;
      for (const [k, v] of Object.entries(options.localStorage || {})) {
        window.localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
      }
      if (options.beforeScripts) options.beforeScripts(window);
    },
  });
  const { window } = dom;
  if (window.document.readyState !== 'complete') {
    await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
  }

  let errorsRead = false;
  return {
    dom,
    window,
    document: window.document,
    /** Errors so far (see collectErrors); reading them means the test judges them. */
    get errors() { errorsRead = true; return errors; },
    /** jsdom "not implemented" notices: features a real browser has. */
    notImplemented,
    /** Evaluates code in the page's global scope (sees `let`/`const` globals). */
    eval: (code) => window.eval(code),
    /**
     * Assigns a page global by name. Works whether a page script declared it
     * with `let` (not a window property) or not at all.
     */
    set(name, value) {
      window.__harnessValue = value;
      try {
        window.eval(name + ' = window.__harnessValue');
      } finally {
        delete window.__harnessValue;
      }
    },
    /** Flips prefers-color-scheme and fires change listeners, as the OS would. */
    setColorScheme(next) {
      scheme.colorScheme = next === 'dark' ? 'dark' : 'light';
      for (const { mql, listeners } of scheme.lists) {
        if (!/prefers-color-scheme/.test(mql.media)) continue;
        const ev = { matches: mql.matches, media: mql.media };
        if (typeof mql.onchange === 'function') mql.onchange(ev);
        for (const fn of listeners) fn(ev);
      }
    },
    /** Resolves after `ms` of the page's own timers. */
    tick: (ms = 0) => new Promise((resolve) => window.setTimeout(resolve, ms)),
    /**
     * Closes the window. A test that never looked at `errors` still fails
     * on any the page raised or logged, so no error passes unseen.
     */
    close() {
      window.close();
      if (!errorsRead && errors.length) {
        throw new AggregateError(errors, 'the page raised or logged errors the test never checked: ' +
          errors.map((e) => (e && e.message) || String(e)).join(' | '));
      }
    },
  };
}
