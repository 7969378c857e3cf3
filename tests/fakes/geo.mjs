// Local stand-ins for the map and place services the log form talks to:
// OpenStreetMap tiles, Nominatim (search and reverse), Overpass, and the
// community dive-site files. One HTTP server on 127.0.0.1, port chosen by
// the system, started by the test that needs it.
//
//   const geo = await startGeoFakes();
//   geo.on('search', (q) => [...]);          // Nominatim search answer
//   geo.on('reverse', (q) => ({ address }));  // Nominatim reverse answer
//   geo.on('overpass', (query) => ({ elements: [] }));
//   geo.diveSites = { destinations: [...], sites: { slug: [...] } };
//   geo.tilesDown = true;                     // every tile answers 503
//   ... geo.requests (each { service, query, body, at }) ...
//   await geo.close();
//
// A handler may return { delayMs, body } to answer late, or { status } to
// fail. Every answer carries CORS headers: the page lives on another port.

import { createServer } from 'node:http';

// A 1x1 sea-blue PNG, enough for the map to count a tile as loaded.
const TILE_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNoaPgPAAOFAoGp5EB6AAAAAElFTkSuQmCC', 'base64');

export async function startGeoFakes() {
  const handlers = {
    search: () => [],
    reverse: () => ({}),
    overpass: () => ({ elements: [] }),
  };
  const fake = {
    requests: [],
    tilesDown: false,
    diveSites: { destinations: [], sites: {} },
    on(service, fn) { handlers[service] = fn; return fake; },
    count(service) { return fake.requests.filter((r) => r.service === service).length; },
  };

  function send(res, status, body, type = 'application/json') {
    res.writeHead(status, {
      'Content-Type': type,
      'Access-Control-Allow-Origin': '*',
      'Cache-Control': 'no-store',
    });
    res.end(type === 'application/json' ? JSON.stringify(body) : body);
  }

  async function answer(res, out) {
    let value = await out;
    if (value && typeof value === 'object' && !Array.isArray(value) && ('delayMs' in value || 'status' in value)) {
      if (value.delayMs) await new Promise((r) => setTimeout(r, value.delayMs));
      if (value.status && value.status >= 400) return send(res, value.status, { error: 'fake failure' });
      value = value.body;
    }
    send(res, 200, value);
  }

  const server = createServer((req, res) => {
    const u = new URL(req.url, 'http://fake');
    const p = u.pathname;
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': 'GET, POST',
        'Access-Control-Allow-Headers': 'Content-Type',
      });
      res.end();
      return;
    }
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      const query = Object.fromEntries(u.searchParams);
      const at = Date.now();
      try {
        if (p.startsWith('/tiles/')) {
          fake.requests.push({ service: 'tile', query, at });
          if (fake.tilesDown) return send(res, 503, 'down', 'text/plain');
          return send(res, 200, TILE_PNG, 'image/png');
        }
        if (p === '/nominatim/search') {
          fake.requests.push({ service: 'search', query, at });
          return answer(res, handlers.search(query));
        }
        if (p === '/nominatim/reverse') {
          fake.requests.push({ service: 'reverse', query, at });
          return answer(res, handlers.reverse(query));
        }
        if (p === '/overpass' && req.method === 'POST') {
          const data = new URLSearchParams(body).get('data') || '';
          fake.requests.push({ service: 'overpass', query: data, body, at });
          return answer(res, handlers.overpass(data));
        }
        if (p === '/divesites/destinations.json') {
          fake.requests.push({ service: 'destinations', query, at });
          return send(res, 200, fake.diveSites.destinations);
        }
        const m = /^\/divesites\/divesites\/([^/]+)\/index\.json$/.exec(p);
        if (m) {
          const slug = decodeURIComponent(m[1]);
          fake.requests.push({ service: 'sitelist', query: slug, at });
          const list = fake.diveSites.sites[slug];
          return list ? send(res, 200, list) : send(res, 404, { error: 'no such destination' });
        }
        send(res, 404, { error: 'not found' });
      } catch (e) {
        send(res, 500, { error: String(e) });
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  fake.url = url;
  fake.endpoints = {
    tiles: `${url}/tiles/{z}/{x}/{y}.png`,
    nominatim: `${url}/nominatim`,
    overpass: `${url}/overpass`,
    diveSites: `${url}/divesites/`,
  };
  fake.close = () => new Promise((resolve) => {
    server.closeAllConnections?.();
    server.close(() => resolve());
  });
  return fake;
}
