// Plausible values: the one table of ranges, notes whose values lie outside
// it (set aside in the log, kept in the file), the log form's refusals and
// what a received shared note leaves out. Hostile values come from a probe
// of the front end: 1e308 m, a longitude of 1e20, −40 min, a 55-hour dive,
// the year 2205, 50,000 sightings.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { loadPage, loadScripts, WEB } from './harness.mjs';

const NOTE_FORMAT = JSON.parse(readFileSync(path.join(WEB, 'scripts', 'order.json'), 'utf8'))
  .slots.find((s) => s.slot === 'note format').files;
const w = await loadScripts(['scripts/helpers.js', 'scripts/helpers/plausible.js', ...NOTE_FORMAT,
  'scripts/app/note-merge.js']);
after(() => w.close());
const plain = (x) => JSON.parse(JSON.stringify(x));
const SEEN = { 'orvane-welcome-seen': '1' };

test('the ranges: depth, time, temperature and coordinates, read leniently but never as a shorter number', () => {
  const cases = [
    // kind, value, number or null, outside?
    ['depth', 18.4, 18.4, false], ['depth', '18m', 18, false], ['depth', 350, 350, false],
    ['depth', 350.1, null, true], ['depth', '1e308', null, true], ['depth', 1e308, null, true],
    ['depth', -0.5, null, true], ['depth', '', null, false], ['depth', null, null, false], ['depth', 'deep', null, false],
    ['depth', Infinity, null, true], ['depth', '1e999', null, true], ['depth', NaN, null, false],
    ['minutes', 1440, 1440, false], ['minutes', 3300, null, true], ['minutes', -40, null, true],
    ['minutes', '1.67e306', null, true],
    ['temp', -3, -3, false], ['temp', -3.1, null, true], ['temp', 40, 40, false], ['temp', 41, null, true],
    ['lat', -90, -90, false], ['lat', 90.5, null, true], ['lng', 180, 180, false], ['lng', '1e20', null, true],
  ];
  for (const [kind, value, number, out] of cases) {
    assert.equal(w.plausibleNumber(kind, value), number, kind + ' ' + value);
    assert.equal(w.plausibleIsOut(kind, value), out, kind + ' ' + value + ' out');
  }
  assert.deepEqual(plain(w.plausibleLatLng('7.14', 134.2)), [7.14, 134.2]);
  for (const [lat, lng] of [[10, 1e20], [-1e308, 5], [91, 0], ['', 5], [10, 'x'], [10, 180.0001]]) {
    assert.equal(w.plausibleLatLng(lat, lng), null, lat + ',' + lng);
  }
});

test('dates run from 1950 to tomorrow, tomorrow counted from the local calendar day', () => {
  // Late on the last day of a month, local time: tomorrow is the 1st.
  const now = new Date(2026, 5, 30, 23, 30);
  assert.equal(w.plausibleLatestDate(now), '2026-07-01');
  const cases = [
    ['2026-07-01', true], ['2026-07-02', false], ['2026-06-30', true], ['1950-01-01', true], ['1949-12-31', false],
    ['2205-03-04', false], ['9999-01-01', false], ['2026-02-30', false], ['', false], ['soon', false],
  ];
  for (const [text, ok] of cases) assert.equal(w.plausibleDate(text, now), ok, text);
  assert.equal(w.plausibleLatestDate(new Date(2024, 11, 31, 0, 5)), '2025-01-01');
});

const note = (fields) => ['---', 'type: dive', ...Object.entries(fields).map(([k, v]) => `${k}: ${v}`), '---', ''].join('\n');

test('a hand-edited note: values outside their range leave the log, and a later write puts them back as they were', () => {
  const text = note({
    uid: 'dl_hand001', dive_number: 4, date: '2025-05-01', site: 'Reef', max_depth: '1e308', avg_depth: 11,
    bottom_time: -40, water_temp: 27, gps_lat: 10.5, gps_lng: '1e20', safety_stop_depth: 5,
  });
  const r = w.mergeNotes([], [{ name: 'dive-004-reef.md', text }]);
  const d = r.dives[0];
  assert.deepEqual([d.depth, d.avgdepth, d.time, d.temp, d.gps_lat, d.gps_lng, d.safety_stop_depth],
    ['', 11, '', 27, 10.5, null, 5]);
  assert.deepEqual(plain(d._implausible), { depth: 1e308, time: -40, gps_lng: 1e20 });
  const written = w.generateFrontmatter(d);
  assert.match(written, /^max_depth: 1e\+308$/m);
  assert.match(written, /^bottom_time: -40$/m);
  assert.match(written, /^gps_lng: 100000000000000000000$/m);
  assert.equal(w.readDiveNote(written, 'dive-004-reef.md').gps_lng, 1e20, 'the same value comes back');
  // A value the diver gives the field wins over the one set aside.
  assert.match(w.generateFrontmatter({ ...d, depth: 18 }), /^max_depth: 18$/m);
  // A sensible note carries nothing extra.
  const ok = w.mergeNotes([], [{ name: 'dive-005-ok.md', text: note({ dive_number: 5, max_depth: 18, gps_lng: 120 }) }]);
  assert.equal('_implausible' in ok.dives[0], false);
});

test('the log form refuses a value outside its range with a message and marks the field; a fixed value saves', async () => {
  const page = await loadPage({ localStorage: SEEN });
  const { window: pw, document: doc } = page;
  const toasts = () => [...doc.querySelectorAll('.toast-text')].map((t) => t.textContent);
  const set = (values) => { for (const [id, v] of Object.entries(values)) doc.getElementById(id).value = v; };
  const cases = [
    [{ 'f-depth': '1e308' }, 'f-depth', 'Max depth must be between 0 and 350 m.'],
    [{ 'f-time': '3300' }, 'f-time', 'Bottom time must be between 0 and 1440 min.'],
    [{ 'f-time': '-40' }, 'f-time', 'Bottom time must be between 0 and 1440 min.'],
    [{ 'f-temp': '45' }, 'f-temp', 'Water temperature must be between -3 and 40 \u00b0C.'],
    [{ 'f-date': '2205-03-04' }, 'f-date', /^The date must be between 1 Jan 1950 and tomorrow, /],
  ];
  for (const [values, id, message] of cases) {
    pw._resetLogFormFull();
    set({ 'f-date': '2024-03-09', 'f-site': 'Reef', ...values });
    pw.saveDive();
    assert.equal(pw.dives.length, 0, id + ': nothing saved');
    const said = toasts().at(-1);
    if (typeof message === 'string') assert.equal(said, message);
    else assert.match(said, message);
    assert.equal(doc.getElementById(id).getAttribute('aria-invalid'), 'true', id);
    doc.getElementById(id).dispatchEvent(new pw.Event('input'));
    assert.equal(doc.getElementById(id).hasAttribute('aria-invalid'), false, id + ' unmarked once edited');
  }
  pw._resetLogFormFull();
  set({ 'f-date': '2024-03-09', 'f-site': 'Reef', 'f-depth': '350', 'f-time': '1440', 'f-temp': '-3' });
  pw.saveDive();
  assert.equal(pw.dives.length, 1, 'values at the ends of their ranges save');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('editing a dive whose note holds an absurd depth shows it, refuses it, and saves once it is corrected', async () => {
  const log = [{ id: 7, uid: 'dl_edit001', divenum: 7, date: '2024-03-09', site: 'Reef', depth: '', time: 45,
    gps_lat: 10, gps_lng: null, marine: [], videos: [], _implausible: { depth: 1e308, gps_lng: 1e20 } }];
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': log } });
  const { window: pw, document: doc } = page;
  pw.openEdit(7);
  assert.equal(doc.getElementById('f-depth').value, '1e+308', 'shown as the note has it');
  assert.equal(doc.getElementById('f-gps-lng').value, '', 'no position off the globe in the pin fields');
  pw.saveDive();
  assert.equal(pw.dives[0].depth, '', 'refused: the record is unchanged');
  doc.getElementById('f-depth').value = '21.5';
  pw.saveDive();
  assert.equal(pw.dives[0].depth, '21.5');
  assert.deepEqual(plain(pw.dives[0]._implausible), { gps_lng: 1e20 }, 'the note keeps the position it had until a pin is set');
  // A record from before the checks, its position off the globe in the record itself.
  pw.dives.push({ id: 8, uid: 'dl_edit002', divenum: 8, date: '2024-03-10', site: 'Wall', depth: 18, time: 40,
    gps_lat: 7.5, gps_lng: 1e20, marine: [], videos: [] });
  pw.openEdit(8);
  assert.deepEqual([doc.getElementById('f-gps-lat').value, doc.getElementById('f-gps-lng').value], ['', '']);
  pw.saveDive();
  const saved = pw.dives.find((d) => d.id === 8);
  assert.deepEqual([saved.gps_lat, saved.gps_lng], [null, null], 'the edit saves, without the impossible pin');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('a shared note with an impossible position and 2,500 sightings joins without them, and says so', async () => {
  const species = Array.from({ length: 2500 }, (_, i) => `  - common: "Fish ${i}"\n    scientific: "Fishus number${i}"`);
  const text = ['---', 'type: dive', 'shared_intent: "copy"', 'uid: dl_send001', 'dive_number: 3', 'date: 2025-06-01',
    'site: "Far Reef"', 'max_depth: 18', 'gps_lat: 10', 'gps_lng: 1e20', 'bottom_time: 1.67e306', 'species:', ...species,
    '---', ''].join('\n');
  const page = await loadPage({ localStorage: SEEN });
  const { window: pw, document: doc } = page;
  // The import may wait for the answer before it sums up.
  const imported = pw.importDivesFromFiles([{ name: 'from-ana.md', content: text }]);
  let button = null;
  for (let i = 0; i < 400 && !button; i++) {
    button = doc.querySelector('#confirm-overlay .btn-primary');
    if (!button) await page.tick(10);
  }
  button.click();
  let added = null;
  for (let i = 0; i < 400 && !added; i++) {
    added = pw.dives.find((d) => d.site === 'Far Reef');
    if (!added) await page.tick(10);
  }
  await imported;
  assert.deepEqual([added.gps_lat, added.gps_lng, added.time, added.depth], [10, null, '', 18]);
  assert.equal(added._implausible, undefined, 'an import keeps nothing it ignored');
  assert.equal(added.marine.length, 2000);
  assert.equal(added.marine[1999].commonName, 'Fish 1999');
  const said = [...doc.querySelectorAll('.toast-text')].map((t) => t.textContent).find((t) => t.startsWith('Added'));
  assert.match(said, /^Added as dive #1\. Left out: /);
  assert.match(said, /longitude 1e\+20 \(outside -180\u2013180\)/);
  assert.match(said, /bottom time 1\.67e\+306 \(outside 0\u20131440 min\)/);
  assert.match(said, /500 sightings beyond the first 2000/);
  page.close();
});

test('a record from before these checks (the cache of an older version) shows no absurd figure', async () => {
  const log = [
    { id: 1, uid: 'dl_old0001', divenum: 1, date: '2024-03-09', site: 'Reef', depth: '1e308', time: '-40', vis: 12,
      avgdepth: '1e308', temp: 99, marine: [], videos: [] },
    { id: 2, uid: 'dl_old0002', divenum: 2, date: '2024-03-10', site: 'Wall', depth: 18, time: 45, vis: 12,
      avgdepth: 11, temp: 27, marine: [], videos: [] },
  ];
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': log } });
  const { window: pw, document: doc } = page;
  pw.renderHistory();
  const facts = Object.fromEntries([...doc.querySelectorAll('.tl-card')].map((c) =>
    [c.querySelector('.tl-num').textContent.slice(0, 2), c.querySelector('.tl-facts')?.textContent ?? '']));
  assert.doesNotMatch(facts['#1'], /e\+|1e308|-40|min/);
  assert.match(facts['#2'], /18 m.*45 min/);
  pw.openDiveFile(1);
  const band = (sel) => doc.querySelector(sel)?.textContent ?? null;
  assert.deepEqual([band('.df-fig-depth .df-fig-value'), band('.df-fig-time .df-fig-value'), band('.df-fig-avg'),
    band('.df-tile-temp')], ['\u2014', '\u2014', null, null]);
  assert.equal(band('.df-set-aside'), null, 'a record from before the checks has nothing set aside');
  pw.openDiveFile(2);
  assert.deepEqual([band('.df-fig-depth .df-fig-value'), band('.df-fig-time .df-fig-value')], ['18', '45']);
  // A note read now says what it holds that is not shown, and where it is.
  pw.dives[1]._implausible = { depth: 1e308, gps_lng: 1e20 };
  pw.openDiveFile(2);
  assert.equal(band('.df-set-aside'), 'Not shown, as no dive has them: max depth 1e+308 (outside 0\u2013350 m), ' +
    'longitude 1e+20 (outside -180\u2013180). The note keeps these values until you edit the dive.');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('a dive-computer sync leaves out what no dive has and says so beside its summary', async () => {
  const page = await loadPage({ localStorage: SEEN });
  const pw = page.window;
  const said = [];
  const parsed = pw.JSON.parse(JSON.stringify({
    maxDepth: 1e308, duration: 3600, startedAt: '2024-05-01T09:00:00.000Z', divenumber: 1,
    waypoints: [{ t: 0, d: 0 }, { t: 60, d: 1e308 }, { t: 600, d: 12, temp: 99 }, { t: 3600, d: 0 }], events: [],
    gpsLat: 10, gpsLng: 1e20, siteName: '', gas: null, tanksize: null, pstart: null, pend: null, computer: 'Probe',
  }));
  await pw._routeSyncedDives([parsed], 'Probe', (t) => said.push(t));
  assert.equal(said.length, 1);
  assert.match(said[0], /^Pre-filled below.* \u00b7 Ignored as implausible: dive 1: max depth 1e\+308 \(outside 0\u2013350 m\), longitude 1e\+20 \(outside -180\u2013180\), 1 sample \(outside 0\u2013350 m\)$/);
  assert.deepEqual([parsed.maxDepth, parsed.gpsLat, parsed.gpsLng], [12, null, null], 'the samples give the depth');
  assert.deepEqual(plain(parsed.waypoints), [{ t: 0, d: 0 }, { t: 600, d: 12 }, { t: 3600, d: 0 }]);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('site search offers no position off the globe, and choosing a site never pins one', async () => {
  const log = [
    { id: 1, site: 'Far Reef', date: '2024-05-02', gps_lat: 7.5, gps_lng: 1e20, marine: [], videos: [] },
    { id: 2, site: 'Far Reef', date: '2024-05-01', gps_lat: 7.1402, gps_lng: 134.2233, marine: [], videos: [] },
    { id: 3, site: 'Odd Wall', date: '2024-05-03', gps_lat: '-1e308', gps_lng: 5, marine: [], videos: [] },
  ];
  const page = await loadPage({ localStorage: { ...SEEN, 'orvane-dives': log } });
  const { window: pw, document: doc } = page;
  pw.buildSiteHistory();
  // The latest dive's position is off the globe, so the site keeps none from it.
  assert.deepEqual(plain(pw.searchSiteHistory('far')).map((e) => [e.site, e.lat, e.lng]), [['Far Reef', null, null]]);
  assert.deepEqual(plain(pw.searchSiteHistory('odd')).map((e) => [e.lat, e.lng]), [[null, null]]);
  pw.show('log');
  pw._siteSetCoords('f', 7.5, 1e20, 'Far Reef');
  assert.deepEqual([doc.getElementById('f-gps-lat').value, doc.getElementById('f-gps-lng').value], ['', '']);
  pw._siteSetCoords('f', 7.5, 134.9, 'Near Reef');
  assert.deepEqual([doc.getElementById('f-gps-lat').value, doc.getElementById('f-gps-lng').value], ['7.500000', '134.900000']);
  assert.deepEqual(page.errors, []);
  page.close();
});
