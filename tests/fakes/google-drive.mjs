// A local stand-in for Google's OAuth 2.0 endpoints and the Drive v3 API, as the shell's
// drive connector uses them. One HTTP server on 127.0.0.1, port chosen by the system,
// started by the test that needs it; its url serves as all three origins of the endpoints
// file (googleAccounts, googleOAuth, googleApis).
//
//   const google = await startDriveFake();
//   google.consent = 'deny';              // the consent page redirects with error=access_denied
//   google.exchange.omitRefresh = true;   // the code exchange answers no refresh_token
//   google.refreshAnswer = { status: 503, body: {...} };   // every refresh answers this
//   google.refreshDelayMs = 400;          // refreshes answer this late
//   google.aboutAnswer = 'redirect';      // about answers 307 to /elsewhere
//   const grant = google.grant();         // tokens the fake honours, for a seeded record
//   google.addByHand('photo.jpg', 'image/jpeg', folderId);   // a file a person dragged in
//   google.count('refresh'), google.revoked, google.requests, google.issued()
//   await google.close();
//
// The consent page (GET /o/oauth2/v2/auth) plays Google's: it answers 302 to the
// redirect_uri with a code and the state, or with error=access_denied. The code exchange
// checks the client, the redirect_uri and the PKCE verifier against the challenge. Drive
// calls need a bearer token the fake issued and has not revoked. Per-file access: the app
// sees the files it created, and (when `cascade`, the default) files put by hand into a
// folder it created.
import { createServer } from 'node:http';
import { createHash, randomBytes } from 'node:crypto';
import { listenOnLoopback } from './loopback.mjs';

export const DRIVE_CLIENT = {
  client_id: '412345678901-fakeclientidfortestsonly0123456.apps.googleusercontent.com',
  client_secret: 'GOCSPX-fake-secret-for-tests-0123',
};
export const DRIVE_SCOPE = 'https://www.googleapis.com/auth/drive.file';
export const FAKE_EMAIL = 'ana.diver@example.com';

const base64url = (buf) => buf.toString('base64').replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
const token = (prefix) => `${prefix}${randomBytes(12).toString('hex')}`;

export async function startDriveFake({ email = FAKE_EMAIL, cascade = true } = {}) {
  const codes = new Map();      // code -> { challenge, redirectUri }
  const access = new Set();     // live access tokens
  const refresh = new Set();    // live refresh tokens
  const everIssued = [];
  const files = new Map();      // id -> { id, name, mimeType, parents, appCreated }
  let nextId = 1;

  const fake = {
    url: '',
    requests: [],
    consents: [],               // raw query strings of the consent page
    revoked: [],                // every token posted to /revoke
    uploads: [],                // { contentType, body } of multipart uploads
    consent: 'allow',
    exchange: { omitRefresh: false, expiresIn: 3599 },
    refreshAnswer: null,
    refreshDelayMs: 0,
    aboutAnswer: null,
    cascade,
    count(kind) { return fake.requests.filter((r) => r.kind === kind).length; },
    issued() { return [...everIssued]; },
    // A grant as if made earlier: tokens the fake honours.
    grant() {
      const pair = { access: token('ya29.seeded-'), refresh: token('1//seeded-') };
      access.add(pair.access);
      refresh.add(pair.refresh);
      everIssued.push(pair.access, pair.refresh);
      return pair;
    },
    addByHand(name, mimeType, parent) {
      const id = `hand${nextId++}`;
      files.set(id, { id, name, mimeType, parents: [parent], appCreated: false });
      return id;
    },
  };

  const issueAccess = () => {
    const t = token('ya29.fake-');
    access.add(t);
    everIssued.push(t);
    return t;
  };
  const visible = (f) => f.appCreated ||
    (fake.cascade && f.parents.some((p) => files.get(p)?.appCreated));

  function send(res, status, body, headers = {}) {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text), ...headers });
    res.end(text);
  }
  const unauthorized = (res) => send(res, 401, {
    error: { code: 401, message: 'Request had invalid authentication credentials.', status: 'UNAUTHENTICATED' },
  });

  async function handle(req, res, body) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const entry = { method: req.method, path: url.pathname, query: url.search, kind: null,
      bearer: (req.headers.authorization || '').replace(/^Bearer /, '') || null };
    fake.requests.push(entry);
    const form = () => Object.fromEntries(new URLSearchParams(body.toString('utf8')));

    if (req.method === 'GET' && url.pathname === '/o/oauth2/v2/auth') {
      entry.kind = 'consent';
      fake.consents.push(url.search.slice(1));
      const q = url.searchParams;
      const back = new URL(q.get('redirect_uri'));
      if (fake.consent === 'deny') {
        back.search = `error=access_denied&state=${encodeURIComponent(q.get('state'))}`;
      } else {
        const code = `4/0fake-code-${randomBytes(6).toString('hex')}`;
        codes.set(code, { challenge: q.get('code_challenge'), redirectUri: q.get('redirect_uri'), clientId: q.get('client_id') });
        back.search = `state=${encodeURIComponent(q.get('state'))}&code=${encodeURIComponent(code)}&scope=${encodeURIComponent(DRIVE_SCOPE)}`;
      }
      res.writeHead(302, { Location: back.toString(), 'Content-Length': 0 });
      return res.end();
    }

    if (req.method === 'POST' && url.pathname === '/token') {
      const f = form();
      entry.kind = f.grant_type === 'refresh_token' ? 'refresh' : 'exchange';
      if (f.client_id !== DRIVE_CLIENT.client_id || f.client_secret !== DRIVE_CLIENT.client_secret) {
        return send(res, 401, { error: 'invalid_client', error_description: 'The OAuth client was not found.' });
      }
      if (entry.kind === 'exchange') {
        const grant = codes.get(f.code);
        codes.delete(f.code);
        const verified = grant && f.grant_type === 'authorization_code' && grant.redirectUri === f.redirect_uri &&
          base64url(createHash('sha256').update(f.code_verifier || '').digest()) === grant.challenge;
        if (!verified) return send(res, 400, { error: 'invalid_grant', error_description: 'Bad Request' });
        const answer = { access_token: issueAccess(), expires_in: fake.exchange.expiresIn, scope: DRIVE_SCOPE, token_type: 'Bearer' };
        if (!fake.exchange.omitRefresh) {
          answer.refresh_token = token('1//fake-refresh-');
          refresh.add(answer.refresh_token);
          everIssued.push(answer.refresh_token);
        }
        return send(res, 200, answer);
      }
      if (fake.refreshDelayMs) await new Promise((r) => setTimeout(r, fake.refreshDelayMs));
      if (fake.refreshAnswer) return send(res, fake.refreshAnswer.status, fake.refreshAnswer.body);
      if (!refresh.has(f.refresh_token)) {
        return send(res, 400, { error: 'invalid_grant', error_description: 'Token has been expired or revoked.' });
      }
      return send(res, 200, { access_token: issueAccess(), expires_in: 3599, scope: DRIVE_SCOPE, token_type: 'Bearer' });
    }

    if (req.method === 'POST' && url.pathname === '/revoke') {
      entry.kind = 'revoke';
      const t = form().token;
      fake.revoked.push(t);
      access.delete(t);
      refresh.delete(t);
      return send(res, 200, {});
    }

    if (url.pathname.startsWith('/drive/v3/') || url.pathname.startsWith('/upload/drive/v3/')) {
      if (url.pathname === '/drive/v3/about' && fake.aboutAnswer === 'redirect') {
        entry.kind = 'about';
        return send(res, 307, { moved: true }, { Location: `${fake.url}/elsewhere` });
      }
      if (!entry.bearer || !access.has(entry.bearer)) return unauthorized(res);
      if (req.method === 'GET' && url.pathname === '/drive/v3/about') {
        entry.kind = 'about';
        return send(res, 200, { user: { kind: 'drive#user', displayName: 'Ana Diver', emailAddress: email } });
      }
      if (req.method === 'POST' && url.pathname === '/drive/v3/files') {
        entry.kind = 'create';
        const meta = JSON.parse(body.toString('utf8'));
        const id = `app${nextId++}`;
        files.set(id, { id, name: meta.name, mimeType: meta.mimeType, parents: meta.parents || [], appCreated: true });
        return send(res, 200, { id, webViewLink: `https://drive.google.com/drive/folders/${id}` });
      }
      if (req.method === 'POST' && url.pathname === '/upload/drive/v3/files') {
        entry.kind = 'upload';
        const type = req.headers['content-type'] || '';
        fake.uploads.push({ contentType: type, body: body.toString('utf8') });
        const boundary = /boundary=([^;]+)/.exec(type)?.[1];
        const parts = boundary ? body.toString('utf8').split(`--${boundary}`).slice(1, -1) : [];
        if (parts.length !== 2) return send(res, 400, { error: { code: 400, message: 'Malformed multipart body.' } });
        const [metaPart, dataPart] = parts.map((p) => p.split('\r\n\r\n'));
        const meta = JSON.parse(metaPart[1].trim());
        const mimeType = /Content-Type: ([^\r\n;]+)/.exec(dataPart[0])?.[1];
        const id = `app${nextId++}`;
        files.set(id, { id, name: meta.name, mimeType, parents: meta.parents || [], appCreated: true });
        return send(res, 200, { id });
      }
      if (req.method === 'GET' && url.pathname === '/drive/v3/files') {
        const q = url.searchParams.get('q');
        const parent = q && /^'((?:[^'\\]|\\.)*)' in parents and trashed=false$/.exec(q);
        entry.kind = parent ? 'children' : 'list';
        const id = parent ? parent[1].replace(/\\(.)/g, '$1') : null;
        const listed = [...files.values()].filter((f) => visible(f) && (!id || f.parents.includes(id)));
        return send(res, 200, { files: listed.map((f) => ({ id: f.id, name: f.name, mimeType: f.mimeType })) });
      }
      const one = /^\/drive\/v3\/files\/([^/]+)$/.exec(url.pathname);
      if (req.method === 'GET' && one) {
        entry.kind = 'folder';
        const f = files.get(decodeURIComponent(one[1]));
        if (!f || !visible(f)) return send(res, 404, { error: { code: 404, message: `File not found: ${one[1]}.` } });
        return send(res, 200, { id: f.id, name: f.name });
      }
    }
    entry.kind = url.pathname === '/elsewhere' ? 'elsewhere' : 'unknown';
    return send(res, 404, { error: { code: 404, message: 'Not Found' } });
  }

  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => handle(req, res, Buffer.concat(chunks)).catch((err) => send(res, 500, { error: String(err) })));
  });
  const { port, close } = await listenOnLoopback(server);
  fake.url = `http://127.0.0.1:${port}`;
  fake.close = close;
  return fake;
}

// A stand-in for the user's browser, installed as `xdg-open` in `dir` (put it first on
// PATH). It opens the consent page without following its redirect, then, like a browser,
// maybe fetches /favicon.ico from the listener first (FAKE_BROWSER_MODE=favicon) or makes
// 20 stray requests (=strays), and follows the redirect. Each response from the listener
// is appended to FAKE_BROWSER_LOG as a JSON line { what, status, type, body }.
export function fakeBrowserScript(nodePath) {
  return `#!${nodePath}
const fs = require('node:fs');
const log = (entry) => fs.appendFileSync(process.env.FAKE_BROWSER_LOG, JSON.stringify(entry) + '\\n');
const visit = async (what, url) => {
  try {
    const r = await fetch(url, { redirect: 'manual' });
    log({ what, status: r.status, type: r.headers.get('content-type'), length: r.headers.get('content-length'), body: await r.text() });
  } catch (err) {
    log({ what, failed: String(err.cause || err) });
  }
};
(async () => {
  const consent = await fetch(process.argv[2], { redirect: 'manual' });
  const back = consent.headers.get('location');
  log({ what: 'consent', status: consent.status });
  const listener = new URL(back).origin;
  const mode = process.env.FAKE_BROWSER_MODE || '';
  if (mode === 'favicon') await visit('favicon', listener + '/favicon.ico?<script>alert(1)</script>');
  if (mode === 'strays') for (let i = 0; i < 20; i++) await visit('stray', listener + '/?state=stale' + i + '&code=<b>x</b>');
  await visit('redirect', back);
})();
`;
}
