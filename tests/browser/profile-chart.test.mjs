// The profile card in Chromium at phone and desktop widths in both themes:
// the drawing shows, the HTML labels line up with the SVG they annotate,
// none of them collide or spill out of the card, and the NDL key sits below
// the chart. Screenshots go to a temporary folder for a look by eye.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openApp } from './support.mjs';

const SHOTS = mkdtempSync(path.join(tmpdir(), 'velmora-profile-chart-'));

const DIVE = {
  id: 8100, uid: 'dl_prof01', divenum: 31, date: '2026-05-13', site: 'Blue Corner', region: 'Koror', location: 'Palau',
  trip: 'Palau 2026', entry: 'Drift', depth: 32.6, avgdepth: 17.4, time: 58, vis: 25, temp: 28, entrytime: '09:05',
  exittime: '10:03', marine: [], videos: [], _filename: 'dive-031-blue-corner.md',
};

// 58 minutes, 10 s samples: down to 32.6 m, into deco briefly, a staged
// ascent with deco stops, then a safety stop at 5 m.
function profile() {
  const wps = [];
  const events = [];
  for (let t = 10; t <= 3480; t += 10) {
    let d;
    if (t < 180) d = t / 180 * 30;
    else if (t < 1500) d = 30 + 2.6 * Math.sin(Math.PI * (t - 180) / 1320);
    else if (t < 2100) d = 30 - (t - 1500) / 600 * 21;
    else if (t < 2520) d = 9 - (t - 2100) / 420 * 3;
    else if (t < 2700) d = 6 - (t - 2520) / 180;
    else if (t < 3000) d = 5;
    else d = Math.max(0, 5 - (t - 3000) / 480 * 5);
    const ndl = t < 1400 ? Math.max(0, 40 - t / 35) : t < 2300 ? undefined : 99;
    const w = { t, d: Math.round(d * 10) / 10 };
    if (ndl !== undefined) w.ndl = Math.round(ndl * 10) / 10;
    wps.push(w);
    if (t >= 2100 && t < 2700 && t % 30 === 0) events.push({ t, type: 'decostop', depth: Math.round(d) });
    if (t >= 2700 && t <= 2880) events.push({ t, type: 'safetystop', depth: 5 });
  }
  return { diveUid: DIVE.uid, source: 'uddf', computer: 'Test', startedAt: null, waypoints: wps, events, imported: '2026-05-14' };
}

async function openWithChart(width, theme) {
  const app = await openApp({
    viewport: { width, height: width < 900 ? 844 : 900 },
    colorScheme: theme,
    storage: { 'orvane-dives': [DIVE], 'orvane-welcome-seen': '1', 'orvane-theme': theme },
  });
  const { page } = app;
  await page.waitForSelector('#wrap-' + DIVE.id);
  await page.evaluate((p) => { _profiles.set(p.diveUid, p); }, profile());
  await page.click(`#wrap-${DIVE.id} .tl-open`);
  await page.waitForSelector('#dive-file-view:not([hidden]) .pc-card');
  // Pills settle into rows on the next frame.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return app;
}

// Screen boxes of the chart's parts, measured in the page.
function measure(page) {
  return page.evaluate(() => {
    const card = document.querySelector('#dive-file-view .pc-card');
    const r = (el) => { const b = el.getBoundingClientRect(); return { x: b.x, y: b.y, w: b.width, h: b.height }; };
    const svg = card.querySelector('.pc-svg');
    const vb = svg.viewBox.baseVal;
    return {
      card: r(card),
      svg: r(svg),
      vb: { w: vb.width, h: vb.height },
      curve: r(card.querySelector('.pc-curve')),
      labels: [...card.querySelectorAll('.pc-lab')].map((e) => ({ text: e.textContent, cls: e.className, ...r(e) })),
      key: card.querySelector('.pc-key') ? r(card.querySelector('.pc-key')) : null,
      strip: r(card.querySelector('.df-band')),
      deco: card.querySelector('.pc-deco') ? card.querySelector('.pc-deco').getAttribute('stroke') : null,
    };
  });
}

const overlap = (a, b) => a.x < b.x + b.w - 0.5 && b.x < a.x + a.w - 0.5 && a.y < b.y + b.h - 0.5 && b.y < a.y + a.h - 0.5;

for (const [width, theme] of [[390, 'light'], [390, 'dark'], [1280, 'light'], [1280, 'dark']]) {
  test(`profile card at ${width} px (${theme}): drawn, labels on their marks, key below`, async () => {
    const app = await openWithChart(width, theme);
    try {
      const { page } = app;
      const m = await measure(page);
      await page.locator('#dive-file-view .df-chart').screenshot({ path: path.join(SHOTS, `chart-${width}-${theme}.png`) });
      await page.screenshot({ path: path.join(SHOTS, `page-${width}-${theme}.png`) });
      assert.equal(m.vb.h, width <= 480 ? 300 : 220);
      assert.ok(m.svg.w > 250 && m.svg.h > 80, `the chart has a size: ${JSON.stringify(m.svg)}`);
      assert.ok(Math.abs(m.svg.w / m.svg.h - 640 / m.vb.h) < 0.02, 'the box keeps the drawing\'s aspect ratio');
      assert.ok(m.curve.w > m.svg.w * 0.8 && m.curve.h > m.svg.h * 0.5, 'the curve spans the plot');
      assert.ok(m.card.x >= 0 && m.card.x + m.card.w <= width + 0.5, 'the card fits the window');
      assert.ok(m.strip.y + m.strip.h <= m.svg.y, 'the figure strip sits above the chart');

      const sx = m.svg.w / 640;
      const sy = m.svg.h / m.vb.h;
      const xlabs = m.labels.filter((l) => l.cls.includes('pc-xlab'));
      const ylabs = m.labels.filter((l) => l.cls.includes('pc-ylab'));
      assert.equal(xlabs[0].text, '0');
      assert.ok(Math.abs(xlabs[0].x + xlabs[0].w / 2 - (m.svg.x + 34 * sx)) < 3, 'the 0 min label centres on the plot\'s left edge');
      assert.ok(xlabs[0].y >= m.svg.y + (m.vb.h - 26) * sy, 'time labels sit under the plot');
      assert.equal(ylabs[0].text, '0 m');
      assert.ok(Math.abs(ylabs[0].y + ylabs[0].h / 2 - (m.svg.y + 14 * sy)) < 3, 'the 0 m label centres on the surface line');
      assert.ok(ylabs.every((l) => l.x + l.w <= m.svg.x + 34 * sx), 'depth labels stay left of the plot');
      assert.match(xlabs[xlabs.length - 1].text, / min$/);

      for (let i = 0; i < m.labels.length; i++) {
        const a = m.labels[i];
        assert.ok(a.x >= m.card.x && a.x + a.w <= m.card.x + m.card.w && a.y >= m.card.y && a.y + a.h <= m.card.y + m.card.h,
          `"${a.text}" inside the card`);
        for (let j = i + 1; j < m.labels.length; j++) {
          assert.ok(!overlap(a, m.labels[j]), `"${a.text}" and "${m.labels[j].text}" do not collide`);
        }
      }
      assert.deepEqual(m.labels.filter((l) => l.cls.includes('pc-pill')).map((l) => l.text),
        ['DECO \u00b7 9\u21925M \u00b7 10MIN', 'SAFETY \u00b7 5M \u00b7 3MIN']);

      assert.ok(m.key, 'NDL key');
      const lowest = Math.max(m.svg.y + m.svg.h, ...xlabs.map((l) => l.y + l.h));
      assert.ok(m.key.y >= lowest, 'the key sits below the chart and its time labels');
      assert.ok(m.key.y + m.key.h <= m.card.y + m.card.h);
      assert.equal(m.deco, theme === 'dark' ? '#E96E4C' : '#B0492E');

      assert.deepEqual(app.errors.map(String), []);
    } finally {
      await app.close();
    }
  });
}

test('a theme change redraws the open chart in the new colours', async () => {
  const app = await openWithChart(1280, 'light');
  try {
    const { page } = app;
    assert.equal((await measure(page)).deco, '#B0492E');
    await page.evaluate(() => setThemePreference('dark'));
    await page.waitForFunction(() => document.querySelector('#dive-file-view .pc-deco').getAttribute('stroke') === '#E96E4C');
    assert.deepEqual(app.errors.map(String), []);
  } finally {
    await app.close();
  }
});

test.after(() => console.log('profile chart screenshots: ' + SHOTS));
