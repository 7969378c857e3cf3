// Sightings on the log form: from the species panel in the wide rail and
// from the full-screen picker on a phone, with free text, abundance and the
// country's region banner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './support.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };

async function cards(page) {
  return page.$$eval('#sighting-list .sighting-card', (els) => els.map((c) => [
    c.querySelector('.sighting-sci').textContent,
    c.querySelector('.sighting-badge').textContent,
  ]));
}

test('at 1280 px the rail panel adds species, free text and abundance; the region banner clears with Show all', async () => {
  const app = await openApp({ hash: 'log', storage: SEEN });
  const { page } = app;
  try {
    await page.selectOption('#f-location', 'Indonesia');
    await page.click('#cs-marine .cs-head');
    assert.equal(await page.textContent('#lf-rail-title'), 'Marine life');
    assert.equal(await page.textContent('#species-region-banner .species-region-text'), 'Showing species recorded near Indonesia');

    await page.click('#species-input');
    assert.equal(await page.isVisible('#lf-rail #species-panel'), true, 'the panel opens in the rail');
    assert.ok(await page.locator('#species-panel .sp-tab.is-active', { hasText: 'Fish' }).count());
    await page.fill('#species-input', 'grey reef');
    await page.locator('#species-panel .sp-cell', { hasText: 'Grey reef shark' }).click();
    assert.equal(await page.inputValue('#species-input'), '');
    assert.equal(await page.isVisible('#species-panel'), false);

    await page.fill('#species-input', 'Blue dragon slug');
    await page.press('#species-input', 'Enter');
    assert.deepEqual(await cards(page), [['Carcharhinus amblyrhynchos', 'Validated'], ['Blue dragon slug', 'unvalidated']]);

    const rare = page.locator('#sighting-list .sighting-card').first().locator('[aria-label="Rare"]');
    await rare.click();
    assert.equal(await rare.getAttribute('aria-pressed'), 'true');
    await page.locator('#sighting-list .sighting-card').first().locator('[aria-label="Rare"]').click();
    assert.equal(await page.locator('#sighting-list .abund-btn.is-active').count(), 0, 'tapping the active code clears it');
    await page.locator('#sighting-list .sighting-card').nth(1).locator('[aria-label="Common"]').click();
    assert.deepEqual(await page.evaluate(() => sightings.map((s) => s.abundance || '')), ['', 'C']);

    await page.click('#species-region-banner .species-region-clear');
    assert.equal(await page.isVisible('#species-region-banner'), false);
    await page.click('#cs-marine .cs-head');
    assert.equal(await page.textContent('#cs-marine .cs-summary'), '\u2713 2 sightings');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});

test('at 390 px the full-screen picker adds free text and species, and its zone offers Show all', async () => {
  const app = await openApp({ hash: 'log', storage: SEEN, viewport: { width: 390, height: 844 } });
  const { page } = app;
  try {
    await page.selectOption('#f-location', 'United Kingdom');
    await page.fill('#f-site', 'Farne Islands');
    await page.click('#cs-marine .cs-head');
    await page.click('.sp-browse-btn');
    const picker = page.locator('.sp-mobile-picker');
    assert.equal(await picker.isVisible(), true);
    assert.equal(await picker.locator('.sp-mobile-input').getAttribute('placeholder'), 'Search species for Farne Islands\u2026');
    assert.equal(await picker.locator('.sp-zone-country').textContent(), 'United Kingdom');
    // The active group's tab is visible inside the sideways-scrolling strip.
    const tabInView = await picker.evaluate((el) => {
      const strip = el.querySelector('.sp-tabs').getBoundingClientRect();
      const tab = el.querySelector('.sp-tab.is-active').getBoundingClientRect();
      return tab.left >= strip.left - 1 && tab.right <= strip.right + 1;
    });
    assert.equal(tabInView, true);
    await picker.locator('.sp-mobile-input').fill('zzqx nudibranch');
    await picker.locator('.sp-cell-free').click();
    assert.equal(await picker.count(), 0);

    await page.click('#species-input');
    await picker.locator('.sp-mobile-input').fill('ballan');
    await picker.locator('.sp-cell', { hasText: 'Ballan wrasse' }).click();
    assert.deepEqual(await cards(page), [['zzqx nudibranch', 'unvalidated'], ['Labrus bergylta', 'Validated']]);

    await page.click('.sp-browse-btn');
    await picker.locator('.sp-zone-clear').click();
    assert.equal(await picker.locator('.sp-mobile-zone').isVisible(), false);
    await picker.locator('.sp-mobile-close').click();
    assert.equal(await page.isVisible('#species-region-banner'), false);
    assert.equal(await page.evaluate(() => document.body.style.overflow), '', 'closing releases the scroll lock');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.close();
  }
});
