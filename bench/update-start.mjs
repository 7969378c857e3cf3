// Whether the update check holds up the desktop window's start: the log shown with an
// update feed that accepts the connection and never answers, against a feed that cannot
// be reached at all (the baseline: the check fails at once) and a feed that answers an
// older version at once.
//
//   node bench/update-start.mjs [--dives 300] [--runs 5]
//
// The check runs only in the desktop window (a plain browser skips it), so this starts
// the real velmora window (WebKitGTK, driven by WebKitWebDriver) once per run, with an
// endpoints file pointing the update feed at the condition's address, on one data folder
// whose log holds --dives dives. Measured in the page, from the navigation's start: the
// first contentful paint (the History timeline of the log), the end of the load event,
// and the moment the timeline's cards were found by the harness (a 10 ms poll, so also
// the harness's own delay). Conditions alternate, each run starting with the next one;
// medians of the runs. Goal: 1.0x.
// Needs the built binary (VELMORA_BIN, default build/velmora) and a display; without
// one it re-runs itself under xvfb-run.
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { arg, ensureDisplay, windowSupport } from './support/window.mjs';
import { startUpdateFeed } from '../tests/fakes/update-feed.mjs';

ensureDisplay(import.meta.url);
const { startShell, APP_VERSION } = await windowSupport('update-start');
const DIVES = arg('dives', 300);
const RUNS = arg('runs', 5);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => (x === null || x === undefined ? '   n/a' : x.toFixed(1).padStart(6) + ' ms');

// A port nothing listens on: connections are refused at once.
const closedPort = () => new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});

function seedDives(n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const date = new Date(Date.UTC(2018, 0, 1) + i * 3 * 86400000).toISOString().slice(0, 10);
    out.push({ id: i + 1, uid: 'dl_b' + String(i + 1).padStart(6, '0'), divenum: i + 1, date,
      site: 'Site ' + (i % 40), location: 'Indonesia', region: 'Komodo', maxdepth: 12 + (i % 25), time: 50 });
  }
  return out;
}

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-')));
const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const feeds = [];
try {
  const base = ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data')];
  const endpointsFor = (name, url) => {
    const file = path.join(root, name + '.json');
    fs.writeFileSync(file, JSON.stringify({ updateFeed: url }));
    return file;
  };
  const hang = await startUpdateFeed('hang');
  const fast = await startUpdateFeed({ version: '0.0.1', url: 'https://example.org/' });
  feeds.push(hang, fast);
  const conditions = [
    ['feed unreachable (baseline)', endpointsFor('none', `http://127.0.0.1:${await closedPort()}/downloads/latest.json`), null],
    ['feed never answers', endpointsFor('hang', hang.url), hang],
    ['feed answers at once', endpointsFor('fast', fast.url), fast],
  ];

  // The log the window shows at every start, kept by the window's own storage.
  const seeder = await startShell(t, { args: [...base, '--endpoints', conditions[0][1]] });
  await seeder.eval((list) => {
    localStorage.setItem('orvane-welcome-seen', '1');
    localStorage.setItem('orvane-dives', JSON.stringify(list));
  }, seedDives(DIVES));
  await seeder.quit();

  const results = conditions.map(() => ({ fcp: [], load: [], cards: [] }));
  for (let r = 0; r < RUNS; r++) {
    // Each run starts with another condition, so none always follows the same one.
    for (let k = 0; k < conditions.length; k++) {
      const c = (k + r) % conditions.length;
      const [name, endpoints, feed] = conditions[c];
      const asked = feed ? feed.count() : 0;
      const shell = await startShell(t, { args: [...base, '--endpoints', endpoints] });
      const m = await shell.eval(() => new Promise((resolve) => {
        const poll = () => {
          const cards = document.querySelectorAll('.tl-card').length;
          if (!cards) return setTimeout(poll, 10);
          const nav = performance.getEntriesByType('navigation')[0];
          const fcp = performance.getEntriesByName('first-contentful-paint')[0];
          resolve({ cards, seen: performance.now(), load: nav ? nav.loadEventEnd : null, fcp: fcp ? fcp.startTime : null });
        };
        poll();
      }));
      if (m.cards < 1) throw new Error(`${name}: the log was not shown`);
      if (feed && feed.count() <= asked) {
        // The check had not asked yet: wait for it, so every run of this condition is
        // a run with the feed's request open or answered.
        const until = Date.now() + 10000;
        while (feed.count() <= asked && Date.now() < until) await new Promise((res) => setTimeout(res, 20));
        if (feed.count() <= asked) throw new Error(`${name}: the window never asked the feed`);
      }
      results[c].fcp.push(m.fcp);
      results[c].load.push(m.load);
      results[c].cards.push(m.seen);
      await shell.quit();
    }
  }

  const med = (xs) => (xs.some((x) => x === null) ? null : median(xs));
  const baseline = results[0];
  const ratio = (xs, ys) => (med(xs) === null || med(ys) === null ? '  n/a' : (med(xs) / med(ys)).toFixed(2) + 'x');
  console.log(`update-start: velmora ${APP_VERSION}, ${DIVES} dives in the log, median of ${RUNS} starts each, from navigation start`);
  console.log('  condition                      first paint   load end    log found   ratio to baseline (paint / load / found)');
  conditions.forEach(([name], c) => {
    const x = results[c];
    console.log(`  ${name.padEnd(30)} ${ms(med(x.fcp))}  ${ms(med(x.load))}  ${ms(med(x.cards))}   ` +
      `${ratio(x.fcp, baseline.fcp)} / ${ratio(x.load, baseline.load)} / ${ratio(x.cards, baseline.cards)}`);
  });
} finally {
  for (const fn of cleanups.reverse()) await fn();
  for (const f of feeds) await f.close();
  fs.rmSync(root, { recursive: true, force: true });
}
