// The log form in Chromium against local fakes of the tile, place and
// dive-site services: rich controls, the pin map with its place look-up and
// picker, the offline fallback, and the merged site search.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './support.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const val = (page, sel) => page.inputValue(sel);

test('controls write the plain fields: chips, weather, dial, number wheels', async () => {
  const app = await openApp({ hash: 'log', storage: SEEN });
  const { page } = app;
  try {
    const wreck = page.locator('#f-type-chips [data-type="Wreck"]');
    await wreck.click();
    assert.equal(await val(page, '#f-entry'), 'Wreck');
    assert.equal(await wreck.getAttribute('aria-pressed'), 'true');
    await wreck.click();
    assert.equal(await val(page, '#f-entry'), '', 'clicking the selected chip clears the type');
    assert.equal(await page.locator('#f-type-chips .sel').count(), 0);

    await page.click('#cs-conditions .cs-head');
    await page.fill('#f-vis', '40');
    assert.equal(await val(page, '#f-vis'), '40');
    assert.equal(await val(page, '#f-vis-dial'), '30');
    await page.locator('#f-temp-dial').fill('27');
    assert.equal(await val(page, '#f-temp'), '27');
    await page.click('.lf-wx[data-value="Rain"]');
    assert.equal(await val(page, '#f-weather'), 'Rain');
    await page.click('.lf-wx[data-value="Rain"]');
    assert.equal(await val(page, '#f-weather'), '');
    await page.click('[data-seg-target="f-current"] [data-value="Strong"]');
    assert.equal(await page.textContent('#cs-conditions .cs-summary'), '\u2713 40 m vis \u00b7 27\u00b0C \u00b7 Strong');

    await page.click('#cs-equipment .cs-head');
    // The centred row sits in the middle of the wheel, not merely marked.
    const centred = async () => {
      const row = page.locator('.lf-wheel-row.is-centre');
      const [r, wheel] = [await row.boundingBox(), await page.locator('.lf-wheel').boundingBox()];
      assert.ok(Math.abs((r.y + r.height / 2) - (wheel.y + wheel.height / 2)) <= 2, 'centred row is in the middle');
      return row.textContent();
    };
    await page.click('[aria-label="Choose weight"]');
    assert.equal(await centred(), '6');
    await page.click('.lf-wheel-cancel');
    await page.waitForSelector('#num-scroller', { state: 'detached' });
    assert.equal(await val(page, '#f-weight'), '', 'Cancel leaves an empty field empty');

    await page.fill('#f-pstart', '207');
    await page.click('[aria-label="Choose start pressure"]');
    assert.equal(await centred(), '205');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#num-scroller', { state: 'detached' });
    assert.equal(await val(page, '#f-pstart'), '210');

    // Back closes a wheel without writing.
    await page.click('[aria-label="Choose end pressure"]');
    assert.equal(await centred(), '50');
    await page.goBack();
    await page.waitForSelector('#num-scroller', { state: 'detached' });
    assert.equal(await val(page, '#f-pend'), '');
    assert.equal(await page.evaluate(() => document.body.style.overflow), '');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('at 800 px a tap opens the map picker; the place look-up shows what it found and Confirm fills the form', async () => {
  const app = await openApp({ hash: 'log', storage: SEEN, viewport: { width: 800, height: 900 } });
  const { page, geo } = app;
  try {
    geo.on('reverse', () => ({ address: { country: 'Indonesia' } }));
    await page.waitForSelector('#f-map .leaflet-tile-loaded');
    await page.click('#f-map', { position: { x: 60, y: 60 } });
    await page.waitForSelector('#map-picker #f-map');
    assert.equal(await val(page, '#f-gps-lat'), '', 'the compact map does not move the pin');
    assert.equal(await page.evaluate(() => _openOverlays.at(-1).type), 'mapPicker');

    await page.click('#map-picker #f-map', { position: { x: 200, y: 200 } });
    assert.match(await val(page, '#f-gps-lat'), /^-?\d+\.\d{6}$/);
    assert.match(await page.textContent('#f-coords'), /^-?\d+\.\d{4}, -?\d+\.\d{4}$/);
    assert.equal(await page.textContent('#f-geo-text'), 'Looking up place\u2026');
    assert.equal(geo.count('reverse'), 0, 'the look-up waits for the pin to settle');
    await page.waitForFunction(() => document.getElementById('f-geo-text').textContent === 'Indonesia');
    assert.equal(await page.textContent('#f-geo-sub'), 'From the pin \u2014 tap to confirm');
    const q = geo.requests.find((r) => r.service === 'reverse').query;
    assert.deepEqual([q.format, q.zoom, q.lat], ['jsonv2', '8', await val(page, '#f-gps-lat')]);

    await page.click('#f-geo-confirm');
    assert.equal(await page.textContent('#f-geo-confirm'), '\u2713 Saved');
    assert.equal(await page.textContent('#f-geo-sub'), 'Saved to Country / Region');
    assert.equal(await val(page, '#f-location'), 'Indonesia');
    await page.waitForSelector('#map-picker', { state: 'detached' });
    assert.equal(await page.locator('#f-map-home #f-map-block').count(), 1, 'the map is back in the form');
    assert.equal(await page.evaluate(() => _openOverlays.length), 0);

    // Nothing found is open water.
    geo.on('reverse', () => ({}));
    await page.click('#f-map', { position: { x: 80, y: 80 } });
    await page.waitForSelector('#map-picker #f-map');
    await page.click('#map-picker #f-map', { position: { x: 120, y: 240 } });
    await page.waitForFunction(() => document.getElementById('f-geo-text').textContent === 'Open water');
    await page.click('.lf-map-picker-close');
    await page.waitForSelector('#map-picker', { state: 'detached' });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('without tiles or without the map kit the offline panel takes manual coordinates', async () => {
  for (const setup of [{ tilesDown: true }, { missing: ['/vendor/leaflet/leaflet.js'] }]) {
    const app = await openApp({ hash: 'log', storage: SEEN, missing: setup.missing || [] });
    const { page, geo } = app;
    try {
      geo.tilesDown = !!setup.tilesDown;
      geo.on('reverse', () => ({ address: { state: 'Red Sea Governorate', country: 'Egypt' } }));
      if (setup.tilesDown) await page.reload();
      await page.waitForSelector('#f-map-offline', { state: 'visible' });
      assert.equal(await page.textContent('#f-map-offline'), '\u26A0 Map unavailable offline \u2014 enter coordinates manually');
      assert.equal(await page.isVisible('#f-manual'), true);
      await page.fill('#f-man-lat', '27.2');
      assert.equal(await page.textContent('#f-coords'), '27.2, \u2014');
      await page.fill('#f-man-lng', '200');
      await page.click('#f-man-apply');
      assert.equal(await page.textContent('#f-man-msg'), 'Latitude must be -90..90, longitude -180..180.');
      assert.equal(await val(page, '#f-gps-lat'), '');
      await page.fill('#f-man-lng', '33.95');
      await page.click('#f-man-apply');
      assert.equal(await page.textContent('#f-man-msg'), '\u2713 Pin set');
      assert.deepEqual([await val(page, '#f-gps-lat'), await val(page, '#f-gps-lng')], ['27.200000', '33.950000']);
      await page.waitForFunction(() => document.getElementById('f-geo-text').textContent === 'Red Sea Governorate \u00b7 Egypt');
      await page.click('#f-geo-confirm');
      assert.deepEqual([await val(page, '#f-location'), await val(page, '#f-region')], ['Egypt', 'Red Sea Governorate']);
    } finally {
      await app.close();
    }
  }
});

test('Use my location drops the pin at the fix and looks the place up; a refusal says so and restores the button', async () => {
  const app = await openApp({ hash: 'log', storage: SEEN });
  const { page, context, geo } = app;
  try {
    geo.on('reverse', () => ({ address: { county: 'Karangasem', country: 'Indonesia' } }));
    await page.waitForSelector('#f-map .leaflet-tile-loaded');
    await context.grantPermissions(['geolocation']);
    await context.setGeolocation({ latitude: -8.3381, longitude: 115.6612 });
    await page.click('#f-locate-btn');
    await page.waitForFunction(() => document.getElementById('f-gps-lat').value !== '');
    assert.deepEqual([await val(page, '#f-gps-lat'), await val(page, '#f-gps-lng')], ['-8.338100', '115.661200']);
    assert.equal(await page.textContent('#f-locate-btn'), '\u2295 Use my location');
    await page.waitForFunction(() => document.getElementById('f-geo-text').textContent === 'Karangasem \u00b7 Indonesia');

    await context.clearPermissions();
    await page.click('#f-locate-btn');
    await page.waitForFunction(() => document.getElementById('f-gps-status').textContent !== '');
    assert.equal(await page.textContent('#f-gps-status'), 'Location unavailable \u2014 drop the pin manually.');
    assert.equal(await page.textContent('#f-locate-btn'), '\u2295 Use my location');
    assert.equal(await page.isEnabled('#f-locate-btn'), true);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

const DIVES = [
  { id: 1, uid: 'dl_aaaaaa1', divenum: 1, site: 'Blue Corner', date: '2026-05-02', gps_lat: 7.1402, gps_lng: 134.2233 },
  { id: 2, uid: 'dl_aaaaaa2', divenum: 2, site: 'Blue Corner', date: '2026-05-01' },
];
const BALI_BOX = ['-8.85', '-8.06', '114.43', '115.71'];
const INDONESIA_BOX = ['-11.1', '6.1', '94.7', '141.1'];

function placeSearch(extra = () => null) {
  return (q) => {
    if (q.q === 'Bali, Indonesia') return [{ boundingbox: BALI_BOX }];
    if (q.q === 'Indonesia') return [{ boundingbox: INDONESIA_BOX }];
    return extra(q) || [];
  };
}

test('site search: history at once, the outside sources 400 ms later, only diving places, and no area queries without a country', async () => {
  const app = await openApp({ hash: 'log', storage: { ...SEEN, 'orvane-dives': DIVES } });
  const { page, geo } = app;
  try {
    geo.on('search', placeSearch((q) => /^blu/i.test(q.q) && [
      { name: 'Bluefield', display_name: 'Bluefield, Mercer County, West Virginia, United States', lat: '37.27', lon: '-81.22', extratags: { place: 'town' } },
      { name: 'Blue Heron Divers', display_name: 'Blue Heron Divers, Jalan Pantai, Amed, Bali, Indonesia', lat: '-8.3381', lon: '115.6612', extratags: { sport: 'scuba_diving' } },
      { name: 'Blue Corner', display_name: 'Blue Corner, Koror', lat: '7.14', lon: '134.22', extratags: { leisure: 'dive_centre' } },
    ]));
    await page.type('#f-site', 'bl');
    assert.equal(await page.isVisible('#ac-f-site'), false);
    // The third letter, and what the list shows at that very moment, read in
    // the page: on a busy machine the 400 ms could pass between two reads
    // from here.
    const atOnce = await page.evaluate(() => {
      const field = document.getElementById('f-site');
      field.value += 'u';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      const list = document.getElementById('ac-f-site');
      return {
        names: [...list.querySelectorAll('.site-option-name')].map((n) => n.textContent),
        note: list.querySelector('.site-dd-note') && list.querySelector('.site-dd-note').textContent,
      };
    });
    assert.equal(geo.count('search'), 0, 'nothing is asked while the diver is still typing');
    const dd = page.locator('#ac-f-site');
    assert.equal(await dd.isVisible(), true);
    assert.deepEqual(atOnce.names, ['Blue Corner']);
    assert.equal(atOnce.note, 'Also checking OpenStreetMap\u2026');
    await page.waitForSelector('#ac-f-site .is-osm');
    assert.deepEqual(await dd.locator('.site-option-name').allTextContents(), ['Blue Corner', 'Blue Heron Divers'],
      'a town is never offered, and a name already shown is not repeated');
    assert.match(await dd.locator('.is-osm .site-option-detail').textContent(), /^-8\.3381, 115\.6612 · Jalan Pantai, Amed$/);
    const q = geo.requests.find((r) => r.service === 'search').query;
    assert.deepEqual([q.q, q.limit, q.extratags, q['accept-language']], ['blu', '10', '1', 'en']);
    assert.equal(geo.count('destinations'), 0, 'no country: no community files');
    assert.equal(geo.count('overpass'), 0, 'no country: no Overpass');

    await dd.locator('.is-history').dispatchEvent('mousedown');
    assert.equal(await val(page, '#f-site'), 'Blue Corner');
    assert.equal(await val(page, '#f-gps-lat'), '7.140200');
    assert.equal(await page.textContent('#f-gps-status'), '\u2713 Blue Corner');
    await page.waitForTimeout(500);
    assert.equal(await dd.isVisible(), false, 'a pick is not undone by the search that was waiting');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('site search with a country: community sites fill the type only when none is chosen, Overpass joins in the area, old answers never win', async () => {
  const app = await openApp({ hash: 'log', storage: SEEN });
  const { page, geo } = app;
  try {
    geo.diveSites = {
      destinations: [
        { name: 'Bali', slug: 'bali', countryCode: 'ID', isGroup: false },
        { name: 'Komodo', slug: 'komodo', countryCode: 'ID', isGroup: false },
      ],
      sites: { bali: [{ name: 'USAT Liberty Wreck', lat: -8.274, lng: 115.593, siteType: 'wreck' }], komodo: [] },
    };
    geo.on('search', placeSearch((q) => {
      if (q.q === 'blue old') return { delayMs: 1200, body: [{ name: 'Old Answer', display_name: 'Old Answer, X', lat: '1', lon: '1', extratags: { sport: 'scuba_diving' } }] };
      if (q.q === 'blue new') return [{ name: 'New Answer', display_name: 'New Answer, Y', lat: '2', lon: '2', extratags: { sport: 'diving' } }];
      return null;
    }));
    geo.on('overpass', (query) => ({ elements: !/"liberty"/.test(query) ? [] : [
      { type: 'node', lat: -8.2741, lon: 115.5934, tags: { name: 'Liberty Dive Base', sport: 'scuba_diving' } },
      { type: 'way', center: { lat: -8.2, lon: 115.6 }, tags: { name: 'usat liberty wreck' } },
      { type: 'node', lat: -8.1, lon: 115.1, tags: {} },
    ] }));

    await page.waitForSelector('#f-map .leaflet-tile-loaded');
    await page.selectOption('#f-location', 'Indonesia');
    // The map fits the chosen country.
    await page.waitForFunction(() => _lfMaps.f.map.getBounds().contains([6.0, 141.0]));
    await page.fill('#f-region', 'Bali');
    await page.waitForFunction(() => _siteBboxEntry('f') !== null);
    await page.fill('#f-site', 'liberty');
    await page.waitForSelector('#ac-f-site .is-overpass');
    const dd = page.locator('#ac-f-site');
    assert.deepEqual(await dd.locator('.site-dd-note.is-head').allTextContents(), ['Dive Vibe', 'Also on OpenStreetMap']);
    assert.deepEqual(await dd.locator('.site-option-name').allTextContents(), ['USAT Liberty Wreck', 'Liberty Dive Base']);
    const post = geo.requests.find((r) => r.service === 'overpass');
    assert.match(post.body, /^data=/);
    assert.match(post.query, /\["name"~"liberty",i\]\(-9\.000000,114\.280000,-7\.910000,115\.860000\)/);
    assert.match(post.query, /\[timeout:20\]/);
    assert.equal(geo.count('sitelist'), 1, 'the region narrows the destinations to Bali');

    await dd.locator('.is-divevibe').dispatchEvent('mousedown');
    assert.equal(await val(page, '#f-entry'), 'Wreck');
    assert.equal(await page.isVisible('#divetype-auto-label'), true);
    assert.equal(await page.textContent('#divetype-auto-label'), 'auto from Dive Vibe');
    assert.deepEqual([await val(page, '#f-gps-lat'), await val(page, '#f-gps-lng')], ['-8.274000', '115.593000']);
    await page.waitForFunction(() => document.getElementById('f-geo-row').hidden === false);

    // A type the diver chose stays.
    await page.click('#f-type-chips [data-type="Reef"]');
    assert.equal(await page.isVisible('#divetype-auto-label'), false);
    await page.fill('#f-site', 'liberty');
    await page.waitForSelector('#ac-f-site .is-divevibe');
    await dd.locator('.is-divevibe').dispatchEvent('mousedown');
    assert.equal(await val(page, '#f-entry'), 'Reef');

    // A newer search owns the list even when an older answer arrives later.
    await page.fill('#f-site', 'blue old');
    await page.waitForFunction(() => false, null, { timeout: 600 }).catch(() => {});
    await page.fill('#f-site', 'blue new');
    await page.waitForSelector('#ac-f-site .is-osm');
    await page.waitForTimeout(1100);
    assert.deepEqual(await dd.locator('.site-option-name').allTextContents(), ['New Answer']);
    assert.equal(geo.requests.filter((r) => r.service === 'search' && r.query.q === 'blue old').length, 1);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
