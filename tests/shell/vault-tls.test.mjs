// The note vault's self-signed HTTPS port in the real window: the page cannot reach it
// until the user pins its certificate, can from then on (also after a restart), and cannot
// again once the port presents another certificate: a pin, never verification turned off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { skip, startShell, tempDir } from './support/shell.mjs';

// A self-signed certificate for 127.0.0.1, its key, and openssl's SHA-256 fingerprint.
function makeCertificate(dir, name) {
  const base = path.join(dir, name);
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', `${base}.key`, '-out', `${base}.pem`], { stdio: 'ignore' });
  const fingerprint = execFileSync('openssl', ['x509', '-noout', '-fingerprint', '-sha256', '-in', `${base}.pem`],
    { encoding: 'utf8' }).trim().split('=')[1];
  return { cert: fs.readFileSync(`${base}.pem`, 'utf8'), key: fs.readFileSync(`${base}.key`, 'utf8'), fingerprint };
}

const ROOT_ANSWER = { status: 'OK', service: 'Obsidian Local REST API', versions: { obsidian: '1.7.7', self: '3.0.1' } };

// A stand-in for the plugin's HTTPS port: JSON for GET /, open to any origin, one request
// per connection so no connection made under one certificate outlives a switch.
async function vaultPort(t, certificate) {
  const handshakeFailures = [];
  const server = https.createServer({ cert: certificate.cert, key: certificate.key }, (req, res) => {
    res.writeHead(200, {
      'content-type': 'application/json',
      'access-control-allow-origin': '*',
      connection: 'close',
    });
    // The plugin lists the vault's folder under /vault/; everything else here is its root.
    res.end(JSON.stringify(req.url.startsWith('/vault/') ? { files: [] } : ROOT_ANSWER));
  });
  server.on('tlsClientError', (err) => handshakeFailures.push(err.code || err.message));
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => {
    server.closeAllConnections();
    return new Promise((r) => server.close(r));
  });
  return {
    origin: `https://127.0.0.1:${server.address().port}`,
    handshakeFailures,
    present(other) {
      server.setSecureContext({ cert: other.cert, key: other.key });
      server.closeAllConnections();
    },
  };
}

// What the page gets when it asks the vault for its root.
const fetchRoot = (shell, origin) => shell.eval(async (url) => {
  try {
    const r = await fetch(url + '/', { cache: 'no-store' });
    return { ok: r.ok, body: await r.json() };
  } catch (err) {
    return { failed: String(err) };
  }
}, origin);

const bridge = (shell, name, args) => shell.eval((n, a) => window.velmoraBridge.invoke(n, a), name, args);

test('a pinned certificate opens the vault port, survives a restart, and admits no other', { skip }, async (t) => {
  const root = tempDir(t);
  const a = makeCertificate(root, 'a');
  const b = makeCertificate(root, 'b');
  const vault = await vaultPort(t, a);
  const config = path.join(root, 'config');
  const endpoints = path.join(root, 'endpoints.json');
  fs.writeFileSync(endpoints, JSON.stringify({ obsidianHttps: vault.origin }));
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ confirm: false }, { confirm: true }]));
  const args = ['--config-dir', config, '--data-dir', path.join(root, 'data'), '--endpoints', endpoints,
    '--scripted-dialogs', dialogs];
  const reached = { ok: true, body: ROOT_ANSWER };

  let shell = await startShell(t, { args });
  const before = await fetchRoot(shell, vault.origin);
  assert.match(before.failed ?? '', /TypeError/, JSON.stringify(before));
  assert.ok(vault.handshakeFailures.length > 0, 'the page was turned away by the TLS handshake, not before it');
  assert.equal(await bridge(shell, 'vault_certificate_status', {}), null);

  // The user says no: nothing is pinned or stored, and the port stays closed.
  assert.equal(await bridge(shell, 'trust_vault_certificate', { pem: a.cert }), null);
  assert.equal(fs.existsSync(path.join(config, 'pinned-certificates.json')), false);
  assert.ok('failed' in await fetchRoot(shell, vault.origin), 'declined, yet reached');

  // The user says yes, after being shown where and what.
  const pinned = { host: '127.0.0.1', sha256: a.fingerprint };
  assert.deepEqual(await bridge(shell, 'trust_vault_certificate', { pem: a.cert }), pinned);
  const boxes = fs.readFileSync(`${dialogs}.log`, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(boxes.length, 2);
  for (const box of boxes) {
    assert.equal(box.title, "Trust the vault's certificate?");
    assert.ok(box.message.includes(vault.origin.slice('https://'.length)) && box.message.includes(a.fingerprint), box.message);
  }
  assert.deepEqual(await fetchRoot(shell, vault.origin), reached);
  assert.deepEqual(await bridge(shell, 'vault_certificate_status', {}), pinned);
  await shell.quit();

  shell = await startShell(t, { args });
  assert.deepEqual(await fetchRoot(shell, vault.origin), reached, 'the pin was kept');
  assert.deepEqual(await bridge(shell, 'vault_certificate_status', {}), pinned);

  // The same port with another certificate, for the same host: refused again.
  const failuresBefore = vault.handshakeFailures.length;
  vault.present(b);
  const after = await fetchRoot(shell, vault.origin);
  assert.match(after.failed ?? '', /TypeError/, JSON.stringify(after));
  assert.ok(vault.handshakeFailures.length > failuresBefore);
  await shell.quit();
});

test('Settings: the HTTPS switch, the pasted certificate confirmed in the native box, then the connection test passes', { skip }, async (t) => {
  const root = tempDir(t);
  const a = makeCertificate(root, 'a');
  const vault = await vaultPort(t, a);
  const endpoints = path.join(root, 'endpoints.json');
  fs.writeFileSync(endpoints, JSON.stringify({ obsidianHttps: vault.origin }));
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ confirm: true }]));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--endpoints', endpoints,
      '--scripted-dialogs', dialogs],
  });
  const settings = () => shell.eval(() => ({
    status: document.getElementById('obs-tls-status').textContent,
    test: document.getElementById('obs-status').textContent,
  }));
  await shell.eval(() => { setSyncMode('obsidian'); navTo('obsidian'); });
  await shell.eval(() => document.getElementById('obs-https-switch').click());
  await shell.eval(() => _obsRenderTls());
  assert.match((await settings()).status, /^No certificate trusted yet/);
  assert.equal(await shell.eval(() => testObsConnection()), false, 'not yet trusted');
  assert.equal((await settings()).test, 'Cannot reach Obsidian \u2014 is it open with the plugin enabled?');

  await shell.eval((pem) => { document.getElementById('obs-tls-pem').value = pem; }, a.cert);
  assert.equal(await shell.eval(() => obsTrustCertificate()), true);
  assert.equal((await settings()).status, `Trusted certificate for 127.0.0.1 \u2014 SHA-256 ${a.fingerprint}`);
  assert.equal(await shell.eval(() => testObsConnection()), true);
  assert.equal((await settings()).test, 'Connected \u2014 Obsidian 1.7.7, plugin v3.0.1');
  await shell.quit();
});
