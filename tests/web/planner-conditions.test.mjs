// Wind and sea on the day card, from a local Open-Meteo fake, and the place
// search (the diver's own sites at once, Nominatim after a pause), against
// the real page scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { loadPage, WEB } from './harness.mjs';
import { startOpenMeteoFake, dayList } from '../fakes/open-meteo.mjs';
import { startGeoFakes } from '../fakes/geo.mjs';

const SHIPPED = JSON.parse(await readFile(path.join(WEB, 'endpoints.json'), 'utf8'));
const PLACE = { name: 'Porthkerris, Cornwall', lat: 50.0537, lng: -5.0834 };

async function planPage(endpoints, storage = {}) {
  const page = await loadPage({
    endpoints: { ...SHIPPED, ...endpoints },
    fetch: (url, init) => fetch(url, init),
    localStorage: storage,
  });
  page.window.navTo('plan');
  return page;
}

const text = (page, sel) => [...page.document.querySelectorAll(sel)].map((e) => e.textContent);

async function until(page, fn, what) {
  for (let i = 0; i < 100; i++) {
    if (fn()) return;
    await page.tick(20);
  }
  assert.fail('timed out waiting for ' + what);
}

test('gusts against the threshold: verdicts, rows, one fetch per place, the threshold input', async () => {
  const om = await startOpenMeteoFake();
  om.forecast = { wind_speed_10m_max: [12.4, 14, 18], wind_gusts_10m_max: [19, 20, 25.2], wind_direction_10m_dominant: [270, 23, 140] };
  om.marine = { wave_height_max: [0.84, 1.1, 1.6], swell_wave_height_max: [1.23, null, 2], swell_wave_period_max: [9.4, null, 11] };
  const page = await planPage(om.endpoints, { 'orvane-plan-locations': [PLACE] });
  const w = page.window;
  try {
    await until(page, () => page.document.querySelector('.plan-verdict'), 'the verdict');
    const days = dayList(w._planToday(), 3);
    const table = [
      { day: days[0], label: 'Diveable', text: 'Gusts to 19 kn \u2014 within your 25 kn threshold.',
        rows: ['Wind19 kn gustsavg 12 kn \u00b7 from W', 'Sea1.2 m swell9 s period \u00b7 wave 0.8 m'], arrow: 90 },
      { day: days[1], label: 'Marginal', text: 'Gusts to 20 kn \u2014 close to your 25 kn limit. Watchable, not a write-off.',
        rows: ['Wind20 kn gustsavg 14 kn \u00b7 from NE', 'Sea\u2013 m swellwave 1.1 m'], arrow: 203 },
      { day: days[2], label: 'Too windy', text: 'Gusts to 25 kn \u2014 above your 25 kn threshold.',
        rows: ['Wind25 kn gustsavg 18 kn \u00b7 from SE', 'Sea2.0 m swell11 s period \u00b7 wave 1.6 m'], arrow: 320 },
    ];
    for (const c of table) {
      w.planSelectDay(c.day);
      assert.equal(page.document.querySelector('.plan-verdict-label').textContent, c.label, c.day);
      assert.equal(page.document.querySelector('.plan-verdict-text').textContent, c.text, c.day);
      assert.deepEqual(text(page, '.plan-row').slice(1), c.rows, c.day);
      assert.match(page.document.querySelector('.plan-wind-arrow').getAttribute('style'), new RegExp(`rotate\\(${c.arrow}deg\\)`));
    }
    // Sixteen days of wind, eight of sea; other days never fetch again.
    assert.equal(om.count('forecast'), 1);
    assert.equal(om.count('marine'), 1);
    const f = om.requests.find((r) => r.service === 'forecast').query;
    const m = om.requests.find((r) => r.service === 'marine').query;
    assert.deepEqual(f, { latitude: '50.0537', longitude: '-5.0834',
      daily: 'wind_speed_10m_max,wind_gusts_10m_max,wind_direction_10m_dominant',
      wind_speed_unit: 'kn', timezone: 'auto', forecast_days: '16' });
    assert.deepEqual(m, { latitude: '50.0537', longitude: '-5.0834',
      daily: 'wave_height_max,swell_wave_height_max,swell_wave_period_max', timezone: 'auto', forecast_days: '8' });

    // Out of range or not whole: ignored. In range: kept, and the verdict moves.
    for (const bad of ['4', '61', '12.5', 'abc', '']) {
      assert.equal(w.planSetWindLimit(bad), false, bad);
      assert.equal(w.localStorage.getItem('orvane-wind-threshold-kn'), null, bad);
    }
    const input = page.document.getElementById('plan-wind-limit');
    input.value = '30';
    input.dispatchEvent(new w.Event('change'));
    assert.equal(w.localStorage.getItem('orvane-wind-threshold-kn'), '30');
    assert.equal(page.document.querySelector('.plan-verdict-label').textContent, 'Marginal');
    assert.equal(page.document.getElementById('plan-wind-limit').value, '30');

    const late = dayList(w._planToday(), 20)[19];
    w.planSelectDay(late);
    assert.deepEqual(text(page, '.plan-note'), ['No forecast for this date \u2014 reaches ~16 days ahead.']);
    assert.equal(page.document.getElementById('plan-wind-limit'), null);
    assert.equal(om.count('forecast'), 1);
    assert.deepEqual(page.errors, []);
  } finally {
    page.close();
    await om.close();
  }
});

test('forecast values no sea or wind has are left out, never shown or judged', async () => {
  const om = await startOpenMeteoFake();
  om.forecast = { wind_speed_10m_max: [-1, 1e308, 12], wind_gusts_10m_max: [-3, 1e308, 19], wind_direction_10m_dominant: [270, 400, 23] };
  om.marine = { wave_height_max: [1e308, -2, 0.8], swell_wave_height_max: [1.2, 1e308, 45], swell_wave_period_max: [9, 1e308, 100] };
  const page = await planPage(om.endpoints, { 'orvane-plan-locations': [PLACE] });
  const w = page.window;
  try {
    await until(page, () => page.document.querySelectorAll('.plan-row').length > 1, 'the rows');
    const days = dayList(w._planToday(), 3);
    const table = [
      { day: days[0], verdict: null, rows: ['Wind\u2013 kn gustsavg \u2013 kn \u00b7 from W', 'Sea1.2 m swell9 s period \u00b7 wave \u2013 m'] },
      { day: days[1], verdict: null, rows: [] },
      { day: days[2], verdict: 'Gusts to 19 kn \u2014 within your 25 kn threshold.',
        rows: ['Wind19 kn gustsavg 12 kn \u00b7 from NE', 'Sea\u2013 m swellwave 0.8 m'] },
    ];
    for (const c of table) {
      w.planSelectDay(c.day);
      const verdict = page.document.querySelector('.plan-verdict-text');
      assert.equal(verdict ? verdict.textContent : null, c.verdict, c.day);
      assert.deepEqual(text(page, '.plan-row').slice(1), c.rows, c.day);
    }
  } finally {
    page.close();
    await om.close();
  }
});

test('one forecast endpoint failing leaves the other to fill what it has', async () => {
  const cases = [
    { fail: 'marine', verdict: true, rows: ['Wind19 kn gustsavg 12 kn'], notes: [] },
    { fail: 'forecast', verdict: false, rows: ['Sea1.2 m swell9 s period \u00b7 wave 0.8 m'],
      notes: ['No forecast for this date \u2014 reaches ~16 days ahead.'] },    { answer: 'marine', verdict: true, rows: ['Wind19 kn gustsavg 12 kn'], notes: [] },
  ];
  for (const c of cases) {
    const om = await startOpenMeteoFake();
    om.forecast = { wind_speed_10m_max: [12], wind_gusts_10m_max: [19] };
    om.marine = { wave_height_max: [0.8], swell_wave_height_max: [1.2], swell_wave_period_max: [9] };
    if (c.fail) om.fail[c.fail] = 503;
    // An answer without daily values counts as none.
    if (c.answer) om.on(c.answer, () => ({ latitude: 50, longitude: -5, hourly: {} }));
    const page = await planPage(om.endpoints, { 'orvane-plan-locations': [PLACE] });
    try {
      const what = c.fail || c.answer;
      await until(page, () => page.document.querySelectorAll('.plan-row').length > 1, what);
      assert.equal(!!page.document.querySelector('.plan-verdict'), c.verdict, what);
      assert.deepEqual(text(page, '.plan-row').slice(1), c.rows, what);
      assert.deepEqual(text(page, '.plan-note'), c.notes, what);
      assert.ok(page.document.getElementById('plan-wind-limit'), 'the threshold shows beside any row');
    } finally {
      page.close();
      await om.close();
    }
  }
});

test('place search: own sites at once, Nominatim after the pause, no matches, failures, escaping', async () => {
  const geo = await startGeoFakes();
  const om = await startOpenMeteoFake();
  const evil = '<img src=x onerror="window.__pwned=1"> Reef';
  const dives = [
    { id: 'a', site: evil, gps_lat: 50.1, gps_lng: -5.1, date: '2025-06-01' },
    { id: 'b', site: 'Reef without a pin', date: '2025-06-02' },
  ];
  let answer = [];
  geo.on('search', () => answer);
  const page = await planPage({ ...geo.endpoints, ...om.endpoints }, { 'orvane-dives': dives });
  const w = page.window;
  const doc = page.document;
  try {
    assert.equal(doc.getElementById('plan-search-box').hidden, false, 'open with no saved place');
    assert.deepEqual(text(page, '.plan-note'), ['Search a location above to see wind & sea state.']);
    const input = doc.getElementById('plan-search');
    const type = (v) => { input.value = v; input.dispatchEvent(new w.Event('input')); };

    type('Re');
    assert.equal(doc.getElementById('plan-search-list').hidden, true, 'two characters do nothing');
    answer = [{ display_name: '<b>Falmouth</b>, Cornwall, England, United Kingdom', lat: '50.15', lon: '-5.07' }];
    type('Reef');
    assert.deepEqual(text(page, '#plan-search-list li'), ['\ud83d\udccc ' + evil, 'Searching\u2026']);
    await page.tick(200);
    assert.equal(geo.count('search'), 0, 'nothing asked before the pause ends');
    await until(page, () => !/Searching/.test(doc.getElementById('plan-search-list').textContent), 'results');
    assert.equal(geo.count('search'), 1);
    assert.deepEqual({ ...geo.requests[0].query }, { q: 'Reef', format: 'json', limit: '6', 'accept-language': 'en' });
    assert.deepEqual(text(page, '#plan-search-list li'), ['\ud83d\udccc ' + evil, '<b>Falmouth</b>, Cornwall']);
    assert.equal(doc.querySelector('#plan-search-list img, #plan-search-list b'), null, 'names are text, not markup');

    answer = [];
    type('Reefs');
    await until(page, () => /No matches/.test(doc.getElementById('plan-search-list').textContent), 'no matches');
    assert.deepEqual(text(page, '#plan-search-list li'), ['No matches \u2014 try a nearby town']);

    answer = { status: 500 };
    type('Reef');
    await until(page, () => geo.count('search') === 3, 'third search');
    await page.tick(50);
    assert.deepEqual(text(page, '#plan-search-list li'), ['\ud83d\udccc ' + evil], 'a failed request leaves the history');

    // Picking saves the place, closes the search and fetches its forecast.
    doc.querySelector('.plan-hit').click();
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-plan-locations')), [{ name: evil, lat: 50.1, lng: -5.1 }]);
    assert.equal(doc.getElementById('plan-search-box').hidden, true);
    assert.equal(doc.querySelector('.plan-pill-pick').textContent, evil);
    assert.equal(doc.querySelector('#plan-locs img'), null);
    await until(page, () => om.count('forecast') === 1 && !/Loading/.test(doc.getElementById('plan-day-body').textContent),
      'forecast for the picked place');
    assert.equal(w.__pwned, undefined);
    assert.deepEqual(page.errors, []);
  } finally {
    page.close();
    await geo.close();
    await om.close();
  }
});

test('saved places: at most five, removal moves to the last, none left opens the search', async () => {
  const five = ['Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo'].map((n, i) => ({ name: n + ', Somewhere', lat: 50 + i, lng: -4 }));
  const page = await planPage({}, { 'orvane-plan-locations': [...five, { name: '', lat: 1, lng: 2 }, { name: 'No lat', lng: 3 }] });
  const w = page.window;
  const doc = page.document;
  try {
    assert.deepEqual(text(page, '.plan-pill-pick'), ['Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo']);
    assert.equal(doc.querySelector('.plan-pill-add'), null, 'no "\uff0b" at five');
    assert.equal(w.planPickLocation('Foxtrot', 51, -3), false);
    assert.equal(w.planLocations().length, 5);
    assert.equal(w.planPickLocation('Charlie, Somewhere', 0, 0), true, 'a saved name activates');
    assert.equal(doc.querySelector('.plan-pill.is-active').textContent.replace('\u00d7', ''), 'Charlie');
    w.planLocRemove(2);
    assert.equal(doc.querySelector('.plan-pill.is-active .plan-pill-pick').textContent, 'Echo');
    assert.ok(doc.querySelector('.plan-pill-add'), '"\uff0b" back below five');
    for (let i = 0; i < 4; i++) w.planLocRemove(0);
    assert.equal(doc.getElementById('plan-search-box').hidden, false);
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-plan-locations')), []);
  } finally {
    page.close();
  }
});
