// Species search, region filter, custom-species registry, sightings,
// abundance and the unvalidated-species export, on the real page scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const names = (results) => Array.from(results, (r) => r.commonName);
const plain = (v) => JSON.parse(JSON.stringify(v));

async function page(options) {
  const p = await loadPage(options);
  assert.deepEqual(p.errors, []);
  return p;
}

test('a UK filter finds UK wrasses within the eight hits, though tropical wrasses come first in the table', async () => {
  const p = await page();
  const w = p.window;
  const uk = w.speciesRegionsForCountry('United Kingdom');
  assert.deepEqual(Array.from(uk), ['na']);
  const hits = w.searchLocalSpecies('wrasse', uk);
  assert.equal(hits.length, 8);
  for (const h of hits) assert.ok(w.speciesNameInRegions(h.scientificName, uk), h.commonName);
  for (const n of ['Cuckoo wrasse', 'Ballan wrasse', 'Goldsinny wrasse', 'Corkwing wrasse']) {
    assert.ok(names(hits).includes(n), n);
  }
  // Unfiltered, the cap is filled by tropical wrasses.
  const all = names(w.searchLocalSpecies('wrasse', null));
  assert.equal(all.length, 8);
  assert.ok(!all.includes('Ballan wrasse'));
  p.close();
});

test('ranking: common-name prefix, then contains, then scientific name; one result per scientific name', async () => {
  const p = await page();
  const w = p.window;
  // Humphead and Napoleon wrasse share Cheilinus undulatus: the earlier row wins.
  const wide = names(w.searchAllSpecies('wrasse', null));
  assert.ok(wide.length > 8, 'uncapped');
  assert.ok(wide.includes('Humphead wrasse'));
  assert.ok(!wide.includes('Napoleon wrasse'));
  const nap = w.searchLocalSpecies('napoleon', null);
  assert.equal(nap[0].commonName, 'Napoleon wrasse');
  assert.equal(nap[0].scientificName, 'Cheilinus undulatus');
  const fish = names(w.speciesBrowseList('Fish', null));
  assert.ok(fish.includes('Humphead wrasse') && fish.includes('Napoleon wrasse'));
  assert.deepEqual(fish, [...fish].sort((a, b) => a.localeCompare(b)));
  assert.equal(fish.length, w._groupCounts.Fish);

  // "octopus": rows named Octopus… first, then …octopus, then scientific-only hits.
  const oct = Array.from(w.searchAllSpecies('octopus', null));
  const pass = (r) => (r.commonName.toLowerCase().startsWith('octopus') ? 1
    : r.commonName.toLowerCase().includes('octopus') ? 2 : 3);
  const passes = oct.map(pass);
  assert.deepEqual(passes, [...passes].sort());
  assert.ok(passes.includes(1) && passes.includes(2));
  assert.deepEqual(plain(oct.find((r) => r.commonName === 'Octopus')), {
    commonName: 'Octopus', scientificName: 'Octopus vulgaris', aphiaId: 140605, group: 'Cephalopod',
    photoUrl: '', iucnStatus: 'LC', source: 'local',
  });
  const sci = w.searchLocalSpecies('cheilinus undul', null);
  assert.deepEqual(names(sci), ['Humphead wrasse']);
  p.close();
});

test('free text in two letter cases gets one custom id and one sighting; the id survives a reload', async () => {
  const p = await page();
  const w = p.window;
  assert.equal(w.addFreeTextSighting('  Orange blob  '), true);
  assert.equal(w.addFreeTextSighting('ORANGE BLOB'), false);
  assert.equal(w.addFreeTextSighting('   '), false);
  const list = plain(w.sightings);
  assert.equal(list.length, 1);
  assert.match(list[0].customId, /^cs_[0-9a-z]{4}$/);
  assert.deepEqual({ ...list[0], customId: 'x' }, {
    scientificName: 'Orange blob', commonName: 'Orange blob', aphiaId: null, group: '',
    abundance: '', validated: false, customId: 'x',
  });
  const stored = JSON.parse(w.localStorage.getItem('orvane-custom-species'));
  assert.deepEqual(stored, {
    [list[0].customId]: { commonName: 'Orange blob', scientificName: '', group: '', aphiaId: null },
  });
  // The same custom id is the same species, whatever the names say.
  assert.equal(w.addSighting({ scientificName: 'Renamed blob', commonName: 'Renamed blob', customId: list[0].customId }), false);
  // A table species is a duplicate by scientific name in any case.
  const clown = w.searchLocalSpecies('clownfish', null)[0];
  assert.equal(w.addSighting(w._spSightingFromResult(clown)), true);
  assert.equal(w.addSighting({ ...w._spSightingFromResult(clown), scientificName: 'AMPHIPRION OCELLARIS' }), false);
  assert.equal(w.sightings.length, 2);
  assert.equal(w.sightings[1].validated, true);
  p.close();

  const again = await page({ localStorage: { 'orvane-custom-species': JSON.stringify(stored) } });
  assert.equal(again.window.resolveCustomId('orange BLOB'), list[0].customId);
  const hit = plain(again.window.searchLocalSpecies('blob', ['na']));
  assert.deepEqual(hit, [{
    commonName: 'Orange blob', scientificName: '', aphiaId: null, group: '', photoUrl: '',
    iucnStatus: '', source: 'custom', customId: list[0].customId,
  }]);
  again.close();
});

test('a minted id that is already taken is never reused', async () => {
  const taken = { cs_aaaa: { commonName: 'Keep me', scientificName: '', group: '', aphiaId: null } };
  const p = await page({ localStorage: { 'orvane-custom-species': JSON.stringify(taken) } });
  const w = p.window;
  const ids = ['cs_aaaa', 'cs_aaaa', 'cs_bbbb'];
  w.mintCustomId = () => ids.shift();
  assert.equal(w.resolveCustomId('New one'), 'cs_bbbb');
  assert.equal(w.customRegistry.cs_aaaa.commonName, 'Keep me');
  p.close();
});

test('an unreadable registry starts empty and is kept aside, not overwritten', async () => {
  const p = await page({ localStorage: { 'orvane-custom-species': '{"cs_ab12": {' } });
  const w = p.window;
  assert.deepEqual(Object.keys(w.customRegistry), []);
  w.resolveCustomId('Something');
  assert.equal(w.localStorage.getItem('orvane-custom-species-unreadable'), '{"cs_ab12": {');
  p.close();
});

test('rows without region tags vanish under any filter; registry entries never do; badges match browse', async () => {
  const p = await page({ localStorage: { 'orvane-custom-species': { cs_zz01: { commonName: 'Lionfish of my own', scientificName: '', group: 'Fish', aphiaId: null } } } });
  const w = p.window;
  assert.ok(names(w.searchLocalSpecies('fewspine', null)).includes('Fewspine Lionfish'));
  assert.ok(names(w.speciesBrowseList('Fish', null)).includes('Fewspine Lionfish'));
  for (const country of ['United Kingdom', 'Egypt', 'Australia', 'Mexico', 'Indonesia']) {
    const r = w.speciesRegionsForCountry(country);
    assert.ok(!names(w.searchLocalSpecies('fewspine', r)).includes('Fewspine Lionfish'), country);
    assert.ok(!names(w.searchAllSpecies('lionfish', r)).includes('Fewspine Lionfish'), country);
    assert.ok(!names(w.speciesBrowseList('Fish', r)).includes('Fewspine Lionfish'), country);
    assert.ok(names(w.searchLocalSpecies('lionfish', r)).includes('Lionfish of my own'), country);
    assert.ok(names(w.searchAllSpecies('lionfish', r)).includes('Lionfish of my own'), country);
    for (const g of ['Fish', 'Sponge', 'Jellyfish']) {
      assert.equal(w._groupCountFor(g, r), w.speciesBrowseList(g, r).length, country + ' ' + g);
    }
  }
  p.close();
});

test('the form filter follows the country: a listed one sets it with a banner, any other clears it', async () => {
  const p = await page();
  const w = p.window;
  const banner = () => p.document.getElementById('species-region-banner');
  w.updateSpeciesRegionFilter('Australia');
  assert.deepEqual(plain(w._speciesRegionFilter), { country: 'Australia', regions: ['au'] });
  assert.equal(banner().hidden, false);
  assert.match(banner().textContent, /Showing species recorded near Australia/);
  assert.equal(w._groupCountFor('Fish'), w.speciesBrowseList('Fish', ['au']).length);
  w.updateSpeciesRegionFilter('United States');
  assert.equal(w._speciesRegionFilter, null);
  assert.equal(banner().hidden, true);
  assert.equal(w._groupCountFor('Fish'), w._groupCounts.Fish);
  w.updateSpeciesRegionFilter('France');
  banner().querySelector('button').click();
  assert.equal(w._speciesRegionFilter, null);
  assert.equal(banner().hidden, true);
  // Country names carry markup safely into the banner.
  w.COUNTRY_REGIONS['<b>Atlantis</b>'] = ['na'];
  w.updateSpeciesRegionFilter('<b>Atlantis</b>');
  assert.equal(banner().querySelector('b'), null);
  p.close();
});

test('counts map to R/O/C; migration fills only missing codes and saves the log once', async () => {
  const dives = [
    { id: 1, marine: [
      { scientificName: 'A', count: 0 }, { scientificName: 'B', count: 1 }, { scientificName: 'C', count: 2 },
      { scientificName: 'D', count: '3' }, { scientificName: 'E', count: 9 }, { scientificName: 'F', count: 10 },
    ] },
    { id: 2, marine: [{ scientificName: 'G', count: 1, abundance: 'C' }, { scientificName: 'H', abundance: 'O' }, 'Oldest text sighting'] },
  ];
  const p = await page({ localStorage: { 'orvane-dives': dives } });
  const w = p.window;
  for (const [count, code] of [[0, ''], [1, 'R'], [2, 'R'], [3, 'O'], [9, 'O'], [10, 'C'], [-4, ''], ['lots', ''], [null, ''], ['12 or so', 'C']]) {
    assert.equal(w.countToAbundance(count), code, String(count));
  }
  // Boot already ran the migration.
  const saved = JSON.parse(w.localStorage.getItem('orvane-dives'));
  assert.deepEqual(saved[0].marine.map((s) => s.abundance), [undefined, 'R', 'R', 'O', 'O', 'C']);
  assert.equal(saved[1].marine[0].abundance, 'C');
  assert.equal(saved[1].marine[1].abundance, 'O');
  assert.equal(w.migrateAbundance(), 0);
  p.close();
});

test('registry backfill learns ids from notes and gives free-text sightings one', async () => {
  const p = await page();
  const w = p.window;
  const list = [
    { marine: [
      { scientificName: 'Glow worm', commonName: '', group: 'Worm', customId: 'cs_far1', validated: false },
      { scientificName: 'Blue thing', commonName: 'Blue thing', aphiaId: null, validated: false },
      { scientificName: 'Manta', commonName: 'Manta', aphiaId: 1026118, validated: true },
    ] },
    { marine: [{ scientificName: 'blue THING', commonName: 'Blue Thing ', aphiaId: null, validated: false }] },
  ];
  w.eval('var __list = ' + JSON.stringify(list));
  assert.equal(w.eval('_backfillRegistry(__list)'), 2);
  const out = plain(w.eval('__list'));
  assert.deepEqual(plain(w.customRegistry.cs_far1), { commonName: 'Glow worm', scientificName: 'Glow worm', group: 'Worm', aphiaId: null });
  const id = out[0].marine[1].customId;
  assert.match(id, /^cs_/);
  assert.equal(out[1].marine[0].customId, id);
  assert.equal(out[0].marine[2].customId, undefined);
  assert.deepEqual(Object.keys(JSON.parse(w.localStorage.getItem('orvane-custom-species'))).sort(), ['cs_far1', id].sort());
  p.close();
});

test('sighting cards: badges, abundance toggles, remove, and no container is harmless', async () => {
  const p = await page();
  const w = p.window;
  const doc = p.document;
  w.addSighting(w._spSightingFromResult(w.searchLocalSpecies('grey reef', null)[0]));
  w.addFreeTextSighting('Odd <i>slug</i>');
  const cards = doc.querySelectorAll('#sighting-list .sighting-card');
  assert.equal(cards.length, 2);
  assert.equal(cards[0].querySelector('.sighting-badge').textContent, 'Validated');
  assert.equal(cards[0].querySelector('.sighting-common').textContent, 'Grey reef shark');
  assert.equal(cards[1].querySelector('.sighting-badge').textContent, 'unvalidated');
  assert.equal(cards[1].querySelector('i'), null, 'escaped');
  assert.deepEqual(Array.from(cards[0].querySelectorAll('.abund-btn'), (b) => b.getAttribute('aria-label')), ['Rare', 'Occasional', 'Common']);
  const press = (i, code) => doc.querySelectorAll('#sighting-list .sighting-card')[i].querySelector(`[data-code="${code}"]`).click();
  press(0, 'O');
  assert.equal(w.sightings[0].abundance, 'O');
  assert.equal(doc.querySelector('[data-code="O"]').getAttribute('aria-pressed'), 'true');
  press(0, 'O');
  assert.equal(w.sightings[0].abundance, '');
  assert.equal(doc.querySelector('#cs-marine .cs-summary').textContent, '\u2713 2 sightings');
  doc.querySelector('#sighting-list .sighting-card .sighting-remove').click();
  assert.deepEqual(Array.from(w.sightings, (s) => s.commonName), ['Odd <i>slug</i>']);
  doc.getElementById('sighting-list').remove();
  assert.doesNotThrow(() => w.renderSightings());
  assert.deepEqual(p.errors, []);
  p.close();
});

test('badges and photo sizes', async () => {
  const p = await page();
  const w = p.window;
  const b = w.iucnBadge('EN');
  assert.equal(b.className, 'iucn-badge iucn-EN');
  assert.equal(b.textContent, 'EN');
  for (const s of ['', 'LR/nt', 'NA', 'XX', undefined]) assert.equal(w.iucnBadge(s), null, String(s));
  const url = 'https://inaturalist-open-data.s3.amazonaws.com/photos/127624366/square.jpeg';
  assert.equal(w.SP_PHOTO_MAP['Patiria miniata'], url);
  assert.equal(w.speciesPhotoVariant(url, 'medium'), 'https://inaturalist-open-data.s3.amazonaws.com/photos/127624366/medium.jpeg');
  assert.equal(w.groupEmoji(''), '\u{1F41F}');
  assert.equal(w.groupEmoji('Coral'), '\u{1FAB8}');
  p.close();
});

const CSV_DIVES = [
  { id: 1, marine: [
    { scientificName: 'Blob, "the" big', commonName: 'Blob, "the" big', aphiaId: null, group: '', validated: false, customId: 'cs_b1ob' },
    { scientificName: 'Manta', commonName: 'Manta', aphiaId: 1026118, group: 'Ray', validated: true },
    { scientificName: 'Pink thing', commonName: 'Pink thing', aphiaId: null, validated: false },
  ] },
  { id: 2, marine: [
    { scientificName: 'pink thing', commonName: ' PINK THING ', aphiaId: null, validated: false },
    { scientificName: 'x', commonName: '', aphiaId: null, validated: false, customId: 'cs_b1ob' },
    { scientificName: '', commonName: '', aphiaId: null, validated: false },
  ] },
];

test('unvalidated export in the desktop shell: dialog, file text, quoting, status; cancel and failure', async () => {
  let written = null;
  let answer = '/home/diver/exports/species.csv';
  let failWrite = false;
  const bridge = makeBridge({
    save_file_dialog: () => answer,
    write_text_file: (a) => { if (failWrite) throw 'Permission denied'; written = a; return null; },
  });
  const p = await page({ bridge, localStorage: { 'orvane-dives': CSV_DIVES } });
  const w = p.window;
  const status = await w.exportUnvalidatedSpecies();
  const today = new Date().toISOString().slice(0, 10);
  // The page's Bluetooth probe and version question at start are not part of the export.
  assert.deepEqual(plain(bridge.calls.filter((c) => c.name !== 'ble_available' && c.name !== 'get_app_version')[0]), { name: 'save_file_dialog', args: { title: 'Save unvalidated species', defaultName: `unvalidated-species-${today}.csv` } });
  assert.equal(written.path, answer);
  assert.equal(written.content, [
    'commonName,scientificName,group,sightingCount,customId',
    '"Blob, ""the"" big","Blob, ""the"" big",,2,cs_b1ob',
    'Pink thing,Pink thing,,2,_pink thing',
  ].join('\n'));
  assert.equal(status, '\u2713 2 unvalidated species \u2192 species.csv');

  bridge.calls.length = 0;
  answer = null;
  assert.equal(await w.exportUnvalidatedSpecies(), null);
  assert.deepEqual(bridge.calls.map((c) => c.name), ['save_file_dialog']);

  answer = '/x/y.csv';
  failWrite = true;
  assert.equal(await w.exportUnvalidatedSpecies(), null);
  const toasts = Array.from(p.document.querySelectorAll('.toast-error .toast-text'), (t) => t.textContent);
  assert.deepEqual(toasts, ['Could not save the file: Permission denied']);
  assert.deepEqual(p.errors, []);
  p.close();
});

test('unvalidated export in a browser downloads a CSV; empty cases only toast', async () => {
  const blobs = [];
  const p = await page({
    localStorage: { 'orvane-dives': CSV_DIVES },
    beforeScripts(win) {
      win.URL.createObjectURL = (b) => { blobs.push(b); return 'blob:test'; };
      win.URL.revokeObjectURL = () => {};
    },
  });
  const w = p.window;
  let clicked = null;
  w.HTMLAnchorElement.prototype.click = function () { clicked = this.download; };
  const status = await w.exportUnvalidatedSpecies();
  assert.match(clicked, /^unvalidated-species-\d{4}-\d{2}-\d{2}\.csv$/);
  assert.equal(blobs[0].type, 'text/csv');
  const text = await new Promise((resolve) => {
    const r = new w.FileReader();
    r.onload = () => resolve(r.result);
    r.readAsText(blobs[0]);
  });
  assert.match(text, /^commonName,scientificName,group,sightingCount,customId\n"Blob/);
  assert.equal(status, '\u2713 2 unvalidated species \u2192 ' + clicked);

  p.set('dives', [{ id: 3, marine: [{ scientificName: 'Manta', aphiaId: 1026118, validated: true }] }]);
  assert.equal(await w.exportUnvalidatedSpecies(), null);
  p.set('dives', []);
  assert.equal(await w.exportUnvalidatedSpecies(), null);
  const texts = Array.from(p.document.querySelectorAll('.toast .toast-text'), (t) => t.textContent);
  assert.ok(texts.includes('No unvalidated species found \u2014 everything logged is already matched to the database.'));
  assert.ok(texts.includes('No dives to scan.'));
  p.close();
});

test('the mobile picker browses in batches of 60, searches eight hits and offers free text', async () => {
  const observers = [];
  const p = await page({
    beforeScripts(win) {
      win.IntersectionObserver = class {
        constructor(cb) { this.cb = cb; this.targets = []; observers.push(this); }
        observe(t) { this.targets.push(t); }
        disconnect() { this.targets = []; }
        fire() { this.cb(this.targets.map((target) => ({ target, isIntersecting: true }))); }
      };
    },
  });
  const w = p.window;
  const doc = p.document;
  let chosen = null;
  w.updateSpeciesRegionFilter('Egypt');
  const locksBefore = w.eval('_scrollLocks');
  w.showMobileSpeciesPicker((s) => { chosen = s; }, 'LOG DIVE', 'Ras Mohammed');
  const input = doc.querySelector('.sp-mobile-input');
  assert.equal(doc.activeElement, input);
  assert.equal(input.placeholder, 'Search species for Ras Mohammed\u2026');
  assert.equal(doc.body.style.overflow, 'hidden');
  assert.equal(w.eval('_scrollLocks'), locksBefore + 1);
  assert.match(doc.querySelector('.sp-mobile-zone').textContent, /Egypt.*Show all/);
  const cells = () => doc.querySelectorAll('.sp-mobile-picker .sp-cell').length;
  const fishInRs = w.speciesBrowseList('Fish', ['rs']).length;
  assert.ok(fishInRs > 120);
  assert.equal(cells(), 60);
  observers[0].fire();
  assert.equal(cells(), 120);
  assert.equal(doc.querySelector('.sp-tab.is-active .sp-tab-count').textContent, String(fishInRs));

  // Show all lifts the filter and redraws the badges.
  doc.querySelector('.sp-zone-clear').click();
  assert.equal(doc.querySelector('.sp-tab.is-active .sp-tab-count').textContent, String(w._groupCounts.Fish));

  input.value = 'wrasse';
  input.dispatchEvent(new w.Event('input'));
  assert.equal(cells(), 8);
  assert.equal(doc.querySelector('.sp-tabs').hidden, true);

  input.value = 'zzq blob';
  input.dispatchEvent(new w.Event('input'));
  const free = doc.querySelector('.sp-cell-free');
  assert.equal(free.querySelector('.sp-cell-name').textContent, 'Add "zzq blob" as a new sighting');
  free.click();
  assert.equal(chosen.commonName, 'zzq blob');
  assert.equal(chosen.validated, false);
  assert.match(chosen.customId, /^cs_/);
  assert.equal(doc.querySelector('.sp-mobile-picker'), null);
  assert.equal(w.eval('_scrollLocks'), locksBefore);
  assert.deepEqual(p.errors, []);
  p.close();
});

test('the desktop form panel: browse by tab, uncapped search, no-match status, Enter adds free text', async () => {
  const p = await page();
  const w = p.window;
  const doc = p.document;
  // The log form owns this markup; a minimal stand-in of it.
  doc.getElementById('species-entry').innerHTML =
    '<input id="species-input" placeholder="Search species (e.g. grey reef shark)\u2026"><div id="species-panel" hidden></div>';
  const input = doc.getElementById('species-input');
  const panel = doc.getElementById('species-panel');
  const cells = () => panel.querySelectorAll('.sp-cell').length;

  w.onSpeciesInputFocus(input);
  assert.equal(panel.hidden, false);
  assert.equal(cells(), w._groupCounts.Fish, 'browse shows every row of the tab');
  panel.querySelector('.sp-tab[data-group="Reptile"]').click();
  assert.equal(cells(), w._groupCounts.Reptile);

  input.value = 'wrasse';
  w.onSpeciesInput(input);
  assert.equal(cells(), w.searchAllSpecies('wrasse', null).length);
  assert.ok(cells() > 8);
  assert.equal(panel.querySelector('.sp-tabs').hidden, true);

  input.value = 'zzqx';
  w.onSpeciesInput(input);
  assert.equal(panel.querySelector('.sp-empty').textContent, 'No results');
  assert.equal(panel.querySelector('.sp-status').textContent, 'Not in local database \u2014 use free text or check spelling.');

  input.value = 'grey reef';
  w.onSpeciesInput(input);
  panel.querySelector('.sp-cell').click();
  assert.equal(w.sightings[0].scientificName, 'Carcharhinus amblyrhynchos');
  assert.equal(w.sightings[0].validated, true);
  assert.equal(input.value, '');
  assert.equal(panel.hidden, true);

  input.value = 'Tiny red slug';
  w.onSpeciesInputKey(new w.KeyboardEvent('keydown', { key: 'Enter' }));
  assert.deepEqual(Array.from(w.sightings, (s) => s.commonName), ['Grey reef shark', 'Tiny red slug']);
  w.onSpeciesInputFocus(input);
  doc.body.dispatchEvent(new w.MouseEvent('mousedown', { bubbles: true }));
  assert.equal(panel.hidden, true);
  assert.deepEqual(p.errors, []);
  p.close();
});
