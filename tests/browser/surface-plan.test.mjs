// The surface-interval column in Chromium: dives typed into the form are calculated by the
// real WebAssembly kit, which the page fetches only when the first calculation runs;
// ▲▼, drag and drop and the conservatism switch; the column at phone and desktop widths
// in both themes (screenshots go to a temporary folder for a look by eye).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ROOT, openApp } from './support.mjs';

const SHOTS = mkdtempSync(path.join(tmpdir(), 'velmora-surface-plan-'));
const skip = existsSync(path.join(ROOT, 'build', 'wasm', 'deco.wasm'))
  ? false
  : 'build/wasm/deco.wasm is missing: build the project (cmake --build build) first';

async function openPlan({ width = 1280, height = width < 900 ? 844 : 900, theme = 'light', storage = {} } = {}) {
  const app = await openApp({
    hash: 'plan',
    viewport: { width, height },
    colorScheme: theme,
    storage: { 'orvane-welcome-seen': '1', 'orvane-theme': theme, ...storage },
  });
  app.requests = [];
  app.page.on('request', (r) => app.requests.push(new URL(r.url()).pathname));
  await app.page.waitForSelector('#plan-surface .si-add');
  return app;
}

async function addDive(page, { depth, time, entry = '', gas = 'Air' }) {
  const before = await page.locator('#plan-surface .si-card').count();
  await page.click('#plan-surface .si-add');
  await page.fill('#si-depth', String(depth));
  await page.fill('#si-time', String(time));
  if (entry) await page.fill('#si-entry', entry);
  await page.selectOption('#si-gas', gas);
  await page.click('#plan-surface .si-form button[type="submit"]');
  await page.waitForFunction((n) => document.querySelectorAll('#plan-surface .si-card .si-badge').length === n, before + 1);
}

const profiles = (page) => page.$$eval('#plan-surface .si-card', (cards) => cards.map((c) =>
  [c.querySelector('.si-depth').textContent, c.querySelector('.si-time').textContent,
    c.querySelector('.si-gas').textContent, c.querySelector('.si-when').textContent].join(' | ')));
const settled = (page) => page.waitForFunction(() =>
  document.querySelector('#plan-surface .si-status').textContent === '' &&
  document.querySelectorAll('#plan-surface .si-card').length ===
  document.querySelectorAll('#plan-surface .si-card .si-badge').length);

test('dives typed into the form are planned by the kit the page loads on first use', { skip }, async () => {
  const app = await openPlan();
  const { page } = app;
  try {
    await page.click('#plan-surface .si-add');
    assert.ok(!app.requests.some((p) => p.endsWith('/deco.wasm') || p.endsWith('/deco.js')), 'no kit before the first calculation');
    await page.fill('#si-depth', '18');
    await page.fill('#si-time', '50');
    await page.fill('#si-entry', '09:00');
    await page.click('#plan-surface .si-form button[type="submit"]');
    await page.waitForSelector('#plan-surface .si-badge');
    assert.ok(app.requests.some((p) => p.endsWith('/wasm/deco.wasm')), 'the kit was fetched for the calculation');
    assert.equal(await page.textContent('#plan-surface .si-badge'), 'within 58 min NDL');
    assert.match(await page.textContent('#plan-surface .si-next'), /^Next dive ↕ Re-entry \d\d:\d\d · ~90% off-gassed$/);

    await addDive(page, { depth: 15, time: 40, entry: '10:30', gas: 'Nitrox 32' });
    const gap = page.locator('#plan-surface .si-gap');
    assert.match(await gap.textContent(), /^↕ You planned 40 min · ~\d+% off-gassed$/);
    assert.match(await gap.getAttribute('class'), /is-warn/);
    assert.equal(app.requests.filter((p) => p.endsWith('/wasm/deco.wasm')).length, 1, 'loaded once');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('▲▼ and drag and drop move profiles between the fixed entry times; the switch changes the limit', { skip }, async () => {
  const app = await openPlan();
  const { page } = app;
  try {
    await addDive(page, { depth: 30, time: 20, entry: '08:00' });
    await addDive(page, { depth: 12, time: 45, entry: '11:00', gas: 'Nitrox 32' });
    await addDive(page, { depth: 9, time: 60, entry: '15:00' });
    await page.click('#plan-surface .si-card[data-index="1"] [data-act="up"]');
    await settled(page);
    assert.deepEqual(await profiles(page), [
      '12 m | 45 min | Nitrox 32 | 08:00 → 08:45', '30 m | 20 min | Air | 11:00 → 11:20', '9 m | 60 min | Air | 15:00 → 16:00']);

    await page.dragAndDrop('#plan-surface .si-card[data-index="0"]', '#plan-surface .si-card[data-index="2"]');
    await settled(page);
    assert.deepEqual(await profiles(page), [
      '30 m | 20 min | Air | 08:00 → 08:20', '9 m | 60 min | Air | 11:00 → 12:00', '12 m | 45 min | Nitrox 32 | 15:00 → 15:45']);

    const first = () => page.textContent('#plan-surface .si-card[data-index="0"] .si-badge');
    const standard = await first();
    await page.click('#plan-surface .si-gf [data-level="extra"]');
    await page.waitForFunction((was) => {
      const b = document.querySelector('#plan-surface .si-card[data-index="0"] .si-badge');
      return b && b.textContent !== was;
    }, standard);
    assert.equal(await page.evaluate(() => localStorage.getItem('orvane-conservatism')), 'extra');
    assert.notEqual(await first(), standard);
    assert.equal(await page.getAttribute('#plan-surface .si-gf [data-level="extra"]', 'aria-pressed'), 'true');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

for (const [width, theme] of [[390, 'light'], [390, 'dark'], [1280, 'light'], [1280, 'dark']]) {
  test(`the column at ${width} px (${theme}) fits and reads`, { skip }, async () => {
    // Tall enough for the whole column, so its picture is one frame.
    const app = await openPlan({ width, theme, height: 1500 });
    const { page } = app;
    try {
      await addDive(page, { depth: 40, time: 25, entry: '08:30' });
      await addDive(page, { depth: 18, time: 40, entry: '10:00', gas: 'Nitrox 32' });
      await addDive(page, { depth: 12, time: 50 });
      await page.click('#plan-surface .si-add');
      await page.fill('#si-depth', '15');
      const box = await page.locator('#plan-surface').boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= width + 0.5, `the column fits the window: ${JSON.stringify(box)}`);
      const spill = await page.evaluate(() => [...document.querySelectorAll('#plan-surface *')]
        .filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'visible' && e.clientWidth > 0)
        .map((e) => e.className));
      assert.deepEqual(spill, [], 'nothing spills out of its box');
      await page.locator('#plan-surface').screenshot({ path: path.join(SHOTS, `surface-${width}-${theme}.png`) });
      await page.screenshot({ path: path.join(SHOTS, `page-${width}-${theme}.png`) });
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
}

test.after(() => console.log('surface-plan screenshots: ' + SHOTS));
