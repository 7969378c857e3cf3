// How long the species album takes to draw a large log in Chromium, against
// the plain cost of putting the same text on screen.
//
//   node bench/album-render.mjs [--dives 3000] [--sightings 8] [--species 600] [--runs 15] [--width 1280]
//
// Opens the front end in headless Chromium with a generated log (3,000 dives
// of 8 sightings each, drawn from 600 species in every group, some with
// clips, six countries) and times renderSpeciesPanel(): rebuilding the index
// from the dives list and drawing the whole panel, with the layout it forces
// (reading document.body.offsetHeight afterwards). The baseline, measured in
// the same page and run, inserts one plain <div> per species carrying that
// thumbnail's text into the same container and forces layout the same way.
// A strip draws its first thumbnails at once and the rest when the page is
// idle; that rest is finished untimed before the baseline. For reference it
// also times the whole panel drawn at once (renderSpeciesPanel() then
// _albumFillStrips(), with layout) against the same baseline. Figures are
// medians of the runs, alternated.
import { openApp } from '../tests/browser/support.mjs';
import { raceRender } from './support/render-race.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const DIVES = arg('dives', 3000);
const SIGHTINGS = arg('sightings', 8);
const SPECIES = arg('species', 600);
const RUNS = arg('runs', 15);
const WIDTH = arg('width', 1280);

const GROUPS = ['Mammal', 'Shark', 'Ray', 'Fish', 'Eel', 'Reptile', 'Cephalopod', 'Crustacean', 'Jellyfish',
  'Echinoderm', 'Mollusc', 'Coral', 'Sponge', 'Worm', 'Tunicate', ''];
const COUNTRIES = [['Palau', 7.3, 134.4], ['Indonesia', -8.27, 115.59], ['Egypt', 27.8, 34.2],
  ['Philippines', 13.7, 120.9], ['Mexico', 20.4, -86.9], ['Maldives', 3.9, 72.8]];

// A fixed generator so every run draws the same log.
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 4294967296);
}

function generateLog() {
  const rand = rng(7);
  const species = [];
  for (let i = 0; i < SPECIES; i++) {
    const group = GROUPS[i % GROUPS.length];
    const sci = 'Genus' + (i % 97) + ' species' + i;
    species.push(i % 9 === 0
      ? { scientificName: 'Reef thing ' + i, commonName: 'Reef thing ' + i, customId: 'cs_' + i.toString(36).padStart(4, '0'), group: '', validated: false }
      : { scientificName: sci, commonName: 'Common ' + group.toLowerCase() + ' ' + i, aphiaId: 100000 + i, group, validated: true });
  }
  const out = [];
  let day = Date.UTC(2010, 0, 1);
  for (let n = 1; n <= DIVES; n++) {
    const [country, lat, lng] = COUNTRIES[Math.floor(n / 40) % COUNTRIES.length];
    const picked = new Set();
    while (picked.size < SIGHTINGS) picked.add(Math.floor(Math.pow(rand(), 2) * SPECIES));
    const marine = [...picked].map((k) => ({
      ...species[k], abundance: 'ROC'[k % 3],
      ...(rand() < 0.05 ? { clips: [{ video: 'GX' + n + '.MP4', time: '0:' + (10 + k % 50), note: '' }] } : {}),
    }));
    if (n % 2) day += 86400000;
    out.push({
      id: 1e12 + n, uid: 'dl_' + n.toString(36).padStart(7, '0'), divenum: n,
      date: new Date(day).toISOString().slice(0, 10), site: country + ' site ' + (n % 11), region: '', location: country,
      gps_lat: +(lat + (n % 11) * 0.01).toFixed(6), gps_lng: +(lng + (n % 11) * 0.01).toFixed(6), marine,
    });
  }
  return out;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const app = await openApp({
  viewport: { width: WIDTH, height: 900 },
  storage: { 'orvane-welcome-seen': '1' },
  hash: 'history',
});
try {
  const { page } = app;
  // Too large for local storage: the log is handed to the page directly.
  await page.evaluate((log) => { dives = log; show('species'); }, generateLog());
  await page.waitForSelector('#species-album .album-thumb');
  const times = await raceRender(page, {
    root: 'species-album', items: '.album-thumb', draw: 'renderSpeciesPanel', finish: '_albumFillStrips', runs: RUNS,
  });
  const sightings = await page.evaluate(() => dives.reduce((n, d) => n + d.marine.length, 0));
  const a = median(times.first);
  const w = median(times.whole);
  const b = median(times.plain);
  console.log(`album-render: ${DIVES} dives, ${sightings} sightings, ${times.items} species, ${RUNS} runs, ${WIDTH} px wide`);
  console.log(`  first screen, renderSpeciesPanel: index and panel (with layout): ${a.toFixed(1)} ms median`);
  console.log(`  whole panel, with _albumFillStrips (with layout):                ${w.toFixed(1)} ms median`);
  console.log(`  baseline, one plain element per species:                         ${b.toFixed(1)} ms median`);
  console.log(`  ratio, first screen: ${(a / b).toFixed(2)}x (budget 2x)`);
  console.log(`  ratio, whole panel:  ${(w / b).toFixed(2)}x`);
  if (app.errors.length) console.error('page errors:', app.errors.map(String));
} finally {
  await app.close();
}
