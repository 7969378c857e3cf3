// The UDDF reader, alone in a window: its own fixtures, hand-made edge cases
// and the six real exports kept in ../shared/data/uddf/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { loadScripts, ROOT } from './harness.mjs';

const FIXTURES = path.join(ROOT, 'tests', 'web', 'fixtures', 'uddf');
export const REAL_DIR = path.resolve(ROOT, '..', 'shared', 'data', 'uddf');
const fixture = (name) => readFileSync(path.join(FIXTURES, name), 'utf8');

let w;
before(async () => { w = await loadScripts(['scripts/helpers.js', 'scripts/helpers/plausible.js', 'scripts/profile/uddf.js']); });
after(() => w.close());

// Results cross the window boundary: compare them as plain JSON values.
const parse = (text) => JSON.parse(JSON.stringify(w.parseUddf(text)));
const errorOf = (text) => {
  try {
    w.parseUddf(text);
  } catch (e) {
    return e.message;
  }
  return null;
};
const localIso = (...parts) => new Date(...parts).toISOString();

// A minimal document around the given dive markup.
function uddf(dives, { sites = '', gases = '', ns = '' } = {}) {
  return `<?xml version="1.0"?><uddf${ns ? ` xmlns="${ns}"` : ''} version="3.2.0">` +
    `<generator><name>Test</name></generator>${sites}${gases}` +
    `<profiledata><repetitiongroup>${dives}</repetitiongroup></profiledata></uddf>`;
}
const wp = (t, d, extra = '') => `<waypoint><divetime>${t}</divetime><depth>${d}</depth>${extra}</waypoint>`;
const dive = (samples, inner = '') => `<dive>${inner}<samples>${samples}</samples></dive>`;
const oneDive = (...args) => parse(uddf(...args)).dives[0];

test('the reef-trip fixture reads every field the way the format says', () => {
  const r = parse(fixture('reef-trip.uddf'));
  assert.equal(r.generatorName, 'Reef Logger');
  assert.equal(r.dives.length, 2, 'the dive whose samples all lack a depth is skipped');
  const [a, b] = r.dives;
  assert.deepEqual(a, {
    maxDepth: 18,
    duration: 141,
    startedAt: '2024-03-09T06:15:30.000Z',
    divenumber: 41,
    waypoints: [
      { t: 0, d: 0, temp: 26.5 },
      { t: 20, d: 10.3, temp: 26.5, ndl: 99 },
      { t: 40, d: 12, ndl: 50 },
      { t: 60, d: 17.6 },
      { t: 120, d: 5 },
      { t: 130, d: 4.9 },
      { t: 140, d: 0 },
    ],
    events: [
      { t: 0, type: 'gasswitch', gas: 'mix-ean32' },
      { t: 120, type: 'safetystop', depth: 5 },
      { t: 130, type: 'decostop', depth: 4.9 },
    ],
    gpsLat: -8.27,
    gpsLng: 115.59,
    siteName: 'Blue Wall',
    gas: 'Nitrox 32',
    tanksize: 12,
    pstart: 210,
    pend: 60,
    computer: 'Reef Logger',
  });
  assert.equal(b.startedAt, localIso(2024, 2, 9, 13, 5, 0), 'no offset: local wall-clock time');
  assert.equal(b.maxDepth, 9.4);
  assert.equal(b.duration, 60);
  assert.equal(b.divenumber, null);
  assert.deepEqual([b.gpsLat, b.gpsLng, b.siteName], [null, null, ''], 'a buddy link in a file of two sites gives no site');
  assert.deepEqual([b.gas, b.tanksize, b.pstart, b.pend], [null, null, null, null]);
});

test('namespaced, plain and prefixed documents read alike', () => {
  const text = fixture('reef-trip.uddf');
  const plain = text.replace(' xmlns="http://www.streit.cc/uddf/3.2/"', '');
  const prefixed = text
    .replace(' xmlns="http://www.streit.cc/uddf/3.2/"', ' xmlns:u="http://www.streit.cc/uddf/3.2/"')
    .replace(/<(\/?)([a-z]+)([\s/>])/g, '<$1u:$2$3')
    .replace(/ (ref|id|kind|decodepth)="/g, ' u:$1="');
  assert.notEqual(prefixed, text);
  assert.match(prefixed, /<u:waypoint><u:depth>/);
  const want = parse(text);
  assert.deepEqual(parse(plain), want);
  assert.deepEqual(parse(prefixed), want);
  assert.deepEqual(parse(text.replace('http://www.streit.cc/uddf/3.2/', 'urn:other')), want);
});

test('the flattened divesite form is a site; an unparseable date is null, never a guess', () => {
  const d = parse(fixture('flat-site.uddf')).dives[0];
  assert.deepEqual([d.gpsLat, d.gpsLng, d.siteName], [27.2, 33.85, 'House Reef']);
  assert.equal(d.startedAt, null);
  assert.equal(d.divenumber, 7);
});

test('temperatures: Kelvin, Celsius, and nothing when neither is water', () => {
  const d = oneDive(dive(wp(0, 1, '<temperature>299.65</temperature>') + wp(10, 2, '<temperature>26.5</temperature>') +
    wp(20, 3, '<temperature>500</temperature>') + wp(30, 3, '<temperature>270.15</temperature>') +
    wp(40, 3, '<temperature>270.05</temperature>') + wp(50, 3, '<temperature>40.04</temperature>') +
    wp(60, 3, '<temperature>-3.0</temperature>') + wp(70, 3, '<temperature>41</temperature>') +
    wp(80, 1, '<temperature>Infinity</temperature>')));
  assert.deepEqual(d.waypoints.map((p) => p.temp), [26.5, 26.5, undefined, -3, undefined, 40, -3, undefined, undefined]);
  assert.ok(!('temp' in d.waypoints[2]), 'no temp member at all when none fits');
});

test('greatestdepth wins over the samples; without it the deepest sample', () => {
  const samples = wp(0, 0) + wp(10, 17.6) + wp(20, 0);
  assert.equal(oneDive(dive(samples, '<informationafterdive><greatestdepth>18.04</greatestdepth></informationafterdive>')).maxDepth, 18);
  assert.equal(oneDive(dive(samples)).maxDepth, 17.6);
  // Outside informationafterdive it does not count.
  assert.equal(oneDive(dive(samples, '<greatestdepth>30</greatestdepth>')).maxDepth, 17.6);
});

test('a 3,600 s dive sampled every 2 s keeps first, last and a point at least every 10 s; two samples stay whole', () => {
  let s = '';
  for (let t = 0; t <= 3600; t += 2) s += wp(t, (10 + 5 * Math.sin(t / 300)).toFixed(2));
  const d = oneDive(dive(s));
  const ts = d.waypoints.map((p) => p.t);
  assert.equal(ts[0], 0);
  assert.equal(ts.at(-1), 3600);
  assert.equal(ts.length, 361);
  for (let i = 1; i < ts.length; i++) assert.ok(ts[i] - ts[i - 1] <= 10 && ts[i] - ts[i - 1] > 0);
  for (let i = 1; i < ts.length - 1; i++) assert.ok(ts[i] - ts[i - 1] >= 10);
  assert.equal(d.duration, 3600);
  assert.deepEqual(oneDive(dive(wp(0, 1) + wp(1, 2))).waypoints, [{ t: 0, d: 1 }, { t: 1, d: 2 }]);
  // The final point is kept even when it is close to the last kept one.
  assert.deepEqual(oneDive(dive(wp(0, 1) + wp(4, 2) + wp(10, 3) + wp(13, 0))).waypoints.map((p) => p.t), [0, 10, 13]);
});

test('sites: a buddy link is passed over; one site is the dive\'s, two without a resolving link are none', () => {
  const site = (id, lat, lng, name) => `<site id="${id}"><name>${name}</name><geography><latitude>${lat}</latitude><longitude>${lng}</longitude></geography></site>`;
  const one = `<divesite>${site('s1', 1.5, 2.5, 'One')}</divesite>`;
  const two = `<divesite>${site('s1', 1.5, 2.5, 'One')}${site('s2', 3, 4, 'Two')}</divesite>`;
  const buddyOnly = dive(wp(0, 1) + wp(10, 2), '<informationbeforedive><link ref="buddy"/></informationbeforedive>');
  const linked = dive(wp(0, 1) + wp(10, 2), '<informationbeforedive><link ref="buddy"/><link ref="s2"/></informationbeforedive>');
  const noInfo = dive(wp(0, 1) + wp(10, 2));
  const pick = (d) => [d.gpsLat, d.gpsLng, d.siteName];
  assert.deepEqual(pick(oneDive(buddyOnly, { sites: two })), [null, null, '']);
  assert.deepEqual(pick(oneDive(buddyOnly, { sites: one })), [1.5, 2.5, 'One']);
  assert.deepEqual(pick(oneDive(linked, { sites: two })), [3, 4, 'Two']);
  assert.deepEqual(pick(oneDive(noInfo, { sites: one })), [null, null, ''], 'no informationbeforedive: no site');
  const noCoords = '<divesite><site id="s1"><name>Lost</name><geography><latitude>1</latitude></geography></site></divesite>';
  assert.deepEqual(pick(oneDive(buddyOnly, { sites: noCoords })), [null, null, '']);
});

test('gas labels snap to the vocabulary', () => {
  const cases = [
    [{ o2: 0.32 }, 'Nitrox 32'], [{ o2: 0.32, he: null }, 'Nitrox 32'], [{ o2: 0.21 }, 'Air'], [{ o2: 0.2 }, 'Air'],
    [{ o2: 0.22 }, 'Air'], [{ o2: 0.25 }, 'Other'], [{ o2: 0.18, he: 0.45 }, 'Trimix'], [{ o2: 1.0 }, 'Other'],
    [{ o2: 0.29 }, 'Nitrox 29'], [{ o2: 0.35 }, 'Nitrox 35'], [{ o2: 0.36 }, 'Other'], [{ o2: 0.19 }, 'Other'],
    [{ o2: 0.32, he: 0.004 }, 'Nitrox 32'], [{ o2: null }, null], [{ he: 0.3 }, null], [null, null], [undefined, null],
  ];
  for (const [mix, want] of cases) assert.equal(w._gasMixLabel(mix), want, JSON.stringify(mix));
});

test('tanks: litres and bar; the first gas switch picks the tank; without gas definitions nothing', () => {
  const gases = '<gasdefinitions><mix id="m1"><o2>0.21</o2></mix><mix id="m2"><o2>0.18</o2><he>0.45</he></mix></gasdefinitions>';
  const tank = (ref, vol, pb, pe) => `<tankdata>${ref ? `<link ref="${ref}"/>` : ''}<tankvolume>${vol}</tankvolume>` +
    `<tankpressurebegin>${pb}</tankpressurebegin><tankpressureend>${pe}</tankpressureend></tankdata>`;
  const tanks = tank('m1', '0.0111', '20000000', '5.5E6') + tank('m2', '0.003', '2.2E7', '9000000');
  const pick = (d) => [d.gas, d.tanksize, d.pstart, d.pend];
  assert.deepEqual(pick(oneDive(dive(wp(0, 1) + wp(10, 2), tanks), { gases })), ['Air', 11.1, 200, 55]);
  assert.deepEqual(pick(oneDive(dive(wp(0, 1, '<switchmix ref="m2"/>') + wp(10, 2), tanks), { gases })), ['Trimix', 3, 220, 90]);
  assert.deepEqual(pick(oneDive(dive(wp(0, 1) + wp(10, 2), tanks))), [null, null, null, null], 'no gasdefinitions');
  assert.deepEqual(pick(oneDive(dive(wp(0, 1) + wp(10, 2), tank('', '0.012', 'x', '')), { gases })), [null, 12, null, null]);
  assert.deepEqual(pick(oneDive(dive(wp(0, 1, '<switchmix ref="m2"/>') + wp(10, 2)), { gases })), [null, null, null, null],
    'a gas switch without tankdata');
});

test('samples lacking time or depth are skipped; a file of only such dives has no profiles', () => {
  const d = oneDive(dive('<waypoint><divetime>5</divetime></waypoint>' + wp(10, 3) + '<waypoint><depth>4</depth></waypoint>' + wp(20, 1)));
  assert.deepEqual(d.waypoints, [{ t: 10, d: 3 }, { t: 20, d: 1 }]);
  assert.equal(errorOf(uddf(dive('<waypoint><divetime>5</divetime></waypoint>') + dive(''))), 'No dive profiles found in this file');
});

test('the four errors, letter for letter', () => {
  assert.equal(errorOf(''), 'File is empty or too large to be a dive export');
  assert.equal(errorOf('  \n '), 'File is empty or too large to be a dive export');
  assert.equal(errorOf(uddf(dive(wp(0, 1))).padEnd(20 * 1024 * 1024 + 1, ' ')), 'File is empty or too large to be a dive export');
  const full = uddf(dive(wp(0, 1) + wp(10, 2)));
  assert.equal(errorOf(full.slice(0, full.length - 40)), 'Not a valid XML file', 'truncated');
  assert.equal(errorOf('just some text'), 'Not a valid XML file');
  assert.equal(errorOf('<?xml version="1.0"?><gpx><trk/></gpx>'), 'Not a UDDF file');
  assert.equal(errorOf('<?xml version="1.0"?><uddf version="3.2.0"><generator><name>x</name></generator></uddf>'),
    'No dive profiles found in this file');
  assert.equal(errorOf(uddf('')), 'No dive profiles found in this file');
  assert.ok(w.parseUddf(full).dives.length === 1);
});

test('only finite numbers count; a unit after the number is fine', () => {
  const d = oneDive(dive(wp('Infinity', 1) + wp(0, '1e999') + wp(5, 'NaN') + wp('10s', '12.5m') + wp(20, ' 3.04 ') + wp(30, 0),
    '<informationafterdive><greatestdepth>Infinity</greatestdepth><diveduration>1e999</diveduration></informationafterdive>' +
    '<informationbeforedive><divenumber>NaN</divenumber></informationbeforedive>'));
  assert.deepEqual(d.waypoints, [{ t: 10, d: 12.5 }, { t: 20, d: 3 }, { t: 30, d: 0 }]);
  assert.equal(d.maxDepth, 12.5);
  assert.equal(d.duration, 30);
  assert.equal(d.divenumber, null);
  const n = oneDive(dive(wp(0, 1, '<nodecotime>Infinity</nodecotime>') + wp(10, 2, '<decostop decodepth="1e999"/>')));
  assert.deepEqual(n.waypoints, [{ t: 0, d: 1 }, { t: 10, d: 2 }]);
  assert.deepEqual(n.events, [{ t: 10, type: 'decostop', depth: 2 }]);
});

test('out-of-order samples are sorted stably; negative depths clamp to 0; fractional times round', () => {
  const d = oneDive(dive(wp(20, 5) + wp(0, -1.2) + wp(10, 3) + wp(30.4, 1) + wp(29.6, 2) + wp(30, 0.4, '<switchmix ref="g"/>')));
  // Three samples land on 30 s: the first of them is kept by the 10 s rule,
  // the last because it is last, in the order they were read.
  assert.deepEqual(d.waypoints, [{ t: 0, d: 0 }, { t: 10, d: 3 }, { t: 20, d: 5 }, { t: 30, d: 1 }, { t: 30, d: 0.4 }]);
  assert.deepEqual(d.events, [{ t: 30, type: 'gasswitch', gas: 'g' }]);
  assert.equal(d.duration, 30);
  const neg = oneDive(dive(wp(0, -3) + wp(10, -1)));
  assert.equal(neg.maxDepth, 0);
  assert.equal(Object.is(neg.waypoints[0].d, 0), true, 'no negative zero');
  assert.equal(oneDive(dive(wp(0, 1) + wp(10, 2), '<informationafterdive><greatestdepth>-2</greatestdepth></informationafterdive>')).maxDepth, 0);
});

test('dates: offsets, Z, fractions and local time; impossible dates are null', () => {
  const at = (v) => oneDive(dive(wp(0, 1) + wp(10, 2), `<informationbeforedive><datetime>${v}</datetime></informationbeforedive>`)).startedAt;
  assert.equal(at('2025-05-12T11:04:47.000+00:07'), '2025-05-12T10:57:47.000Z');
  assert.equal(at('2025-07-30T20:55:52.937Z'), '2025-07-30T20:55:52.937Z');
  assert.equal(at('2024-01-01T00:30:00-0130'), '2024-01-01T02:00:00.000Z');
  assert.equal(at(' 2024-06-01T10:00 '), localIso(2024, 5, 1, 10, 0, 0));
  assert.equal(at('2018-03-21'), localIso(2018, 2, 21));
  for (const bad of ['2024-02-30T10:00:00', '2024-13-01T00:00:00', '2024-01-01T25:00:00', '21.03.2018 10:00', '', 'yesterday',
    '2024-01-01T10:00:00+25:00', '2024-01-01Z']) {
    assert.equal(at(bad), null, bad);
  }
});

test('decostop kinds and depths; switchmix without ref is ignored', () => {
  const d = oneDive(dive(wp(0, 6, '<decostop kind="safety" decodepth="5"/><decostop kind="mandatory" decodepth="6"/>') +
    wp(10, 3.33, '<decostop/><switchmix/><switchmix ref="ean50"/>')));
  assert.deepEqual(d.events, [
    { t: 0, type: 'safetystop', depth: 5 },
    { t: 0, type: 'decostop', depth: 6 },
    { t: 10, type: 'decostop', depth: 3.3 },
    { t: 10, type: 'gasswitch', gas: 'ean50' },
  ]);
});

test('mean depth and coldest point', () => {
  assert.equal(w._computeAvgDepth([]), null);
  assert.equal(w._computeAvgDepth(null), null);
  assert.equal(w._computeAvgDepth([{ t: 0, d: 7 }]), 7);
  assert.equal(w._computeAvgDepth([{ t: 0, d: 0 }, { t: 10, d: 10 }, { t: 30, d: 10 }]), 8.3);
  assert.equal(w._computeAvgDepth([{ t: 5, d: 3 }, { t: 5, d: 9 }]), null);
  assert.equal(w._computeAvgDepth([{ t: 0, d: 2 }, { t: 0, d: 100 }, { t: 10, d: 4 }]), 52);
  assert.equal(w._computeMinTemp([{ t: 0, d: 1 }]), null);
  assert.deepEqual(JSON.parse(JSON.stringify(w._computeMinTemp([{ t: 0, d: 1, temp: 20 }, { t: 5, d: 2, temp: 18 }, { t: 9, d: 2, temp: 18 }]))),
    { value: 18, t: 5 });
});

/* The six real exports ---------------------------------------------------- */

const REAL = existsSync(REAL_DIR) ? readdirSync(REAL_DIR).filter((f) => f.endsWith('.uddf')).sort() : [];
const skipReal = REAL.length ? false : `real UDDF exports not found at ${REAL_DIR}`;
const real = (name) => parse(readFileSync(path.join(REAL_DIR, name), 'utf8'));

test('real: Subsurface test42 — buddy link before the site link, first gas switch picks tank 1', { skip: skipReal }, () => {
  const r = real('subsurface-test42.uddf');
  assert.equal(r.generatorName, 'Subsurface Divelog');
  assert.equal(r.dives.length, 1);
  const d = r.dives[0];
  assert.equal(d.siteName, 'Lake Coleridge');
  assert.deepEqual([d.gas, d.tanksize, d.pstart, d.pend], ['Trimix', 2, 185, 130]);
  assert.equal(d.waypoints.length, 498);
  assert.equal(d.waypoints.filter((p) => 'temp' in p).length, 29);
  assert.equal(d.startedAt, localIso(2014, 3, 2, 10, 0, 0));
  assert.equal(d.computer, 'Subsurface Divelog');
});

test('real: Subsurface test40 — the first gas switch goes to the second tank; no site', { skip: skipReal }, () => {
  const d = real('subsurface-test40.uddf').dives[0];
  assert.deepEqual([d.gas, d.pstart], ['Air', 185]);
  assert.deepEqual([d.gpsLat, d.gpsLng, d.siteName], [null, null, '']);
  const first = d.events.find((e) => e.type === 'gasswitch');
  assert.ok(first);
});

test('real: AP DiveSight — a dive without samples skipped, stable sort, decostop depth fallback', { skip: skipReal }, () => {
  const r = real('apd-inspiration-divesight.uddf');
  assert.equal(r.generatorName, 'AP DiveSight');
  assert.equal(r.dives.length, 1);
  const d = r.dives[0];
  const ts = d.waypoints.map((p) => p.t);
  assert.deepEqual(ts, [...ts].sort((a, b) => a - b));
  assert.equal(d.waypoints.at(-1).d, 0);
  const stops = d.events.filter((e) => e.type === 'decostop' || e.type === 'safetystop');
  assert.equal(stops.length, 603);
  assert.ok(stops.every((e) => e.depth > 0), 'decodepth 0.0 falls back to the sample depth');
  assert.ok(d.waypoints.some((p) => 'ndl' in p));
  assert.ok(d.waypoints.every((p) => Number.isInteger(p.t)));
  assert.equal(d.divenumber, 942);
});

test('real: Diving Log 5.08 — no informationbeforedive, greatestdepth in the wrong place, switch without tanks', { skip: skipReal }, () => {
  const d = real('divinglog-5.08.uddf').dives[0];
  assert.equal(d.startedAt, null);
  assert.equal(d.divenumber, null);
  assert.equal(d.maxDepth, Math.max(...d.waypoints.map((p) => p.d)));
  assert.equal(d.duration, d.waypoints.at(-1).t);
  assert.ok(d.events.some((e) => e.type === 'gasswitch'));
  assert.equal(d.gas, null);
});

test('real: Shearwater Cloud — site without coordinates dropped, tanks without gas links, ndl', { skip: skipReal }, () => {
  const r = real('shearwater-cloud-peregrine-tx-140.uddf');
  assert.equal(r.generatorName, 'Shearwater Cloud Desktop');
  const d = r.dives[0];
  assert.deepEqual([d.gpsLat, d.gpsLng, d.siteName], [null, null, '']);
  assert.deepEqual([d.gas, d.pstart, d.pend], [null, 190, 47]);
  assert.equal(d.divenumber, 140);
  assert.equal(d.startedAt, '2025-03-21T12:20:48.000Z');
  assert.ok(d.waypoints.filter((p) => 'ndl' in p).length >= d.waypoints.length - 1);
});

test('real: Oceanic+ — no generator name, ten dives with sites, "+00:07" offsets, exponent pressures', { skip: skipReal }, () => {
  const r = real('oceanic-plus-3.2.1.uddf');
  assert.equal(r.generatorName, '');
  assert.equal(r.dives.length, 10);
  assert.ok(r.dives.every((d) => d.computer === '' && typeof d.gpsLat === 'number' && d.siteName));
  assert.equal(r.dives[1].startedAt, '2025-05-12T10:57:47.000Z');
  assert.ok(r.dives.some((d) => d.pstart === 220), '2.2E7 Pa reads as 220 bar');
  assert.ok(r.dives.some((d) => d.gpsLat === 0 && d.gpsLng === 0));
});

test('real: every export downsamples to at most about one point per 10 s', { skip: skipReal }, () => {
  for (const f of REAL) {
    for (const d of real(f).dives) {
      const ts = d.waypoints.map((p) => p.t);
      for (let i = 1; i < ts.length - 1; i++) assert.ok(ts[i] - ts[i - 1] >= 10, f);
      for (const p of d.waypoints) {
        assert.ok(Number.isFinite(p.d) && p.d >= 0, f);
        if ('temp' in p) assert.ok(p.temp >= -3 && p.temp <= 40, f);
      }
    }
  }
});

test('values outside the plausible ranges are left out and listed; the rest of the dive is read', () => {
  const site = (lat, lng) => `<divesite><site id="s"><name>Reef</name><geography><latitude>${lat}</latitude>` +
    `<longitude>${lng}</longitude></geography></site></divesite>`;
  const info = '<informationbeforedive><link ref="s"/></informationbeforedive>';
  const after = (depth, secs) => `<informationafterdive><greatestdepth>${depth}</greatestdepth>` +
    `<diveduration>${secs}</diveduration></informationafterdive>`;
  const samples = wp(0, 0) + wp(60, 12) + wp(120, 0);
  // [site, dive markup, [lat, lng, maxDepth, duration], fields listed]
  const cases = [
    [site(10, '1e20'), dive(samples, info + after(12, 120)), [null, null, 12, 120], ['gpsLng']],
    [site('-1e308', 20), dive(samples, info + after(12, 120)), [null, null, 12, 120], ['gpsLat']],
    // A stated depth or duration no dive has gives way to the samples'.
    [site(10, 20), dive(samples, info + after('1e308', '6e306')), [10, 20, 12, 120], ['maxDepth', 'duration']],
    [site(10, 20), dive(samples, info + after(351, -2400)), [10, 20, 12, 120], ['maxDepth', 'duration']],
    [site(10, 20), dive(samples, info + after(12, 198000)), [10, 20, 12, 120], ['duration']],
    [site(90, -180), dive(samples, info + after(350, 86400)), [90, -180, 350, 86400], []],
  ];
  for (const [sites, markup, want, fields] of cases) {
    const r = parse(uddf(markup, { sites }));
    const d = r.dives[0];
    assert.deepEqual([d.gpsLat, d.gpsLng, d.maxDepth, d.duration], want, markup);
    assert.equal(d.siteName, 'Reef', 'the site keeps its name without its position');
    assert.deepEqual(r.ignored.flatMap((x) => x.items.map((i) => i.field)), fields);
    if (fields.length) assert.equal(r.ignored[0].dive, 1);
  }
});

test('a sample deeper than any dive is dropped, not drawn', () => {
  const r = parse(uddf(dive(wp(0, 0) + wp(10, '1e308') + wp(20, 8) + wp(30, 0))));
  assert.deepEqual(r.dives[0].waypoints.map((p) => p.d), [0, 8, 0]);
  assert.equal(r.dives[0].maxDepth, 8);
  assert.deepEqual(r.ignored.map((x) => x.items.map((i) => i.label)), [['1 sample']]);
});

test('entity expansion: names are cut short, and a document that expands past 40 MB is refused as too large', () => {
  const entity = (size, uses) => `<?xml version="1.0"?><!DOCTYPE uddf [<!ENTITY big "${'A'.repeat(size)}">]>` +
    `<uddf><generator><name>${'&big;'.repeat(uses)}</name></generator><divesite><site id="s"><name>&big;</name>` +
    '<geography><latitude>1</latitude><longitude>2</longitude></geography></site></divesite>' +
    `<profiledata><repetitiongroup>${dive(wp(0, 0) + wp(60, 10) + wp(120, 0), '<informationbeforedive/>')}` +
    '</repetitiongroup></profiledata></uddf>';
  const small = parse(entity(1000, 3));
  assert.ok(small.generatorName.length <= 201 && small.generatorName.startsWith('AAA'), 'generator cut');
  assert.ok(small.dives[0].computer.length <= 201);
  assert.ok(small.dives[0].siteName.length <= 201 && small.dives[0].siteName.length > 100, small.dives[0].siteName);
  assert.equal(errorOf(entity(100 * 1024, 500)), 'File is empty or too large to be a dive export');
  // Nested: ten of the one before, eight levels deep, is 300 MB from a few hundred bytes.
  const levels = ['<!ENTITY l0 "lol">'];
  for (let i = 1; i <= 8; i++) levels.push(`<!ENTITY l${i} "${`&l${i - 1};`.repeat(10)}">`);
  const nested = `<?xml version="1.0"?><!DOCTYPE uddf [${levels.join('')}]><uddf><generator><name>&l8;</name></generator>` +
    `<profiledata><repetitiongroup>${dive(wp(0, 0) + wp(60, 10))}</repetitiongroup></profiledata></uddf>`;
  assert.equal(errorOf(nested), 'File is empty or too large to be a dive export');
});

if (skipReal) test(skipReal, { skip: skipReal }, () => {});
