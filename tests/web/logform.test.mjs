// The log form's pure parts: section summaries, number-wheel values, picker
// displays, manual coordinate checks and the place read from an address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

let page;
let w;
let doc;
before(async () => {
  page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' } });
  w = page.window;
  doc = page.document;
});
after(() => page.close());

const CLEAR = ['f-divenum', 'f-date', 'f-site', 'f-region', 'f-depth', 'f-avgdepth', 'f-time', 'f-title', 'f-notes',
  'f-vis', 'f-temp', 'f-current', 'f-pstart', 'f-pend', 'f-gas', 'f-tanksize', 'f-buddy', 'f-liveaboard'];

function summary(id, values) {
  for (const f of CLEAR) doc.getElementById(f).value = '';
  doc.getElementById('f-divenum').placeholder = '';
  for (const [k, v] of Object.entries(values)) doc.getElementById(k).value = v;
  w._updateSectionSummary(id);
  const el = doc.querySelector('#' + id + ' .cs-summary');
  return [el.textContent, ['complete', 'partial', 'zero'].find((c) => el.classList.contains(c)) || 'empty'];
}

test('closed sections summarise their fields and say when they are complete', () => {
  const cases = [
    ['cs-dive', {}, 'Expand', 'empty'],
    ['cs-dive', { 'f-divenum': '42', 'f-date': '2026-05-28', 'f-site': 'Blue Corner', 'f-region': 'Koror' },
      '\u2713 #42 \u00b7 28 May 2026 \u00b7 Blue Corner \u00b7 Koror', 'complete'],
    ['cs-dive', { 'f-date': '2026-05-28' }, '28 May 2026', 'partial'],
    ['cs-profile', { 'f-depth': '18', 'f-avgdepth': '11', 'f-time': '52' }, '\u2713 18 m max \u00b7 11 m avg \u00b7 52 min', 'complete'],
    ['cs-profile', { 'f-depth': '18' }, '18 m max', 'partial'],
    ['cs-notes', { 'f-title': 'Twenty-five characters ok' }, 'Twenty-five character\u2026', 'partial'],
    ['cs-notes', { 'f-title': 'Exactly twenty-four char' }, 'Exactly twenty-four char', 'partial'],
    ['cs-notes', { 'f-notes': 'Mantas' }, '\u2713 Notes', 'complete'],
    ['cs-conditions', { 'f-vis': '20', 'f-temp': '28', 'f-current': 'Slight' }, '\u2713 20 m vis \u00b7 28\u00b0C \u00b7 Slight', 'complete'],
    ['cs-equipment', { 'f-pstart': '200', 'f-pend': '60', 'f-gas': 'Air', 'f-tanksize': '12' },
      '\u2713 200\u219260 bar \u00b7 Air \u00b7 12 L', 'complete'],
    ['cs-equipment', { 'f-pstart': '200', 'f-gas': 'Air' }, 'Air', 'partial'],
    ['cs-signoff', { 'f-buddy': 'Ana', 'f-liveaboard': 'MV Sea Dragon' }, 'Ana \u00b7 MV Sea Dragon', 'partial'],
  ];
  for (const [id, values, text, state] of cases) {
    assert.deepEqual(summary(id, values), [text, state], id + ' ' + JSON.stringify(values));
  }
  page.set('sightings', []);
  assert.deepEqual(summary('cs-marine', {}), ['0 sightings', 'zero']);
  page.set('sightings', [{ scientificName: 'A' }]);
  assert.deepEqual(summary('cs-marine', {}), ['\u2713 1 sighting', 'complete']);
  page.set('sightings', []);
});

test('wheel values are min + index x step without drift, and open on the snapped field value', () => {
  const weight = w.LF_SCROLLERS['f-weight'];
  const values = Array.from(w._lfWheelValues(weight));
  assert.equal(values.length, 41);
  assert.deepEqual([values[0], values[13], values[40]], [0, 6.5, 20]);
  assert.ok(values.every((v) => Math.round(v * 100) === v * 100), 'two decimals at most');
  const tank = Array.from(w._lfWheelValues(w.LF_SCROLLERS['f-tanksize']));
  assert.deepEqual([tank[0], tank.length, tank.at(-1)], [3, 31, 18]);

  const pstart = w.LF_SCROLLERS['f-pstart'];
  const at = (cfg, raw) => w._lfWheelValues(cfg)[w._lfWheelStartIndex(cfg, raw)];
  for (const [cfg, raw, expected] of [
    [pstart, '207', 205], [pstart, '208', 210], [pstart, '', 200], [pstart, 'abc', 200], [pstart, '999', 300],
    [pstart, '-20', 0], [weight, '', 6], [weight, '6.2', 6], [weight, '6.3', 6.5], [w.LF_SCROLLERS['f-pend'], ' ', 50],
  ]) assert.equal(at(cfg, raw), expected, cfg.title + ' ' + JSON.stringify(raw));
});

test('the number wheel is an overlay on the stack: Set writes and raises input, Cancel leaves an empty field empty', async () => {
  const field = doc.getElementById('f-weight');
  field.value = '';
  let inputs = 0;
  field.addEventListener('input', () => { inputs += 1; });
  w.lfOpenNumScroller('f-weight');
  assert.equal(w._openOverlays.at(-1).type, 'numScroller');
  assert.equal(doc.querySelector('.lf-wheel-row.is-centre').textContent, '6');
  w.closeNumScrollerDirect();
  w._openOverlays.pop();
  assert.equal(field.value, '');
  assert.equal(doc.getElementById('num-scroller'), null);

  w.lfOpenNumScroller('f-weight');
  doc.querySelector('.lf-wheel').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'PageDown', bubbles: true }));
  doc.querySelector('.lf-wheel').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
  // history.back() lands two timer hops later and tears the overlay down;
  // wait for it rather than for a fixed time a busy machine can outrun.
  const popped = new Promise((resolve) => w.addEventListener('popstate', resolve, { once: true }));
  w.lfNumScrollerCommit();
  assert.equal(field.value, '8');
  assert.equal(inputs, 1);
  await popped;
  assert.equal(doc.getElementById('num-scroller'), null);
  assert.equal(w._openOverlays.length, 0);
  assert.equal(doc.body.style.overflow, '');
});

test('picker buttons show the field in words and name it for assistive technology', () => {
  const set = (id, v) => { doc.getElementById(id).value = v; w.lfSyncPickerDisplay(id); return doc.getElementById(id + '-display'); };
  let b = set('f-date', '2025-12-14');
  assert.equal(b.textContent, '14 Dec 2025');
  assert.equal(b.getAttribute('aria-label'), 'Date: 14 Dec 2025');
  b = set('f-date', '');
  assert.equal(b.textContent, 'Select date');
  b = set('f-entrytime', '07:45');
  assert.equal(b.getAttribute('aria-label'), 'Entry time: 07:45');
  b = set('f-exittime', '');
  assert.equal(b.getAttribute('aria-label'), 'Exit time: \u2014');
});

test('manual coordinates are checked before anything is written', () => {
  const apply = (lat, lng) => {
    doc.getElementById('f-gps-lat').value = '';
    doc.getElementById('f-gps-lng').value = '';
    doc.getElementById('f-man-lat').value = lat;
    doc.getElementById('f-man-lng').value = lng;
    const ok = w.lfApplyManualCoords('f');
    return [ok, doc.getElementById('f-man-msg').textContent, doc.getElementById('f-gps-lat').value, doc.getElementById('f-gps-lng').value];
  };
  assert.deepEqual(apply('', '115.2'), [false, 'Enter both latitude and longitude.', '', '']);
  assert.deepEqual(apply('8.5x', '115.2'), [false, 'Enter both latitude and longitude.', '', '']);
  assert.deepEqual(apply('91', '115.2'), [false, 'Latitude must be -90..90, longitude -180..180.', '', '']);
  assert.deepEqual(apply('-8.5', '-180.5'), [false, 'Latitude must be -90..90, longitude -180..180.', '', '']);
  assert.deepEqual(apply('-8,5', '115.25'), [true, '\u2713 Pin set', '-8.500000', '115.250000']);
  assert.equal(doc.getElementById('f-coords').textContent, '-8.5000, 115.2500');
});

test('the looked-up place takes the first named region part and the country', () => {
  const place = (a) => JSON.parse(JSON.stringify(w._lfPlaceFromAddress(a)));
  assert.deepEqual(place({ state: 'Bali', county: 'Badung', country: 'Indonesia' }), { region: 'Bali', country: 'Indonesia' });
  assert.deepEqual(place({ state: ' ', island: 'Koh Tao', city: 'X', country: 'Thailand' }), { region: 'Koh Tao', country: 'Thailand' });
  assert.deepEqual(place({ country: 'Egypt' }), { region: '', country: 'Egypt' });
  assert.deepEqual(place(undefined), { region: '', country: '' });
  assert.equal(w.LF_COUNTRIES.length, 131);
  assert.deepEqual([w.LF_COUNTRIES[0], w.LF_COUNTRIES[100], w.LF_COUNTRIES[130]], ['Afghanistan', 'S\u00e3o Tom\u00e9 and Pr\u00edncipe', 'Yemen']);
  assert.equal(doc.getElementById('f-location').options.length, 132);
});

test('the map kit loads once with its style sheet, even when asked twice at once', async () => {
  const p = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' } });
  const first = p.window.loadLeaflet();
  const second = p.window.loadLeaflet();
  assert.equal(first, second, 'a caller during the load shares it');
  await first;
  assert.equal(p.document.querySelectorAll('script[data-map-kit]').length, 1);
  assert.equal(p.document.querySelectorAll('link[data-map-kit][rel="stylesheet"]').length, 1);
  assert.equal(p.window.L.Icon.Default.imagePath, 'vendor/leaflet/images/');
  await p.window.loadLeaflet();
  assert.equal(p.document.querySelectorAll('script[data-map-kit]').length, 1, 'later calls return at once');
  assert.deepEqual(p.errors, []);
  p.close();
});
