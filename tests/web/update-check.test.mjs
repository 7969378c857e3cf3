// The desktop update check: version comparison, and what the page does with
// each kind of answer from the update feed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const FEED = 'https://updates.example/downloads/latest.json';
const DOWNLOAD = 'https://updates.example/download';

test('versions compare part by part as numbers', async () => {
  const page = await loadPage({ localStorage: SEEN });
  const cases = [
    ['2.10.0', '2.6.0', true],
    ['2.6.0', '2.10.0', false],
    ['2.6', '2.6.0', false],
    ['2.6.0', '2.6', false],
    ['2.6.x', '2.6.0', false],
    ['2.6.1', '2.6.x', true],
    ['1.1.0', '1.1.0', false],
    ['1.1.0.1', '1.1.0', true],
    ['3', '2.99.99', true],
    ['1.2.0', '1.10.0', false],
    ['010.0', '9.9', true],
    ['', '0.0.1', false],
    ['abc', '0', false],
  ];
  for (const [a, b, want] of cases) assert.equal(page.window._isNewerVersion(a, b), want, `${a} vs ${b}`);
  page.close();
});

// A desktop page whose check is run by the test: the bridge arrives after
// boot, so the check boot starts stays a browser's no-op.
async function desktopPage(answer, handlers = {}) {
  const requests = [];
  const fetch = (url, init) => {
    requests.push({ url: String(url), init });
    return typeof answer === 'function' ? answer(init) : Promise.resolve(answer);
  };
  const page = await loadPage({ localStorage: SEEN, endpoints: { updateFeed: FEED }, fetch });
  const bridge = makeBridge({ get_app_version: () => '1.1.0', open_url: () => null, ...handlers });
  page.window.velmoraBridge = bridge;
  return { page, bridge, requests };
}

const json = (doc, extra = {}) => ({ ok: true, status: 200, redirected: false, json: () => Promise.resolve(doc), ...extra });
const toasts = (page) => [...page.document.querySelectorAll('#toast-stack .toast')];

test('a newer version is offered once, as the exact neutral toast, and a click opens the download page', async () => {
  const { page, bridge, requests } = await desktopPage(json({ version: '1.2.0', url: DOWNLOAD }));
  assert.equal(await page.window.checkForAppUpdate(), true);
  assert.deepEqual(requests.map((r) => [r.url, r.init.cache]), [[FEED, 'no-store']]);
  const [toast, ...more] = toasts(page);
  assert.equal(more.length, 0);
  assert.equal(toast.textContent, "Velmora 1.2.0 is available \u2014 you're on 1.1.0. Tap to download.");
  assert.ok(toast.classList.contains('toast-neutral'));
  assert.ok(toast.classList.contains('is-actionable'));
  assert.equal(bridge.calls.filter((c) => c.name === 'open_url').length, 0);
  toast.click();
  await page.tick(0);
  assert.deepEqual(bridge.calls.filter((c) => c.name === 'open_url').map((c) => JSON.stringify(c.args)), [JSON.stringify({ url: DOWNLOAD })]);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('answers that are not a newer version end the check without a word', async () => {
  const cases = [
    ['the same version', json({ version: '1.1.0', url: DOWNLOAD })],
    ['an older version', json({ version: '1.0.9', url: DOWNLOAD })],
    ['no version', json({ url: DOWNLOAD })],
    ['no url', json({ version: '9.0.0' })],
    ['a version that is not text', json({ version: 9, url: DOWNLOAD })],
    ['a 404', json({ version: '9.0.0', url: DOWNLOAD }, { ok: false, status: 404 })],
    ['a 500', json({ version: '9.0.0', url: DOWNLOAD }, { ok: false, status: 500 })],
    ['a redirect to a login page', json({ version: '9.0.0', url: DOWNLOAD }, { redirected: true })],
    ['a body that is not JSON', json(null, { json: () => Promise.reject(new SyntaxError('bad')) })],
    ['a JSON list', json([{ version: '9.0.0', url: DOWNLOAD }])],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch'))],
  ];
  for (const [what, answer] of cases) {
    const { page, bridge, requests } = await desktopPage(answer);
    assert.equal(await page.window.checkForAppUpdate(), false, what);
    assert.equal(requests.length, 1, what);
    assert.deepEqual(toasts(page), [], what);
    assert.deepEqual(bridge.calls.map((c) => c.name), ['get_app_version'], what);
    assert.deepEqual(page.errors, [], what);
    page.close();
  }
});

test('markup in the feed stays text, and a refused link is ignored', async () => {
  const version = '9.0<img src=x onerror="window.__pwned=1">';
  const { page, bridge } = await desktopPage(json({ version, url: 'http://updates.example/plain' }),
    { open_url: () => { throw 'only https URLs may be opened'; } });
  assert.equal(await page.window.checkForAppUpdate(), true);
  const [toast] = toasts(page);
  assert.equal(toast.textContent, `Velmora ${version} is available \u2014 you're on 1.1.0. Tap to download.`);
  assert.equal(toast.querySelector('img'), null);
  toast.click();
  await page.tick(0);
  assert.deepEqual(bridge.calls.filter((c) => c.name === 'open_url').map((c) => c.args.url), ['http://updates.example/plain']);
  assert.equal(page.window.__pwned, undefined);
  assert.equal(toasts(page).filter((t) => !t.classList.contains('is-leaving')).length, 0);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('a feed that never answers is given up, and nothing is shown', async () => {
  let signal = null;
  const { page } = await desktopPage((init) => {
    signal = init.signal;
    return new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new Error('aborted'))));
  });
  page.set('UPDATE_FEED_TIMEOUT_MS', 5);
  assert.equal(await page.window.checkForAppUpdate(), false);
  assert.equal(signal.aborted, true);
  assert.deepEqual(toasts(page), []);
  page.close();
});

test('only the desktop window checks: no request from a browser, the mobile shell, or without a version', async () => {
  const cases = [
    ['a plain browser', {}, null],
    ['the mobile shell', { userAgent: 'Mozilla/5.0 (Linux; Android 14)' }, { get_app_version: () => '1.1.0' }],
    ['a shell that cannot tell its version', {}, { get_app_version: () => { throw 'no version'; } }],
  ];
  for (const [what, options, handlers] of cases) {
    const requests = [];
    const page = await loadPage({
      localStorage: SEEN,
      endpoints: { updateFeed: FEED },
      fetch: (url) => { requests.push(String(url)); return Promise.resolve(json({ version: '9.0.0', url: DOWNLOAD })); },
      ...options,
    });
    if (handlers) page.window.velmoraBridge = makeBridge(handlers);
    assert.equal(await page.window.checkForAppUpdate(), false, what);
    assert.deepEqual(requests, [], what);
    assert.deepEqual(toasts(page), [], what);
    page.close();
  }
});

test('the desktop page starts the check by itself as it boots', async () => {
  const bridge = makeBridge({ get_app_version: () => '1.1.0' });
  const page = await loadPage({
    localStorage: SEEN,
    bridge,
    endpoints: { updateFeed: FEED },
    fetch: (url) => Promise.resolve(String(url) === FEED ? json({ version: '1.1.1', url: DOWNLOAD }) : json(null, { ok: false, status: 404 })),
  });
  for (let i = 0; i < 50 && !toasts(page).length; i++) await page.tick(10);
  assert.deepEqual(toasts(page).map((t) => t.textContent), ["Velmora 1.1.1 is available \u2014 you're on 1.1.0. Tap to download."]);
  page.close();
});
