// The History timeline in Chromium: groups and cards at phone and desktop
// widths, the two-tap delete, bulk edits written to a real dive folder (an
// origin-private folder handed over by the picker stand-in), and the group
// maps with the trip map over tiles from the local fake.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

const SEEN = { 'orvane-welcome-seen': '1' };
const OCTO = { scientificName: 'Octopus cyanea', commonName: 'Day octopus', group: 'Cephalopod' };
const TURTLE = { scientificName: 'Chelonia mydas', commonName: 'Green turtle', group: 'Reptile' };

// Three trips and a stray dive; coordinates on all but the stray.
function seedLog() {
  const trips = [
    ['Palau 2025', 'Palau', '2025-03-1', [7.14, 134.22], 'Wall'],
    ['Bali autumn', 'Indonesia', '2025-10-2', [-8.27, 115.59], 'Shore'],
    ['Red Sea NYE', 'Egypt', '2025-12-2', [27.73, 34.25], 'Wreck'],
  ];
  const out = [];
  let n = 1;
  for (const [trip, location, datePrefix, [lat, lng], entry] of trips) {
    for (let i = 0; i < 4; i++, n++) {
      out.push({ id: 1000 + n, uid: 'dl_t' + String(n).padStart(6, '0'), divenum: n, date: datePrefix + i, trip, location,
        site: trip.split(' ')[0] + ' site ' + (i + 1), entry, depth: 18 + i, time: 50, vis: 20,
        gps_lat: lat + i * 0.01, gps_lng: lng + i * 0.01, marine: i % 2 ? [OCTO, TURTLE] : [] });
    }
  }
  out.push({ id: 2000, uid: 'dl_stray00', divenum: n, date: '2026-05-13', site: 'Quarry', marine: [] });
  return out;
}

for (const width of [390, 1280]) {
  test(`the timeline at ${width} px: groups, cards, actions and the two-tap delete`, async () => {
    const app = await openApp({ server, viewport: { width, height: 900 }, storage: { ...SEEN, 'orvane-dives': seedLog() } });
    const { page } = app;
    await page.waitForSelector('#wrap-2000');
    assert.deepEqual(await page.locator('.tl-group-title').allTextContents(),
      ['Ungrouped', 'Red Sea NYE', 'Bali autumn', 'Palau 2025']);
    assert.equal(await page.locator('.tl-card').count(), 13);
    assert.equal(await page.textContent('#wrap-1012 .tl-date'), 'Tue 23 Dec 2025');
    const wide = width >= 1024;
    const shown = async (sel) => page.locator(sel).first().isVisible();
    assert.deepEqual(await Promise.all(['.tl-edit', '.tl-delete', '.tl-edit-narrow', '.tl-rare-name', '.tl-footage'].map(shown)),
      [wide, wide, !wide, wide, false], 'narrow: one edit button; footage only in the shell');

    // The card lies within the window: nothing spills sideways at phone width.
    const box = await page.locator('#wrap-1012').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= width, JSON.stringify(box));

    if (wide) {
      const bin = page.locator('#wrap-1012 .tl-delete');
      await bin.click();
      assert.equal(await bin.getAttribute('class'), 'tl-act tl-delete is-armed');
      assert.equal(await page.evaluate(() => dives.length), 13, 'one tap only arms');
      await bin.click();
      await page.waitForFunction(() => dives.length === 12);
      assert.equal(await page.locator('#wrap-1012').count(), 0);
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('orvane-dives'))).length, 12);
    } else {
      await page.click('#wrap-1012 .tl-edit-narrow');
      await page.waitForSelector('#panel-log.active');
      assert.match(await page.textContent('#edit-banner-text'), /Editing dive 12/);
    }
    assert.deepEqual(app.errors, []);
    await app.close();
  });
}

// Before any page script: the folder picker hands over an OPFS folder.
function stubPicker(context) {
  return context.addInitScript(() => {
    window.showDirectoryPicker = async () => (await navigator.storage.getDirectory()).getDirectoryHandle('hist', { create: true });
  });
}

const note = (num, site, date, uid) => ['---', 'type: dive', 'uid: ' + uid, 'dive_number: ' + num, 'date: ' + date,
  'site: "' + site + '"', 'country: "Egypt"', '---', '', '# Dive ' + num].join('\n');

function folderFiles(page) {
  return page.evaluate(async () => {
    const h = await (await navigator.storage.getDirectory()).getDirectoryHandle('hist', { create: true });
    const out = {};
    for await (const [name, e] of h.entries()) if (e.kind === 'file') out[name] = await (await e.getFile()).text();
    return out;
  });
}

test('bulk trip and renumber in folder mode rewrite the notes and rename them', async () => {
  const app = await openApp({ server, storage: { ...SEEN, 'orvane-sync-mode': 'folder' } });
  const { page } = app;
  await stubPicker(app.context);
  await page.reload();
  await page.evaluate(async (notes) => {
    const h = await (await navigator.storage.getDirectory()).getDirectoryHandle('hist', { create: true });
    for (const [name, text] of Object.entries(notes)) {
      const w = await (await h.getFileHandle(name, { create: true })).createWritable();
      await w.write(text);
      await w.close();
    }
  }, {
    'dive-001-house-reef.md': note(1, 'House Reef', '2025-12-29', 'dl_aaaaaa1'),
    'dive-002-house-reef.md': note(2, 'House Reef', '2025-12-30', 'dl_aaaaaa2'),
    'dive-003-house-reef.md': note(3, 'House Reef', '2025-12-31', 'dl_aaaaaa3'),
  });
  assert.equal(await page.evaluate(() => setDiveFolder()), true);
  await page.waitForFunction(() => dives.length === 3 && document.querySelectorAll('.tl-card').length === 3);
  assert.deepEqual(await page.locator('.tl-group-title').allTextContents(), ['Egypt']);

  // Trip: dives #3 and #2 (the first two cards as drawn).
  await page.click('#hist-bulk-row >> text=Trip Name');
  assert.equal(await page.isVisible('#hist-sort-row'), false);
  const cards = page.locator('.tl-card');
  await cards.nth(0).click();
  await cards.nth(1).click();
  assert.equal(await page.textContent('#hist-sel-count'), '2 selected');
  await page.fill('#bulk-trip', 'Red Sea NYE');
  await page.click('#bulk-trip-apply');
  await page.waitForFunction(() => !dives.some((d) => d._pendingSync));
  let files = await folderFiles(page);
  const tripOf = (text) => (/^trip: "(.*)"$/m.exec(text) || [])[1] ?? null;
  assert.deepEqual(Object.keys(files).sort().map((f) => [f, tripOf(files[f])]), [
    ['dive-001-house-reef.md', null], ['dive-002-house-reef.md', 'Red Sea NYE'], ['dive-003-house-reef.md', 'Red Sea NYE'],
  ]);
  assert.deepEqual(await page.locator('.tl-group-title').allTextContents(), ['Red Sea NYE', 'Egypt']);

  // Renumber the same two by +1: each note moves to its new name, none gets a uid suffix.
  await page.click('.hist-sel-done');
  await page.click('#hist-bulk-row >> text=Dive Number');
  await cards.nth(0).click();
  await cards.nth(1).click();
  await page.fill('#bulk-shift', '-1');
  assert.equal(await page.textContent('#bulk-shift-err'), 'Would collide: #2→1');
  assert.equal(await page.isDisabled('#bulk-num-apply'), true);
  await page.fill('#bulk-shift', '1');
  assert.equal(await page.textContent('#bulk-shift-err'), '');
  await page.click('#bulk-num-apply');
  assert.equal(await page.textContent('#bulk-num-apply'), 'Confirm shift');
  await page.click('#bulk-num-apply');
  await page.waitForFunction(() => !dives.some((d) => d._pendingSync) && dives.some((d) => d.divenum === 4));
  files = await folderFiles(page);
  const num = (text) => Number(/^dive_number: (\d+)$/m.exec(text)[1]);
  const uid = (text) => /^uid: (\S+)$/m.exec(text)[1];
  assert.deepEqual(Object.keys(files).sort().map((f) => [f, num(files[f]), uid(files[f]), tripOf(files[f])]), [
    ['dive-001-house-reef.md', 1, 'dl_aaaaaa1', null],
    ['dive-003-house-reef.md', 3, 'dl_aaaaaa2', 'Red Sea NYE'],
    ['dive-004-house-reef.md', 4, 'dl_aaaaaa3', 'Red Sea NYE'],
  ]);
  assert.equal(await page.textContent('#hist-sel-count'), 'Tap a dive, then tap another to select the range between');
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a group map is built when scrolled near, opens the trip map, and back closes it', async () => {
  const app = await openApp({ server, viewport: { width: 1280, height: 700 }, storage: { ...SEEN, 'orvane-dives': seedLog() } });
  const { page, geo } = app;
  await page.waitForSelector('.tl-map');
  const palau = page.locator('.tl-map[data-title="Palau 2025"]');
  // Far below the fold: nothing built yet.
  await page.waitForSelector('.tl-map[data-title="Red Sea NYE"] .leaflet-container');
  assert.equal(await palau.locator('.leaflet-container').count(), 0);
  await palau.scrollIntoViewIfNeeded();
  await palau.locator('.leaflet-container').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('.tl-map[data-title="Palau 2025"] .leaflet-tile-loaded').length > 0);
  assert.equal(await palau.locator('path.leaflet-interactive, .leaflet-overlay-pane path').count(), 4, 'one circle per dive');
  assert.ok(geo.count('tile') > 0);

  await palau.click();
  await page.waitForSelector('#trip-map-overlay:not([hidden]) .leaflet-marker-icon');
  assert.equal(await page.textContent('#trip-map-title'), 'Palau 2025');
  assert.equal(await page.locator('#trip-map-leaflet .leaflet-marker-icon').count(), 4);
  assert.equal(await page.locator('#trip-map-leaflet .leaflet-control-zoom').count(), 1);
  assert.match(await page.textContent('#trip-map-leaflet .leaflet-control-attribution'), /OpenStreetMap/);
  assert.deepEqual(await page.evaluate(() => [history.state.overlay.type, document.body.style.overflow]), ['tripMap', 'hidden']);

  await page.goBack();
  await page.waitForSelector('#trip-map-overlay', { state: 'hidden' });
  assert.deepEqual(await page.evaluate(() => [_openOverlays.length, document.body.style.overflow,
    document.querySelectorAll('#trip-map-leaflet .leaflet-container, #trip-map-leaflet.leaflet-container').length]), [0, '', 0]);
  assert.equal(await page.isVisible('#panel-history'), true);

  // Opened again in the same element, then closed with its own button.
  await palau.click();
  await page.waitForSelector('#trip-map-overlay:not([hidden]) .leaflet-marker-icon');
  await page.click('#trip-map-close');
  await page.waitForSelector('#trip-map-overlay', { state: 'hidden' });
  assert.equal(await page.evaluate(() => history.state.overlay), null);
  assert.deepEqual(app.errors, []);
  await app.close();
});

test('a dive opened from the trip map goes back to History at its trip group', async () => {
  const app = await openApp({ server, viewport: { width: 1280, height: 700 }, storage: { ...SEEN, 'orvane-dives': seedLog() } });
  const { page } = app;
  try {
    const palau = page.locator('.tl-map[data-title="Palau 2025"]');
    await palau.scrollIntoViewIfNeeded();
    await palau.locator('.leaflet-container').waitFor();
    await palau.click();
    await page.waitForSelector('#trip-map-overlay:not([hidden]) .leaflet-marker-icon');
    // The pins sit close together; open the one for the third Palau site directly.
    await page.evaluate(() => {
      const pin = [...document.querySelectorAll('#trip-map-leaflet .leaflet-marker-icon')]
        .find((el) => el.title.startsWith('Palau site 3'));
      pin.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    });
    await page.click('#trip-map-leaflet .leaflet-popup button');
    await page.waitForSelector('#dive-file-view:not([hidden])');
    assert.equal(await page.isVisible('#trip-map-overlay'), false);
    assert.match(await page.textContent('#dive-file-view'), /Palau site 3/);
    assert.deepEqual(await page.evaluate(() => _openOverlays.map((o) => o.type)), ['diveFile']);
    assert.equal(await page.evaluate(() => document.body.style.overflow), '', 'the trip map gave back page scrolling');

    await page.click('.df-hero-back');
    await page.waitForSelector('#dive-file-view', { state: 'hidden' });
    await page.waitForFunction(() => {
      const head = document.querySelector('.tl-map[data-title="Palau 2025"]').closest('.tl-group').querySelector('.tl-group-head');
      return Math.abs(head.getBoundingClientRect().top - 8) <= 3;
    });
    assert.equal(await page.evaluate(() => _openOverlays.length), 0);
    // The trip map's spent entry is still in the browser's history: stepping
    // back over it keeps History on show and opens nothing.
    await page.goBack();
    await page.waitForTimeout(200);
    assert.deepEqual(await page.evaluate(() => [_openOverlays.length, document.body.dataset.panel,
      document.getElementById('trip-map-overlay').hidden, document.getElementById('dive-file-view').hidden]), [0, 'history', true, true]);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('a group map whose tiles fail steps aside, and the list stays whole', async () => {
  const app = await openApp({ server, viewport: { width: 1280, height: 700 }, storage: { ...SEEN, 'orvane-dives': seedLog() } });
  const { page, geo } = app;
  try {
    geo.tilesDown = true;
    const palau = page.locator('.tl-map[data-title="Palau 2025"]');
    await palau.scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelector('.tl-map[data-title="Palau 2025"]').hidden);
    assert.equal(await page.locator('#history-list [id^="wrap-"]').count(), 13);
    // Errors the map kit reports for failed tiles are the browser's, not the page's.
    assert.deepEqual(app.errors.filter((e) => !/503|Failed to load resource/.test(String(e))), []);
  } finally {
    await app.close();
  }
});

// Trips of ten, numbered in order; the last trip holds the highest numbers.
function longLog(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: 5000 + i, uid: 'dl_l' + String(i).padStart(6, '0'), divenum: i + 1, trip: 'Trip ' + Math.floor(i / 10),
    location: 'Egypt', site: 'Site ' + (i % 7), date: '2024-01-01', depth: 10 + (i % 30), marine: [],
  }));
}

test('a long log: the first screen at once, the rest on idle time, one set of cards however often redrawn', async () => {
  const N = 1200;
  const app = await openApp({ server, viewport: { width: 1280, height: 900 }, storage: { ...SEEN, 'orvane-dives': longLog(N) } });
  const { page } = app;
  try {
    const cardIds = () => page.evaluate(() => [...document.querySelectorAll('#history-list .tl-card')].map((c) => c.id));
    const settled = () => page.waitForFunction(() => !_hsRenderPending());
    await settled();
    // At once: the window is full of cards, but far from all of them are drawn.
    const first = await page.evaluate(() => {
      window.scrollTo(0, 0);
      renderHistory();
      const cards = [...document.querySelectorAll('#history-list .tl-card')];
      const last = cards[cards.length - 1].getBoundingClientRect();
      return { n: cards.length, pastWindow: last.bottom > innerHeight, firstId: cards[0].id, spacer: !!document.querySelector('.tl-rest') };
    });
    assert.ok(first.n < N / 4 && first.pastWindow && first.spacer, JSON.stringify(first));
    assert.equal(first.firstId, 'wrap-' + (5000 + N - 1));

    // The rest arrives without anything asked; in order, each card once.
    await settled();
    const want = Array.from({ length: N }, (_, i) => 'wrap-' + (5000 + N - 1 - i));
    assert.deepEqual(await cardIds(), want);
    assert.equal(await page.locator('.tl-group-head').count(), N / 10);
    assert.equal(await page.locator('.tl-rest').count(), 0);

    // Redrawn while pieces are still coming: a new order, no stale pieces.
    await page.evaluate(() => new Promise((resolve) => {
      renderHistory();
      setTimeout(() => { setSort('depth'); resolve(); }, 30);
    }));
    await settled();
    await page.waitForTimeout(300);
    const ids = await cardIds();
    assert.equal(ids.length, N);
    assert.equal(new Set(ids).size, N);
    assert.equal(await page.locator('#history-list .tl').count(), 1);
    assert.equal(await page.locator('.tl-group-head').count(), 0, 'sorted by depth: one flat list');
    assert.deepEqual(ids, await page.evaluate(() => getSortedDives().map((d) => 'wrap-' + d.id)));

    // Back from the file of a dive whose card was not drawn yet lands on its trip group.
    // From depth, the first press sorts by number upwards; the second turns it back down.
    await page.evaluate(() => { setSort('num'); setSort('num'); });
    await settled();
    const absent = await page.evaluate(() => {
      window.scrollTo(0, 0);
      renderHistory();
      const was = !document.getElementById('wrap-5003');
      openDiveFile(5003);
      document.querySelector('.df-hero-back').click();
      return was;
    });
    assert.ok(absent, 'the card was still to come');
    await page.waitForFunction(() => {
      const head = document.getElementById('wrap-5003').closest('.tl-group').querySelector('.tl-group-head');
      return head.querySelector('.tl-group-title').textContent === 'Trip 0' && Math.abs(head.getBoundingClientRect().top - 8) <= 3;
    });
    await settled();
    assert.equal((await cardIds()).length, N);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
