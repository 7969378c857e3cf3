// How long the History timeline takes to draw a large log in Chromium,
// against the plain cost of putting the same text on screen.
//
//   node bench/history-render.mjs [--dives 3000] [--runs 7] [--width 1280]
//
// Builds the front end, opens it in headless Chromium with a generated log
// (trips of a few days, sightings, coordinates, notes) and times the first
// screen: renderHistory() with the layout it forces (reading
// document.body.offsetHeight afterwards). A long log draws only the cards
// near the window at once and the rest on idle time; that rest is finished
// untimed before the baseline, so the baseline always replaces a whole list.
// The baseline, measured in the same page and run, inserts one plain <div>
// per dive carrying that card's text into the same container and forces
// layout the same way. For reference it also times the whole list drawn at
// once (renderHistory() then _hsRenderAll(), with layout) against the same
// baseline. Figures are medians of the runs.
import { openApp } from '../tests/browser/support.mjs';
import { raceRender } from './support/render-race.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const DIVES = arg('dives', 3000);
const RUNS = arg('runs', 7);
const WIDTH = arg('width', 1280);

const SPECIES = [
  ['Mobula alfredi', 'Reef manta ray', 'Ray'], ['Chelonia mydas', 'Green turtle', 'Reptile'],
  ['Carcharhinus amblyrhynchos', 'Grey reef shark', 'Shark'], ['Pterois volitans', 'Red lionfish', 'Fish'],
  ['Amphiprion ocellaris', 'Clown anemonefish', 'Fish'], ['Octopus cyanea', 'Day octopus', 'Cephalopod'],
  ['Chromodoris annae', 'Anna\'s chromodoris', 'Mollusc'], ['Sphyrna lewini', 'Scalloped hammerhead', 'Shark'],
];
const PLACES = [
  ['Palau', 'Koror', 7.3, 134.4], ['Indonesia', 'Tulamben', -8.27, 115.59], ['Egypt', 'Sinai', 27.8, 34.2],
  ['Philippines', 'Anilao', 13.7, 120.9], ['Mexico', 'Cozumel', 20.4, -86.9], ['Maldives', 'Ari Atoll', 3.9, 72.8],
];
const TYPES = ['Boat', 'Shore', 'Drift', 'Night', 'Wreck', 'Reef', 'Wall', ''];

// Trips of 6 to 14 dives, two a day, at one place; every fifth trip unnamed.
function generateLog(count) {
  const out = [];
  let day = Date.UTC(2012, 0, 5);
  let trip = 0;
  while (out.length < count) {
    const [country, region, lat, lng] = PLACES[trip % PLACES.length];
    const size = 6 + (trip * 7) % 9;
    const name = trip % 5 === 4 ? '' : region + ' ' + (2012 + Math.floor(trip / 12)) + ' #' + trip;
    for (let i = 0; i < size && out.length < count; i++) {
      const n = out.length + 1;
      const date = new Date(day + Math.floor(i / 2) * 86400000).toISOString().slice(0, 10);
      const marine = SPECIES.filter((_, k) => (n + k) % 3 === 0).map(([sci, com, group]) => ({
        scientificName: sci, commonName: com, group, abundance: 'O', validated: true }));
      out.push({
        id: 1e12 + n, uid: 'dl_' + n.toString(36).padStart(7, '0'), divenum: n, date, site: region + ' site ' + (i % 5 + 1),
        trip: name, region, location: country, entry: TYPES[n % TYPES.length], depth: 12 + (n % 25), time: 40 + (n % 20),
        vis: 10 + (n % 20), gps_lat: +(lat + (i % 5) * 0.01).toFixed(6), gps_lng: +(lng + (i % 5) * 0.01).toFixed(6),
        title: n % 4 === 0 ? 'Drift along the wall' : '',
        notes: n % 2 ? '## Good dive. Mild current, plenty of fish life along the reef edge and a turtle resting under a ledge.' : '',
        marine,
      });
    }
    day += (Math.ceil(size / 2) + 20) * 86400000;
    trip += 1;
  }
  return out;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const app = await openApp({
  viewport: { width: WIDTH, height: 900 },
  storage: { 'orvane-welcome-seen': '1', 'orvane-dives': JSON.stringify(generateLog(DIVES)) },
});
try {
  const { page } = app;
  await page.waitForFunction((n) => document.querySelectorAll('#history-list .tl-card').length === n, DIVES);
  const times = await raceRender(page, {
    root: 'history-list', items: '.tl-card', draw: 'renderHistory', finish: '_hsRenderAll', runs: RUNS,
  });
  const t = median(times.first);
  const w = median(times.whole);
  const b = median(times.plain);
  console.log(`history-render: ${times.items} dives, ${RUNS} runs, ${WIDTH} px wide`);
  console.log(`  first screen, renderHistory (with layout): ${t.toFixed(1)} ms median`);
  console.log(`  whole list, with _hsRenderAll (with layout): ${w.toFixed(1)} ms median`);
  console.log(`  baseline, plain cards:                      ${b.toFixed(1)} ms median`);
  console.log(`  ratio, first screen: ${(t / b).toFixed(2)}x`);
  console.log(`  ratio, whole list:   ${(w / b).toFixed(2)}x`);
  if (app.errors.length) console.error('page errors:', app.errors.map(String));
} finally {
  await app.close();
}
