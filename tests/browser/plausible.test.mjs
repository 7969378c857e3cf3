// A log holding values no dive has, in Chromium with the real map kit: a
// longitude of 1e20 and a latitude of -1e308 once froze the start view and
// blanked the maps ("Attempted to load an infinite number of tiles"), and a
// year of 9999 made the Stats page thousands of pixels wide. The records
// here are as an older version left them in the browser's cache.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

const MANTA = { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', validated: true };
const base = { time: 45, site: 'Reef', trip: 'Palau trip', location: 'Palau', marine: [MANTA], videos: [] };
const DIVES = [
  { ...base, id: 1, uid: 'dl_sane001', divenum: 1, date: '2024-05-01', depth: 20, gps_lat: 7.1406, gps_lng: 134.2214 },
  { ...base, id: 2, uid: 'dl_far0001', divenum: 2, date: '2024-05-02', depth: 18, gps_lat: 7.5, gps_lng: 1e20 },
  { ...base, id: 3, uid: 'dl_far0002', divenum: 3, date: '2024-05-03', depth: '1e308', gps_lat: -1e308, gps_lng: 134 },
  { ...base, id: 4, uid: 'dl_year001', divenum: 4, date: '9999-05-04', depth: 15, gps_lat: '', gps_lng: '' },
];

test('positions off the globe draw no pin: the trip map, the site map and the species map show the real one', async () => {
  const app = await openApp({ server, viewport: { width: 390, height: 844 },
    storage: { 'orvane-welcome-seen': '1', 'orvane-dives': DIVES } });
  const { page } = app;
  try {
    // The trip map of the start view draws its one real position with tiles.
    await page.waitForSelector('.tl-map');
    const coords = JSON.parse(await page.getAttribute('.tl-map', 'data-coords'));
    assert.deepEqual(coords, [[7.1406, 134.2214]]);
    await page.waitForFunction(() => document.querySelectorAll('.tl-map img.leaflet-tile').length > 0);

    await page.click('#hist-bulk-row button:has-text("Map")');
    await page.waitForFunction(() => document.querySelectorAll('#map-leaflet .dv-pin').length === 1);
    assert.equal(await page.textContent('#map-subtitle'), '1 dive at 1 site');
    await page.waitForFunction(() => document.querySelectorAll('#map-leaflet img.leaflet-tile-loaded').length > 0);

    // The manta was seen on all four dives; its map pins the one real site.
    await page.evaluate(() => openSpeciesProfile([..._albumIndex().keys()][0]));
    await page.waitForFunction(() => document.querySelectorAll('#species-profile-map img.leaflet-tile').length > 0);
    assert.equal(await page.locator('#species-profile-map .album-pin').count(), 1);
    assert.deepEqual(app.errors.map(String), []);
  } finally {
    await app.close();
  }
});

test('Stats at 390 px: the 1e308 m dive is not the deepest, and a year of 9999 adds no columns or width', async () => {
  const app = await openApp({ server, hash: 'stats', viewport: { width: 390, height: 844 },
    storage: { 'orvane-welcome-seen': '1', 'orvane-dives': DIVES } });
  const { page } = app;
  try {
    await page.waitForSelector('#st-activity .st-col');
    const got = await page.evaluate(() => ({
      years: [...document.querySelectorAll('#st-activity .st-col-label')].map((e) => e.textContent),
      deepest: [...document.querySelectorAll('#st-deepest .st-rank-depth')].map((e) => e.textContent),
      overflow: document.documentElement.scrollWidth - window.innerWidth,
    }));
    assert.deepEqual(got.years, ['2024']);
    assert.deepEqual(got.deepest, ['20.0 m', '18.0 m', '15.0 m']);
    assert.equal(got.overflow, 0);
    assert.deepEqual(app.errors.map(String), []);
  } finally {
    await app.close();
  }
});

// One dive at a site whose longitude is 1e20, and a file whose one entity,
// used 500 times, expands to 50 MB of generator name.
const SITE_1E20 = '<?xml version="1.0"?><uddf version="3.2.0"><generator><name>Probe</name></generator>' +
  '<divesite><site id="s"><name>Far Reef</name><geography><latitude>10.5</latitude><longitude>1e20</longitude>' +
  '</geography></site></divesite><profiledata><repetitiongroup><dive><informationbeforedive><link ref="s"/>' +
  '<datetime>2024-05-01T09:00:00</datetime></informationbeforedive><samples>' +
  [[0, 0], [60, 12.4], [1800, 12], [3600, 0]].map(([t, d]) => `<waypoint><divetime>${t}</divetime><depth>${d}</depth></waypoint>`).join('') +
  '</samples></dive></repetitiongroup></profiledata></uddf>';
const ENTITIES = `<?xml version="1.0"?><!DOCTYPE uddf [<!ENTITY big "${'A'.repeat(100 * 1024)}">]>` +
  `<uddf><generator><name>${'&big;'.repeat(500)}</name></generator><profiledata><repetitiongroup><dive><samples>` +
  '<waypoint><divetime>0</divetime><depth>0</depth></waypoint><waypoint><divetime>60</divetime><depth>5</depth></waypoint>' +
  '</samples></dive></repetitiongroup></profiledata></uddf>';

test('the log page: an export at longitude 1e20 pre-fills the dive without a pin and says why; entity bombs are refused', async () => {
  const app = await openApp({ server, storage: { 'orvane-welcome-seen': '1' } });
  const { page } = app;
  const pick = (name, text) => page.setInputFiles('#lf-uddf-files', { name, mimeType: 'application/xml', buffer: Buffer.from(text) });
  try {
    await page.evaluate(() => show('log'));
    await pick('far.uddf', SITE_1E20);
    await page.waitForFunction(() => /Pre-filled/.test(document.getElementById('lf-uddf-status').textContent));
    const status = await page.textContent('#lf-uddf-status');
    assert.match(status, /Ignored as implausible: dive 1: longitude 1e\+20 \(outside -180–180\)/);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('f-gps-lat').value,
      document.getElementById('f-gps-lng').value, document.getElementById('f-depth').value]), ['', '', '12.4']);

    await pick('bomb.uddf', ENTITIES);
    await page.waitForFunction(() => [...document.querySelectorAll('.toast-text')].some((t) => /^bomb/.test(t.textContent)));
    assert.ok(await page.evaluate(() => [...document.querySelectorAll('.toast-text')].map((t) => t.textContent)
      .includes('bomb.uddf: File is empty or too large to be a dive export')));
    assert.equal(await page.textContent('#lf-uddf-status'), '1 failed');
    assert.deepEqual(app.errors.map(String), []);
  } finally {
    await app.close();
  }
});
