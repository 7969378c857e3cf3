// The History panel's site map: site groups, type pins, popups, the legend,
// fitting, and the view switch that builds and removes the map. The real
// map kit runs in the page; jsdom has no layout, so the map's element is
// given a fixed size the way a browser would lay it out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const W = 800;
const H = 600;

let page;
let w;
let doc;
before(async () => {
  page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' } });
  w = page.window;
  doc = page.document;
  const el = doc.getElementById('map-leaflet');
  Object.defineProperty(el, 'clientWidth', { get: () => W, configurable: true });
  Object.defineProperty(el, 'clientHeight', { get: () => H, configurable: true });
});
after(() => page.close());

let nextId = 1;
function dive(fields) {
  const id = nextId++;
  return { id, uid: 'u' + id, divenum: id, date: '2024-05-01', site: 'Site ' + id, region: '', location: '',
    entry: 'Reef', depth: 18, gps_lat: null, gps_lng: null, marine: [], ...fields };
}

// Opens the map view over `list` the way the "Map" button does.
async function showMap(list) {
  w.setHistoryView('list');
  w.dives = list;
  w.setHistoryView('map');
  for (let i = 0; i < 200 && !w._mapInstance; i++) await page.tick(5);
  assert.ok(w._mapInstance, 'the map was built');
  return w._mapInstance;
}

const pins = () => [...doc.querySelectorAll('#map-leaflet .leaflet-marker-icon')];
const subtitle = () => doc.getElementById('map-subtitle').textContent;

function openPopup(pin) {
  pin.click();
  const content = doc.querySelector('#map-leaflet .leaflet-popup-content');
  assert.ok(content, 'a popup opened');
  return content;
}

test('dives agreeing to four decimals share a pin; the fourth decimal splits them', async () => {
  const older = dive({ date: '2023-02-10', site: 'Blue Corner', region: 'Koror', location: 'Palau', entry: 'Drift', gps_lat: 7.14061, gps_lng: 134.22141, divenum: 4, depth: 28 });
  const newer = dive({ date: '2024-11-03', site: 'Blue Corner', region: 'Koror', location: 'Palau', entry: 'Drift', gps_lat: 7.140649, gps_lng: 134.221351, divenum: 9, depth: 22 });
  const beside = dive({ date: '2024-11-04', site: 'Blue Holes', entry: 'Wall', gps_lat: 7.1407, gps_lng: 134.22141 });
  const map = await showMap([older, newer, beside]);

  assert.equal(pins().length, 2);
  assert.equal(subtitle(), '3 dives at 2 sites');
  const shared = pins().find((p) => p.title.startsWith('Blue Corner'));
  assert.equal(shared.title, 'Blue Corner \u2014 2 dives');
  assert.equal(pins().find((p) => p !== shared).title, 'Blue Holes \u2014 1 dive');

  // The pin sits where the first dive of the list was logged, unrounded.
  const marker = Object.values(map._layers).find((l) => l._icon === shared);
  assert.deepEqual([marker.getLatLng().lat, marker.getLatLng().lng], [older.gps_lat, older.gps_lng]);

  const pop = openPopup(shared);
  assert.equal(pop.querySelector('.map-pop-site').textContent, 'Blue Corner');
  assert.equal(pop.querySelector('.map-pop-type').textContent, 'Drift');
  assert.equal(pop.querySelector('.map-pop-place').textContent, 'Koror, Palau');
  assert.equal(pop.querySelector('.map-pop-count').textContent, '2 dives here');
  const rows = [...pop.querySelectorAll('button.map-pop-row')];
  assert.deepEqual(rows.map((r) => r.textContent),
    ['#9Drift2024-11-03 \u00b7 \u219322m', '#4Drift2023-02-10 \u00b7 \u219328m'], 'newest first');
  assert.equal(rows[0].getAttribute('onclick'), 'goToDiveFromMap(' + newer.id + ')');
  assert.equal(pop.querySelector('.map-pop-more'), null);
  assert.ok(parseFloat(pop.style.width) >= 200, 'at least 200 px wide');
});

test('the site colour is its majority type; ties go to the earlier type', async () => {
  const cases = [
    [['Wreck', 'Reef', 'Reef', 'Wreck'], 'Wreck'],
    [['Reef', 'Reef', 'Wreck'], 'Reef'],
    [['Muck', 'Boat'], 'Boat'],
    [['', '', 'Night'], ''],
    [['Kelp', 'Muck'], 'Muck'],
    [['Zebra', 'Kelp'], 'Kelp'],
    [[undefined, 42, { toString: () => 'Wreck' }], ''],
  ];
  for (const [types, want] of cases) {
    const list = types.map((entry) => ({ entry }));
    assert.equal(w._majorityType(list), want, JSON.stringify(types));
    assert.equal(w._majorityType(list.slice().reverse()), want, 'order of dives does not matter');
  }
  await showMap(['Wreck', 'Reef', 'Reef', 'Wreck'].map((entry) => dive({ entry, gps_lat: -8.2744, gps_lng: 115.5928 })));
  assert.equal(pins().length, 1);
  assert.equal(pins()[0].className.split(' ').filter((c) => c.startsWith('t-')).join(), 't-Wreck');
});

test('a busy site lists five dives and points to the timeline for the rest', async () => {
  const list = Array.from({ length: 7 }, (_, i) =>
    dive({ date: '2024-03-0' + (i + 1), site: 'Manta Point', gps_lat: -8.7939, gps_lng: 115.5258, depth: 10 + i }));
  await showMap(list);
  const pop = openPopup(pins()[0]);
  const rows = [...pop.querySelectorAll('.map-pop-row')];
  assert.equal(rows.length, w._POP_MAX_ROWS);
  assert.deepEqual(rows.map((r) => r.querySelector('.map-pop-meta').textContent.slice(0, 10)),
    ['2024-03-07', '2024-03-06', '2024-03-05', '2024-03-04', '2024-03-03']);
  assert.equal(pop.querySelector('.map-pop-more').textContent, '\u2026 2 more \u2014 open the site from the timeline');
  assert.equal(pop.querySelector('.map-pop-count').textContent, '7 dives here');
  assert.equal(pop.querySelector('.map-pop-place'), null, 'no region or country, no line');
});

test('without coordinates the map shows the wide default view; one site is centred close', async () => {
  const map = await showMap([
    dive({}),
    dive({ gps_lat: 0, gps_lng: 0 }),
    dive({ gps_lat: 12.5, gps_lng: 0 }),
    dive({ gps_lat: 'north', gps_lng: 'east' }),
  ]);
  assert.deepEqual([map.getCenter().lat, map.getCenter().lng, map.getZoom()], [5, 115, 4]);
  assert.equal(subtitle(), 'No dives with GPS coordinates yet \u2014 add coordinates when logging.');
  assert.equal(pins().length, 0);
  assert.equal(doc.querySelector('#map-leaflet .map-legend'), null);

  const one = await showMap([dive({ gps_lat: '9.3614', gps_lng: '98.0236' }), dive({})]);
  assert.equal(one.getZoom(), 13);
  assert.deepEqual([one.getCenter().lat, one.getCenter().lng].map((n) => n.toFixed(4)), ['9.3614', '98.0236']);
  assert.equal(subtitle(), '1 dive at 1 site');
});

test('several sites are fitted inside the map with room to spare', async () => {
  const spots = [[9.3614, 98.0236], [-8.7155, 115.4593], [7.1406, 134.2214]];
  const map = await showMap(spots.map(([gps_lat, gps_lng]) => dive({ gps_lat, gps_lng })));
  for (const [lat, lng] of spots) {
    const p = map.latLngToContainerPoint([lat, lng]);
    assert.ok(p.x >= 50 - 1 && p.x <= W - 50 + 1 && p.y >= 50 - 1 && p.y <= H - 50 + 1, `${lat},${lng} at ${p}`);
  }
  assert.ok(map.getZoom() > 2 && map.getZoom() < 13);
});

test('the legend counts every located dive by type, in majority order, once per map', async () => {
  const at = (entry, n, lat) => Array.from({ length: n }, () => dive({ entry, gps_lat: lat, gps_lng: 120.5 }));
  const list = [...at('Reef', 1, 1.1), ...at('', 2, 1.2), ...at('Wreck', 2, 1.3), ...at('Drift', 3, 1.1), dive({ entry: 'Boat' })];
  await showMap(list);
  const legend = () => doc.querySelectorAll('#map-leaflet .map-legend');
  assert.equal(legend().length, 1);
  const box = legend()[0];
  assert.equal(box.getAttribute('aria-label'), 'Dive types on this map');
  assert.ok(box.closest('.leaflet-top.leaflet-right'), 'top-right corner');
  const rows = [...box.querySelectorAll('.map-legend-row')].map((r) =>
    [r.querySelector('.map-legend-name').textContent, Number(r.querySelector('.map-legend-count').textContent)]);
  assert.deepEqual(rows, [['Drift', 3], ['Wreck', 2], ['Unspecified', 2], ['Reef', 1]]);
  const total = rows.reduce((n, [, c]) => n + c, 0);
  assert.equal(subtitle(), total + ' dives at 3 sites');

  // Redrawing the same map replaces its legend rather than stacking one more.
  w.renderMapMarkers();
  assert.equal(legend().length, 1);
  assert.equal(pins().length, 3);

  // Clicks on the legend stay on the legend.
  let mapClicks = 0;
  w._mapInstance.on('click', () => { mapClicks++; });
  legend()[0].dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  assert.equal(mapClicks, 0);
});

test('pins are sized and anchored at the tip of their pointer, with textures only when asked', async () => {
  await w.loadLeaflet();
  const cases = [
    ['Wreck', false, 18, 't-Wreck', ''],
    ['Wreck', true, 22, 't-Wreck', 'tex-diagR'],
    ['Drift', true, 22, 't-Drift', 'tex-arcs'],
    ['Kelp', true, 22, 't-Kelp', ''],
    ['', true, 22, '', ''],
    [' Night!', false, 18, 't-Night', ''],
  ];
  for (const [entry, tex, size, typeClass, texClass] of cases) {
    const o = w._typePinIcon(entry, tex).options;
    assert.deepEqual([o.iconSize[0], o.iconSize[1]], [size, size], entry);
    assert.deepEqual([o.iconAnchor[0], o.iconAnchor[1]], [size / 2, size + w._PIN_TAIL], entry);
    assert.ok(o.popupAnchor[1] <= -size, 'a popup opens above the circle');
    assert.equal(o.className, ['dv-pin', typeClass].filter(Boolean).join(' '), entry);
    const inner = new w.DOMParser().parseFromString(o.html, 'text/html').body;
    assert.equal(inner.children.length, 1);
    assert.equal(inner.firstElementChild.textContent, '');
    assert.equal([...inner.firstElementChild.classList].filter((c) => c.startsWith('tex-')).join(), texClass, entry);
  }
});

test('whatever a note holds, only letters reach class names and text stays text', async () => {
  const hostile = '<img src=x onerror="window.__owned=1">';
  const entries = ['Wreck" onmouseover="window.__owned=1', { toString: () => 'x" y' }, ['Reef', 'Wall'], 42, true, null, '<b>Muck</b>'];
  for (const entry of entries) {
    const cls = w._typePinIcon(entry, true).options.className;
    assert.match(cls, /^dv-pin( t-\p{L}+)?$/u, String(entry));
  }
  assert.equal(w._typePinIcon({ toString: () => 'Wreck' }, false).options.className, 'dv-pin', 'non-text has no type');

  await showMap([
    dive({ site: hostile, region: hostile, location: '"Palau"', entry: '<b>Muck</b>', divenum: '<i>1</i>', date: '<s>2024</s>', gps_lat: 7.5, gps_lng: 134.5 }),
    dive({ site: 'Plain', entry: 'Wreck" onmouseover="window.__owned=1', gps_lat: 7.6, gps_lng: 134.6 }),
    dive({ site: '   ', entry: 'Reef', gps_lat: 7.7, gps_lng: 134.7 }),
  ]);
  const pin = pins().find((p) => p.title.startsWith('<img'));
  assert.ok(pins().some((p) => p.title === 'Unknown site \u2014 1 dive'), 'a blank site name reads as unknown');
  assert.equal(pin.title, hostile + ' \u2014 1 dive');
  const pop = openPopup(pin);
  assert.equal(pop.querySelector('.map-pop-site').textContent, hostile);
  assert.equal(pop.querySelector('.map-pop-place').textContent, hostile + ', "Palau"');
  assert.equal(pop.querySelector('.map-pop-num').textContent, '#<i>1</i>');
  assert.equal(pop.querySelectorAll('img, b, i, s').length, 0);
  assert.equal(pop.querySelector('.map-pop-type').className, 'map-pop-type t-bMuckb');
  const legendClasses = [...doc.querySelectorAll('#map-leaflet .map-legend-swatch')].map((s) => s.className);
  assert.ok(legendClasses.every((c) => /^map-legend-swatch( t-\p{L}+)?( tex-\w+)?$/u.test(c)), legendClasses.join('|'));
  assert.equal(w.__owned, undefined);
});

test('the view switch builds the map, a popup row returns to the list, and leaving History removes it', async () => {
  const target = dive({ site: 'Richelieu Rock', gps_lat: 9.3614, gps_lng: 98.0236 });
  await showMap([target, dive({ gps_lat: 8.6744, gps_lng: 97.6367 })]);
  const listView = doc.getElementById('history-list-view');
  const mapView = doc.getElementById('history-map-view');
  assert.deepEqual([listView.hidden, mapView.hidden], [true, false]);

  const row = openPopup(pins().find((p) => p.title.startsWith('Richelieu'))).querySelector('.map-pop-row');
  row.click();
  assert.equal(w._mapInstance, null);
  assert.equal(doc.querySelector('#map-leaflet .leaflet-marker-icon'), null, 'the map is gone');
  assert.equal(mapView.hidden, true);
  if (typeof w.openDiveFile === 'function') {
    assert.equal(doc.getElementById('dive-file-view').hidden, false, 'the dive file opened');
    w.closeTopOverlay();
    for (let i = 0; i < 200 && !doc.getElementById('dive-file-view').hidden; i++) await page.tick(5);
    assert.equal(listView.hidden, false, 'closing the file returns to the list, not the map');
  } else {
    assert.equal(listView.hidden, false);
  }

  // A dive file opened from elsewhere covers the map view: the map goes,
  // and comes back at its real size when the file closes.
  if (typeof w.openDiveFile === 'function') {
    await showMap([target]);
    w.openDiveFile(target.id);
    for (let i = 0; i < 200 && w._mapInstance; i++) await page.tick(5);
    assert.equal(w._mapInstance, null);
    w.closeDiveFileDirect();
    w._openOverlays.length = 0;
    for (let i = 0; i < 200 && !w._mapInstance; i++) await page.tick(5);
    assert.equal(mapView.hidden, false);
    assert.equal(pins().length, 1);
  }

  // Another panel takes the map away; coming back in map view rebuilds it.
  await showMap([target]);
  w.show('stats');
  assert.equal(w._mapInstance, null);
  w.show('history');
  for (let i = 0; i < 200 && !w._mapInstance; i++) await page.tick(5);
  assert.equal(pins().length, 1);
  assert.equal(mapView.hidden, false);

  w.setHistoryView('list');
  assert.deepEqual([listView.hidden, mapView.hidden, w._mapInstance], [false, true, null]);
  assert.deepEqual(page.errors, []);
});

test('a popup row on the trip map closes it and opens the dive over the list', async (t) => {
  if (typeof w.openTripMapView !== 'function' || typeof w.openDiveFile !== 'function') {
    t.skip('the trip map and dive file are not part of this build');
    return;
  }
  w.setHistoryView('list');
  const trip = [dive({ trip: 'Similans', site: 'Koh Bon', gps_lat: 8.8072, gps_lng: 97.7944 }),
    dive({ trip: 'Similans', site: 'Richelieu Rock', gps_lat: 9.3614, gps_lng: 98.0236 })];
  w.dives = trip;
  w.renderHistory();
  const holder = [...doc.querySelectorAll('#history-list [data-uids]')]
    .find((el) => el.getAttribute('data-uids').includes(trip[1].uid));
  assert.ok(holder, 'the timeline offers the trip map');
  w.openTripMapView(holder);
  const box = doc.getElementById('trip-map-leaflet');
  for (let i = 0; i < 200 && !box.querySelector('.dv-pin'); i++) await page.tick(5);
  assert.equal(box.querySelectorAll('.dv-pin').length, 2);
  const pin = [...box.querySelectorAll('.dv-pin')].find((p) => p.title.startsWith('Richelieu'));
  pin.click();
  box.querySelector('.map-pop-row').click();
  assert.equal(doc.getElementById('trip-map-overlay').hidden, true);
  assert.deepEqual([...w._openOverlays].map((o) => o.type), ['diveFile']);
  assert.equal(doc.getElementById('dive-file-view').hidden, false);
  assert.equal(w._dfOpenId, trip[1].id);
  w.closeDiveFileDirect();
  w._openOverlays.length = 0;
});

test('a map kit that cannot load says so, and the next visit tries again', async () => {
  const p = await loadPage({ localStorage: { 'orvane-welcome-seen': '1',
    'orvane-dives': [dive({ gps_lat: 7.1, gps_lng: 134.2 })] } });
  p.set('MAP_KIT_BASE', 'vendor/absent/');
  p.window.setHistoryView('map');
  const sub = p.document.getElementById('map-subtitle');
  for (let i = 0; i < 200 && !sub.textContent; i++) await p.tick(5);
  assert.equal(sub.textContent, 'Could not load map library \u2014 check your connection.');
  assert.equal(p.window._mapInstance, null);

  p.set('MAP_KIT_BASE', 'vendor/leaflet/');
  p.window.setHistoryView('list');
  p.window.setHistoryView('map');
  for (let i = 0; i < 400 && !p.window._mapInstance; i++) await p.tick(5);
  assert.ok(p.window._mapInstance);
  assert.equal(sub.textContent, '1 dive at 1 site');
  // The two refused files are the only errors: the page itself stays calm.
  assert.deepEqual(p.errors.map((e) => e.type), ['resource loading', 'resource loading']);
  p.close();
});
