// The profile card in the jsdom page with the real scripts: when a chart is
// drawn at all, the surface anchor, axis ticks, NDL trust and the one-way
// deco lock, the deco marker, ids built from unsafe uids, damaged sidecars,
// style tokens and the figure strip.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

const CALM = '#89B7D1';
const DECO_LIGHT = '#6A2C1C';
const DANGER_DARK = '#E96E4C';

let page;
let w;
before(async () => {
  page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' } });
  w = page.window;
});
after(() => page.close());

function dive(over = {}) {
  return { id: 7001, uid: 'dl_chart01', depth: 18.4, time: 47, vis: 12, avgdepth: '', entrytime: '09:05',
    exittime: '09:52', ...over };
}

// Sets the profile, renders, and returns the card as a DOM element (or null).
function draw(waypoints, events = [], d = dive()) {
  w._profiles.set(d.uid, { waypoints, events });
  const html = w.renderProfileChart(d);
  if (!html) return null;
  const host = w.document.createElement('div');
  host.innerHTML = html;
  return host.firstElementChild;
}

// A dive down to `max` and back, one sample a minute from `from` seconds.
function profile(minutes, max, extra = () => ({})) {
  const out = [];
  for (let m = 0; m <= minutes; m++) {
    const d = m === 0 ? 0 : m === minutes ? 0.2 : Math.min(max, max * Math.sin(Math.PI * m / minutes) * 1.3);
    out.push({ t: m * 60, d: Math.round(d * 10) / 10, ...extra(m, d) });
  }
  return out;
}

function startPoint(card) {
  const [, x, y] = /^M (\S+) (\S+)/.exec(card.querySelector('.pc-curve').getAttribute('d'));
  return { x: Number(x), y: Number(y) };
}

const segments = (card) => card.querySelector('.pc-curve').getAttribute('d').split(/[CL]/).length;
const texts = (card, sel) => [...card.querySelectorAll(sel)].map((e) => e.textContent);

// Colours along the curve's gradient as [offset %, colour] pairs.
function stops(card) {
  const url = /url\(#(.+)\)/.exec(card.querySelector('.pc-curve').getAttribute('stroke'));
  if (!url) return null;
  const grad = card.querySelector('#' + url[1]);
  return [...grad.querySelectorAll('stop')].map((s) => [parseFloat(s.getAttribute('offset')), s.getAttribute('stop-color')]);
}

// The colour the gradient has at x per cent (offsets are written with two
// decimals), when the stops on either side agree.
function colourAt(st, pct) {
  let below = st[0];
  let above = st[st.length - 1];
  for (const s of st) {
    if (s[0] <= pct + 0.01) below = s;
    if (s[0] >= pct - 0.01) { above = s; break; }
  }
  return below[1] === above[1] ? below[1] : 'between ' + below[1] + ' and ' + above[1];
}

const decoX = (card) => {
  const line = card.querySelector('.pc-deco');
  return line ? Number(line.getAttribute('x1')) : null;
};
const pctOfSpan = (card, x) => {
  const g = card.querySelector('linearGradient[id^="pc-line-"]');
  const x1 = Number(g.getAttribute('x1'));
  return (x - x1) / (Number(g.getAttribute('x2')) - x1) * 100;
};

test('no chart without at least two drawable samples; the dive file then shows its plain band', () => {
  const cases = [
    ['none', undefined],
    ['empty', { waypoints: [], events: [] }],
    ['one sample', { waypoints: [{ t: 0, d: 0 }] }],
    ['not a list', { waypoints: 'lots', events: [] }],
    ['damaged samples', { waypoints: [null, 5, { t: 'a', d: 2 }, { t: NaN, d: 3 }, { t: 60, d: Infinity }, { t: 120, d: 4 }] }],
    ['not an object', 'broken'],
  ];
  for (const [name, prof] of cases) {
    const d = dive({ uid: 'dl_none_' + name.replace(/\W/g, '') });
    if (prof === undefined) w._profiles.delete(d.uid); else w._profiles.set(d.uid, prof);
    assert.equal(w.renderProfileChart(d), '', name);
    const file = w.renderDiveFile(d);
    assert.match(file, /class="df-band df-band-3"/, name);
    assert.doesNotMatch(file, /pc-card/, name);
  }
  assert.equal(w.renderProfileChart(null), '');
});

test('surface anchor in front of a late or deep first sample only', () => {
  const rest = [{ t: 600, d: 12 }, { t: 1200, d: 0 }];
  const cases = [
    [{ t: 10, d: 1.8 }, true], [{ t: 0, d: 0.2 }, false], [{ t: 0, d: 0.3 }, false], [{ t: 0, d: 0.5 }, true],
    [{ t: 5, d: 0 }, true],
  ];
  for (const [first, anchored] of cases) {
    const card = draw([first, ...rest]);
    const s = startPoint(card);
    assert.equal(segments(card), anchored ? 4 : 3, JSON.stringify(first));
    assert.equal(s.x, anchored ? 34 : Number((34 + first.t / 1200 * 572).toFixed(2)));
    assert.equal(s.y, anchored ? 14 : Number((14 + first.d / 15 * 180).toFixed(2)));
    // The entry dot and its label sit on the first drawn point.
    const dot = card.querySelector('.pc-dot-end');
    assert.equal(Number(dot.getAttribute('cx')), s.x);
  }
});

test('ticks: 18.4 m gives 0 to 20 by 5; a 47-minute dive every 10 minutes to 50', () => {
  const wps = profile(47, 18.4);
  assert.equal(Math.max(...wps.map((p) => p.d)), 18.4);
  const card = draw(wps);
  assert.equal(card.dataset.depthStep, '5');
  assert.equal(card.dataset.depthCeiling, '20');
  assert.equal(card.dataset.timeStep, '10');
  assert.equal(card.dataset.timeCeiling, '50');
  assert.deepEqual(texts(card, '.pc-ylab'), ['0 m', '5', '10', '15', '20']);
  assert.equal(card.querySelectorAll('.pc-grid').length, 5);
  // 50 min would sit past the plot's right edge; the unit moves to the last one drawn.
  assert.deepEqual(texts(card, '.pc-xlab'), ['0', '10', '20', '30', '40 min']);
  const lefts = [...card.querySelectorAll('.pc-xlab')].map((e) => parseFloat(e.style.left));
  lefts.forEach((l, i) => assert.ok(Math.abs(l - (34 + i * 600 / 2820 * 572) / 640 * 100) < 0.01, `x of ${i * 10} min`));
  const tops = [...card.querySelectorAll('.pc-ylab')].map((e) => parseFloat(e.style.top));
  tops.forEach((t, i) => assert.ok(Math.abs(t - (14 + i * 5 / 20 * 180) / 220 * 100) < 0.01, `y of ${i * 5} m`));
  // Entry and exit read the dive's times; the deepest point is marked once.
  assert.deepEqual(texts(card, '.pc-mark'), ['09:05', '09:52']);
  assert.equal(card.querySelectorAll('.pc-dot-deep').length, 1);
});

test('all-zero depths still draw, against a ceiling of 1; non-finite values are skipped, never NaN', () => {
  let card = draw([{ t: 0, d: 0 }, { t: 60, d: 0 }, { t: 120, d: 0 }]);
  assert.ok(card);
  assert.equal(card.dataset.depthCeiling, '1');
  assert.deepEqual(texts(card, '.pc-ylab'), ['0 m', '1']);
  assert.doesNotMatch(card.outerHTML, /NaN|Infinity/);

  card = draw([{ t: 0, d: 0 }, { t: 60, d: NaN }, { t: 120, d: 10, ndl: Infinity }, { t: 'x', d: 3 },
    { t: 180, d: 12, ndl: 40 }, { t: 240, d: '9' }, { t: 300, d: 0 }],
  [{ t: NaN, type: 'decostop', depth: 3 }, { t: 200, type: 'safetystop', depth: Infinity }]);
  assert.equal(segments(card), 4, 'only the four sound samples');
  assert.doesNotMatch(card.outerHTML, /NaN|Infinity|undefined/);
  assert.equal(card.querySelectorAll('.pc-pill').length, 0);
  assert.equal(card.querySelector('.pc-deco'), null);

  // Events that are not a list draw the curve without stops.
  w._profiles.set('dl_ev', { waypoints: [{ t: 0, d: 0 }, { t: 60, d: 5 }], events: 'x' });
  assert.match(w.renderProfileChart(dive({ uid: 'dl_ev' })), /pc-curve/);
});

test('a sample no dive reaches (1e308 m, a time of days) is not drawn: the axis stays the real dive\'s', () => {
  const card = draw([{ t: 0, d: 0 }, { t: 60, d: 12 }, { t: 90, d: 1e308 }, { t: 120, d: 18.4 }, { t: 4e6, d: 5 },
    { t: 180, d: 351 }, { t: 240, d: 0 }]);
  assert.equal(segments(card), 4);
  assert.equal(card.dataset.depthCeiling, '20');
  assert.equal(card.dataset.timeCeiling, '4');
  assert.doesNotMatch(card.outerHTML, /NaN|Infinity|e\+/);
});

test('300,000 samples draw as a path thinned to the box, keeping the deepest point and both ends', () => {
  const n = 300000;
  const wps = Array.from({ length: n }, (_, i) => ({ t: i * 0.2, d: i === 123457 ? 40 : 10 + 5 * Math.sin(i / 500) }));
  wps[n - 1].d = 0;
  const card = draw(wps);
  const d = card.querySelector('.pc-curve').getAttribute('d');
  assert.ok(segments(card) < 5000, segments(card) + ' segments');
  assert.ok(d.length < 400000, d.length + ' characters of path');
  assert.equal(card.dataset.depthCeiling, '40', 'the one deep spike still sets the axis');
  const deep = card.querySelector('.pc-dot-deep');
  assert.equal(Number(deep.getAttribute('cx')).toFixed(0), (34 + 123457 * 0.2 / ((n - 1) * 0.2) * 572).toFixed(0));
  const [first, last] = [...card.querySelectorAll('.pc-dot-end')].map((c) => Number(c.getAttribute('cx')));
  assert.deepEqual([first, last], [34, 606]);
});

test('NDL: shallow placeholders are not trusted; deco locks the colour one way; gaps carry the last reading', () => {
  const calm = CALM;
  // A placeholder 0 at 1.5 m, then a real 0 at 30 m, then NDL 20 again on the way up.
  const wps = [{ t: 0, d: 0 }, { t: 20, d: 1.5, ndl: 0 }, { t: 300, d: 30, ndl: 12 }, { t: 600, d: 30, ndl: 0 },
    { t: 900, d: 30 }, { t: 1500, d: 15, ndl: 20 }, { t: 1800, d: 0, ndl: 99 }];
  let card = draw(wps);
  let st = stops(card);
  assert.equal(colourAt(st, 0), calm, 'before any trusted reading the curve is calm');
  assert.equal(colourAt(st, pctOfSpan(card, 34 + 20 / 1800 * 572)), calm, 'the placeholder 0 colours nothing');
  const lockX = 34 + 600 / 1800 * 572;
  assert.ok(Math.abs(decoX(card) - lockX) < 0.01, 'deco marker at the first trusted 0');
  for (const [pct, c] of st) if (pct >= pctOfSpan(card, lockX) - 0.01) assert.equal(c, DECO_LIGHT, `deco at ${pct}%`);
  assert.ok(card.querySelector('.pc-key'), 'a key with NDL data');
  assert.deepEqual(texts(card, '.pc-key-tick'), ['0', '10', '25', '50', '99 min']);

  // The same dive without the real 0: no marker, no deco colour anywhere.
  card = draw(wps.map((p) => (p.t === 600 ? { ...p, ndl: 8 } : p)));
  assert.equal(card.querySelector('.pc-deco'), null);
  assert.ok(stops(card).every(([, c]) => c !== DECO_LIGHT));

  // Readings stop at 6 minutes: the gap keeps the 6-minute colour instead of calm.
  card = draw([{ t: 0, d: 0 }, { t: 300, d: 20, ndl: 30 }, { t: 600, d: 24, ndl: 6 }, { t: 900, d: 24 },
    { t: 1200, d: 10 }, { t: 1500, d: 0 }]);
  st = stops(card);
  const six = w._ndlColor(6, CALM, '#E0734F', '#B0492E');
  for (const t of [600, 900, 1200, 1500]) assert.equal(colourAt(st, (t / 1500) * 100), six, `colour at ${t} s`);
  assert.equal(card.querySelector('.pc-deco'), null);
});

test('without NDL data: calm stroke, no key, and the deco marker at the first decostop event', () => {
  const wps = [{ t: 0, d: 0 }, { t: 600, d: 40 }, { t: 1500, d: 40 }, { t: 1800, d: 21 }, { t: 2400, d: 9 },
    { t: 2520, d: 6 }, { t: 3000, d: 0 }];
  const events = [{ t: 2520, type: 'decostop', depth: 6 }, { t: 2580, type: 'decostop', depth: 3 },
    { t: 1790, type: 'decostop', depth: 21 }, { t: 1900, type: 'safetystop', depth: 5 }];
  const card = draw(wps, events);
  assert.equal(card.querySelector('.pc-curve').getAttribute('stroke'), CALM);
  assert.equal(card.querySelector('.pc-key'), null);
  assert.ok(Math.abs(decoX(card) - (34 + 1800 / 3000 * 572)) < 0.01, 'at the first sample at or after 1,790 s');
  assert.deepEqual(texts(card, '.pc-pill'), ['DECO \u00b7 21M \u00b7 1MIN', 'SAFETY \u00b7 5M \u00b7 1MIN',
    'DECO \u00b7 6\u21923M \u00b7 1MIN']);
  // Pills sit below the stop, halfway to the floor of the plot (ceiling 40 m).
  const pill = card.querySelector('.pc-pill');
  assert.ok(Math.abs(parseFloat(pill.style.top) - (14 + (21 + 40) / 2 / 40 * 180) / 220 * 100) < 0.01);
  assert.ok(Math.abs(parseFloat(pill.dataset.x) - (34 + 1790 / 3000 * 572) / 640 * 100) < 0.01);
});

test('ids from an unsafe uid are safe, referenced, and never shared between charts', () => {
  const wps = [{ t: 0, d: 0 }, { t: 60, d: 10, ndl: 40 }, { t: 120, d: 0 }];
  const uids = ['dl_ok', 'x" onload="alert(1)', 'a b', 'a/b', 'a_b'];
  const seen = new Map();
  for (const uid of uids) {
    const card = draw(wps, [], dive({ uid }));
    const ids = [...card.querySelectorAll('[id]')].map((e) => e.id);
    assert.equal(ids.length, 2, uid);
    for (const id of ids) {
      assert.match(id, /^[A-Za-z0-9_-]+$/, uid);
      assert.ok(!seen.has(id), `${id} for ${uid} also used by ${seen.get(id)}`);
      seen.set(id, uid);
    }
    assert.equal(card.querySelector('.pc-curve').getAttribute('stroke'), `url(#${ids[1]})`);
    assert.equal(card.querySelector('.pc-curve').getAttribute('fill'), `url(#${ids[0]})`);
    assert.equal(card.querySelectorAll('[onload]').length, 0);
  }
  // A dive without a uid is named by its id.
  w._profiles.set(undefined, { waypoints: wps });
  assert.match(w.renderProfileChart(dive({ uid: undefined, id: 42 })), /id="pc-fill-42"/);
});

test('colours come from the theme tokens; a functional rgb token falls back', () => {
  const wps = [{ t: 0, d: 0 }, { t: 300, d: 30, ndl: 0 }, { t: 600, d: 0 }];
  const root = w.document.documentElement;
  try {
    root.classList.add('theme-harbour');
    let card = draw(wps);
    assert.equal(card.querySelector('.pc-deco').getAttribute('stroke'), DANGER_DARK);
    assert.ok(stops(card).some(([, c]) => c === '#E14752'), 'the dark deco colour');
    root.classList.remove('theme-harbour');
    root.style.setProperty('--danger', 'rgb(1, 2, 3)');
    root.style.setProperty('--profile-fill-top', '#123');
    card = draw(wps);
    assert.equal(card.querySelector('.pc-deco').getAttribute('stroke'), '#B0492E');
    assert.equal(card.querySelector('linearGradient[id^="pc-fill-"] stop').getAttribute('stop-color'), '#123');
  } finally {
    root.classList.remove('theme-harbour');
    root.style.removeProperty('--danger');
    root.style.removeProperty('--profile-fill-top');
  }
});

test('figure strip: the plain band\'s cells, a fourth for average depth; a taller box on a phone', () => {
  const wps = [{ t: 0, d: 0 }, { t: 60, d: 10 }, { t: 120, d: 0 }];
  let card = draw(wps, [], dive({ vis: 'murky', avgdepth: '' }));
  assert.equal(card.querySelectorAll('.df-band .df-fig').length, 3);
  assert.deepEqual(texts(card, '.df-fig-value'), ['18.4', '47', '\u2014']);
  card = draw(wps, [], dive({ avgdepth: 11.2 }));
  assert.equal(card.querySelectorAll('.df-band-4 .df-fig').length, 4);
  assert.equal(card.querySelector('.pc-svg').getAttribute('viewBox'), '0 0 640 220');

  const width = w.innerWidth;
  Object.defineProperty(w, 'innerWidth', { value: 390, configurable: true });
  try {
    card = draw(wps);
    assert.equal(card.querySelector('.pc-svg').getAttribute('viewBox'), '0 0 640 300');
    assert.deepEqual(texts(card, '.pc-ylab'), ['0 m', '5', '10']);
    assert.ok(Math.abs(parseFloat([...card.querySelectorAll('.pc-ylab')].pop().style.top) - (14 + 260) / 300 * 100) < 0.01);
  } finally {
    Object.defineProperty(w, 'innerWidth', { value: width, configurable: true });
  }

  // In the dive file the card replaces the band and the times move onto the chart.
  const file = w.renderDiveFile(dive());
  assert.match(file, /<section class="df-chart"><div class="pc-card/);
  assert.equal((file.match(/class="df-band /g) || []).length, 1);
});
