// A local stand-in for Obsidian's Local REST API plugin over an in-memory
// vault: one HTTP server on 127.0.0.1, port chosen by the system, started by
// the test that needs it. Notes are kept as bytes, so a round trip can be
// checked byte for byte.
//
//   const vault = await startObsidianFake({ key: 'k', files: { 'Dives/a.md': '---\n…' } });
//   // endpoints file: { "obsidian": vault.url }
//   vault.files                    Map vault path → Buffer (read and change freely)
//   vault.text('Dives/a.md')       a file as UTF-8 text, or undefined
//   vault.fail('Dives/a.md', 500)  that path answers 500 from now on ('html': 200
//                                  with an HTML page; { status, body, type }: exactly
//                                  that answer; null clears it); the path '' is the
//                                  root check GET /vault/, 'Dives/' a listing, '/' the
//                                  server check GET /
//   vault.delayMs = 40             every /vault answer comes this late
//   await vault.down()             the port refuses connections (server closed)
//   await vault.up()               listening again on the same port
//   vault.requests                 [{ method, path, status, auth }] where path is the
//                                  decoded vault path ('' for the root, '/' for GET /)
//                                  and auth is 'good', 'wrong' or 'absent'
//   vault.maxInFlight              most /vault requests open at once (resetInFlight())
//   await vault.close()
//
// Routes, as the plugin serves them:
//   GET /                  { status, service, authenticated, versions: { obsidian, self } }; no key
//   GET /vault/            root listing, key required
//   GET /vault/{dir}/      { files: [...] } direct children; folders as "name/"; 404 if none
//   GET /vault/{path}      the file's bytes (text/markdown); 404 if missing
//   PUT /vault/{path}      stores the body, 204
//   DELETE /vault/{path}   204, or 404 if missing
//   POST /search/          a JsonLogic query (Content-Type application/vnd.olrapi.jsonlogic+json)
//                          applied to every markdown file's { path, content, frontmatter,
//                          tags, stat }, with the plugin's extra `glob` and `regexp`
//                          operators; answers [{ filename, result }] for each file whose
//                          result is truthy (an empty list or object is not), key required.
//                          A failure set on a markdown file makes the whole search fail
//                          with 400, as the plugin's does when a file cannot be read;
//                          vault.fail('search', status) fails the search alone.
//                          startObsidianFake({ search: false }) is a plugin without the
//                          route (404).
// Paths arrive percent-encoded, "/" as %2F or plain. Every /vault route needs
// "Authorization: Bearer {key}" (401 otherwise). CORS is open to any origin,
// preflights included, since the page is served from another origin.
//
// The key's value is never kept: the log only says whether it was right.

import { createServer } from 'node:http';
import jsonLogic from 'json-logic-js';

export const OBS_FAKE_KEY = 'fake-obsidian-rest-key-5f0c9a7e';
export const OBS_FAKE_VERSIONS = { obsidian: '1.7.7', self: '3.0.1' };

const SEARCH_TYPE = 'application/vnd.olrapi.jsonlogic+json';
const HTML_PAGE = '<!doctype html><title>Error</title><p>Something went wrong';

jsonLogic.add_operation('glob', (pattern, field) => {
  if (typeof pattern !== 'string' || typeof field !== 'string') return false;
  const re = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(field);
});
jsonLogic.add_operation('regexp', (pattern, field) =>
  typeof pattern === 'string' && typeof field === 'string' && new RegExp(pattern).test(field));

function saneTruthy(v) {
  if (v === undefined || v === null) return false;
  if (Array.isArray(v)) return v.length > 0;
  if (typeof v === 'object') return Object.keys(v).length > 0;
  return Boolean(v);
}

export async function startObsidianFake(options = {}) {
  const key = options.key ?? OBS_FAKE_KEY;
  const versions = options.versions ?? OBS_FAKE_VERSIONS;
  const files = new Map();
  for (const [p, v] of Object.entries(options.files || {})) files.set(p, Buffer.from(v));
  const failures = new Map();
  const requests = [];
  const sockets = new Set();
  let inFlight = 0;

  const state = {
    files,
    requests,
    delayMs: 0,
    maxInFlight: 0,
    url: '',
    port: 0,
    text(p) { return files.has(p) ? files.get(p).toString('utf8') : undefined; },
    fail(p, how) { if (how === null || how === undefined) failures.delete(p); else failures.set(p, how); },
    resetInFlight() { state.maxInFlight = 0; },
    count(method, p) { return requests.filter((r) => r.method === method && (p === undefined || r.path === p)).length; },
  };

  function cors(req, res) {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin || '*');
    res.setHeader('Access-Control-Allow-Methods', 'GET, PUT, POST, DELETE, OPTIONS');
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, Accept');
    res.setHeader('Vary', 'Origin');
  }

  // TextEncoder, not Buffer.from: on Node 20 Buffer.from takes about 18 ms
  // for the 1.4 M characters of a 3,000-note search answer with any
  // non-ASCII text in it, which would have the fake, not the reader, set
  // the pace of the vault-read benchmark.
  const encoder = new TextEncoder();
  function send(res, status, body, type) {
    if (body === undefined) { res.writeHead(status); res.end(); return; }
    const buf = Buffer.isBuffer(body) ? body : encoder.encode(typeof body === 'string' ? body : JSON.stringify(body));
    res.writeHead(status, { 'Content-Type': type || 'application/json', 'Content-Length': buf.length });
    res.end(buf);
  }

  function listing(dir) {
    const prefix = dir ? dir + '/' : '';
    const out = new Set();
    for (const p of files.keys()) {
      if (!p.startsWith(prefix)) continue;
      const rest = p.slice(prefix.length);
      const slash = rest.indexOf('/');
      out.add(slash < 0 ? rest : rest.slice(0, slash + 1));
    }
    return [...out].sort();
  }

  async function handle(req, res, body) {
    cors(req, res);
    const u = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'OPTIONS') return send(res, 204);
    if (u.pathname === '/') {
      const down = failures.get('/');
      const status = typeof down === 'number' ? down : down && typeof down === 'object' ? down.status ?? 200 : 200;
      requests.push({ method: req.method, path: '/', status, auth: 'absent' });
      if (down === 'html') return send(res, 200, HTML_PAGE, 'text/html');
      if (down && typeof down === 'object') return send(res, status, down.body, down.type);
      if (status !== 200) return send(res, status, { errorCode: status * 100, message: 'Failure' });
      return send(res, 200, { status: 'OK', service: 'Obsidian Local REST API', authenticated: false, versions });
    }
    if (u.pathname === '/search/' && req.method === 'POST' && options.search !== false) return search(req, res, body);
    if (!u.pathname.startsWith('/vault/')) return send(res, 404, { errorCode: 40400, message: 'Not Found' });
    let p;
    try { p = decodeURIComponent(u.pathname.slice('/vault/'.length)); } catch { return send(res, 400, { message: 'bad path' }); }
    const given = req.headers.authorization;
    const auth = !given ? 'absent' : given === 'Bearer ' + key ? 'good' : 'wrong';
    const entry = { method: req.method, path: p, status: 0, auth };
    requests.push(entry);
    if (state.delayMs) await new Promise((r) => setTimeout(r, state.delayMs));
    const answer = (status, b, type) => { entry.status = status; send(res, status, b, type); };
    if (auth !== 'good') return answer(401, { errorCode: 40101, message: 'Authorization required.' });
    const failure = failures.get(p);
    if (failure === 'html') return answer(200, HTML_PAGE, 'text/html');
    if (failure && typeof failure === 'object') return answer(failure.status ?? 200, failure.body, failure.type);
    if (typeof failure === 'number') return answer(failure, { errorCode: failure * 100, message: 'Failure' });
    const isDir = p === '' || p.endsWith('/');
    if (req.method === 'GET' && isDir) {
      const names = listing(p.replace(/\/$/, ''));
      if (p && !names.length) return answer(404, { errorCode: 40400, message: 'Not Found' });
      return answer(200, { files: names });
    }
    if (isDir) return answer(405, { errorCode: 40500, message: 'Method not allowed' });
    if (req.method === 'GET') {
      if (!files.has(p)) return answer(404, { errorCode: 40400, message: 'File does not exist' });
      return answer(200, files.get(p), 'text/markdown; charset=utf-8');
    }
    if (req.method === 'PUT') {
      files.set(p, body);
      return answer(204);
    }
    if (req.method === 'DELETE') {
      if (!files.delete(p)) return answer(404, { errorCode: 40400, message: 'File does not exist' });
      return answer(204);
    }
    return answer(405, { errorCode: 40500, message: 'Method not allowed' });
  }

  // Obsidian answers searches from the texts it keeps in memory (its
  // cachedRead), not by reading every file again; a file's text is decoded
  // once per stored version here too.
  const texts = new WeakMap();
  function cachedText(bytes) {
    let t = texts.get(bytes);
    if (t === undefined) { t = bytes.toString('utf8'); texts.set(bytes, t); }
    return t;
  }

  async function search(req, res, body) {
    const given = req.headers.authorization;
    const auth = !given ? 'absent' : given === 'Bearer ' + key ? 'good' : 'wrong';
    const entry = { method: 'POST', path: '/search/', status: 0, auth };
    requests.push(entry);
    if (state.delayMs) await new Promise((r) => setTimeout(r, state.delayMs));
    const answer = (status, b) => { entry.status = status; send(res, status, b); };
    if (auth !== 'good') return answer(401, { errorCode: 40101, message: 'Authorization required.' });
    const failure = failures.get('search');
    if (typeof failure === 'number') return answer(failure, { errorCode: failure * 100, message: 'Failure' });
    if (String(req.headers['content-type'] || '').split(';')[0].trim() !== SEARCH_TYPE) {
      return answer(400, { errorCode: 40036, message: 'Content-Type must be a supported search type.' });
    }
    let query;
    try { query = JSON.parse(body.toString('utf8')); } catch { return answer(400, { errorCode: 40090, message: 'Invalid JSON' }); }
    const results = [];
    // In the vault's own order, as the plugin walks it: unsorted.
    for (const [p, bytes] of files) {
      if (!p.endsWith('.md')) continue;
      if (failures.has(p)) return answer(400, { errorCode: 40070, message: `could not read (while processing ${p})` });
      const context = { path: p, content: cachedText(bytes), frontmatter: {}, tags: [],
        stat: { ctime: 0, mtime: 0, size: bytes.length } };
      let result;
      try { result = jsonLogic.apply(query, context); } catch (e) {
        return answer(400, { errorCode: 40070, message: `${e.message} (while processing ${p})` });
      }
      if (saneTruthy(result)) results.push({ filename: p, result });
    }
    return answer(200, results);
  }

  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const tracked = req.url.startsWith('/vault/') && req.method !== 'OPTIONS';
      if (tracked) {
        inFlight++;
        state.maxInFlight = Math.max(state.maxInFlight, inFlight);
      }
      res.on('close', () => { if (tracked) inFlight--; });
      handle(req, res, Buffer.concat(chunks)).catch(() => { if (!res.headersSent) send(res, 500, { message: 'fake failed' }); });
    });
  });
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });

  function listen(port) {
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => { server.off('error', reject); resolve(server.address().port); });
    });
  }
  function stop() {
    return new Promise((resolve) => {
      if (!server.listening) return resolve();
      server.close(() => resolve());
      for (const s of sockets) s.destroy();
    });
  }

  state.port = await listen(0);
  state.url = `http://127.0.0.1:${state.port}`;
  state.down = stop;
  state.up = () => listen(state.port);
  state.close = stop;
  return state;
}
