// The species picker in a real browser: the browse list grows in batches of
// 60 as its end scrolls into view, and a pick lands on the log form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './support.mjs';

test('mobile picker: batches follow scrolling, a pick adds a sighting card', async () => {
  const app = await openApp({ hash: 'log', storage: { 'orvane-welcome-seen': '1' }, viewport: { width: 390, height: 800 } });
  try {
    const { page } = app;
    await page.evaluate(() => showMobileSpeciesPicker((s) => addSighting(s), 'LOG DIVE', ''));
    const cells = () => page.locator('.sp-mobile-picker .sp-cell').count();
    assert.equal(await cells(), 60);
    await page.locator('.sp-mobile-picker .sp-sentinel').scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll('.sp-mobile-picker .sp-cell').length === 120);
    await page.fill('.sp-mobile-input', 'clownfish');
    await page.locator('.sp-mobile-picker .sp-cell', { hasText: 'Clownfish' }).first().click();
    assert.equal(await page.locator('.sp-mobile-picker').count(), 0);
    assert.equal(await page.locator('#sighting-list .sighting-card .sighting-sci').first().textContent(), 'Amphiprion ocellaris');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
