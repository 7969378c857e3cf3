// The Plan panel in Chromium: the calendar's moon events on their days, the
// wind-and-sea verdict from a local Open-Meteo fake, no tide settings in a
// plain browser, and the layout at phone and desktop widths in both themes.
// Set VELMORA_SHOTS to a folder to keep the screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdirSync } from 'node:fs';
import { openApp } from './support.mjs';
import { startOpenMeteoFake } from '../fakes/open-meteo.mjs';
import { expectedEvents } from '../support/moon-reference.mjs';

const TODAY = '2026-05-12';
const PLACES = [
  { name: 'Porthkerris, Cornwall, England', lat: 50.0537, lng: -5.0834 },
  { name: 'Stoney Cove, Leicestershire', lat: 52.5706, lng: -1.3018 },
];

// Opens the app with "today" fixed, the Open-Meteo endpoints pointed at the
// fake, and the plan panel showing.
async function openPlan(om, options = {}) {
  const app = await openApp({ storage: { 'orvane-plan-locations': PLACES, 'orvane-welcome-seen': '1' }, ...options });
  const { page, context } = app;
  const doc = await (await context.request.get(app.url + 'endpoints.json')).json().catch(() => null);
  const endpoints = { ...(doc || {}), ...app.geo.endpoints, ...om.endpoints };
  await context.route((url) => url.href.startsWith(om.url + '/'), (route) => route.continue());
  await context.route((url) => url.href === app.url + 'endpoints.json',
    (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(endpoints) }));
  await page.clock.setFixedTime(new Date(TODAY + 'T10:00:00'));
  await page.reload();
  await page.evaluate(() => navTo('plan'));
  return app;
}

test('the calendar puts each moon event on its day as the months turn', async () => {
  const om = await startOpenMeteoFake({ start: TODAY });
  const app = await openPlan(om);
  const { page } = app;
  try {
    assert.equal(await page.locator('.plan-cal-day.is-today').getAttribute('data-date'), TODAY);
    for (const [step, y, m] of [[0, 2026, 4], [1, 2026, 5], [-2, 2026, 3]]) {
      if (step) await page.evaluate((s) => { for (let i = 0; i < Math.abs(s); i++) planShiftMonth(Math.sign(s)); }, step);
      const shown = await page.$$eval('.plan-cal-day', (days) => Object.fromEntries(days
        .filter((d) => d.querySelector('svg.moon-disc'))
        .map((d) => [d.dataset.date, d.querySelector('svg.moon-disc title').textContent])));
      assert.deepEqual(shown, expectedEvents(y, m), `${y}-${m + 1}`);
    }
    // A tap on a day selects it and tells its moon on the card.
    await page.locator('.plan-cal-day[data-date="2026-04-02"]').click();
    assert.equal(await page.locator('.plan-cal-day.is-selected').getAttribute('data-date'), '2026-04-02');
    assert.equal(await page.locator('.plan-day-phase').textContent(), 'Full moon');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
    await om.close();
  }
});

test('wind and sea from the forecast fake; no tide settings in a browser', async () => {
  const om = await startOpenMeteoFake({ start: TODAY });
  om.forecast = { wind_speed_10m_max: [11, 16], wind_gusts_10m_max: [17, 22], wind_direction_10m_dominant: [225, 0] };
  om.marine = { wave_height_max: [0.6, 1.4], swell_wave_height_max: [0.9, 1.8], swell_wave_period_max: [8, 10] };
  const app = await openPlan(om);
  const { page } = app;
  try {
    await page.locator('.plan-verdict').waitFor();
    assert.equal(await page.locator('.plan-verdict-label').textContent(), 'Diveable');
    assert.deepEqual(await page.locator('.plan-row .plan-row-main').allTextContents(), [
      await page.locator('.plan-row-tide .plan-row-main').textContent(), '17 kn gusts', '0.9 m swell']);
    assert.equal(await page.locator('.plan-row-sub').nth(1).textContent(), 'avg 11 kn \u00b7 from SW');
    await page.locator('.plan-cal-day[data-date="2026-05-13"]').click();
    assert.equal(await page.locator('.plan-verdict-label').textContent(), 'Marginal');
    await page.locator('#plan-wind-limit').fill('22');
    await page.locator('#plan-wind-limit').press('Enter');
    await page.locator('.plan-verdict.is-bad').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('orvane-wind-threshold-kn')), '22');
    assert.equal(om.count('forecast'), 1);
    // No real tide times in a browser: no note, the moon's own row.
    assert.equal(await page.locator('.plan-tide-note').count(), 0);
    await page.evaluate(() => navTo('obsidian'));
    await page.waitForTimeout(50);
    assert.equal(await page.locator('#tide-settings').isVisible(), false);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
    await om.close();
  }
});

test('layout: columns side by side on a desktop, stacked on a phone, both themes', async () => {
  const shots = process.env.VELMORA_SHOTS;
  if (shots) mkdirSync(shots, { recursive: true });
  for (const [width, scheme] of [[1280, 'light'], [1280, 'dark'], [390, 'light'], [390, 'dark']]) {
    const om = await startOpenMeteoFake({ start: TODAY });
    om.forecast = { wind_speed_10m_max: [11], wind_gusts_10m_max: [21], wind_direction_10m_dominant: [300] };
    om.marine = { wave_height_max: [0.6], swell_wave_height_max: [0.9], swell_wave_period_max: [8] };
    const app = await openPlan(om, { viewport: { width, height: 900 }, colorScheme: scheme });
    const { page } = app;
    try {
      await page.locator('.plan-verdict').waitFor();
      const box = await page.evaluate(() => {
        const r = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
        return { left: r('plan-left'), right: r('plan-surface'), scroll: document.documentElement.scrollWidth };
      });
      assert.ok(box.scroll <= width, `${width}: no sideways scroll (${box.scroll})`);
      if (width >= 1280) assert.ok(box.right.left >= box.left.right, 'side by side');
      else assert.ok(box.right.top >= box.left.bottom, 'stacked, left column first');
      const cell = await page.locator('.plan-cal-day').first().boundingBox();
      assert.ok(cell.width >= 36, `${width}: day cells stay tappable (${cell.width})`);
      if (shots) {
        await page.locator('#panel-plan').screenshot({ path: path.join(shots, `plan-${width}-${scheme}.png`) });
      }
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
      await om.close();
    }
  }
});
