// A local stand-in for the product site's update feed: GET /downloads/latest.json answers
// the latest published version. One HTTP server on 127.0.0.1, port chosen by the system,
// started by the test that needs it.
//
//   const feed = await startUpdateFeed({ version: '9.0.0', url: 'https://example.org/get' });
//   // endpoints file: { "updateFeed": feed.url }
//   feed.answer = { version: '1.0.0', url: '...' };   // from now on
//   feed.answer = 'hang';       // accepted, never answered (time-out tests and benches)
//   feed.answer = 404;          // a status with an empty body
//   feed.answer = 'redirect';   // 302 to a sign-in page on the same server
//   ... feed.requests: [{ path, cacheControl }] ...
//   await feed.close();          // also ends answers that were left hanging

import { createServer } from 'node:http';

export const UPDATE_FEED_PATH = '/downloads/latest.json';

export async function startUpdateFeed(answer = { version: '0.0.0', url: 'https://example.org/' }) {
  const hanging = new Set();
  const feed = { answer, requests: [] };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    feed.requests.push({ path, cacheControl: req.headers['cache-control'] || '' });
    // The page reads the feed across origins, as it would the real site.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (path === '/sign-in') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ version: '99.0.0', url: 'https://example.org/sign-in' }));
      return;
    }
    if (path !== UPDATE_FEED_PATH) {
      res.writeHead(404).end();
      return;
    }
    const a = feed.answer;
    if (a === 'hang') {
      hanging.add(res);
      res.on('close', () => hanging.delete(res));
      return;
    }
    if (a === 'redirect') {
      res.writeHead(302, { Location: '/sign-in' }).end();
      return;
    }
    if (typeof a === 'number') {
      res.writeHead(a).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'max-age=3600' });
    res.end(JSON.stringify(a));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  feed.origin = origin;
  feed.url = origin + UPDATE_FEED_PATH;
  feed.count = () => feed.requests.filter((q) => q.path === UPDATE_FEED_PATH).length;
  feed.close = () => new Promise((resolve) => {
    for (const res of hanging) res.destroy();
    server.close(resolve);
    server.closeAllConnections();
  });
  return feed;
}
