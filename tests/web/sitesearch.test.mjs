// Site search's pure parts: the site history and its ranking, the search
// area cache, the community files' country and type tables and look-up.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));

// A fetch that answers from a table of URL matchers and records each call.
function routedFetch(routes) {
  const calls = [];
  const fetch = (url) => {
    const u = String(url);
    calls.push(u);
    for (const [match, answer] of routes) {
      if (match.test(u)) {
        const value = typeof answer === 'function' ? answer(u) : answer;
        if (value instanceof Error) return Promise.reject(value);
        return Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve(value) });
      }
    }
    return Promise.resolve({ ok: false, status: 404, json: () => Promise.resolve(null) });
  };
  return { fetch, calls };
}

test('site history counts dives per site, keeps the latest coordinates, and ranks prefix matches first', async () => {
  const dives = [
    { id: 1, site: 'Blue Corner', date: '2026-05-02', gps_lat: 7.1402, gps_lng: 134.2233, region: 'Koror', location: 'Palau' },
    { id: 2, site: 'blue corner ', date: '2025-11-20', gps_lat: 7.5, gps_lng: 134.9, region: 'Other', location: 'Fiji' },
    { id: 3, site: 'Blue Corner', date: '2026-01-10' },
    { id: 4, site: 'The Blue Hole', date: '2024-03-01' },
    { id: 5, site: 'The Blue Hole', date: '2024-03-02' },
    { id: 6, site: 'The Blue Hole', date: '2024-03-03' },
    { id: 7, site: 'The Blue Hole', date: '2024-03-04' },
    { id: 8, site: 'Bluewater Reef', date: '2023-01-01' },
    { id: 9, site: '', date: '2023-01-01' },
  ];
  const page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1', 'orvane-dives': dives } });
  const w = page.window;
  w.buildSiteHistory();
  const hits = plain(w.searchSiteHistory('  BLUE '));
  assert.deepEqual(hits.map((e) => [e.site, e.count]), [['Blue Corner', 3], ['Bluewater Reef', 1], ['The Blue Hole', 4]]);
  assert.deepEqual(hits[0], {
    site: 'Blue Corner', region: 'Koror', location: 'Palau', lat: 7.1402, lng: 134.2233, count: 3, lastDate: '2026-05-02',
  });
  assert.deepEqual(plain(w.searchSiteHistory('hole')).map((e) => e.site), ['The Blue Hole']);
  assert.deepEqual(plain(w.searchSiteHistory('')), []);

  // The drop-down row reads "3 dives", the last month and the coordinates.
  w.show('log');
  const input = page.document.getElementById('f-site');
  input.value = 'blu';
  w.onSiteInput(input, 'f');
  const rows = [...page.document.querySelectorAll('#ac-f-site .ac-option')].map((r) => r.textContent);
  assert.equal(rows[0], 'Blue Corner3 dives \u00b7 May 2026 \u00b7 7.1402, 134.2233');
  assert.equal(page.document.querySelector('#ac-f-site .site-dd-note').textContent, 'Also checking OpenStreetMap\u2026');
  page.close();
});

test('history offers at most six sites', async () => {
  const dives = Array.from({ length: 8 }, (_, i) => ({ id: i + 1, site: 'Reef ' + i, date: '2025-01-0' + (i + 1) }));
  const page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1', 'orvane-dives': dives } });
  page.window.buildSiteHistory();
  assert.equal(page.window.searchSiteHistory('reef').length, 6);
  page.close();
});

test('the search area is cached per area key, widened, and tight only under eight degrees both ways', async () => {
  const r = routedFetch([
    [/q=Bali%2C%20Indonesia/, [{ boundingbox: ['-8.85', '-8.06', '114.43', '115.71'] }]],
    [/q=Indonesia&/, [{ boundingbox: ['-11.1', '6.1', '94.7', '141.1'] }]],
    [/q=Fiji&/, new Error('offline')],
  ]);
  const page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' }, fetch: r.fetch });
  const w = page.window;
  const doc = page.document;
  const set = (country, region) => { doc.getElementById('f-location').value = country; doc.getElementById('f-region').value = region; };

  set('Indonesia', 'Bali');
  assert.deepEqual(plain(await w.prefetchSearchBbox('f')), { area: '(-9.000000,114.280000,-7.910000,115.860000)', tight: true });
  set('Indonesia', '');
  assert.deepEqual(plain(await w.prefetchSearchBbox('f')), { area: '(-11.250000,94.550000,6.250000,141.250000)', tight: false });
  const before = r.calls.length;
  await w.prefetchSearchBbox('f');
  assert.equal(r.calls.length, before, 'a cached area is not asked again');
  set('Fiji', '');
  assert.equal(await w.prefetchSearchBbox('f'), null);
  assert.equal(w._siteBboxEntry('f'), null, 'a failure caches nothing');
  set('', 'Bali');
  const n = r.calls.length;
  assert.equal(await w.prefetchSearchBbox('f'), null);
  assert.equal(r.calls.length, n, 'no country, no request');
  page.close();
});

test('community files: country codes, site types, region narrowing and remembered failures', async () => {
  const r = routedFetch([
    [/destinations\.json$/, [
      { name: 'Bali', slug: 'bali', countryCode: 'ID', isGroup: false },
      { name: 'Komodo', slug: 'komodo', countryCode: 'ID', isGroup: false },
      { name: 'Indonesia', slug: 'indonesia', countryCode: 'ID', isGroup: true },
      { name: 'Nusa Penida', slug: 'nusa-penida', countryCode: 'ID', isGroup: false },
      { name: 'Red Sea', slug: 'red-sea', countryCode: 'EG', isGroup: false },
    ]],
    [/divesites\/bali\/index\.json$/, [
      { name: 'USAT Liberty Wreck', lat: -8.274, lng: 115.593, siteType: 'wreck' },
      { name: 'Liberty Drop-off', lat: -8.27, lng: 115.59, siteType: 'wall' },
      { name: 'Liberty Nowhere', siteType: 'reef' },
    ]],
    [/divesites\/komodo\/index\.json$/, new Error('offline')],
    [/divesites\/nusa-penida\/index\.json$/, [{ name: 'Crystal Bay', lat: -8.71, lng: 115.46, siteType: 'reef' }]],
  ]);
  const page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' }, fetch: r.fetch });
  const w = page.window;

  for (const [type, entry] of [['wreck', 'Wreck'], ['artificial_reef', 'Reef'], ['Artificial', 'Reef'], ['drift', 'Drift'],
    ['ice', ''], ['constructor', ''], ['__proto__', ''], [undefined, '']]) {
    assert.equal(w._dvSiteTypeToEntry(type), entry, String(type));
  }
  const countries = new Set(w.LF_COUNTRIES);
  const named = Object.keys(w._countryISO2);
  assert.equal(named.length, 73);
  assert.deepEqual(named.filter((c) => !countries.has(c)), [], 'every covered country is on the form');
  assert.equal(w._countryISO2['United Kingdom'], 'GB');

  assert.deepEqual(plain(await w.queryDiveVibe('liberty', 'Indonesia', '')), [
    { name: 'USAT Liberty Wreck', lat: -8.274, lng: 115.593, siteType: 'wreck' },
    { name: 'Liberty Drop-off', lat: -8.27, lng: 115.59, siteType: 'wall' },
  ]);
  assert.deepEqual(plain(await w.queryDiveVibe('crystal', 'Indonesia', 'Nusa Penida')).map((s) => s.name), ['Crystal Bay']);
  assert.deepEqual(plain(await w.queryDiveVibe('crystal', 'Indonesia', 'Lombok')).map((s) => s.name), ['Crystal Bay'],
    'a region matching nothing keeps every destination');
  assert.deepEqual(plain(await w.queryDiveVibe('liberty', 'Iran', '')), [], 'a country the files do not cover');
  await w.queryDiveVibe('wreck', 'Indonesia', '');
  const count = (re) => r.calls.filter((u) => re.test(u)).length;
  assert.equal(count(/destinations\.json/), 1, 'the destination list is read once');
  assert.equal(count(/komodo/), 1, 'a failed site list is remembered as empty');
  assert.equal(count(/red-sea/), 0);
  assert.equal(count(/indonesia\/index/), 0, 'groups are skipped');
  page.close();
});
