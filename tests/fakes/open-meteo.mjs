// A local stand-in for the Open-Meteo forecast (/v1/forecast) and marine
// (/v1/marine) endpoints, on 127.0.0.1 at a port the system picks. By
// default each answers `forecast_days` daily values from `start` (a
// "YYYY-MM-DD", today by default) out of the tables set on the fake.
//
//   const om = await startOpenMeteoFake({ start: '2026-03-02' });
//   om.forecast = { wind_speed_10m_max: [12, 18], wind_gusts_10m_max: [19, 25], wind_direction_10m_dominant: [270, 90] };
//   om.marine = { wave_height_max: [0.8], swell_wave_height_max: [1.2], swell_wave_period_max: [9.4] };
//   om.fail.marine = 503;            // that endpoint answers with this status
//   om.on('forecast', (query) => body);  // or answer with anything at all
//   ... om.requests (each { service, query }) ...
//   await om.close();

import { createServer } from 'node:http';

function localToday() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// "YYYY-MM-DD" dates from `start`, one a day, computed on the calendar
// rather than with clock arithmetic so no time zone shifts them.
export function dayList(start, n) {
  const [y, m, d] = start.split('-').map(Number);
  return Array.from({ length: n }, (_, i) => {
    const dt = new Date(Date.UTC(y, m - 1, d + i));
    return dt.toISOString().slice(0, 10);
  });
}

export async function startOpenMeteoFake({ start = localToday() } = {}) {
  const handlers = {};
  const fake = {
    requests: [],
    fail: {},
    forecast: {},
    marine: {},
    on(service, fn) { handlers[service] = fn; return fake; },
    count(service) { return fake.requests.filter((r) => r.service === service).length; },
  };

  function tableAnswer(service, query) {
    const n = Number(query.forecast_days) || 7;
    const daily = { time: dayList(start, n) };
    for (const [k, list] of Object.entries(fake[service])) daily[k] = daily.time.map((_, i) => list[i] ?? null);
    return { latitude: Number(query.latitude), longitude: Number(query.longitude), daily };
  }

  const server = createServer((req, res) => {
    const u = new URL(req.url, 'http://fake');
    const service = u.pathname === '/v1/forecast' ? 'forecast' : u.pathname === '/v1/marine' ? 'marine' : '';
    const headers = { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' };
    if (!service) {
      res.writeHead(404, headers);
      res.end('{"error":true,"reason":"not found"}');
      return;
    }
    const query = Object.fromEntries(u.searchParams);
    fake.requests.push({ service, query });
    if (fake.fail[service]) {
      res.writeHead(fake.fail[service], headers);
      res.end('{"error":true,"reason":"fake failure"}');
      return;
    }
    Promise.resolve(handlers[service] ? handlers[service](query) : tableAnswer(service, query)).then((body) => {
      res.writeHead(200, headers);
      res.end(JSON.stringify(body));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  fake.url = `http://127.0.0.1:${server.address().port}`;
  fake.endpoints = {
    openMeteoForecast: `${fake.url}/v1/forecast`,
    openMeteoMarine: `${fake.url}/v1/marine`,
  };
  fake.close = () => new Promise((resolve) => {
    server.closeAllConnections?.();
    server.close(() => resolve());
  });
  return fake;
}
