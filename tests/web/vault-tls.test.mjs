// The vault's HTTPS port in Settings: the switch picks the address every
// vault request uses and is remembered; in the shell the pasted certificate
// goes to the native trust command and the answer is shown; a plain browser
// is told to accept the certificate on the port's own page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const ENDPOINTS = { obsidian: 'http://127.0.0.1:27123', obsidianHttps: 'https://127.0.0.1:27124' };
const PIN = { host: '127.0.0.1', sha256: 'AB:CD:EF' };
const PEM = '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----';

const status = (page) => page.document.getElementById('obs-tls-status').textContent;
const flush = () => new Promise((r) => setTimeout(r, 0));

test('the switch moves every vault request to the HTTPS address and back, and survives a reload', async () => {
  const storage = { 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives' } };
  const page = await loadPage({ endpoints: ENDPOINTS, localStorage: storage });
  const w = page.window;
  try {
    assert.equal(await w._obsBaseReady(), ENDPOINTS.obsidian);
    await w.obsSetHttps(true);
    assert.equal(await w._obsBaseReady(), ENDPOINTS.obsidianHttps);
    assert.equal(w._obsNoteUrl('a.md'), ENDPOINTS.obsidianHttps + '/vault/Dives%2Fa.md');
    assert.equal(w.obsAvailable, false, 'the other port has not answered yet');
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-obs-settings')), { folder: 'Dives', https: true });
    assert.equal(page.document.getElementById('obs-https-switch').getAttribute('aria-checked'), 'true');
    assert.equal(page.document.getElementById('obs-tls').hidden, false);
    // No pasting in a plain browser: the browser keeps its own exceptions.
    assert.equal(page.document.getElementById('obs-tls-pin').hidden, true);
    assert.equal(status(page), `Open ${ENDPOINTS.obsidianHttps} once in this browser and accept its certificate, then test the connection.`);
  } finally {
    page.close();
  }
  const again = await loadPage({
    endpoints: ENDPOINTS,
    localStorage: { 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives', https: true } },
  });
  try {
    assert.equal(await again.window._obsBaseReady(), ENDPOINTS.obsidianHttps);
    await again.window.obsSetHttps(false);
    assert.equal(await again.window._obsBaseReady(), ENDPOINTS.obsidian);
    assert.deepEqual(JSON.parse(again.window.localStorage.getItem('orvane-obs-settings')), { folder: 'Dives' });
  } finally {
    again.close();
  }
});

test('in the shell: the pasted certificate goes to the trust command, and each answer is told', async () => {
  let answer = () => PIN;
  let pinned = null;
  const bridge = makeBridge({
    vault_certificate_status: () => pinned,
    trust_vault_certificate: (args) => answer(args),
    secret_read: () => null,
  });
  const page = await loadPage({
    endpoints: ENDPOINTS, bridge,
    localStorage: { 'orvane-sync-mode': 'obsidian', 'orvane-obs-settings': { folder: 'Dives' } },
  });
  const doc = page.document;
  const field = doc.getElementById('obs-tls-pem');
  try {
    await page.window.obsSetHttps(true);
    assert.equal(doc.getElementById('obs-tls-pin').hidden, false);
    assert.equal(status(page), 'No certificate trusted yet \u2014 paste the one from the plugin\u2019s settings in Obsidian.');

    const cases = [
      { name: 'nothing pasted', pem: '  ', result: false, text: 'Paste the certificate first.', calls: 0 },
      { name: 'declined', pem: PEM, answer: () => null, result: false, text: 'Not trusted \u2014 nothing changed.', kept: true },
      { name: 'refused', pem: 'garbage', answer: () => { throw 'That is not a certificate.'; }, result: false, text: 'That is not a certificate.', kept: true },
      { name: 'trusted', pem: ` ${PEM}\n`, answer: () => PIN, result: true, text: 'Trusted certificate for 127.0.0.1 \u2014 SHA-256 AB:CD:EF', kept: false },
    ];
    for (const c of cases) {
      const before = bridge.calls.filter((x) => x.name === 'trust_vault_certificate').length;
      if (c.answer) answer = c.answer;
      field.value = c.pem;
      assert.equal(await page.window.obsTrustCertificate(), c.result, c.name);
      assert.equal(status(page), c.text, c.name);
      const sent = bridge.calls.filter((x) => x.name === 'trust_vault_certificate').slice(before);
      assert.equal(sent.length, c.calls ?? 1, c.name);
      if (sent.length) assert.deepEqual(Object.keys(sent[0].args), ['pem'], c.name);
      if (sent.length) assert.equal(sent[0].args.pem, c.pem.trim(), c.name);
      if (c.kept !== undefined) assert.equal(field.value === c.pem, c.kept, c.name);
    }

    // Settings drawn again later shows what the shell holds.
    pinned = PIN;
    page.window._refreshSettingsPanel();
    await flush();
    await flush();
    assert.equal(status(page), 'Trusted certificate for 127.0.0.1 \u2014 SHA-256 AB:CD:EF');
  } finally {
    page.close();
  }
});
