// The species album in Chromium: the panel drawn from a seeded log, a
// profile with its site map over the local tile fake, and the way from a
// dive row to that dive's file, at phone and desktop widths in both themes.
// Set VELMORA_SHOTS to a folder to keep the screenshots.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openApp, serve, buildWeb } from './support.mjs';

const SHOTS = process.env.VELMORA_SHOTS || mkdtempSync(path.join(tmpdir(), 'velmora-album-shots-'));
let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => {
  await server.close();
  console.log('album screenshots: ' + SHOTS);
});

const HAMMER = { scientificName: 'Sphyrna lewini', commonName: 'Scalloped hammerhead', group: 'Shark', aphiaId: 105816, validated: true };
const GALAPAGOS = { scientificName: 'Carcharhinus galapagensis', commonName: 'Galapagos shark', group: 'Shark', validated: true };
const HORN = { scientificName: 'Heterodontus francisci', commonName: 'Horn shark', group: 'Shark', validated: true };
const MANTA = { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', group: 'Ray', validated: true };
const EVIL = '<img src=x onerror="window.__pwned=1">';
const FREE = { scientificName: EVIL, commonName: EVIL, customId: 'cs_ev1l', group: '', validated: false };

const dive = (id, divenum, date, site, location, lat, lng, marine) => ({
  id, uid: 'al' + id, divenum, date, site, region: '', location, gps_lat: lat, gps_lng: lng,
  entry: 'Boat', depth: 24, time: 45, marine, videos: [],
});
// Dives 1 and 2 share a site to four decimals; dive 4 has no coordinates.
const DIVES = [
  dive(501, 1, '2024-03-02', 'Ras Mohammed', 'Egypt', 27.73121, 34.25412, [HAMMER, FREE]),
  dive(502, 2, '2025-05-13', 'Ras Mohammed', 'Egypt', 27.73124, 34.25408, [{ ...HAMMER, clips: [{ video: 'GX01.MP4', time: '0:42' }] }, GALAPAGOS]),
  dive(503, 3, '2026-05-13', '<b id="evil-site">Darwin</b>', 'Ecuador', -1.678, -91.99, [HAMMER, HORN, { ...FREE, commonName: 'x' }]),
  dive(504, 4, '2023-01-09', 'Manta Point', 'Indonesia', [], [], [MANTA]),
];

for (const [width, theme] of [[390, 'dark'], [390, 'light'], [1280, 'light'], [1280, 'dark']]) {
  test(`album at ${width} px (${theme}): counts, order, a profile with its map, and a dive row into the history`, async () => {
    const app = await openApp({
      server, hash: 'species', viewport: { width, height: 900 }, colorScheme: theme,
      storage: { 'orvane-welcome-seen': '1', 'orvane-dives': DIVES, 'orvane-theme': theme },
    });
    const { page } = app;
    try {
      await page.waitForSelector('#species-album .album-thumb');
      assert.equal(await page.textContent('#album-header'), '5 species recorded across 4 dives');
      const titles = await page.$$eval('.album-group-title', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
      assert.deepEqual(titles, ['🐟 Ray · 1 species', '🦈 Shark · 3 species', '🐟 Unknown · 1 species']);
      const names = await page.$$eval('.album-thumb-name', (els) => els.map((e) => e.textContent));
      assert.deepEqual(names, ['Reef manta ray', 'Scalloped hammerhead', 'Galapagos shark', 'Horn shark', EVIL]);
      assert.deepEqual(await page.$$eval('.album-pill', (els) => els.map((e) => e.textContent)), ['All', 'Ecuador', 'Egypt', 'Indonesia']);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, 'no sideways scrolling, got ' + overflow);

      await page.fill('#album-search', 'shark');
      await page.click('.album-pill:has-text("Egypt")');
      assert.equal(await page.textContent('#album-header'), '1 species recorded across 1 dive in Egypt');
      assert.equal(await page.isDisabled('.album-jump[data-group="0"]'), true);
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.album-jump[data-group="0"]')).opacity), '0.35');
      await page.click('.album-pill:has-text("All")');
      await page.fill('#album-search', '');
      // Keyboard focus on a thumbnail is drawn.
      await page.focus('#album-search');
      await page.keyboard.press('Tab');
      await page.locator('.album-thumb').nth(1).focus();
      const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      assert.equal(outline, 'solid');
      await page.screenshot({ path: path.join(SHOTS, `album-${width}-${theme}.png`) });

      await page.click('.album-thumb:has-text("Scalloped hammerhead")');
      await page.waitForFunction(() => document.querySelectorAll('#species-profile-map .album-pin').length === 2);
      await page.waitForFunction(() => document.querySelectorAll('#species-profile-map img.leaflet-tile-loaded').length > 0);
      assert.equal(await page.textContent('.album-mapped h3'), 'Mapped sightings 2 sites');
      // The hostile site name is text in the tooltip too.
      await page.hover('#species-profile-map .album-pin >> nth=0');
      await page.waitForSelector('.leaflet-tooltip');
      const tip = await page.$eval('.leaflet-tooltip', (t) => ({ text: t.textContent, elements: t.querySelectorAll('*').length }));
      assert.deepEqual(tip, { text: '#3 <b id="evil-site">Darwin</b>  ·  Wed 13 May 2026', elements: 0 });
      assert.equal(await page.evaluate(() => _albumProfileMap.scrollWheelZoom.enabled()), false);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      await page.screenshot({ path: path.join(SHOTS, `profile-${width}-${theme}.png`) });
      const card = await page.evaluate(() => {
        const r = document.querySelector('.album-profile').getBoundingClientRect();
        return { left: r.left, right: r.right, width: window.innerWidth };
      });
      assert.ok(card.left >= 0 && card.right <= card.width, 'the profile fits the window');

      const rows = await page.$$eval('.album-log-row', (els) => els.map((e) => e.querySelector('.album-log-num').textContent));
      assert.deepEqual(rows, ['#3', '#2', '#1']);
      await page.click('.album-log-row >> nth=1');
      await page.waitForSelector('#dive-file-view:not([hidden])');
      assert.equal(await page.evaluate(() => _dfOpenId), 502);
      assert.equal(await page.isVisible('#species-profile'), false);
      assert.equal(await page.evaluate(() => _currentPanel), 'history');
      assert.equal(await page.evaluate(() => document.body.style.overflow), '');
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
}

test('back closes the profile and removes its map; Escape does the same; one site is shown at zoom 12', async () => {
  const app = await openApp({ server, hash: 'species', storage: { 'orvane-welcome-seen': '1', 'orvane-dives': DIVES } });
  const { page } = app;
  try {
    for (const how of ['back', 'escape']) {
      await page.click('.album-thumb:has-text("Scalloped hammerhead")');
      await page.waitForSelector('#species-profile-map .album-pin');
      if (how === 'back') await page.goBack();
      else await page.keyboard.press('Escape');
      await page.waitForSelector('#species-profile', { state: 'hidden' });
      assert.equal(await page.evaluate(() => _albumProfileMap === null && !document.querySelector('#species-profile-map .leaflet-pane')), true, how);
      assert.equal(await page.evaluate(() => _currentPanel + ' ' + _openOverlays.length), 'species 0', how);
    }
    // A species seen at one site only is shown close in, not fitted.
    await page.click('.album-thumb:has-text("Horn shark")');
    await page.waitForSelector('#species-profile-map .album-pin');
    assert.equal(await page.evaluate(() => _albumProfileMap.getZoom()), 12);
    assert.equal(await page.textContent('.album-mapped h3'), 'Mapped sightings 1 site');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
