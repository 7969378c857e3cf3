// How long the dive file's profile card takes to draw a long profile in
// Chromium, against the plain cost of putting the same samples on screen.
//
//   node bench/profile-chart.mjs [--points 7200] [--runs 15] [--width 1280]
//
// Opens the front end in headless Chromium with one dive whose profile (set
// in the profile cache) has --points samples, one a second, with NDL
// readings and a deco and a safety stop. Timed: renderProfileChart() plus
// inserting its markup into a container and the layout that forces. The
// baseline, in the same page and run, maps the same samples to the same box
// and inserts them as one plain SVG <polyline>, with layout forced the same
// way. The two alternate; figures are medians.
import { openApp } from '../tests/browser/support.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const POINTS = arg('points', 7200);
const RUNS = arg('runs', 15);
const WIDTH = arg('width', 1280);

const DIVE = { id: 1, uid: 'dl_bench', divenum: 1, date: '2026-05-13', site: 'Bench reef', depth: 42, time: 120, vis: 20,
  avgdepth: 21.5, entrytime: '08:00', exittime: '10:00', marine: [] };

function profile(n) {
  const waypoints = [];
  const events = [];
  for (let i = 0; i < n; i++) {
    const f = i / (n - 1);
    const d = f < 0.05 ? f / 0.05 * 40 : f < 0.6 ? 40 + 2 * Math.sin(i / 90) : f < 0.9 ? 40 - (f - 0.6) / 0.3 * 35 : 5 * (1 - f) / 0.1;
    const w = { t: i, d: Math.round(d * 100) / 100, temp: 24.5 };
    if (f < 0.55 || f > 0.95) w.ndl = Math.max(0, Math.round((60 - f * 110) * 10) / 10);
    waypoints.push(w);
    if (f > 0.75 && f < 0.88 && i % 10 === 0) events.push({ t: i, type: 'decostop', depth: Math.round(d) });
    if (f > 0.9 && f < 0.93 && i % 10 === 0) events.push({ t: i, type: 'safetystop', depth: 5 });
  }
  return { diveUid: DIVE.uid, source: 'uddf', waypoints, events };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const app = await openApp({
  viewport: { width: WIDTH, height: 900 },
  storage: { 'orvane-welcome-seen': '1', 'orvane-dives': JSON.stringify([DIVE]) },
});
try {
  const { page } = app;
  await page.waitForSelector('#wrap-' + DIVE.id);
  const times = await page.evaluate(async ({ runs, dive, prof }) => {
    _profiles.set(dive.uid, prof);
    const host = document.createElement('div');
    host.style.cssText = 'width:760px;position:relative';
    document.getElementById('main').appendChild(host);
    const settle = () => new Promise((r) => setTimeout(r, 100));
    const chart = [];
    const plain = [];
    let size = 0;
    for (let i = 0; i < runs; i++) {
      await settle();
      host.textContent = '';
      void document.body.offsetHeight;
      let t0 = performance.now();
      const html = renderProfileChart(dive);
      host.innerHTML = html;
      void document.body.offsetHeight;
      chart.push(performance.now() - t0);
      size = html.length;

      await settle();
      host.textContent = '';
      void document.body.offsetHeight;
      t0 = performance.now();
      const wps = prof.waypoints;
      const dur = wps[wps.length - 1].t;
      let maxD = 0;
      for (const w of wps) if (w.d > maxD) maxD = w.d;
      let pts = '';
      for (const w of wps) pts += (34 + w.t / dur * 572).toFixed(2) + ',' + (14 + w.d / maxD * 180).toFixed(2) + ' ';
      host.innerHTML = '<svg viewBox="0 0 640 220" style="display:block;width:100%;height:auto"><polyline fill="none"' +
        ' stroke="#89B7D1" stroke-width="2.5" points="' + pts + '"/></svg>';
      void document.body.offsetHeight;
      plain.push(performance.now() - t0);
    }
    host.remove();
    return { chart, plain, size };
  }, { runs: RUNS, dive: DIVE, prof: profile(POINTS) });
  const c = median(times.chart);
  const b = median(times.plain);
  console.log(`profile-chart: ${POINTS} samples, ${RUNS} runs, ${WIDTH} px wide, markup ${(times.size / 1024).toFixed(0)} KiB`);
  console.log(`  renderProfileChart + insert + layout: ${c.toFixed(2)} ms median`);
  console.log(`  baseline, plain <polyline>:           ${b.toFixed(2)} ms median`);
  console.log(`  ratio: ${(c / b).toFixed(2)}x`);
  if (app.errors.length) console.error('page errors:', app.errors.map(String));
} finally {
  await app.close();
}
