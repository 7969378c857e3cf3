// fetch_tide_events through `velmora invoke` against a local stand-in of the Admiralty
// tidal API, named in an endpoints file: the nearest station's events, every failure
// text, which requests are made, and a key that never reaches the output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { BIN, tempDir } from './support/shell.mjs';
import { startTideFake, tideEventsFor, TIDE_FAKE_KEY, UK_STATIONS } from '../fakes/tides.mjs';

const skip = fs.existsSync(BIN) ? false : `velmora binary not found at ${BIN} (build it first)`;

const PORTSMOUTH = { lat: 50.79, lng: -1.1 };
const TIDAL_PATH = '/uktidalapi/api/V1';

// A fake and an invoke that reaches it. The invoke runs asynchronously: the fake answers
// from this process's event loop.
async function setup(t, options) {
  const fake = await startTideFake(options);
  t.after(() => fake.close());
  const dir = tempDir(t, 'velmora-tides-');
  const endpoints = path.join(dir, 'endpoints.json');
  fs.writeFileSync(endpoints, JSON.stringify({ tidal: fake.url }));
  const invoke = (args, { key = TIDE_FAKE_KEY } = {}) =>
    new Promise((resolve) => {
      const json = typeof args === 'string' ? args : JSON.stringify({ apiKey: key, ...args });
      execFile(BIN, ['--endpoints', endpoints, 'invoke', 'fetch_tide_events', json], { timeout: 40000 },
        (error, stdout, stderr) => {
          // Whatever happened, the key is not in what the shell printed.
          for (const secret of [TIDE_FAKE_KEY, key].filter((k) => k.trim())) {
            assert.ok(!stdout.includes(secret) && !stderr.includes(secret), 'the key was printed');
          }
          resolve({ status: error ? error.code : 0, stdout, stderr });
        });
    });
  return { fake, invoke };
}

// Great-circle distance on the 6,371 km sphere, worked out apart from the shell.
function haversineKm(lat1, lng1, lat2, lng2) {
  const rad = Math.PI / 180;
  const a = Math.sin(((lat2 - lat1) * rad) / 2) ** 2 +
    Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(((lng2 - lng1) * rad) / 2) ** 2;
  return 6371 * 2 * Math.atan2(Math.sqrt(a), Math.sqrt(1 - a));
}

test('the nearest station answers with its high and low waters from today, keys in order', { skip }, async (t) => {
  const { fake, invoke } = await setup(t);
  const r = await invoke(PORTSMOUTH);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^\{"stationId":"0065","stationName":"Portsmouth","events":\[\{"type":"(high|low)","timeISO":"[^"]+","heightM":[0-9.]+\},/);
  const answer = JSON.parse(r.stdout);
  const expected = tideEventsFor('0065').map((e) => ({
    type: e.EventType === 'HighWater' ? 'high' : 'low', timeISO: e.DateTime, heightM: e.Height,
  }));
  assert.deepEqual(answer.events, expected);
  assert.ok(answer.events.some((e) => e.timeISO.startsWith(new Date().toISOString().slice(0, 10))));
  assert.deepEqual(fake.requests.map((q) => [q.method, q.path, q.key]), [
    ['GET', `${TIDAL_PATH}/Stations`, 'good'],
    ['GET', `${TIDAL_PATH}/Stations/0065/TidalEvents`, 'good'],
  ]);
});

test('a station id from the service stays one path segment', { skip }, async (t) => {
  const odd = '../Stations?x=1 #';
  const { fake, invoke } = await setup(t, {
    stations: [{ id: odd, name: 'Odd', lat: 50.8, lng: -1.1 }],
    events: (id) => (id === odd ? [{ EventType: 'LowWater', DateTime: '2026-12-15T01:00:00', Height: 0.5 }] : null),
  });
  const r = await invoke(PORTSMOUTH);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout).events, [{ type: 'low', timeISO: '2026-12-15T01:00:00', heightM: 0.5 }]);
  assert.equal(fake.requests[1].path, `${TIDAL_PATH}/Stations/..%2FStations%3Fx%3D1%20%23/TidalEvents`);

  // A bare '..' would be a step up however it is written: that station is not asked for.
  const { fake: upFake, invoke: invokeUp } = await setup(t, { stations: [{ id: '..', name: 'Up', lat: 50.8, lng: -1.1 }] });
  assert.equal((await invokeUp(PORTSMOUTH)).stderr, 'Admiralty station not found.\n');
  assert.deepEqual(upFake.requests.map((q) => q.path), [`${TIDAL_PATH}/Stations`]);
});

test('refusals and failures of the service read as their own texts, with no request after them', { skip }, async (t) => {
  const cases = [
    // [what, failures, key, error, requests made]
    ['wrong key', {}, 'not-the-key', 'Admiralty API key is missing or invalid — check Settings.', ['stations']],
    ['quota', { stations: 403 }, TIDE_FAKE_KEY,
      'Admiralty API quota exceeded for this key (Discovery tier: 10k/month).', ['stations']],
    ['404', { stations: 404 }, TIDE_FAKE_KEY, 'Admiralty station not found.', ['stations']],
    ['429', { stations: 429 }, TIDE_FAKE_KEY, 'Too many requests to the Admiralty API — try again shortly.', ['stations']],
    ['500', { stations: 500 }, TIDE_FAKE_KEY, 'Admiralty API returned HTTP 500', ['stations']],
    ['204', { stations: 204 }, TIDE_FAKE_KEY, 'Admiralty API returned HTTP 204', ['stations']],
    ['events 404', { events: 404 }, TIDE_FAKE_KEY, 'Admiralty station not found.', ['stations', 'events']],
    ['events 401', { events: 401 }, TIDE_FAKE_KEY,
      'Admiralty API key is missing or invalid — check Settings.', ['stations', 'events']],
    ['spaces for a key', {}, '   ', 'No Admiralty API key configured.', []],
  ];
  for (const [what, failures, key, error, requests] of cases) {
    const { fake, invoke } = await setup(t, { failures });
    const r = await invoke(PORTSMOUTH, { key });
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `${error}\n`], what);
    assert.deepEqual(fake.requests.map((q) => q.kind), requests, what);
  }
});

test('answers that are not the expected JSON name the reader\'s cause', { skip }, async (t) => {
  for (const [failures, prefix, requests] of [
    [{ stations: 'not-json' }, 'Could not parse Admiralty stations response: ', 1],
    [{ events: 'not-json' }, 'Could not parse Admiralty tidal events response: ', 2],
  ]) {
    const { fake, invoke } = await setup(t, { failures });
    const r = await invoke(PORTSMOUTH);
    assert.equal(r.status, 1);
    assert.ok(r.stderr.startsWith(prefix), r.stderr);
    assert.match(r.stderr.slice(prefix.length), /parse error at line 1, column 1: syntax error while parsing value/);
    assert.equal(fake.requests.length, requests);
  }
});

test('a position far from every station is refused with the distance, before any events request', { skip }, async (t) => {
  const { fake, invoke } = await setup(t);
  const gibraltar = { lat: 36.14, lng: -5.35 };
  const [nearest] = UK_STATIONS.map((s) => [s, haversineKm(gibraltar.lat, gibraltar.lng, s.lat, s.lng)])
    .sort((a, b) => a[1] - b[1]);
  const r = await invoke(gibraltar);
  assert.equal(r.stderr, `No Admiralty station within range (${nearest[0].name} is ${Math.round(nearest[1])} km away)` +
    ' — Discovery only covers UK and Ireland waters.\n');
  assert.deepEqual(fake.requests.map((q) => q.kind), ['stations']);

  const { invoke: invokeEmpty } = await setup(t, { stations: [] });
  assert.equal((await invokeEmpty(PORTSMOUTH)).stderr, 'Admiralty returned no tidal stations.\n');
});

test('malformed arguments are refused without echoing the key', { skip }, async (t) => {
  const { fake, invoke } = await setup(t);
  const r = await invoke(`{"lat": 50.8, "lng": -1.1, "apiKey": "${TIDE_FAKE_KEY}`);
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^invalid JSON arguments for fetch_tide_events: /);
  assert.equal(fake.requests.length, 0);
});

// The client's own 15 s limit: this case waits that long once.
test('a service that never answers fails as a request failure', { skip }, async (t) => {
  const { fake, invoke } = await setup(t, { failures: { stations: 'hang' } });
  const r = await invoke(PORTSMOUTH);
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^Admiralty request failed: .+\n$/);
  assert.equal(fake.requests.length, 1);
});
