// The profile card in the real window (WebKitGTK): a dive with a profile
// opens with its chart drawn, the curve filling the plot and the labels
// laid over it. A screenshot is left in a temporary folder to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { skip, startShell, tempDir } from './support/shell.mjs';

const DIVE = { id: 21, uid: 'dl_shellprof', divenum: 4, date: '2026-03-02', site: 'Ras Mohammed', location: 'Egypt',
  entry: 'Drift', depth: 24.2, time: 44, vis: 20, entrytime: '08:40', exittime: '09:24', marine: [] };

function profile() {
  const waypoints = [];
  for (let t = 20; t <= 2640; t += 20) {
    const d = t < 240 ? t / 240 * 22 : t < 1800 ? 22 + 2.2 * Math.sin(Math.PI * (t - 240) / 1560)
      : t < 2160 ? 22 - (t - 1800) / 360 * 17 : t < 2340 ? 5 : 5 - (t - 2340) / 300 * 5;
    waypoints.push({ t, d: Math.round(d * 10) / 10, ndl: t < 2340 ? Math.max(4, 60 - t / 40) : 99 });
  }
  const events = waypoints.filter((w) => w.t >= 2160 && w.t <= 2340).map((w) => ({ t: w.t, type: 'safetystop', depth: 5 }));
  return { diveUid: DIVE.uid, source: 'uddf', waypoints, events };
}

test('a dive file with a profile draws its chart in the real window', { skip }, async (t) => {
  const root = tempDir(t);
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data')],
  });
  await shell.eval((dives) => {
    localStorage.setItem('orvane-welcome-seen', '1');
    localStorage.setItem('orvane-dives', JSON.stringify(dives));
    location.reload();
  }, [DIVE]);
  await shell.waitFor(() => document.readyState === 'complete' && document.getElementById('wrap-21'));
  await shell.eval((p) => { _profiles.set(p.diveUid, p); }, profile());
  await shell.eval(() => document.querySelector('#wrap-21 .tl-open').click());
  await shell.waitFor(() => !document.getElementById('dive-file-view').hidden
    && document.querySelector('#dive-file-view .pc-curve'));

  const chart = await shell.eval(() => {
    const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
    const svg = document.querySelector('#dive-file-view .pc-svg');
    const curve = svg.querySelector('.pc-curve');
    const bb = curve.getBBox();
    return {
      svg: box(svg),
      bbox: { x: bb.x, y: bb.y, w: bb.width, h: bb.height },
      length: curve.getTotalLength(),
      d: curve.getAttribute('d').slice(0, 40),
      band: !!document.querySelector('#dive-file-view .df-chart .df-band'),
      pills: [...document.querySelectorAll('#dive-file-view .pc-pill')].map((e) => e.textContent),
      xlab: box(document.querySelector('#dive-file-view .pc-xlab')),
    };
  });
  // In drawing units: from the surface at the plot's left edge to its right
  // edge, down to 24.2 of a 30 m ceiling (step 10) across the 180-unit plot.
  assert.ok(Math.abs(chart.bbox.x - 34) < 0.5, JSON.stringify(chart.bbox));
  assert.ok(Math.abs(chart.bbox.x + chart.bbox.w - 606) < 0.5, JSON.stringify(chart.bbox));
  assert.ok(Math.abs(chart.bbox.y - 14) < 0.5, JSON.stringify(chart.bbox));
  assert.ok(Math.abs(chart.bbox.y + chart.bbox.h - (14 + 24.2 / 30 * 180)) < 1, JSON.stringify(chart.bbox));
  assert.ok(chart.length > 572, 'a path, not an empty outline');
  assert.ok(chart.svg.w > 300 && chart.svg.h > 100, JSON.stringify(chart.svg));
  assert.ok(Math.abs(chart.xlab.x + chart.xlab.w / 2 - (chart.svg.x + 34 / 640 * chart.svg.w)) < 3, 'labels line up in WebKit too');
  assert.ok(chart.band, 'the figure strip sits in the card');
  assert.deepEqual(chart.pills, ['SAFETY \u00b7 5M \u00b7 3MIN']);

  const shotDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-shell-chart-'));
  fs.writeFileSync(path.join(shotDir, 'profile-chart-1280-light.png'), await shell.screenshot());

  // A phone-wide window in the dark theme: the taller chart, redrawn in the
  // theme's colours, still fits the window.
  await shell.setWindowSize(390, 844);
  await shell.waitFor(() => window.innerWidth <= 480);
  // The theme change redraws the open file, now at the narrow height.
  await shell.eval(() => setThemePreference('dark'));
  await shell.waitFor(() => document.querySelector('#dive-file-view .pc-svg')?.getAttribute('viewBox') === '0 0 640 300');
  const narrow = await shell.eval(() => {
    const svg = document.querySelector('#dive-file-view .pc-svg');
    const r = svg.getBoundingClientRect();
    return { right: r.right, width: window.innerWidth, h: r.height, w: r.width,
      fill: getComputedStyle(document.documentElement).getPropertyValue('--profile-fill-top').trim() };
  });
  assert.ok(narrow.right <= narrow.width + 0.5 && narrow.w > 250, JSON.stringify(narrow));
  assert.ok(Math.abs(narrow.h / narrow.w - 300 / 640) < 0.02, 'keeps the narrow aspect: ' + JSON.stringify(narrow));
  assert.equal(narrow.fill.toUpperCase(), '#1F3337');
  fs.writeFileSync(path.join(shotDir, 'profile-chart-390-dark.png'), await shell.screenshot());
  t.diagnostic('screenshots: ' + shotDir);
});
