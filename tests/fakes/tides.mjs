// A local stand-in for the Admiralty UK Tidal API (Discovery tier): the station list and
// each station's tidal events, behind the subscription-key header. One HTTP server on
// 127.0.0.1, port chosen by the system, started by the test that needs it.
//
//   const tides = await startTideFake({ key: 'good-key' });
//   // endpoints file: { "tidal": tides.url }   (tides.url ends in /uktidalapi/api/V1)
//   tides.failures.stations = 403;        // /Stations answers 403 from now on
//   tides.failures.events = 'not-json';   // /Stations/{id}/TidalEvents answers HTML
//   tides.failures.events = 'hang';       // accepted, never answered (time-out tests)
//   ... tides.requests: [{ method, path, key }] where key is 'good', 'wrong' or 'absent' ...
//   tides.count('events')                  // how many events requests arrived
//   await tides.close();
//
// Options (all optional):
//   key       the subscription key that is accepted (default TIDE_FAKE_KEY); any other
//             key, or none, gets a 401 as the real service gives
//   stations  [{ id, name, lat, lng }] (default UK_STATIONS), served as the service's
//             GeoJSON feature collection
//   events    (id) => [raw events] for a station (default: tideEventsFor, today and the
//             next 6 days, UTC); answer null for "no such station" (404)
//   failures  { stations, events }: a status (401, 403, 404, 429, 500, 204…), 'not-json'
//             or 'hang', applied after the key check
//   delayMs   every answer comes this late
//
// The key's value is never kept: the log only says whether it was right.

import { createServer } from 'node:http';
import { listenOnLoopback } from './loopback.mjs';

export const TIDE_FAKE_KEY = 'fake-admiralty-subscription-key-0123456789';
export const TIDE_FAKE_BASE_PATH = '/uktidalapi/api/V1';

// A few real tide stations, with Ids shaped like the service's.
export const UK_STATIONS = [
  { id: '0001', name: "St Mary's, Isles of Scilly", lat: 49.9183, lng: -6.3167 },
  { id: '0002', name: 'Newlyn', lat: 50.1033, lng: -5.5428 },
  { id: '0014', name: 'Plymouth (Devonport)', lat: 50.3683, lng: -4.185 },
  { id: '0065', name: 'Portsmouth', lat: 50.8028, lng: -1.1117 },
  { id: '0089', name: 'Dover', lat: 51.1144, lng: 1.3225 },
  { id: '0113', name: 'London Bridge (Tower Pier)', lat: 51.5075, lng: -0.0761 },
  { id: '0452', name: 'Holyhead', lat: 53.3139, lng: -4.62 },
  { id: '0491', name: 'Liverpool (Gladstone Dock)', lat: 53.4494, lng: -3.0183 },
  { id: '0255', name: 'Aberdeen', lat: 57.1439, lng: -2.0803 },
  { id: '0615', name: 'Dublin (North Wall)', lat: 53.3456, lng: -6.2217 },
];

const HALF_TIDE_MS = (12 * 60 + 25) * 60000 / 2;

// "2026-12-15T09:31:00": the service's UTC times carry no zone suffix.
function serviceTime(ms) {
  return new Date(Math.round(ms / 60000) * 60000).toISOString().slice(0, 19);
}

// High and low waters every 6 h 12.5 min from the start of today (UTC) to the end of the
// sixth day after it, with a phase and range of the station's own, in the service's
// member names and order.
export function tideEventsFor(id, now = new Date()) {
  const seed = [...String(id)].reduce((n, c) => n * 31 + c.charCodeAt(0), 7) % 1000;
  const dayStart = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
  const end = dayStart + 7 * 86400000;
  const mean = 2.5 + (seed % 20) / 10;
  const range = 1.5 + (seed % 30) / 10;
  const events = [];
  let high = seed % 2 === 0;
  for (let t = dayStart + (seed * 37000) % HALF_TIDE_MS; t < end; t += HALF_TIDE_MS, high = !high) {
    const spring = Math.cos(((t - dayStart) / 86400000 / 14.77) * 2 * Math.PI);
    const height = mean + (high ? 1 : -1) * (range / 2) * (0.8 + 0.2 * spring);
    const dateTime = serviceTime(t);
    events.push({
      EventType: high ? 'HighWater' : 'LowWater',
      DateTime: dateTime,
      IsDateTimeApproximated: false,
      Height: Math.round(height * 100) / 100,
      IsHeightApproximated: false,
      Filtered: false,
      Date: `${dateTime.slice(0, 10)}T00:00:00`,
    });
  }
  return events;
}

function featureCollection(stations) {
  return {
    type: 'FeatureCollection',
    features: stations.map((s) => ({
      type: 'Feature',
      geometry: { type: 'Point', coordinates: [s.lng, s.lat] },
      properties: { Id: s.id, Name: s.name, Country: 'United Kingdom', ContinuousHeightsAvailable: false, Footnote: null },
    })),
  };
}

export async function startTideFake({ key = TIDE_FAKE_KEY, stations = UK_STATIONS, events, failures = {}, delayMs = 0 } = {}) {
  const eventsFor = events || ((id) => (stations.some((s) => s.id === id) ? tideEventsFor(id) : null));
  const fake = {
    url: '',
    requests: [],
    failures: { ...failures },
    count(kind) { return fake.requests.filter((r) => r.kind === kind).length; },
  };

  function send(res, status, body, type = 'application/json; charset=utf-8') {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    const answer = () => {
      res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text) });
      res.end(status === 204 ? undefined : text);
    };
    delayMs ? setTimeout(answer, delayMs) : answer();
  }

  const server = createServer((req, res) => {
    const path = req.url.split('?')[0];
    const given = req.headers['ocp-apim-subscription-key'];
    const entry = {
      method: req.method,
      path,
      kind: null,
      key: given === undefined ? 'absent' : given === key ? 'good' : 'wrong',
    };
    fake.requests.push(entry);
    if (!path.startsWith(TIDE_FAKE_BASE_PATH + '/')) return send(res, 404, { statusCode: 404, message: 'Resource not found' });
    const rest = path.slice(TIDE_FAKE_BASE_PATH.length);
    const eventsMatch = /^\/Stations\/([^/]+)\/TidalEvents$/.exec(rest);
    entry.kind = rest === '/Stations' ? 'stations' : eventsMatch ? 'events' : null;
    if (!entry.kind || req.method !== 'GET') return send(res, 404, { statusCode: 404, message: 'Resource not found' });
    if (entry.key !== 'good') {
      return send(res, 401, {
        statusCode: 401,
        message: entry.key === 'absent'
          ? 'Access denied due to missing subscription key. Make sure to include subscription key when making requests to an API.'
          : 'Access denied due to invalid subscription key. Make sure to provide a valid key for an active subscription.',
      });
    }
    const failure = fake.failures[entry.kind];
    if (failure === 'hang') return undefined;
    if (failure === 'not-json') return send(res, 200, '<html><body>Service Unavailable</body></html>', 'text/html');
    if (typeof failure === 'number') return send(res, failure, failure === 204 ? '' : { statusCode: failure, message: 'Fake failure' });
    if (entry.kind === 'stations') return send(res, 200, featureCollection(stations));
    const list = eventsFor(decodeURIComponent(eventsMatch[1]));
    return list ? send(res, 200, list) : send(res, 404, { statusCode: 404, message: 'Station not found' });
  });
  const { port, close } = await listenOnLoopback(server);
  fake.url = `http://127.0.0.1:${port}${TIDE_FAKE_BASE_PATH}`;
  fake.close = close;
  return fake;
}
