// Browsing the log in the real window: the timeline, a dive file with its
// hero map, and the site map, with tiles from a local stand-in server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { pngServer, skip, startShell, tempDir } from './support/shell.mjs';

const DIVES = [
  { id: 11, uid: 'dl_shell01', divenum: 1, date: '2025-10-11', site: 'Cape Kri', trip: 'Raja Ampat', location: 'Indonesia',
    entry: 'Wall', depth: 28, time: 52, vis: 20, gps_lat: '-0.557', gps_lng: '130.67', pstart: 200, pend: 70, tanksize: 12,
    marine: [{ scientificName: 'Chelonia mydas', commonName: 'Green turtle', group: 'Reptile', count: 1 }] },
  { id: 12, uid: 'dl_shell02', divenum: 2, date: '2025-10-12', site: 'Blue Magic', trip: 'Raja Ampat', location: 'Indonesia',
    entry: 'Reef', depth: 24, time: 48, gps_lat: '-0.51', gps_lng: '130.6', marine: [] },
  { id: 13, uid: 'dl_shell03', divenum: 3, date: '2026-03-02', site: 'Ras Mohammed', location: 'Egypt', entry: 'Drift',
    depth: 31, time: 45, gps_lat: '27.73', gps_lng: '34.25', marine: [] },
];

test('timeline, dive file and site map in the real window', { skip }, async (t) => {
  const root = tempDir(t);
  const tiles = await pngServer(t);
  const endpointsFile = path.join(root, 'endpoints.json');
  fs.writeFileSync(endpointsFile, JSON.stringify({ tiles: `${tiles.origin}/{z}/{x}/{y}.png` }));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--endpoints', endpointsFile],
  });
  await shell.eval((dives) => {
    localStorage.setItem('orvane-welcome-seen', '1');
    localStorage.setItem('orvane-dives', JSON.stringify(dives));
    location.reload();
  }, DIVES);
  await shell.waitFor(() => document.readyState === 'complete' && document.getElementById('wrap-11'));

  // Newest number first, grouped by trip, with the trip's header.
  const timeline = await shell.eval(() => ({
    cards: [...document.querySelectorAll('#history-list [id^="wrap-"]')].map((el) => el.id),
    heads: [...document.querySelectorAll('.tl-group-head')].map((el) => el.textContent.replace(/\s+/g, ' ').trim()),
  }));
  assert.deepEqual(timeline.cards, ['wrap-13', 'wrap-12', 'wrap-11']);
  assert.match(timeline.heads[1], /Raja Ampat.*Oct 2025.*2 dives · 1 sp\. · 2 days/);

  // A card opens the dive file, with its cylinder and a hero map on the tile server.
  await shell.eval(() => document.getElementById('wrap-11').click());
  await shell.waitFor(() => !document.getElementById('dive-file-view').hidden
    && document.querySelector('#dive-file-view .leaflet-tile-loaded'));
  const file = await shell.eval(() => ({
    text: document.getElementById('dive-file-view').textContent,
    gauge: [...document.querySelectorAll('#dive-file-view svg[aria-label^="Cylinder"]')].map((s) => s.getAttribute('aria-label')),
    pin: !!document.querySelector('#dive-file-view .dv-pin.t-Wall'),
    listHidden: document.getElementById('history-list-view').hidden || getComputedStyle(document.getElementById('history-list-view')).display === 'none',
  }));
  assert.match(file.text, /Cape Kri/);
  assert.match(file.text, /Green turtle/);
  assert.ok(file.gauge.length >= 1 && file.gauge.every((l) => l === 'Cylinder pressure 200 down to 70 bar'), JSON.stringify(file.gauge));
  assert.ok(file.pin, 'the hero map carries the dive-type pin');
  assert.ok(file.listHidden, 'the file replaces the list');
  assert.ok(tiles.requests.length > 0, 'hero tiles came from the endpoints file');

  // Back (the button the layout shows) returns to the list.
  await shell.eval(() => {
    const back = [...document.querySelectorAll('.df-back, .df-hero-back')].find((b) => b.offsetParent !== null);
    back.click();
  });
  await shell.waitFor(() => document.getElementById('dive-file-view').hidden && _openOverlays.length === 0);

  // The site map: one pin per site and the counts.
  await shell.eval(() => setHistoryView('map'));
  await shell.waitFor(() => document.querySelectorAll('#map-leaflet .dv-pin').length === 3);
  assert.equal(await shell.eval(() => document.getElementById('map-subtitle').textContent), '3 dives at 3 sites');
  await shell.eval(() => setHistoryView('list'));
  await shell.waitFor(() => !document.getElementById('history-list-view').hidden
    && !document.querySelector('#map-leaflet .leaflet-pane') && _mapInstance === null);
});
