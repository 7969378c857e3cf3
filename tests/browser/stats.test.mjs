import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, serve, buildWeb } from './support.mjs';

let server;
before(async () => { server = await serve(buildWeb()); });
after(async () => { await server.close(); });

// Two years apart with a gap, four countries, every input SAC needs on some dives.
const TYPES = ['Boat', 'Wall', 'Drift', 'Night', ''];
const SIGHTINGS = [
  { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray' },
  { scientificName: 'Carcharhinus amblyrhynchos', commonName: 'Grey reef shark' },
  { scientificName: 'Chromodoris annae', commonName: 'Anna\u2019s chromodoris' },
];
const DIVES = Array.from({ length: 14 }, (_, i) => ({
  id: 500 + i, uid: 'dl_br' + i, divenum: i + 1,
  date: (i < 9 ? '2021-' : '2024-') + String((i % 12) + 1).padStart(2, '0') + '-14',
  site: ['Blue Corner', 'Tulamben', 'Ras Mohammed', 'Shark Point'][i % 4],
  location: ['Palau', 'Indonesia', 'Egypt', 'Thailand'][i % 4],
  entry: TYPES[i % TYPES.length], depth: 14 + i * 2, avgdepth: 9 + (i % 5), time: 40 + i,
  pstart: 200, pend: 50 + (i % 4) * 10, tanksize: i % 3 ? 12 : '',
  marine: SIGHTINGS.slice(0, 1 + (i % 3)), videos: [],
}));

const SECTIONS = ['#st-cards', '#st-sec-types', '#st-sec-deepest', '#st-sec-species', '#st-sec-countries',
  '#st-sec-country-species', '#st-sec-activity', '#st-sec-sac'];

for (const width of [390, 1280]) {
  test(`Stats at ${width} px: every section renders and the activity toggle switches views`, async () => {
    const app = await openApp({
      server, hash: 'stats', viewport: { width, height: 900 },
      storage: { 'orvane-welcome-seen': '1', 'orvane-dives': DIVES },
    });
    const { page } = app;
    try {
      for (const sel of SECTIONS) assert.ok(await page.isVisible(sel), sel + ' visible');
      assert.equal(await page.isVisible('#stats-empty'), false);
      assert.equal(await page.textContent('#st-cards .st-card:first-child .st-card-value'), '14');

      const labels = () => page.$$eval('#st-activity .st-col-label', (els) => els.map((e) => e.textContent));
      assert.deepEqual(await labels(), ['2021', '2022', '2023', '2024']);
      await page.click('#st-act-month');
      assert.equal((await labels()).join(' '), 'Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec');
      assert.equal(await page.getAttribute('#st-act-month', 'aria-pressed'), 'true');
      assert.equal(await page.getAttribute('#st-act-year', 'aria-pressed'), 'false');
      await page.click('#st-act-year');
      assert.deepEqual(await labels(), ['2021', '2022', '2023', '2024']);

      // Nothing spills sideways, and each bar fill sits inside its track.
      const layout = await page.evaluate(() => ({
        overflow: document.documentElement.scrollWidth - window.innerWidth,
        fills: [...document.querySelectorAll('#panel-stats .st-bar')].every((b) => {
          const t = b.querySelector('.st-bar-track').getBoundingClientRect();
          const f = b.querySelector('.st-bar-fill').getBoundingClientRect();
          return t.width > 40 && f.width <= t.width + 0.5 && f.height > 0;
        }),
      }));
      assert.equal(layout.overflow, 0);
      assert.ok(layout.fills, 'every bar fill inside a visible track');
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
}
