import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb, storageJson } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

const SEEN = { 'orvane-welcome-seen': '1' };
// The answer of a page promise, or 'pending' when it has not settled within a second.
const settled = (page, name) => page.evaluate((n) => Promise.race([
  window[n], new Promise((r) => setTimeout(() => r('pending'), 1000)),
]), name);
const activePanel = (page) => page.evaluate(() => document.querySelector('.panel.active').id);

test('the address picks the first panel; "#settings" opens Settings with its history entry', async () => {
  for (const [hash, panel, finalHash] of [
    ['settings', 'panel-obsidian', '#settings'],
    ['stats', 'panel-stats', '#stats'],
    ['main', 'panel-history', '#history'],
    ['constructor', 'panel-history', '#history'],
  ]) {
    const app = await openApp({ server, hash, storage: SEEN });
    const { page } = app;
    assert.equal(await activePanel(page), panel, '#' + hash);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.panel.active').length), 1);
    const state = await page.evaluate(() => ({ state: history.state, hash: location.hash }));
    assert.deepEqual(state, { state: { panel: panel.slice(6), overlay: null }, hash: finalHash });
    assert.deepEqual(app.errors, []);
    await app.close();
  }
});

test('back closes the top overlay and keeps the panel; with none open it returns to the previous panel', async () => {
  const app = await openApp({ server, storage: SEEN });
  const { page } = app;
  await page.click('.sidebar .nav-link[data-panel="stats"]');
  await page.evaluate(() => { window.__answer = confirmAction('Discard this draft?').then((v) => { window.__answered = v; }); });
  await page.waitForSelector('#confirm-overlay');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');

  await page.goBack();
  await page.waitForSelector('#confirm-overlay', { state: 'detached' });
  assert.equal(await page.evaluate(() => window.__answered), false);
  assert.equal(await activePanel(page), 'panel-stats');
  assert.equal(await page.evaluate(() => _openOverlays.length), 0);

  await page.goBack();
  await page.waitForFunction(() => document.getElementById('panel-history').classList.contains('active'));
  assert.equal(await page.evaluate(() => location.hash), '#history');

  // Escape goes back through the overlay the same way.
  await page.evaluate(() => { window.__esc = confirmAction('Again?'); });
  await page.waitForSelector('#confirm-overlay');
  await page.keyboard.press('Escape');
  assert.equal(await settled(page, '__esc'), false);
  assert.equal(await activePanel(page), 'panel-history');
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('back returns to the remembered scroll position; a navigation tap lands at the top', async () => {
  const app = await openApp({ server, storage: SEEN, viewport: { width: 1280, height: 500 } });
  const { page } = app;
  await page.click('.sidebar .nav-link[data-panel="obsidian"]');
  await page.evaluate(() => window.scrollTo(0, 400));
  await page.click('.sidebar .nav-link[data-panel="stats"]');
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  await page.goBack();
  await page.waitForFunction(() => document.getElementById('panel-obsidian').classList.contains('active'));
  assert.equal(await page.evaluate(() => window.scrollY), 400);
  await page.click('.sidebar .nav-link[data-panel="history"]');
  await page.click('.sidebar .nav-link[data-panel="obsidian"]');
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a panel switch closes every overlay directly, and the open confirm resolves false', async () => {
  const app = await openApp({ server, storage: SEEN });
  const { page } = app;
  await page.evaluate(() => {
    // Stands in for an overlay owned by another module (the dive file).
    window.__closedFile = 0;
    window.closeDiveFileDirect = () => { window.__closedFile++; };
    _pushOverlayState({ type: 'diveFile', id: 1 });
    window.__answer = confirmAction('Delete dive?', { danger: true });
  });
  await page.waitForSelector('#confirm-overlay');
  const historyBefore = await page.evaluate(() => history.length);

  // The dialog is modal to the pointer, so the switch comes from code (as a
  // module that navigates would), through the same link handler.
  await page.evaluate(() => document.querySelector('.sidebar .nav-link[data-panel="species"]').click());

  assert.equal(await settled(page, '__answer'), false);
  assert.equal(await page.evaluate(() => window.__closedFile), 1);
  assert.equal(await page.evaluate(() => _openOverlays.length), 0);
  assert.equal(await page.locator('#confirm-overlay').count(), 0);
  assert.equal(await activePanel(page), 'panel-species');
  assert.equal(await page.evaluate(() => history.length), historyBefore + 1, 'moved forward, not back');
  assert.equal(await page.evaluate(() => document.body.style.overflow), '', 'scroll lock released');
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a fourth toast removes the oldest at once', async () => {
  const app = await openApp({ server, storage: SEEN });
  const { page } = app;
  const texts = await page.evaluate(() => {
    for (let i = 1; i <= 4; i++) showToast('Toast ' + i, { duration: 60000 });
    return [...document.querySelectorAll('#toast-stack .toast')].map((t) => t.textContent);
  });
  assert.deepEqual(texts, ['Toast 2', 'Toast 3', 'Toast 4']);
  // Clicking runs the handler, then the toast leaves.
  await page.evaluate(() => showToast('Tap me', { onClick: () => { window.__tapped = true; }, duration: 60000 }));
  await page.click('#toast-stack .toast:last-child');
  assert.equal(await page.evaluate(() => window.__tapped), true);
  await page.waitForFunction(() => ![...document.querySelectorAll('.toast')].some((t) => t.textContent === 'Tap me'));
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('the welcome card greets a new user once', async () => {
  const app = await openApp({ server });
  const { page } = app;
  const card = page.locator('#welcome-overlay');
  await card.waitFor({ state: 'visible' });
  assert.equal(await page.locator('#welcome-title').textContent(), 'Remember every dive.');
  await page.click('#welcome-start');
  await card.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => localStorage.getItem('orvane-welcome-seen')), '1');
  await page.reload();
  await page.waitForLoadState('load');
  assert.equal(await card.isVisible(), false, 'no dives, but it never returns');
  assert.deepEqual(app.errors, []);
  await app.close();

  const withDives = await openApp({ server, storage: { 'orvane-dives': [{ id: 1, divenum: 1, site: 'A' }] } });
  assert.equal(await withDives.page.locator('#welcome-overlay').isVisible(), false, 'a diver with dives is no newcomer');
  await withDives.close();
});

test('the theme follows the system under "system" but not under "light"', async () => {
  const dark = (page) => page.evaluate(() => ({
    harbour: document.documentElement.classList.contains('theme-harbour'),
    color: document.querySelector('meta[name="theme-color"]').content,
  }));
  const app = await openApp({ server, storage: SEEN, colorScheme: 'light', hash: 'settings' });
  const { page } = app;
  assert.deepEqual(await dark(page), { harbour: false, color: '#F5EBD8' });
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.classList.contains('theme-harbour'));
  assert.deepEqual(await dark(page), { harbour: true, color: '#111E1D' });

  await page.click('[data-theme-val="light"]');
  assert.deepEqual(await dark(page), { harbour: false, color: '#F5EBD8' });
  assert.equal(await page.getAttribute('[data-theme-val="light"]', 'aria-checked'), 'true');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal((await dark(page)).harbour, false, 'an explicit light choice ignores the system');

  await page.click('[data-theme-val="dark"]');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal((await dark(page)).harbour, true);
  // The choice is in place before the first paint of the next start.
  await page.reload();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('theme-harbour')), true);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a new dive saved with two taps lands in the log with the next number', async () => {
  const app = await openApp({
    server,
    storage: { ...SEEN, 'orvane-dives': [{ id: 5, uid: 'dl_first01', divenum: 41, site: 'Blue Corner', date: '2026-05-28' }] },
  });
  const { page } = app;
  await page.click('.sidebar .nav-link[data-panel="log"]');
  assert.equal(await page.inputValue('#f-divenum'), '42');
  await page.fill('#f-site', 'German Channel');
  await page.click('#cs-profile .cs-head');
  assert.equal(await page.getAttribute('#cs-dive .cs-head', 'aria-expanded'), 'false', 'one section open at a time');
  assert.match(await page.textContent('#cs-dive .cs-summary'), /#42 · .* · German Channel/);
  await page.fill('#f-entrytime', '23:30');
  await page.fill('#f-time', '45');
  assert.equal(await page.inputValue('#f-exittime'), '00:15');

  await page.click('#save-btn');
  assert.equal(await page.textContent('#save-btn'), 'Confirm?');
  assert.equal((await storageJson(page, 'orvane-dives')).length, 1, 'the first tap saves nothing');
  await page.click('#save-btn');

  const dives = await storageJson(page, 'orvane-dives');
  assert.equal(dives.length, 2);
  assert.equal(dives[0].site, 'German Channel');
  assert.equal(String(dives[0].divenum), '42');
  assert.equal(dives[0].exittime, '00:15');
  assert.equal(dives[0]._pendingSync, true);
  assert.equal(await page.textContent('#save-btn'), 'Save dive \u2192');
  assert.equal(await page.textContent('#saved-bar-file'), 'dive-042-german-channel.md');
  assert.equal(await page.inputValue('#f-divenum'), '43');
  assert.equal(await page.textContent('#total-count'), '2');

  // The saved bar leads to the new dive in History.
  await page.click('#saved-bar button');
  assert.equal(await activePanel(page), 'panel-history');
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('on a phone the bottom bar navigates and the save bar saves with two taps', async () => {
  const app = await openApp({ server, storage: SEEN, viewport: { width: 390, height: 844 } });
  const { page } = app;
  assert.equal(await page.isVisible('.sidebar'), false);
  assert.equal(await page.isVisible('#mob-save-bar'), false);
  await page.click('#mob-log');
  assert.equal(await page.getAttribute('#mob-log', 'aria-current'), 'page');
  assert.equal(await page.isVisible('#mob-save-bar'), true);
  await page.fill('#f-site', 'Jake Seaplane');
  await page.click('#mob-save-btn');
  await page.click('#mob-save-btn');
  assert.equal(await page.textContent('#mob-save-btn'), '\u2713 Saved');
  await page.waitForFunction(() => document.getElementById('mob-save-btn').textContent === 'Save dive');
  const dives = await storageJson(page, 'orvane-dives');
  assert.deepEqual(dives.map((d) => [d.site, d.divenum]), [['Jake Seaplane', 1]]);
  await page.click('#mob-obsidian');
  assert.equal(await activePanel(page), 'panel-obsidian');
  assert.equal(await page.isVisible('#mob-save-bar'), false);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a hostile value from a note renders as text everywhere it shows', async () => {
  const evil = '<img src=x onerror="window.__owned=1">"\'&';
  const app = await openApp({
    server,
    storage: { ...SEEN, 'orvane-dives': [{ id: 9, divenum: evil, site: evil, region: evil, date: '2026-01-02' }] },
  });
  const { page } = app;
  assert.match(await page.textContent('#history-list'), /<img src=x onerror="window.__owned=1">"'&/);
  assert.equal(await page.locator('#history-list img').count(), 0);
  await page.evaluate(() => openEdit(9));
  assert.equal(await page.textContent('#edit-banner-text'),
    `\u270E Editing dive ${evil} \u2014 ${evil} \u2014 saving updates the existing dive.`);
  assert.equal(await page.inputValue('#f-site'), evil);
  await page.evaluate((v) => showToast(v), evil);
  // The log form's map draws its own tiles and pin; nothing else may be an image.
  assert.equal(await page.locator('img:not(.leaflet-tile):not(.leaflet-marker-icon):not(.leaflet-marker-shadow)').count(), 0);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('the About section shows the licence and notices shipped beside the app', async () => {
  const app = await openApp({ server, storage: SEEN, hash: 'settings' });
  const { page } = app;
  await page.click('#licence-details summary');
  await page.waitForFunction(() => /GNU GENERAL PUBLIC LICENSE/.test(document.getElementById('licence-text').textContent));
  await page.click('#notices-details summary');
  await page.waitForFunction(() => /Leaflet/.test(document.getElementById('notices-text').textContent));
  assert.match(await page.textContent('#notices-text'), /SIL Open Font License/);
  await app.close();

  // Offline: the files are missing and the block says where else to find them.
  const offline = await openApp({ storage: SEEN, hash: 'settings', missing: ['/LICENSE.md'] });
  offline.errors.length = 0;
  await offline.page.click('#licence-details summary');
  await offline.page.waitForFunction(() => /Could not load this offline/.test(document.getElementById('licence-text').textContent));
  assert.equal(await offline.page.textContent('#licence-text'),
    'Could not load this offline. It also ships as LICENSE.md alongside the app.');
  await offline.close();
});
