// The Google Drive connector through `velmora invoke` (and once through the real window's
// bridge), against a local stand-in of Google's OAuth and Drive endpoints named in an
// endpoints file, a real gnome-keyring on a private session bus, scripted answers for the
// confirm box, and a stand-in browser installed as xdg-open that follows the consent
// page's redirect to the shell's loopback listener. Tokens are checked never to leave the
// keyring: not in any answer, error, box or file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { BIN, skip as windowSkip, startShell, tempDir } from './support/shell.mjs';
import { startKeyring } from '../support/keyring.mjs';
import { DRIVE_CLIENT, DRIVE_SCOPE, FAKE_EMAIL, fakeBrowserScript, startDriveFake } from '../fakes/google-drive.mjs';

const skip = fs.existsSync(BIN) ? false : `velmora binary not found at ${BIN} (build it first)`;
const BUNDLE = 'com.morvasti.orvane';
const ACCOUNT = 'gdrive_oauth';
const RECORD = /^\{"access_token":"([^"]+)","refresh_token":"([^"]+)","expires_at":(\d+),"scope":"([^"]+)"\}$/;
const SUCCESS_P = 'Signed in — you can close this tab and return to the app.';
const FAILURE_P = 'Sign-in was not completed. You can close this tab.';
const nowSeconds = () => Math.floor(Date.now() / 1000);

// Every file under `dir`, for looking for tokens where none may be.
function allFiles(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile()).map((e) => path.join(e.parentPath ?? e.path, e.name));
}

// A fake Google, a keyring, a configured client, the stand-in browser, and an invoke
// that reaches them. Each invoke checks that no token the fake issued was printed.
async function setup(t, { client = true, fakeOptions } = {}) {
  const google = await startDriveFake(fakeOptions);
  t.after(() => google.close());
  const keyring = await startKeyring(t);
  const dir = tempDir(t, 'velmora-drive-');
  const endpoints = path.join(dir, 'endpoints.json');
  fs.writeFileSync(endpoints, JSON.stringify({ googleAccounts: google.url, googleOAuth: google.url, googleApis: google.url }));
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'), fakeBrowserScript(process.execPath), { mode: 0o755 });
  const configDir = path.join(keyring.env.XDG_CONFIG_HOME, BUNDLE);
  fs.mkdirSync(configDir, { recursive: true });
  if (client) fs.writeFileSync(path.join(configDir, 'drive-client.json'), JSON.stringify(DRIVE_CLIENT));
  const browserLog = path.join(dir, 'browser.log');
  const dialogs = path.join(dir, 'dialogs.json');
  const env = { ...process.env, ...keyring.env, PATH: `${bin}:${process.env.PATH}`, FAKE_BROWSER_LOG: browserLog };

  const invoke = (name, args = {}, { answers, mode = '' } = {}) => new Promise((resolve) => {
    const options = ['--endpoints', endpoints];
    if (answers) {
      fs.writeFileSync(dialogs, JSON.stringify(answers));
      options.push('--scripted-dialogs', dialogs);
    }
    execFile(BIN, [...options, 'invoke', name, JSON.stringify(args)], { env: { ...env, FAKE_BROWSER_MODE: mode }, timeout: 60000 },
      (error, stdout, stderr) => {
        for (const token of google.issued()) {
          assert.ok(!stdout.includes(token) && !stderr.includes(token), `${name} printed a token`);
        }
        resolve({ status: error ? error.code : 0, stdout, stderr });
      });
  });
  const browser = () => (fs.existsSync(browserLog)
    ? fs.readFileSync(browserLog, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []);
  const boxes = () => (fs.existsSync(`${dialogs}.log`)
    ? fs.readFileSync(`${dialogs}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l)) : []);
  const seed = (expiresIn) => {
    const grant = google.grant();
    const text = JSON.stringify({ access_token: grant.access, refresh_token: grant.refresh,
      expires_at: nowSeconds() + expiresIn, scope: DRIVE_SCOPE });
    // Under the shell's own schema, so the shell's next save replaces this item rather than
    // adding a second one beside it.
    const r = spawnSync('secret-tool', ['store', '--label=seeded', 'service', BUNDLE, 'account', ACCOUNT,
      'xdg:schema', `${BUNDLE}.Secret`], { env, input: text, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return { ...grant, text };
  };
  return { google, keyring, dir, env, endpoints, invoke, browser, boxes, seed };
}

const connected = async (invoke) => JSON.parse((await invoke('gdrive_status')).stdout).connected;

test('connecting signs in through the browser and keeps the tokens in the keyring alone', { skip }, async (t) => {
  const { google, keyring, dir, invoke, browser, boxes } = await setup(t);
  assert.deepEqual(await invoke('gdrive_status'), { status: 0, stdout: '{"connected":false}\n', stderr: '' });

  const before = nowSeconds();
  const r = await invoke('gdrive_connect', {}, { answers: [{ confirm: true }] });
  assert.deepEqual(r, { status: 0, stdout: `{"connected":true,"account_email":"${FAKE_EMAIL}"}\n`, stderr: '' });

  // The consent page's query, pair by pair and in order.
  assert.equal(google.consents.length, 1);
  assert.match(google.consents[0], new RegExp(
    `^client_id=${DRIVE_CLIENT.client_id.replace(/\./g, '\\.')}&redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A\\d+` +
    '&response_type=code&scope=https%3A%2F%2Fwww\\.googleapis\\.com%2Fauth%2Fdrive\\.file' +
    '&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256&state=[A-Za-z0-9_-]{22}' +
    '&access_type=offline&prompt=consent$'));
  assert.deepEqual(google.requests.map((q) => q.kind), ['consent', 'exchange', 'about']);

  // The record: keys in order, the tokens the fake issued, a lifetime from expires_in.
  const stored = keyring.lookup(ACCOUNT);
  const [, access, refresh, expiresAt, scope] = RECORD.exec(stored) ?? assert.fail(`not a record: ${stored}`);
  assert.deepEqual(google.issued(), [access, refresh]);
  assert.equal(google.requests[2].bearer, access);
  assert.ok(Number(expiresAt) >= before + 3599 && Number(expiresAt) <= nowSeconds() + 3599, expiresAt);
  assert.equal(scope, DRIVE_SCOPE);
  assert.deepEqual(google.revoked, []);

  // The browser was shown the fixed success page.
  const [consent, page] = browser();
  assert.equal(consent.status, 302);
  assert.equal(page.status, 200);
  assert.equal(page.type, 'text/html; charset=utf-8');
  assert.equal(Number(page.length), Buffer.byteLength(page.body));
  assert.match(page.body, new RegExp(`<h1>Velmora</h1><p>${SUCCESS_P}</p>`));

  // The box named the account and nothing secret.
  assert.deepEqual(boxes(), [{ kind: 'confirm', title: 'Connect Google Drive', confirmLabel: 'Connect', message:
    `Connect Velmora to this Google account?\n\n${FAKE_EMAIL}\n\nVelmora will only be able to see and manage the files ` +
    'it creates in this Drive — not the rest of your files.\n\nIf this isn\'t the account you signed in with, cancel.' }]);

  assert.equal(await connected(invoke), true);
  // The page's secret commands cannot reach the record.
  assert.deepEqual(await invoke('secret_read', { name: ACCOUNT }), { status: 1, stdout: '', stderr: `Unknown secret name: ${ACCOUNT}\n` });
  // No file anywhere the shell writes holds a token (the keyring's own file is encrypted).
  const files = [...allFiles(keyring.env.HOME), ...allFiles(keyring.env.XDG_CONFIG_HOME),
    ...allFiles(keyring.env.XDG_DATA_HOME), ...allFiles(dir)];
  assert.ok(files.some((f) => f.includes('keyrings')), 'the keyring file is among those searched');
  for (const file of files) {
    const text = fs.readFileSync(file, 'latin1');
    for (const token of [access, refresh]) assert.ok(!text.includes(token), `${file} holds a token`);
  }
});

test('a connect that ends early keeps no record and revokes whichever token it got', { skip }, async (t) => {
  const cases = [
    // [what, fake settings, browser mode, box answers, error, tokens revoked]
    ['cancelled in the box', {}, '', [{ confirm: false }], `Cancelled — not connected to ${FAKE_EMAIL}.`, 'refresh'],
    ['the box failed', {}, '', [{ error: 'the box went away' }], 'the box went away', 'refresh'],
    ['declined on the consent page', { consent: 'deny' }, '', undefined, 'Authorization not granted: access_denied', 'none'],
    ['no refresh token', { exchange: { omitRefresh: true, expiresIn: 3599 } }, '', undefined,
      'Google did not return a refresh_token — access_type=offline + prompt=consent should force one; try connecting again',
      'access'],
    // Redirects are not followed: the bearer token stays with the address it was meant for.
    ['the account step redirects', { aboutAnswer: 'redirect' }, '', undefined,
      'could not confirm which Google account this is: HTTP 307 — {"moved":true}', 'refresh'],
    ['twenty strays', {}, 'strays', undefined, 'Too many connections to the sign-in listener without a valid redirect.', 'none'],
  ];
  for (const [what, settings, mode, answers, error, revoked] of cases) {
    const { google, keyring, invoke, browser } = await setup(t);
    Object.assign(google, settings);
    const r = await invoke('gdrive_connect', {}, { answers, mode });
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `${error}\n`], what);
    assert.equal(keyring.lookup(ACCOUNT), null, what);
    assert.equal(await connected(invoke), false, what);
    const [access, refresh] = google.issued();
    assert.deepEqual(google.revoked, { refresh: [refresh], access: [access], none: [] }[revoked], what);
    assert.equal(google.count('elsewhere'), 0, what);
    // Whatever the browser sent, it got one of the two fixed pages and nothing of its own.
    const pages = browser().filter((e) => e.what !== 'consent' && !e.failed);
    assert.ok(pages.length > 0, what);
    for (const page of pages) {
      assert.ok(page.body.includes(`<p>${page.body.includes(SUCCESS_P) ? SUCCESS_P : FAILURE_P}</p>`), what);
      assert.ok(!/script|<b>|stale/.test(page.body), what);
    }
    if (mode === 'strays') {
      assert.equal(pages.filter((p) => p.what === 'stray').length, 20);
      assert.equal(google.count('exchange'), 0);
    }
  }
});

test('a favicon request before the redirect gets the failure page and the sign-in goes on', { skip }, async (t) => {
  const { keyring, invoke, browser } = await setup(t);
  const r = await invoke('gdrive_connect', {}, { answers: [{ confirm: true }], mode: 'favicon' });
  assert.equal(r.status, 0, r.stderr);
  const [, favicon, redirect] = browser();
  assert.equal(favicon.what, 'favicon');
  assert.match(favicon.body, new RegExp(`<h1>Velmora</h1><p>${FAILURE_P}</p>`));
  assert.ok(!favicon.body.includes('script'));
  assert.match(redirect.body, new RegExp(SUCCESS_P));
  assert.match(keyring.lookup(ACCOUNT), RECORD);
});

test('without an OAuth client nothing is opened', { skip }, async (t) => {
  const { google, invoke, browser } = await setup(t, { client: false });
  assert.deepEqual(await invoke('gdrive_connect'), { status: 1, stdout: '',
    stderr: 'Google Drive is not set up in this build: no OAuth client configured.\n' });
  assert.deepEqual(browser(), []);
  assert.equal(google.requests.length, 0);
});

test('scope set-up makes the folder and control file; the probe reads whether access cascades', { skip }, async (t) => {
  const { google, invoke, seed } = await setup(t);
  const { access } = seed(3600);

  const setupAnswer = await invoke('gdrive_scope_setup');
  assert.equal(setupAnswer.status, 0, setupAnswer.stderr);
  const made = JSON.parse(setupAnswer.stdout);
  assert.deepEqual(Object.keys(made), ['folder_id', 'folder_link', 'next_step']);
  assert.equal(made.folder_link, `https://drive.google.com/drive/folders/${made.folder_id}`);
  assert.equal(made.next_step, 'Open the folder link in Drive and drag ANY file into it by hand (a photo, a text file — ' +
    'anything Velmora did not create). Then run: ' +
    `await window.velmoraBridge.invoke("gdrive_scope_probe", {"folderId":"${made.folder_id}"})`);
  assert.deepEqual(google.uploads, [{
    contentType: 'multipart/related; boundary=velmora-scope-boundary',
    body: '--velmora-scope-boundary\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n' +
      `{"name":"app-created-control.txt","parents":["${made.folder_id}"]}\r\n` +
      '--velmora-scope-boundary\r\nContent-Type: text/plain\r\n\r\nCreated by Velmora via the API — the control file.\r\n' +
      '--velmora-scope-boundary--\r\n',
  }]);
  assert.ok(google.requests.filter((q) => q.kind).every((q) => q.bearer === access));

  const probe = async (folderId) => {
    const r = await invoke('gdrive_scope_probe', { folderId });
    assert.equal(r.status, 0, r.stderr);
    return JSON.parse(r.stdout);
  };
  const before = await probe(made.folder_id);
  assert.deepEqual(Object.keys(before), ['visible_everywhere', 'folder_children', 'folder_accessible', 'verdict', 'notes']);
  assert.deepEqual(before.folder_children, ['app-created-control.txt [text/plain]']);
  assert.match(before.verdict, /^ACCESS DOES NOT CASCADE \(or no manual file was added yet\)\./);

  google.addByHand('reef.jpg', 'image/jpeg', made.folder_id);
  google.addByHand(undefined, undefined, made.folder_id);
  const after = await probe(made.folder_id);
  assert.deepEqual(after.visible_everywhere, ['Velmora scope test [application/vnd.google-apps.folder]',
    'app-created-control.txt [text/plain]', 'reef.jpg [image/jpeg]', '? [?]']);
  assert.deepEqual(after.folder_children, ['app-created-control.txt [text/plain]', 'reef.jpg [image/jpeg]', '? [?]']);
  assert.equal(after.folder_accessible, true);
  assert.match(after.verdict, /^ACCESS CASCADES\. 2 non-app-created file\(s\) inside the folder are visible to the app,/);
  assert.deepEqual(after.notes, ['drive.file can see 4 item(s) across the whole account.']);

  // A folder id from the caller stays one path segment and one quoted query term.
  const odd = await probe("x'/../about?y");
  assert.equal(odd.folder_accessible, false);
  assert.match(odd.verdict, /^INCONCLUSIVE/);
  assert.deepEqual(odd.notes.slice(1), ['The probed folder itself is NOT accessible — check the folder id, or re-run gdrive_scope_setup.']);
  const asked = google.requests.slice(-2);
  assert.deepEqual(asked.map((q) => [q.kind, q.path]), [['folder', "/drive/v3/files/x%27%2F..%2Fabout%3Fy"], ['children', '/drive/v3/files']]);
  assert.equal(new URLSearchParams(asked[1].query).get('q'), "'x\\'/../about?y' in parents and trashed=false");
});

test('an expired token is renewed; a refusal of the grant forgets it, a busy endpoint keeps it', { skip }, async (t) => {
  const { google, keyring, invoke, seed } = await setup(t);
  const probe = () => invoke('gdrive_scope_probe', { folderId: 'none' });

  const old = seed(299);  // inside the 300 s margin
  assert.equal((await probe()).status, 0);
  assert.equal(google.count('refresh'), 1);
  const [, access, refresh, expiresAt] = RECORD.exec(keyring.lookup(ACCOUNT));
  assert.notEqual(access, old.access);
  assert.equal(refresh, old.refresh, 'the refresh token is kept when none comes back');
  assert.ok(Number(expiresAt) >= nowSeconds() + 3000);
  assert.equal((await probe()).status, 0);
  assert.equal(google.count('refresh'), 1, 'a fresh token is not renewed again');

  // Temporary failures keep the grant and say so.
  for (const [answer, error] of [
    [{ status: 503, body: { error: 'backend_error' } },
      'Google Drive access could not be renewed just now — try again shortly: HTTP 503 — {"error":"backend_error"}'],
    [{ status: 429, body: { error: 'rate_limit_exceeded' } },
      'Google Drive access could not be renewed just now — try again shortly: HTTP 429 — {"error":"rate_limit_exceeded"}'],
    [{ status: 401, body: { error: 'invalid_client' } },
      'Google Drive refused to renew access with this build\'s OAuth client (still connected; check the client settings, ' +
      'or reconnect): HTTP 401 — {"error":"invalid_client"}'],
    [{ status: 500, body: '<html>oops</html>' }, null],
  ]) {
    const kept = seed(-10);
    google.refreshAnswer = answer;
    const r = await probe();
    assert.equal(r.status, 1);
    if (error) assert.equal(r.stderr, `${error}\n`);
    else assert.match(r.stderr, /^could not parse token endpoint response: /);
    assert.equal(keyring.lookup(ACCOUNT), kept.text, JSON.stringify(answer));
    assert.equal(await connected(invoke), true);
  }

  google.refreshAnswer = { status: 400, body: { error: 'invalid_grant', error_description: 'Token has been expired or revoked.' } };
  seed(-10);
  assert.deepEqual(await probe(), { status: 1, stdout: '',
    stderr: 'Google Drive access needs to be reconnected: {"error":"invalid_grant","error_description":"Token has been expired or revoked."}\n' });
  assert.equal(keyring.lookup(ACCOUNT), null);
  assert.equal(await connected(invoke), false);
  assert.deepEqual(await probe(), { status: 1, stdout: '', stderr: 'Google Drive is not connected — connect it in Settings first.\n' });
});

test('disconnect asks only when connected, and a yes revokes and forgets', { skip }, async (t) => {
  const { google, keyring, invoke, boxes, seed } = await setup(t);
  assert.deepEqual(await invoke('gdrive_disconnect', {}, { answers: [] }), { status: 0, stdout: 'null\n', stderr: '' });
  assert.deepEqual(boxes(), []);

  const { refresh, text } = seed(3600);
  assert.deepEqual(await invoke('gdrive_disconnect', {}, { answers: [{ confirm: false }] }),
    { status: 1, stdout: '', stderr: 'Cancelled — still connected to Google Drive.\n' });
  assert.equal(keyring.lookup(ACCOUNT), text);
  assert.deepEqual(google.revoked, []);

  assert.deepEqual(await invoke('gdrive_disconnect', {}, { answers: [{ confirm: true }] }), { status: 0, stdout: 'null\n', stderr: '' });
  assert.deepEqual(google.revoked, [refresh]);
  assert.equal(keyring.lookup(ACCOUNT), null);
  assert.equal(await connected(invoke), false);
  assert.deepEqual(boxes().map((b) => [b.title, b.confirmLabel, b.message]), Array(2).fill(['Disconnect Google Drive', 'Disconnect',
    'Disconnect Velmora from Google Drive?\n\nUploads will stop, and you\'ll need to sign in again to reconnect. ' +
    'Files already in your Drive are not deleted.']));
});

test('in the window, two calls that find the token expired renew it once, and no answer holds a token', { skip: windowSkip || skip },
  async (t) => {
    const { google, keyring, env, endpoints, seed } = await setup(t);
    seed(-10);
    google.refreshDelayMs = 500;  // both calls are waiting on the refresh at once
    const shell = await startShell(t, { env, args: ['--endpoints', endpoints, '--data-dir', path.join(path.dirname(endpoints), 'data')] });
    const answers = await shell.eval(() => Promise.all([
      window.velmoraBridge.invoke('gdrive_status'),
      window.velmoraBridge.invoke('gdrive_scope_probe', { folderId: 'a' }),
      window.velmoraBridge.invoke('gdrive_scope_probe', { folderId: 'b' }),
      window.velmoraBridge.invoke('secret_read', { name: 'gdrive_oauth' }).catch((e) => e),
    ]));
    assert.deepEqual(answers[0], { connected: true });
    assert.match(answers[1].verdict, /^INCONCLUSIVE/);
    assert.match(answers[2].verdict, /^INCONCLUSIVE/);
    assert.equal(answers[3], 'Unknown secret name: gdrive_oauth');
    assert.equal(google.count('refresh'), 1);
    const [, access] = RECORD.exec(keyring.lookup(ACCOUNT));
    assert.ok(google.requests.filter((q) => q.kind === 'list').every((q) => q.bearer === access));
    const text = JSON.stringify(answers);
    for (const token of google.issued()) assert.ok(!text.includes(token), 'a token reached the page');
  });
