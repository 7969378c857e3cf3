// The species album under jsdom: the index it derives from the dives list,
// its grouping and order, the header line and the two filters, the profile,
// and that every name reaches the markup escaped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const HAMMER = { scientificName: 'Sphyrna lewini', commonName: 'Scalloped hammerhead', group: 'Shark', validated: true, aphiaId: 105816 };
const GALAPAGOS = { scientificName: 'Carcharhinus galapagensis', commonName: 'Galapagos shark', group: 'Shark', validated: true };
const HORN = { scientificName: 'Heterodontus francisci', commonName: 'Horn shark', group: 'Shark', validated: true };
const PEREZ = { scientificName: 'Carcharhinus perezii', commonName: 'Caribbean reef shark', group: 'Shark', validated: true };
const MANTA = { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', group: 'Ray', validated: true };
const BLOB = (typed) => ({ scientificName: typed, commonName: typed, customId: 'cs_b10b', group: '', validated: false });

// Three countries, a free-text species typed three ways under one id, one
// dive with coordinates left empty in the frontmatter and two dives whose
// coordinates agree to four decimals.
function log() {
  return [
    { id: 11, divenum: 1, date: '2024-03-02', site: 'Ras Mohammed', location: 'Egypt', gps_lat: 27.7312341, gps_lng: 34.2541, marine: [HAMMER, BLOB('yellow blob')] },
    { id: 12, divenum: 2, date: '2025-05-13', site: 'Shark Reef', location: 'Egypt', gps_lat: '27.73123', gps_lng: '34.25412', marine: [HAMMER, GALAPAGOS, BLOB('Yellow Blob')] },
    { id: 13, divenum: 3, date: '2026-05-13', site: 'Darwin Arch', location: 'Ecuador', gps_lat: -1.678, gps_lng: -91.99, marine: [HAMMER, HORN, PEREZ] },
    { id: 14, divenum: 4, date: '2023-01-09', site: 'Manta Point', location: '', gps_lat: [], gps_lng: [], marine: [MANTA, BLOB('YELLOW BLOB')] },
  ];
}

async function albumPage(dives, options = {}) {
  const page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' }, ...options });
  page.set('dives', page.window.JSON.parse(JSON.stringify(dives)));
  page.window.show('species');
  return page;
}

// Arrays made in the page belong to its realm; compare them as plain data.
const plain = (v) => JSON.parse(JSON.stringify(v));
const text = (el) => el.textContent.replace(/\s+/g, ' ').trim();
const shownNames = (d) => [...d.querySelectorAll('.album-thumb')].filter((t) => !t.hidden)
  .map((t) => t.querySelector('.album-thumb-name').textContent);
const parts = (el) => [...el.children].map(text);
const header = (d) => d.getElementById('album-header').textContent;

test('the key of a sighting is its custom id, else scientific, else common name, trimmed; nameless ones are ignored', async () => {
  const page = await loadPage();
  const cases = [
    [{ customId: ' cs_ab12 ', scientificName: 'Chelonia mydas', commonName: 'Green turtle' }, 'cs_ab12'],
    [{ scientificName: '  Chelonia mydas ', commonName: 'Green turtle' }, 'Chelonia mydas'],
    [{ scientificName: '', commonName: ' Green turtle ' }, 'Green turtle'],
    [{ customId: '  ', scientificName: ' ', commonName: '' }, null],
    [' Yellow blob ', 'Yellow blob'],
  ];
  for (const [sighting, key] of cases) {
    const index = page.window.buildSpeciesIndex(page.window.JSON.parse(JSON.stringify([{ id: 1, date: '2025-01-01', marine: [sighting] }])));
    assert.deepEqual([...index.keys()], key ? [key] : [], JSON.stringify(sighting));
  }
  page.close();
});

test('one custom id joins free text typed differently; entries carry counts, last seen and countries newest first', async () => {
  const page = await loadPage();
  const w = page.window;
  const index = w.buildSpeciesIndex(w.JSON.parse(JSON.stringify(log())));
  assert.deepEqual([...index.keys()], ['Sphyrna lewini', 'cs_b10b', 'Carcharhinus galapagensis', 'Heterodontus francisci',
    'Carcharhinus perezii', 'Mobula alfredi']);
  const blob = index.get('cs_b10b');
  assert.equal(blob.commonName, 'yellow blob');
  assert.equal(blob.validated, false);
  assert.equal(blob.diveCount, 3);
  assert.deepEqual(plain(blob.sightings.map((s) => s.date)), ['2025-05-13', '2024-03-02', '2023-01-09']);
  const hammer = index.get('Sphyrna lewini');
  assert.equal(hammer.iucn, 'CR');
  assert.equal(hammer.aphiaId, 105816);
  assert.equal(hammer.lastSeen, '2026-05-13');
  assert.deepEqual(plain(hammer.loggedCountries), ['Ecuador', 'Egypt']);
  assert.match(hammer.regions, /ep/);
  // An empty frontmatter value is no coordinate; text is read as a number.
  const manta = index.get('Mobula alfredi').sightings[0];
  assert.deepEqual([manta.gps_lat, manta.gps_lng], [null, null]);
  assert.equal(hammer.sightings[1].gps_lat, 27.73123);
  page.close();
});

test('a dive listing a species twice keeps the sighting with clips; old single-clip sightings count as video', async () => {
  const page = await loadPage();
  const w = page.window;
  const clip = { video: 'GX010042.MP4', time: '0:42', note: 'circling' };
  const index = w.buildSpeciesIndex(w.JSON.parse(JSON.stringify([
    { id: 1, date: '2025-01-01', marine: [{ ...MANTA, abundance: 'R' }, { ...MANTA, abundance: 'C', clips: [clip] }, { ...MANTA, abundance: 'O' }] },
    { id: 2, date: '2025-01-02', marine: [{ ...MANTA, video: 'OLD.MP4', time: '1:05' }] },
    { id: 3, date: '2025-01-03', marine: [{ ...MANTA, clips: [] }] },
  ])));
  const e = index.get('Mobula alfredi');
  assert.equal(e.diveCount, 3);
  assert.equal(e.videoCount, 2);
  assert.deepEqual(plain(e.sightings.map((s) => [s.diveId, s.abundance, s.video, s.time])),
    [[3, '', '', ''], [2, '', 'OLD.MP4', '1:05'], [1, 'C', 'GX010042.MP4', '0:42']]);
  page.close();
});

test('groups in plain character order; within a group by threat, then name, with no status last', async () => {
  const page = await albumPage([
    ...log(),
    { id: 20, date: '2025-02-02', marine: [{ scientificName: 'Zzz', commonName: 'Aardvark fish', group: 'fish' }] },
  ]);
  const d = page.document;
  assert.deepEqual([...d.querySelectorAll('.album-group-title')].map(text),
    ['🐟 Ray · 1 species', '🦈 Shark · 4 species', '🐟 Unknown · 1 species', '🐟 fish · 1 species']);
  assert.deepEqual(shownNames(d).slice(1, 5), ['Scalloped hammerhead', 'Galapagos shark', 'Horn shark', 'Caribbean reef shark']);
  const first = d.querySelectorAll('.album-thumb')[1];
  assert.equal(first.querySelector('.iucn').className, 'iucn iucn-CR');
  assert.equal(first.querySelector('.album-thumb-dives').textContent, '3 dives');
  assert.deepEqual([...d.querySelectorAll('.album-jump')].map(text), ['🐟 Ray', '🦈 Shark', '🐟 Unknown', '🐟 fish']);
  assert.equal(d.getElementById('album-search').placeholder, 'Search common or scientific name…');
  page.close();
});

test('search and country filters drive the thumbnails, groups, jump links and header line', async () => {
  const page = await albumPage(log());
  const d = page.document;
  const w = page.window;
  const jumpOff = () => [...d.querySelectorAll('.album-jump')].map((j) => j.disabled && j.getAttribute('aria-disabled') === 'true');
  assert.equal(header(d), '6 species recorded across 4 dives');
  assert.deepEqual([...d.querySelectorAll('.album-pill')].map(text), ['All', 'Ecuador', 'Egypt']);

  w.filterSpecies('  CARCHARHINUS ');
  assert.deepEqual(shownNames(d), ['Galapagos shark', 'Caribbean reef shark']);
  assert.equal(header(d), '2 species recorded across 2 dives');
  assert.deepEqual(jumpOff(), [true, false, true]);
  assert.equal(d.getElementById('album-group-0').hidden, true);

  w.filterSpecies('');
  w.filterSpeciesByCountry('Egypt');
  assert.deepEqual(shownNames(d), ['Scalloped hammerhead', 'Galapagos shark', 'yellow blob']);
  // Only dives in Egypt count, though the hammerhead was also seen in Ecuador.
  assert.equal(header(d), '3 species recorded across 2 dives in Egypt');
  assert.equal(d.querySelector('.album-pill.is-active').textContent, 'Egypt');

  w.filterSpecies('galapagos');
  assert.equal(header(d), '1 species recorded across 1 dive in Egypt');
  w.filterSpecies('nothing like it');
  assert.equal(d.getElementById('album-no-match').hidden, false);
  assert.equal(d.getElementById('album-no-match').textContent, 'No matches.');
  assert.deepEqual(jumpOff(), [true, true, true]);

  // The same country again clears it, as "All" does.
  w.filterSpecies('');
  w.filterSpeciesByCountry('Egypt');
  assert.equal(header(d), '6 species recorded across 4 dives');
  w.filterSpeciesByCountry('Ecuador');
  d.querySelector('.album-pill').click();
  assert.equal(header(d), '6 species recorded across 4 dives');
  w.filterSpeciesByCountry('Ecuador');
  w.filterSpeciesByCountry('All');
  assert.equal(header(d), '6 species recorded across 4 dives');
  assert.deepEqual(jumpOff(), [false, false, false]);

  // Opening the panel again resets both filters.
  w.filterSpecies('horn');
  w.filterSpeciesByCountry('Ecuador');
  w.show('history');
  w.show('species');
  assert.equal(header(d), '6 species recorded across 4 dives');
  assert.equal(d.getElementById('album-search').value, '');
  page.close();
});

test('a long strip draws its first thumbnails at once and the rest before any filter needs them', async () => {
  const many = Array.from({ length: 15 }, (_, i) => ({ scientificName: 'Genus sp' + i, commonName: 'Goby ' + String(i).padStart(2, '0'), group: 'Fish' }));
  const page = await albumPage([{ id: 1, date: '2025-01-01', location: 'Palau', marine: many }]);
  const d = page.document;
  const w = page.window;
  w.eval('_albumLater = function () {}');
  w.renderSpeciesPanel();
  assert.equal(d.querySelectorAll('.album-thumb').length, 12);
  w.filterSpecies('goby 14');
  assert.deepEqual(plain(shownNames(d)), ['Goby 14']);
  assert.equal(header(d), '1 species recorded across 1 dive');
  w.filterSpecies('');
  assert.equal(shownNames(d).length, 15);
  d.querySelectorAll('.album-thumb')[14].click();
  assert.equal(text(d.getElementById('species-profile-title')), 'Goby 14');
  page.close();
});

test('the album is rebuilt from the dives list every time the panel opens; an empty log says so and nothing else', async () => {
  const page = await albumPage([]);
  const d = page.document;
  assert.deepEqual([...d.getElementById('species-album').querySelectorAll('.album-empty > *')].map(text),
    ['🐠', 'No species recorded yet — log a dive or sync your data.']);
  assert.equal(d.getElementById('album-header'), null);
  page.window.eval("dives.push({ id: 5, date: '2025-01-01', location: 'Palau', marine: [{ scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', group: 'Ray', validated: true }] })");
  page.window.show('history');
  page.window.show('species');
  assert.deepEqual(shownNames(d), ['Reef manta ray']);
  assert.equal(header(d), '1 species recorded across 1 dive');
  page.close();
});

test('hostile species, site and country names reach every view as text', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const page = await albumPage([
    { id: 1, divenum: 1, date: '2025-01-01', site: '<b id="evil-site">S</b>', location: '<i id="evil-country">C</i>', gps_lat: 1, gps_lng: 2,
      marine: [{ scientificName: evil, commonName: evil, group: '<u id="evil-group">G</u>', abundance: '<s>', clips: [{ video: '<em>.mp4', note: '<q>' }] }] },
  ]);
  const d = page.document;
  const w = page.window;
  const album = d.getElementById('species-album');
  assert.equal(album.querySelector('img, b, i, u, em, q, s'), null);
  assert.equal(d.querySelector('.album-thumb-name').textContent, evil);
  assert.equal(d.querySelectorAll('.album-pill')[1].textContent, '<i id="evil-country">C</i>');
  w.openSpeciesProfile(evil);
  const body = d.getElementById('species-profile-body');
  assert.equal(body.querySelector('img, b, i, u, em, q, s'), null);
  assert.equal(d.getElementById('species-profile-title').firstChild.textContent.trim(), evil);
  assert.match(text(body), /<b id="evil-site">S<\/b> · <i id="evil-country">C<\/i>/);
  assert.match(text(body), /▶ <em>\.mp4 — <q>/);
  // The map tooltip is set as markup; its text must arrive escaped.
  const site = w._albumIndex().get(evil).sightings[0];
  assert.equal(w.esc(w._albumSiteTooltip(site)), '#1 &lt;b id=&quot;evil-site&quot;&gt;S&lt;/b&gt;  ·  Wed 1 Jan 2025');
  assert.equal(w.__pwned, undefined);
  page.close();
});

test('the profile shows the reference facts, the de-duplicated sites and the dive log, and closes through the stack', async () => {
  const page = await albumPage([
    ...log(),
    { id: 15, divenum: 5, date: '2022-07-01', site: 'Shark Reef', location: 'Egypt', gps_lat: 27.7312, gps_lng: 34.2541,
      marine: [{ ...HAMMER, abundance: 'C', clips: [{ video: 'A.MP4', time: '0:10', note: 'two' }, { video: 'B.MP4' }, { video: 'C.MP4' }] }] },
  ]);
  const d = page.document;
  const w = page.window;
  w.openSpeciesProfile('no such key');
  assert.equal(d.getElementById('species-profile').hidden, true);

  w.openSpeciesProfile('Sphyrna lewini');
  const body = d.getElementById('species-profile-body');
  assert.equal(d.getElementById('species-profile').hidden, false);
  assert.equal(d.body.style.overflow, 'hidden');
  assert.deepEqual(plain(w.eval('_openOverlays.map(function (o) { return o.type + ":" + o.key; })')), ['speciesProfile:Sphyrna lewini']);
  assert.equal(text(d.getElementById('species-profile-title')), 'Scalloped hammerhead');
  assert.equal(text(body.querySelector('.album-hero-sci')), 'Sphyrna lewini');
  assert.equal(body.querySelector('.album-hero-tags .iucn-badge.iucn-CR').textContent, 'CR');
  assert.equal(text(body.querySelector('.album-group-tag')), '🦈 Shark');
  assert.deepEqual(parts(body.querySelector('.album-hero-stats')), ['4 dives', '▶ 1', 'Last seen Wed 13 May 2026']);
  assert.deepEqual(parts(body.querySelector('.album-found')),
    ['Found in', 'Indo-Pacific · Southeast Asia · Caribbean · Eastern Pacific · Australia']);
  // Dives 1, 2 and 5 agree to four decimals: one site for the three.
  assert.equal(text(body.querySelector('.album-mapped h3')), 'Mapped sightings 2 sites');
  assert.deepEqual(plain(w._albumSites(w._albumIndex().get('Sphyrna lewini')).map(w._albumSiteTooltip)),
    ['#3 Darwin Arch  ·  Wed 13 May 2026', '#2 Shark Reef  ·  Tue 13 May 2025']);
  assert.deepEqual([...body.querySelectorAll('.album-log-row')].map(parts), [
    ['#3', '📍Darwin Arch · Ecuador', '13 May 2026', ''], ['#2', '📍Shark Reef · Egypt', '13 May 2025', ''],
    ['#1', '📍Ras Mohammed · Egypt', '2 Mar 2024', ''], ['#5', '📍Shark Reef · Egypt', '1 Jul 2022', 'C'],
  ]);
  const more = body.querySelector('.album-clip-more');
  assert.deepEqual(parts(more.parentNode), ['▶ A.MP4 @ 0:10 — two', '+2 more ▸']);
  more.click();
  assert.equal(more.textContent, '+2 more ▾');
  assert.deepEqual([...body.querySelectorAll('.album-clip-list li')].map(text), ['▶ A.MP4 @ 0:10 — two', '▶ B.MP4', '▶ C.MP4']);
  more.click();
  assert.equal(body.querySelector('.album-clip-list').hidden, true);
  // Outside the desktop shell a clip is text, not a control.
  assert.equal(body.querySelector('button.album-clip'), null);

  // A free-text species: a "?" instead of a scientific name, no map, no regions.
  w.openSpeciesProfile('cs_b10b');
  assert.equal(d.querySelector('.album-unmatched').title, 'Not matched to WoRMS');
  assert.equal(body.querySelector('.album-hero-sci'), null);
  assert.equal(body.querySelector('.album-found'), null);
  assert.equal(text(body.querySelector('.album-group-tag')), '—');
  assert.equal(w.eval('_openOverlays.length'), 1);

  w.closeSpeciesProfileDirect();
  w.eval('_openOverlays.length = 0');
  assert.equal(d.getElementById('species-profile').hidden, true);
  assert.equal(d.body.style.overflow, '');
  page.close();
});

test('a dive row leaves the profile for that dive in the history; clips open the footage view in the desktop shell', async () => {
  const page = await albumPage([{ id: 77, divenum: 9, date: '2025-01-01', site: 'Reef', location: 'Palau',
    marine: [{ ...BLOB('Blue blob'), clips: [{ video: 'A.MP4', time: '0:03' }] }] }], { bridge: makeBridge({}) });
  const d = page.document;
  const w = page.window;
  const calls = [];
  w.openFootage = (id, options) => calls.push([id, options.mode, options.expandKey]);
  w.openSpeciesProfile('cs_b10b');
  // The free-text name is the footage view's key for it, as the album's is not.
  d.querySelector('button.album-clip').click();
  assert.deepEqual(calls, [[77, 'watch', 'Blue blob']]);

  const opened = [];
  w.openDiveFile = (id) => opened.push([id, w.eval('_currentPanel')]);
  w.openSpeciesProfile('cs_b10b');
  const before = w.history.length;
  d.querySelector('.album-log-row').click();
  assert.deepEqual(opened, [[77, 'history']]);
  assert.equal(d.getElementById('species-profile').hidden, true);
  assert.equal(w.eval('_openOverlays.length'), 0);
  assert.equal(w.history.length, before);
  page.close();
});

test('without the map kit the mapped section stays empty and a warning is logged', async () => {
  const page = await albumPage(log());
  const w = page.window;
  const warnings = [];
  w.console.warn = (...args) => warnings.push(args.map(String).join(' '));
  w.loadLeaflet = () => Promise.reject(new w.Error('The map kit could not be loaded'));
  w.openSpeciesProfile('Sphyrna lewini');
  // The failed load settles in microtasks, before the next task.
  await new Promise((r) => setImmediate(r));
  assert.equal(page.document.getElementById('species-profile-map').innerHTML, '');
  assert.equal(warnings.length, 1);
  assert.match(warnings[0], /map kit could not be loaded/);
  page.close();
});
