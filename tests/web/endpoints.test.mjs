// Outside addresses: the page has no copy of its own, only the endpoints file
// its host serves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { loadPage, WEB } from './harness.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const shipped = JSON.parse(await readFile(path.join(WEB, 'endpoints.json'), 'utf8'));

// Answers every request with an empty list and records it.
function recorder() {
  const urls = [];
  const fetch = (url) => {
    urls.push(String(url));
    return Promise.resolve({ ok: true, status: 200, json: () => Promise.resolve([]) });
  };
  return { urls, fetch };
}

async function searchArea(page) {
  page.document.getElementById('f-location').value = 'Indonesia';
  page.document.getElementById('f-region').value = 'Bali';
  await page.window.prefetchSearchBbox('f');
  await page.window.queryDiveVibe('liberty', 'Indonesia', '');
}

test('the shipped endpoints file is the table the page reads', async () => {
  const r = recorder();
  const page = await loadPage({ localStorage: SEEN, fetch: r.fetch });
  await page.window.loadEndpoints();
  for (const [key, url] of Object.entries(shipped)) assert.equal(page.window.endpointUrl(key), url, key);
  await searchArea(page);
  const join = (base, p) => base.replace(/\/+$/, '') + '/' + p;
  assert.deepEqual(r.urls.map((u) => u.split('?')[0]), [join(shipped.nominatim, 'search'), join(shipped.diveSites, 'destinations.json')]);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('a key the served file leaves out has no address, and nothing is fetched without one', async () => {
  const cases = [
    ['an override naming only Nominatim', { nominatim: 'http://127.0.0.1:9/nom/' }, ['http://127.0.0.1:9/nom/search']],
    ['no endpoints file at all', null, ['endpoints.json']],
  ];
  for (const [what, endpoints, fetched] of cases) {
    const r = recorder();
    const page = await loadPage({ localStorage: SEEN, fetch: r.fetch, endpoints });
    await page.window.loadEndpoints();
    for (const key of ['tiles', 'diveSites', 'overpass', 'openMeteoForecast']) assert.equal(page.window.endpointUrl(key), '', what + ': ' + key);
    await searchArea(page);
    assert.deepEqual(r.urls.map((u) => u.split('?')[0]), fetched, what);
    assert.deepEqual(page.errors, [], what);
    page.close();
  }
});
