// The History panel's site map in Chromium: the "Map" button, pins over
// tiles from the local fake, the pin's drawn pointer, popups and the way
// back to the list, at phone and desktop widths.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

// Sites far enough apart that no pin covers another at the fitted zoom.
const SITES = [
  ['Blue Corner', 'Koror', 'Palau', 7.1406, 134.2214],
  ['Liberty Wreck', 'Tulamben', 'Indonesia', -8.2744, 115.5928],
  ['Richelieu Rock', 'Surin', 'Thailand', 9.3614, 98.0236],
  ['Ras Mohammed', 'Sinai', 'Egypt', 27.7314, 34.2536],
];
const DIVES = [
  [0, '2024-10-04', 'Drift', 28], [0, '2024-10-02', 'Drift', 24], [0, '2023-09-30', 'Wall', 30],
  [1, '2024-04-12', 'Wreck', 29], [2, '2023-08-20', 'Pinnacle', 30], [3, '2022-05-11', 'Reef', 22],
  [3, '2022-05-12', '', 18],
].map(([s, date, entry, depth], i) => ({
  id: 900 + i, uid: 'sm' + i, divenum: i + 1, date, entry, depth, time: 45,
  site: SITES[s][0], region: SITES[s][1], location: SITES[s][2], gps_lat: SITES[s][3], gps_lng: SITES[s][4],
  trip: SITES[s][2] + ' trip', pstart: 200, pend: 60, marine: [], videos: [],
}));

async function openMap(page) {
  await page.click('#hist-bulk-row button:has-text("Map")');
  await page.waitForFunction((n) => document.querySelectorAll('#map-leaflet .dv-pin').length === n, SITES.length);
}

for (const [width, theme] of [[390, 'dark'], [1280, 'light']]) {
  test(`site map at ${width} px (${theme}): pins, popups, and back to the list`, async () => {
    const app = await openApp({
      server, viewport: { width, height: 900 }, colorScheme: theme,
      storage: { 'orvane-welcome-seen': '1', 'orvane-dives': DIVES, 'orvane-theme': theme },
    });
    const { page } = app;
    try {
      await openMap(page);
      assert.equal(await page.textContent('#map-subtitle'), '7 dives at 4 sites');
      assert.equal(await page.isVisible('#history-list-view'), false);
      assert.equal(await page.isVisible('#hist-sort-row'), false);
      await page.waitForFunction(() => document.querySelectorAll('#map-leaflet img.leaflet-tile-loaded').length > 0);
      assert.ok(app.geo.count('tile') > 0, 'tiles come from the endpoints file');

      // The map fills the panel's width with a real height, and every pin
      // is inside it.
      const layout = await page.evaluate(() => {
        const map = document.getElementById('map-leaflet').getBoundingClientRect();
        const row = document.querySelector('.hist-map-row').getBoundingClientRect();
        const inside = [...document.querySelectorAll('#map-leaflet .dv-pin')].every((p) => {
          const r = p.getBoundingClientRect();
          return r.left >= map.left && r.right <= map.right && r.top >= map.top && r.bottom <= map.bottom;
        });
        return { w: map.width, rowW: row.width, h: map.height, inside,
          overflow: document.documentElement.scrollWidth - window.innerWidth };
      });
      assert.ok(Math.abs(layout.w - layout.rowW) < 2, `map ${layout.w} px wide in a ${layout.rowW} px panel`);
      assert.ok(layout.h >= 320, `map ${layout.h} px tall`);
      assert.ok(layout.inside, 'every pin inside the map');
      assert.equal(layout.overflow, 0);

      // The drawn pointer ends exactly at the pin's anchor: the site's spot.
      const tip = await page.evaluate(() => {
        const pin = document.querySelector('#map-leaflet .dv-pin[title^="Liberty Wreck"]');
        const r = pin.getBoundingClientRect();
        const before = getComputedStyle(pin, '::before');
        const tipY = r.top + parseFloat(before.top) + parseFloat(before.borderTopWidth);
        const map = _mapInstance;
        const spot = map.latLngToContainerPoint([-8.2744, 115.5928]);
        const el = document.getElementById('map-leaflet');
        const box = el.getBoundingClientRect();
        // Map points count from inside the element's border.
        const top = box.top + el.clientTop;
        const left = box.left + el.clientLeft;
        return { below: tipY - r.bottom, tipY, spotY: top + spot.y, midX: r.left + r.width / 2, spotX: left + spot.x,
          colour: getComputedStyle(pin.querySelector('.dv-pin-dot')).backgroundColor,
          wreck: getComputedStyle(document.documentElement).getPropertyValue('--type-wreck').trim() };
      });
      assert.ok(Math.abs(tip.below - 7) < 0.5, `pointer ${tip.below} px below the circle`);
      assert.ok(Math.abs(tip.tipY - tip.spotY) < 1 && Math.abs(tip.midX - tip.spotX) < 1, JSON.stringify(tip));
      const hex = (c) => '#' + c.match(/\d+/g).slice(0, 3).map((n) => Number(n).toString(16).padStart(2, '0')).join('');
      assert.equal(hex(tip.colour).toUpperCase(), tip.wreck.toUpperCase(), 'the pin wears its type colour');

      // The popup of the busiest site lists its dives, newest first.
      await page.click('#map-leaflet .dv-pin[title="Blue Corner \u2014 3 dives"]');
      const rows = page.locator('.map-popup .map-pop-row');
      await rows.first().waitFor();
      assert.deepEqual(await rows.allTextContents(), [
        '#1Drift2024-10-04 \u00b7 \u219328m', '#2Drift2024-10-02 \u00b7 \u219324m', '#3Wall2023-09-30 \u00b7 \u219330m']);
      assert.equal(await page.textContent('.map-popup .map-pop-type'), 'Drift');
      const pop = await page.locator('.map-popup .leaflet-popup-content-wrapper').boundingBox();
      assert.ok(pop.width >= 200 && pop.x >= 0 && pop.x + pop.width <= width, JSON.stringify(pop));

      // A row returns to the list and opens that dive's file.
      await rows.nth(1).click();
      assert.equal(await page.isVisible('#history-map-view'), false);
      assert.equal(await page.$('#map-leaflet .leaflet-pane'), null, 'the map was removed');
      if (await page.evaluate(() => typeof openDiveFile === 'function')) {
        await page.waitForSelector('#dive-file-view:not([hidden])');
        assert.equal(await page.evaluate(() => _dfOpenId), 901);
        await page.goBack();
        await page.waitForSelector('#dive-file-view', { state: 'hidden' });
      }
      assert.equal(await page.isVisible('#history-list-view'), true);

      // "← List" leaves the map view and takes the map away.
      await openMap(page);
      await page.click('.hist-map-row button:has-text("List")');
      assert.equal(await page.isVisible('#history-list-view'), true);
      assert.equal(await page.isVisible('#history-map-view'), false);
      assert.equal(await page.$('#map-leaflet .leaflet-pane'), null);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
}
