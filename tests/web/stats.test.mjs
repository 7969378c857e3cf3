import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const MANTA = { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', validated: true };
const SHARK = { scientificName: 'Carcharhinus amblyrhynchos', commonName: 'Grey reef shark', validated: true };
// One species under two common names: one key for the headline, two for the charts.
const HAWKSBILL = { scientificName: 'Eretmochelys imbricata', commonName: 'Hawksbill turtle' };
const HAWKSBILL_2 = { scientificName: 'Eretmochelys imbricata', commonName: 'Hawksbill sea turtle' };
const NUDI = { scientificName: 'Chromodoris annae', commonName: '' };
const OCTOPUS = { scientificName: 'Octopus cyanea', commonName: 'Day octopus' };

// A small log that exercises every rule: lenient numbers, a zero depth, a
// missing tank size, an implausible SAC, an empty type, a bad month, gap years.
function log() {
  return [
    { id: 1, divenum: 1, date: '2019-03-10', site: 'Blue Corner', location: 'Palau', entry: 'Wall',
      depth: 30, avgdepth: 15, time: 50, pstart: 200, pend: 50, tanksize: 12, marine: [MANTA, { ...MANTA }, SHARK] },
    { id: 2, divenum: 2, date: '2019-07-02', site: 'Blue Corner', location: 'Palau', entry: 'Drift',
      depth: '18m', avgdepth: 10, time: '45.9', pstart: 200, pend: 100, tanksize: '', marine: [SHARK, 'Yellow blob'] },
    { id: 3, divenum: 3, date: '2022-11-20', site: 'Tulamben', location: 'Indonesia', entry: '',
      depth: 0, avgdepth: '', time: '62', pstart: '', pend: '', tanksize: 12, marine: [HAWKSBILL, NUDI] },
    { id: 4, divenum: 7, date: '2022-01-05', site: '', location: '', entry: 'Wall',
      depth: 42.4, avgdepth: 20, time: 30, pstart: 200, pend: 50, tanksize: 12, marine: [HAWKSBILL_2, SHARK] },
    { id: 5, divenum: 8, date: '', site: 'Blue corner', location: 'Palau', entry: 'Night',
      depth: 12, avgdepth: 20, time: 10, pstart: 200, pend: 20, tanksize: 12, marine: [OCTOPUS] },
    { id: 6, divenum: 9, date: '2022-00-10', site: 'Cenote Angelita', location: 'Mexico', entry: 'Cave',
      depth: 25, avgdepth: 10, time: 40, pstart: 200, pend: 0, tanksize: 15, marine: [] },
  ];
}

async function statsPage(dives, storage = {}) {
  const page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1', ...storage } });
  page.set('dives', page.window.JSON.parse(JSON.stringify(dives)));
  page.window.renderStats();
  return page;
}

// Each bar row as [label, fill width, value, sub-text].
function bars(doc, id) {
  return [...doc.querySelectorAll('#' + id + ' .st-bar')].map((b) => [
    b.querySelector('.st-bar-label').textContent,
    b.querySelector('.st-bar-fill').style.width,
    b.querySelector('.st-bar-value').firstChild.textContent.trim(),
    b.querySelector('.st-bar-sub')?.textContent ?? '',
  ]);
}

const visible = (doc, id) => !doc.getElementById(id).hidden;

test('calcSAC: litres per minute at the surface, only from four logged inputs', async () => {
  const page = await loadPage();
  const { calcSAC, sacClass } = page.window;
  const base = { pstart: 200, pend: 50, tanksize: 12, time: 50, avgdepth: 15 };
  const cases = [
    ['the worked example', base, 14.4],
    ['values typed as text, with units', { pstart: '200 bar', pend: '50', tanksize: '12L', time: '50', avgdepth: '15.0m' }, 14.4],
    ['no tank size: no 12 L assumption', { ...base, tanksize: '' }, null],
    ['tank size missing entirely', { pstart: 200, pend: 50, time: 50, avgdepth: 15 }, null],
    ['no gas used', { ...base, pend: 200 }, null],
    ['no bottom time', { ...base, time: 0 }, null],
    ['no average depth', { ...base, avgdepth: '' }, null],
    ['a negative average depth', { ...base, avgdepth: -3 }, null],
    ['a zero cylinder', { ...base, tanksize: 0 }, null],
    ['unreadable pressures', { ...base, pstart: 'full', pend: 'empty' }, null],
    ['more gas at the end than the start', { ...base, pstart: 50, pend: 200 }, -14.4],
    // 70 × 12 ÷ 20 ÷ 2.24 is 18.75 on paper but 18.7499… in binary.
    ['halves round up', { pstart: 200, pend: 130, tanksize: 12, time: 20, avgdepth: 12.4 }, 18.8],
  ];
  for (const [name, dive, want] of cases) assert.equal(calcSAC(dive), want, name);
  assert.equal(calcSAC(null), null);

  for (const [sac, cls] of [[14.4, 'dd2-sac-good'], [17.9, 'dd2-sac-good'], [18, 'dd2-sac-mid'],
    [24.9, 'dd2-sac-mid'], [25, 'dd2-sac-high'], [72, 'dd2-sac-high']]) {
    assert.equal(sacClass(sac), cls, String(sac));
  }
  page.close();
});

test('the six headline figures, in order', async () => {
  const page = await statsPage(log());
  const cards = [...page.document.querySelectorAll('#st-cards .st-card')].map((c) => [
    c.querySelector('.st-card-label').textContent, c.querySelector('.st-card-value').textContent]);
  assert.deepEqual(cards, [
    ['Total dives', '6'],
    ['Time underwater', '3h 57m'], // 50 + 45 + 62 + 30 + 10 + 40, whole minutes
    ['Deepest dive', '42.4 m'],
    ['Avg depth', '25.5 m'], // the zero depth is left out: 127.4 / 5
    ['Sites visited', '4'], // exact text: "Blue corner" is another site; empty is none
    ['Species logged', '6'], // by scientific name: the two hawksbills are one
  ]);
  assert.equal(visible(page.document, 'stats-empty'), false);

  // Short logs: minutes alone, and dashes when no depth was logged.
  page.set('dives', [{ id: 9, time: 45, depth: '', marine: [] }]);
  page.window.renderStats();
  const values = [...page.document.querySelectorAll('#st-cards .st-card-value')].map((v) => v.textContent);
  assert.deepEqual(values, ['1', '45m', '—', '—', '0', '0']);
  assert.equal(visible(page.document, 'st-sec-deepest'), false);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('values no dive has are left out of the figures, the deepest list and the activity chart', async () => {
  const sane = { id: 1, divenum: 1, date: '2024-05-01', site: 'Reef', depth: 20, avgdepth: 12, time: 50,
    pstart: 200, pend: 50, tanksize: 12, marine: [] };
  const odd = [
    { id: 2, divenum: 2, date: '2205-05-01', site: 'Reef', depth: '1e308', avgdepth: '1e308', time: -40, marine: [] },
    { id: 3, divenum: 3, date: '9999-12-31', site: 'Reef', depth: 1e308, avgdepth: 12, time: '1.67e306', marine: [] },
    { id: 4, divenum: 4, date: '1899-01-01', site: 'Reef', depth: -5, avgdepth: 12, time: 3300, marine: [] },
  ];
  const page = await statsPage([sane, ...odd]);
  const doc = page.document;
  const cards = Object.fromEntries([...doc.querySelectorAll('#st-cards .st-card')].map((c) => [
    c.querySelector('.st-card-label').textContent, c.querySelector('.st-card-value').textContent]));
  assert.deepEqual([cards['Total dives'], cards['Time underwater'], cards['Deepest dive'], cards['Avg depth']],
    ['4', '50m', '20 m', '20.0 m']);
  assert.deepEqual([...doc.querySelectorAll('#st-deepest .st-rank-depth')].map((e) => e.textContent), ['20.0 m']);
  const years = [...doc.querySelectorAll('#st-activity .st-col-label')].map((e) => e.textContent);
  assert.deepEqual(years, ['2024'], 'mistyped years draw no columns');
  assert.equal(page.window.calcSAC({ ...sane, time: -40 }), null, 'no rate from a negative time');
  assert.equal(page.window.calcSAC({ ...sane, avgdepth: '1e308' }), null);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('type breakdown, deepest dives, species, countries and SAC by type', async () => {
  const page = await statsPage(log());
  const doc = page.document;

  assert.deepEqual(bars(doc, 'st-types'), [
    ['Wall', '100%', '2', '33%'],
    ['Drift', '50%', '1', '17%'],
    ['Unspecified', '50%', '1', '17%'],
    ['Night', '50%', '1', '17%'],
    ['Cave', '50%', '1', '17%'],
  ]);
  const fills = [...doc.querySelectorAll('#st-types .st-bar-fill')];
  assert.match(fills[0].style.backgroundColor, /--type-wall/);
  assert.match(fills[2].style.backgroundColor, /--type-none/);
  assert.ok(fills.every((f) => !f.hasAttribute('data-tex')), 'no textures unless asked for');

  const ranks = [...doc.querySelectorAll('#st-deepest li')].map((li) => [
    li.querySelector('.st-rank-n').textContent,
    li.querySelector('.st-rank-name').firstChild.textContent,
    li.querySelector('.st-rank-depth').textContent]);
  assert.deepEqual(ranks, [
    ['1', 'Dive 7', '42.4 m'],
    ['2', 'Blue Corner', '30.0 m'],
    ['3', 'Cenote Angelita', '25.0 m'],
    ['4', 'Blue Corner', '18.0 m'],
    ['5', 'Blue corner', '12.0 m'],
  ]);

  // Once per dive (the doubled manta counts once), keyed by common name.
  assert.deepEqual(bars(doc, 'st-species'), [
    ['Grey reef shark', '100%', '3', 'dives'],
    ['Reef manta ray', '33%', '1', 'dive'],
    ['Yellow blob', '33%', '1', 'dive'],
    ['Hawksbill turtle', '33%', '1', 'dive'],
    ['Chromodoris annae', '33%', '1', 'dive'],
    ['Hawksbill sea turtle', '33%', '1', 'dive'],
    ['Day octopus', '33%', '1', 'dive'],
  ]);

  assert.deepEqual(bars(doc, 'st-countries').map((r) => r.slice(0, 3)), [
    ['Palau', '100%', '3'], ['Indonesia', '33%', '1'], ['Mexico', '33%', '1'],
  ]);

  // Mexico logged no species, so it has no card; Palau keeps its top three.
  const countries = [...doc.querySelectorAll('#st-country-species .st-country')].map((c) => [
    c.querySelector('.st-country-name').textContent,
    [...c.querySelectorAll('li')].map((li) => li.textContent)]);
  assert.deepEqual(countries, [
    ['Palau', ['Grey reef shark×2', 'Reef manta ray×1', 'Yellow blob×1']],
    ['Indonesia', ['Hawksbill turtle×1', 'Chromodoris annae×1']],
  ]);

  // No tank size, no pressures and the 72 L/min dive are all left out.
  assert.deepEqual(bars(doc, 'st-sac'), [
    ['Wall', '46%', '17.2', '2 dives'],
    ['Cave', '100%', '37.5', '1 dive'],
  ]);
  const sacFills = [...doc.querySelectorAll('#st-sac .st-bar-fill')].map((f) => f.style.backgroundColor);
  assert.match(sacFills[0], /--ok/);
  assert.match(sacFills[1], /--coral/);
  assert.match(doc.getElementById('st-sec-sac').textContent,
    /Only dives with start pressure, end pressure, avg depth, and logged tank size — no assumed defaults\./);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('type textures follow the setting and skip types without a pattern', async () => {
  const page = await statsPage(log(), { 'orvane-tex-types': '1' });
  const tex = [...page.document.querySelectorAll('#st-types .st-bar')].map((b) => [
    b.querySelector('.st-bar-label').textContent, b.querySelector('.st-bar-fill').getAttribute('data-tex')]);
  assert.deepEqual(tex, [['Wall', 'vertical'], ['Drift', 'arcs'], ['Unspecified', null], ['Night', 'dots'], ['Cave', 'horizontal']]);
  page.close();
});

test('activity by year lists the quiet years; by month folds the years together', async () => {
  const page = await statsPage(log());
  const doc = page.document;
  const cols = () => [...doc.querySelectorAll('#st-activity .st-col')].map((c) => [
    c.querySelector('.st-col-label').textContent,
    c.querySelector('.st-col-value').textContent,
    c.querySelector('.st-col-fill').style.height]);
  const pressed = () => ['st-act-year', 'st-act-month'].map((id) => [
    doc.getElementById(id).classList.contains('on'), doc.getElementById(id).getAttribute('aria-pressed')]);

  assert.deepEqual(cols(), [['2019', '2', '67%'], ['2020', '0', '0%'], ['2021', '0', '0%'], ['2022', '3', '100%']]);
  assert.deepEqual(pressed(), [[true, 'true'], [false, 'false']]);

  doc.getElementById('st-act-month').click();
  const months = cols();
  assert.equal(months.length, 12);
  assert.deepEqual(months.map((m) => m[0]).join(' '), 'Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec');
  // "2022-00-10" has a year but no month; the undated dive has neither.
  assert.deepEqual(months.filter((m) => m[1] !== '0').map((m) => m.slice(0, 2)),
    [['Jan', '1'], ['Mar', '1'], ['Jul', '1'], ['Nov', '1']]);
  assert.deepEqual(pressed(), [[false, 'false'], [true, 'true']]);

  // Showing the panel again starts from the year view.
  page.window.renderStats();
  assert.equal(cols().length, 4);
  assert.deepEqual(pressed(), [[true, 'true'], [false, 'false']]);
  page.close();
});

test('an empty log shows the empty state; sections hide again when their data goes', async () => {
  const page = await statsPage([]);
  const doc = page.document;
  const sections = ['st-cards', 'st-sec-types', 'st-sec-deepest', 'st-sec-species', 'st-sec-countries',
    'st-sec-country-species', 'st-sec-activity', 'st-sec-sac'];
  assert.equal(visible(doc, 'stats-empty'), true);
  assert.deepEqual(sections.filter((id) => visible(doc, id)), []);

  page.set('dives', log());
  page.window.renderStats();
  assert.equal(visible(doc, 'stats-empty'), false);
  assert.deepEqual(sections.filter((id) => !visible(doc, id)), []);

  page.set('dives', []);
  page.window.renderStats();
  assert.equal(visible(doc, 'stats-empty'), true);
  assert.deepEqual(sections.filter((id) => visible(doc, id)), []);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('names from notes render as text', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const page = await statsPage([{
    id: 1, divenum: '<b>1</b>', date: '2024-05-01', site: evil, location: '<script>x()</script>',
    entry: '<i>Boat</i>', depth: 20, avgdepth: 12, time: 40, pstart: 200, pend: 60, tanksize: 12,
    marine: [{ scientificName: evil, commonName: '"><svg onload=alert(1)>' }, '<u>blob</u>'],
  }]);
  const panel = page.document.getElementById('panel-stats');
  assert.equal(panel.querySelectorAll('#stats-content img, #stats-content b, #stats-content i, #stats-content u, #stats-content script').length, 0);
  assert.equal(panel.querySelectorAll('#stats-content svg').length, 1, 'only the empty-state art');
  assert.equal(bars(page.document, 'st-types')[0][0], '<i>Boat</i>');
  assert.equal(page.document.querySelector('#st-deepest .st-rank-name').firstChild.textContent, evil);
  assert.deepEqual(bars(page.document, 'st-species').map((r) => r[0]), ['"><svg onload=alert(1)>', '<u>blob</u>']);
  assert.equal(page.document.querySelector('#st-country-species .st-country-name').textContent, '<script>x()</script>');
  assert.equal(page.window.__pwned, undefined);
  page.close();
});
