// The dive file in Chromium: opened from a timeline card, tabs on a phone,
// columns on a desktop, the carousel's arrows and counter, the hero map over
// the local tile fake, the two-tap delete, and every way back to the list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './support.mjs';

const TRIPS = [['Palau 2026', 'Koror', 'Palau', 7.14, 134.22], ['Red Sea', 'Hurghada', 'Egypt', 27.2, 33.9],
  ['Cornwall', 'Falmouth', 'United Kingdom', 50.1, -5.05]];
const SPECIES = [
  { scientificName: 'Carcharhinus amblyrhynchos', commonName: 'Grey reef shark', group: 'Shark', abundance: 'C', validated: true },
  { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', group: 'Ray', validated: true },
  { scientificName: 'Amphiprion ocellaris', commonName: 'Clownfish', group: 'Fish', validated: true },
  { scientificName: 'Chelonia mydas', commonName: 'Green turtle', group: 'Reptile', validated: true },
  { scientificName: 'odd slug', commonName: 'odd slug', group: '', validated: false },
];

// Twelve dives over three trips; every dive has coordinates and sightings.
function logbook() {
  return Array.from({ length: 12 }, (_, i) => {
    const t = TRIPS[Math.floor(i / 4)];
    return {
      id: 5000 + i, uid: 'dl_brow' + i, divenum: i + 1, date: `2026-0${1 + Math.floor(i / 4)}-${10 + i}`,
      site: 'Site ' + (i + 1), region: t[1], location: t[2], trip: t[0], entry: ['Drift', 'Boat', 'Reef', 'Wreck'][i % 4],
      depth: 18 + i, time: 40 + i, vis: 10 + i, temp: 20 + i, pstart: 200, pend: 50 + i, gas: 'Air', tanktype: 'Steel',
      tanksize: 12, gps_lat: t[3] + i / 100, gps_lng: t[4] + i / 100, title: i === 0 ? 'First light' : '', notes: '',
      marine: SPECIES.slice(0, 3 + (i % 3)), videos: [], _filename: `dive-${String(i + 1).padStart(3, '0')}-site.md`,
    };
  });
}

async function start(width) {
  const dives = logbook();
  const app = await openApp({
    viewport: { width, height: width < 900 ? 844 : 900 },
    storage: { 'orvane-dives': dives, 'orvane-welcome-seen': '1' },
  });
  await app.page.waitForSelector('#wrap-5000');
  return { app, page: app.page, dives };
}

async function openFromCard(page, id) {
  await page.locator(`#wrap-${id} .tl-open`).scrollIntoViewIfNeeded();
  const y = await page.evaluate(() => window.scrollY);
  await page.click(`#wrap-${id} .tl-open`);
  await page.waitForSelector('#dive-file-view:not([hidden]) .df');
  return y;
}

test('phone: tabs, carousel arrows and counter, browser back restores the list where it was', async () => {
  const { app, page, dives } = await start(390);
  try {
    const dive = dives[3]; // newest first: dive #4 sits well down the list
    const listY = await openFromCard(page, dive.id);
    assert.ok(listY > 200, 'the card sits well down the list');
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    assert.equal(await page.isVisible('#history-list-view'), false);
    assert.equal(await page.isVisible('#mob-obsidian'), false);

    // Tabs: no journal for a dive without words; one panel at a time.
    const tabs = page.locator('.df-tabs [role="tab"]');
    assert.deepEqual(await tabs.allTextContents(), [`Marine ${dive.marine.length}`, 'Overview']);
    assert.equal(await page.isVisible('.df-hero-bar'), false);
    assert.equal(await page.isVisible('.df-marine .sp-carousel'), true);
    await page.click('.df-tab[data-df-tab="overview"]');
    assert.equal(await page.isVisible('.df-marine'), false);
    assert.equal(await page.isVisible('.df-overview .df-tank-svg'), true);
    assert.equal(await page.isVisible('.df-overview-wide'), false);
    await page.click('.df-tab[data-df-tab="marine"]');

    // Carousel: counter, arrows at the ends, a row tap.
    const n = dive.marine.length;
    await page.waitForFunction((n) => document.querySelector('.sp-counter').textContent === `1 / ${n}`, n);
    assert.equal(await page.isDisabled('.sp-prev'), true);
    await page.click('.sp-next');
    await page.waitForFunction(() => document.querySelector('.sp-counter').textContent.startsWith('2 /'));
    assert.equal(await page.isDisabled('.sp-prev'), false);
    await page.click(`.sp-row[data-sp-index="${n - 1}"]`);
    await page.waitForFunction((n) => document.querySelector('.sp-counter').textContent === `${n} / ${n}`, n);
    assert.equal(await page.isDisabled('.sp-next'), true);
    assert.equal(await page.getAttribute(`.sp-row[data-sp-index="${n - 1}"]`, 'aria-current'), 'true');

    // The browser's back closes the file and puts the list back in place.
    await page.goBack();
    await page.waitForSelector('#dive-file-view', { state: 'hidden' });
    assert.equal(await page.isVisible('#history-list-view'), true);
    assert.equal(await page.isVisible('#mob-obsidian'), true);
    assert.equal(await page.evaluate(() => window.scrollY), listY);
    assert.equal(await page.evaluate(() => _openOverlays.length), 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('desktop: columns, hero map from the tile fake, back to the trip group, two-tap delete', async () => {
  const { app, page, dives } = await start(1280);
  try {
    const dive = dives[5];
    await openFromCard(page, dive.id);
    assert.equal(await page.isVisible('.df-tabs'), false);
    assert.equal(await page.isVisible('.df-appbar'), false);
    assert.equal(await page.textContent('.df-hero-back'), `\u2039 Back to ${dive.trip}`);

    // Carousel beside the list; journal invitation beside the overview.
    const box = (sel) => page.locator(sel).first().boundingBox();
    const [car, list, journal, overview] = await Promise.all(['.sp-carousel', '.sp-list', '.df-journal-wide', '.df-overview-wide'].map(box));
    assert.ok(list.x >= car.x + car.width, 'list to the right of the carousel');
    assert.ok(Math.abs(list.y - car.y) < 4, 'on one row');
    assert.ok(overview.x >= journal.x + journal.width && Math.abs(overview.y - journal.y) < 4);
    assert.equal(await page.textContent('.df-invite'), 'Nothing written yet \u2014 tap to add a title or notes.');

    // The ambient map: tiles from the endpoints file, one pin, no controls.
    await page.waitForSelector('.df-hero-map .leaflet-tile-loaded');
    assert.ok(app.geo.count('tile') > 0);
    assert.equal(await page.locator('.df-hero-map .leaflet-marker-icon').count(), 1);
    assert.equal(await page.locator('.df-hero-map .leaflet-control-zoom').count(), 0);

    // Back: the list returns, scrolled to the header of the dive's trip.
    await page.click('.df-hero-back');
    await page.waitForSelector('#dive-file-view', { state: 'hidden' });
    await page.waitForFunction((id) => {
      const head = document.getElementById('wrap-' + id).closest('.tl-group').querySelector('.tl-group-head');
      const top = head.getBoundingClientRect().top;
      return top >= 0 && top < 40;
    }, dive.id);
    assert.equal(await page.evaluate(() => _openOverlays.length), 0);
    assert.equal(await page.evaluate(() => history.state.overlay), null);

    // Delete from the file's own menu: the first tap only arms.
    const victim = dives[2];
    await openFromCard(page, victim.id);
    await page.click('.df-hero-bar .df-more-btn');
    const del = page.locator('.df-hero-bar .df-more-delete');
    await del.click();
    assert.equal(await del.textContent(), 'Confirm delete?');
    assert.equal(await page.evaluate((id) => dives.some((d) => d.id === id), victim.id), true);
    await del.click();
    await page.waitForSelector('#dive-file-view', { state: 'hidden' });
    await page.waitForSelector(`#wrap-${victim.id}`, { state: 'detached' });
    assert.equal(await page.isVisible('#history-list-view'), true);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('orvane-dives')).map((d) => d.id));
    assert.equal(stored.length, dives.length - 1);
    assert.ok(!stored.includes(victim.id));
    assert.equal(await page.evaluate(() => _openOverlays.length), 0);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
