// The shared readers, loaded on their own: month names, calendar dates, the
// text of a value, coordinates and the IUCN rank.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';

const w = await loadScripts(['scripts/helpers.js']);
after(() => w.close());
const plain = (x) => JSON.parse(JSON.stringify(x));

test('IUCN rank orders threat and sends every other status last', () => {
  const cases = [['CR', 5], ['EN', 4], ['VU', 3], ['NT', 2], ['LC', 1], ['DD', 0],
    ['', -1], ['LR/nt', -1], ['NA', -1], ['EX', -1], [undefined, -1], ['constructor', -1], ['toString', -1]];
  for (const [status, rank] of cases) assert.equal(w._iucnRank(status), rank, String(status));
});

test('coordinates parse to numbers or null', () => {
  const cases = [['12.5', 12.5], [-8.25, -8.25], [' 3 ', 3], [0, 0], ['', null], [[], null],
    [null, null], [undefined, null], ['abc', null], ['12,5', null], [true, null], ['Infinity', null]];
  for (const [value, want] of cases) assert.equal(w._parseCoord(value), want, JSON.stringify(value));
});

test('a dive number reads as its leading whole number, 0 when there is none', () => {
  const cases = [[7, 7], ['007', 7], [' 12 ', 12], ['12a', 12], [3.9, 3], ['-2', -2], ['', 0], ['x', 0],
    [null, 0], [undefined, 0], [[], 0], [['5'], 5], [NaN, 0]];
  for (const [value, want] of cases) assert.equal(w._intDiveNumber(value), want, JSON.stringify(value));
});

test('the text of a value: what a note would say, never "[object Object]"', () => {
  const cases = [[undefined, ''], [null, ''], [false, ''], [true, 'true'], [0, '0'], [18.5, '18.5'],
    ['  Blue Corner ', '  Blue Corner '], [[], ''], [['Sam', 'Alex'], 'Sam, Alex'],
    [['Sam', '', null, { a: 1 }, false, 7], 'Sam, 7'], [{ name: 'x' }, '']];
  for (const [value, want] of cases) {
    assert.equal(w._textOf(value), want, JSON.stringify(value));
    assert.equal(w._trimmedText(value), want.trim(), JSON.stringify(value));
  }
});

test('dates are read as local calendar days and shown with short month and weekday names', () => {
  const dt = w._readDate(' 2025-12-14 ');
  assert.deepEqual([dt.getFullYear(), dt.getMonth(), dt.getDate(), dt.getHours()], [2025, 11, 14, 0]);
  for (const bad of ['2025-02-30', '2025-13-01', '2025-1-14', '14/12/2025', '2025-12-14T10:00', '', null, ['x']]) {
    assert.equal(w._readDate(bad), null, JSON.stringify(bad));
  }
  const cases = [
    ['2025-12-14', false, '14 Dec 2025'], ['2025-12-14', true, 'Sun 14 Dec 2025'],
    ['2024-02-29', true, 'Thu 29 Feb 2024'], ['2026-01-01', false, '1 Jan 2026'],
    [' 13/05/2026 ', true, '13/05/2026'], ['2025-02-30', false, '2025-02-30'], [null, true, ''],
  ];
  for (const [text, weekday, want] of cases) assert.equal(w._formatDate(text, weekday), want, JSON.stringify(text));
  assert.equal(w.DATE_MONTHS.length, 12);
  assert.equal(w.DATE_WEEKDAYS.length, 7);
});

test('the site map needs nothing loaded after it to read coordinates', async () => {
  const map = await loadScripts(['scripts/helpers.js', 'scripts/helpers/plausible.js', 'scripts/map.js']);
  const groups = map._mapSiteGroups([
    { id: 1, gps_lat: '7.14021', gps_lng: 134.2233 },
    { id: 2, gps_lat: 7.14018, gps_lng: '134.22331' },
    { id: 3, gps_lat: [], gps_lng: 134 },
    { id: 4, gps_lat: 0, gps_lng: 0 },
    // Off the globe: no pin, however the number is written.
    { id: 5, gps_lat: 7.14021, gps_lng: 1e20 },
    { id: 6, gps_lat: '-1e308', gps_lng: 134.2233 },
    { id: 7, gps_lat: 95, gps_lng: 134.2233 },
    { id: 8, gps_lat: 7.14021, gps_lng: '180.5' },
  ]);
  assert.deepEqual(plain(groups.map((g) => [g.key, g.dives.map((d) => d.id)])), [['7.1402,134.2233', [1, 2]]]);
  map.close();
});
