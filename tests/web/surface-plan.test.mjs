// The surface-interval chain on the real WebAssembly decompression kit: no-stop limits,
// the off-gassing search, planned gaps, stops and plans that can't be made.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DECO_MISSING, loadCalculator } from './surface-plan-page.mjs';

if (DECO_MISSING) console.log('# skipped: ' + DECO_MISSING);
const skip = DECO_MISSING || false;

let c;
before(async () => { if (!skip) c = await loadCalculator(); });
after(() => { if (c) c.window.close(); });

const STANDARD = { low: 1, high: 1 };
// The page's objects belong to its own realm; copies compare structurally.
const plain = (x) => JSON.parse(JSON.stringify(x));

test('the published no-stop limits come out of the calculator at both conservatism levels', { skip }, async () => {
  const table = [
    ['standard', 12, 173], ['standard', 15, 87], ['standard', 18, 58], ['standard', 21, 40],
    ['standard', 24, 28], ['standard', 30, 16], ['standard', 40, 9],
    ['extra', 18, 42], ['extra', 30, 12],
  ];
  for (const [level, depth, ndl] of table) {
    const r = await c.plan([{ depth, time: 1 }], level);
    assert.equal(r.dives[0].ndl, ndl, `${level} ${depth} m`);
    assert.equal(c.window._planBadge(r.dives[0]).text, `within ${ndl} min NDL`);
  }
  // Any other stored level is the standard one.
  const odd = await c.plan([{ depth: 18, time: 1 }], 'bold');
  assert.equal(odd.dives[0].ndl, 58);
});

test('the same two dives get a shorter limit with Conservative than with Standard', { skip }, async () => {
  const dives = [{ depth: 18, time: 40 }, { depth: 15, time: 40 }];
  const standard = await c.plan(dives, 'standard');
  const extra = await c.plan(dives, 'extra');
  assert.ok(extra.dives[1].ndl < standard.dives[1].ndl, `${extra.dives[1].ndl} < ${standard.dives[1].ndl}`);
  assert.ok(extra.dives[0].ndl < standard.dives[0].ndl);
});

test('within the limit counts the descent: 40 m for the whole 9-minute limit is past it', { skip }, async () => {
  const cases = [
    [40, 6, true],    // 2.2 min down + 6 min = 8.2 ≤ 9
    [40, 9, false],   // 2.2 + 9 > 9: the ceiling has already appeared
    [12, 172, true],  // 0.7 + 172 ≤ 173
    [12, 173, false],
  ];
  for (const [depth, time, within] of cases) {
    const r = await c.plan([{ depth, time }]);
    assert.equal(r.dives[0].within, within, `${depth} m ${time} min`);
  }
  const edge = await c.plan([{ depth: 40, time: 9 }]);
  assert.notEqual(c.window._planBadge(edge.dives[0]).tone, 'ok');
});

test('a depth with no finite limit is within, with its own badge', { skip }, async () => {
  const r = await c.plan([{ depth: 5, time: 120 }]);
  assert.equal(r.dives[0].within, true);
  assert.equal(r.dives[0].unlimited, true);
  assert.deepEqual(plain(c.window._planBadge(r.dives[0])), { text: 'No no-stop limit at this depth', tone: 'ok', hint: '' });
});

test('the recommended rest is the first whole minute that clears 90 % of the loading', { skip }, async () => {
  const w = c.window;
  for (const dive of [{ depth: 18, time: 50 }, { depth: 40, time: 25 }, { depth: 10, time: 20, gas: 'Nitrox 32' }]) {
    const r = await c.plan([dive]);
    const tissues = r.dives[0].tissues;
    const baseline = w._planCleanBaseline(c.kit);
    const minutes = r.next.offgas;
    const op0 = w._planOverPressure(tissues, baseline);
    const left = (m) => w._planOverPressure(w._planRest(c.kit, tissues, m * 60), baseline) / op0;
    assert.ok(minutes > 1);
    assert.ok(left(minutes) <= 0.1, `${dive.depth} m: ${left(minutes)} left after ${minutes} min`);
    assert.ok(left(minutes - 1) > 0.1, `${dive.depth} m: ${left(minutes - 1)} left after ${minutes - 1} min`);
    assert.equal(r.next.display, minutes);
  }
});

test('a single shallow dive is within and the next-dive hint gives a wait, or a re-entry time', { skip }, async () => {
  const w = c.window;
  const open = await c.plan([{ depth: 10, time: 20 }]);
  assert.equal(open.dives[0].within, true);
  assert.equal(open.intervals.filter(Boolean).length, 0);
  const line = w._planIntervalLine(open.next);
  assert.equal(line.text, '↕ Wait ' + w._planIntervalText(open.next.display) + ' · ~90% off-gassed');
  assert.equal(line.title, 'Rest to ~90% off-gassed: ' + w._planIntervalText(open.next.display));
  assert.match(line.text, /^↕ Wait \d+ h( \d+ min)? · ~90% off-gassed$/);

  const timed = await c.plan([{ depth: 10, time: 20, entryTime: '09:00' }]);
  assert.equal(timed.next.reentry, w._planClockText(9 * 60 + 20 + timed.next.display));
  assert.equal(w._planIntervalLine(timed.next).text, '↕ Re-entry ' + timed.next.reentry + ' · ~90% off-gassed');
});

test('a dive that leaves negligible loading gets the rule-of-thumb hour without the 90 % note', { skip }, async () => {
  const w = c.window;
  const r = await c.plan([{ depth: 0.001, time: 0.01 }, { depth: 0.001, time: 0.01 }]);
  for (const iv of [r.intervals[1], r.next]) {
    assert.equal(iv.offgas, 0);
    assert.equal(iv.display, 60);
    assert.deepEqual(plain(w._planIntervalLine(iv)), { text: '↕ Wait 1 h', title: 'Rule-of-thumb minimum: 1 h', warn: false });
  }
});

test('a planned gap shorter than the recommendation warns, and the next dive rests only that long', { skip }, async () => {
  const w = c.window;
  const r = await c.plan([{ depth: 18, time: 50, entryTime: '09:00' }, { depth: 18, time: 40, entryTime: '10:20' }]);
  const iv = r.intervals[1];
  assert.equal(iv.actual, 30);
  assert.ok(iv.offgas > 30);
  const line = w._planIntervalLine(iv);
  assert.equal(line.text, '↕ You planned 30 min · ~' + iv.percent + '% off-gassed');
  assert.equal(line.warn, true);
  const prior = { tissues: r.dives[0].tissues, seconds: 30 * 60 };
  assert.equal(r.dives[1].ndl, c.kit.ndl(18, 0.209, STANDARD, prior).minutes);
  const rested = c.kit.ndl(18, 0.209, STANDARD, { tissues: r.dives[0].tissues, seconds: iv.offgas * 60 }).minutes;
  assert.ok(r.dives[1].ndl < rested, 'the short gap leaves a shorter limit than the full rest');

  // A gap longer than the recommendation is no warning.
  const long = await c.plan([{ depth: 18, time: 50, entryTime: '06:00' }, { depth: 18, time: 40, entryTime: '14:00' }]);
  assert.equal(w._planIntervalLine(long.intervals[1]).warn, false);
  assert.ok(long.intervals[1].percent >= 90);
});

test('entry times: past midnight counts the rest, an entry before the previous exit earns none', { skip }, async () => {
  const w = c.window;
  const night = await c.plan([{ depth: 12, time: 45, entryTime: '23:30' }, { depth: 12, time: 30, entryTime: '01:00' }]);
  assert.equal(night.dives[0].exit, '00:15');
  assert.equal(night.intervals[1].actual, 45);
  assert.equal(night.dives[1].overlap, false);

  const rest = (prev, time, entry) => w._planActualRest(w._planClockMinutes(prev), time, w._planClockMinutes(entry));
  const cases = [
    ['23:30', 45, '01:00', 45, false],
    ['08:00', 45, '21:00', 735, false],   // a long day on one date is still rest
    ['22:00', 60, '06:00', 420, false],   // overnight
    ['23:30', 45, '23:50', 0, true],      // during the dive that ran past midnight
    ['23:30', 45, '00:05', 0, true],
    ['10:00', 45, '10:20', 0, true],
    ['10:00', 45, '09:30', 0, true],      // would wrap into almost a day
  ];
  for (const [prev, time, entry, minutes, overlap] of cases) {
    assert.deepEqual({ ...rest(prev, time, entry) }, { minutes, overlap }, `${prev} + ${time} → ${entry}`);
  }

  const clash = await c.plan([{ depth: 18, time: 50, entryTime: '10:00' }, { depth: 18, time: 40, entryTime: '09:30' }]);
  assert.equal(clash.dives[1].overlap, true);
  assert.equal(clash.intervals[1].actual, 0);
  assert.equal(w._planIntervalLine(clash.intervals[1]).warn, true);
  assert.equal(clash.dives[1].ndl, c.kit.ndl(18, 0.209, STANDARD, { tissues: clash.dives[0].tissues, seconds: 0 }).minutes);
});

test('a dive that needs stops lists them in whole minutes with the total and does not block the next', { skip }, async () => {
  const w = c.window;
  const r = await c.plan([{ depth: 45, time: 30 }, { depth: 12, time: 20 }]);
  const deep = r.dives[0];
  assert.ok(deep.stops.length >= 2);
  assert.ok(deep.stops.every((s) => Number.isInteger(s.minutes) && s.minutes > 0 && Number.isInteger(s.depth)));
  const depths = plain(deep.stops).map((s) => s.depth);
  assert.deepEqual(depths, [...depths].sort((a, b) => b - a));
  assert.equal(deep.total, deep.stops.reduce((t, s) => t + s.minutes, 0));
  const badge = w._planBadge(deep);
  assert.equal(badge.text, 'Requires stops: ' + deep.stops.map((s) => `${s.minutes} min at ${s.depth} m`).join(', then ') +
    ' — ' + deep.total + ' min total');
  assert.equal(badge.tone, 'warn');
  assert.match(badge.hint, /^Not blocked — you can still save this plan\./);
  assert.equal(r.blocked, -1);
  assert.ok(r.dives[1] && r.next);

  const one = await c.plan([{ depth: 40, time: 20 }]);
  assert.equal(one.dives[0].stops.length, 1);
  const [s] = one.dives[0].stops;
  assert.equal(w._planBadge(one.dives[0]).text, `Requires a stop: ${s.minutes} min at ${s.depth} m`);
});

test('stops are read from the flat segments above the bottom, merged by metre and rounded', { skip }, () => {
  const seg = (startDepth, endDepth, seconds) => ({ startDepth, endDepth, seconds });
  const segments = [
    seg(0, 30, 100), seg(30, 30, 1200),   // descent and the planned bottom
    seg(30, 9.2, 140), seg(9.2, 9.2, 20),  // 20 s rounds to no minute
    seg(9.2, 6, 60), seg(6.004, 6.004, 100), seg(5.996, 5.996, 50),  // one stop at 6 m: 150 s
    seg(6, 3, 60), seg(3, 3, 29), seg(3, 3, 62), // 91 s at 3 m
    seg(3, 0, 60), seg(0.04, 0.04, 600),   // at the surface: no stop
  ];
  assert.deepEqual(plain(c.window._planStops(segments, 30)),
    [{ depth: 6, minutes: 3 }, { depth: 3, minutes: 2 }]);
});

test('a gas too rich for the depth can\'t be planned and stops the chain there', { skip }, async () => {
  const w = c.window;
  const r = await c.plan([{ depth: 18, time: 30 }, { depth: 40, time: 20, gas: 'Nitrox 36' }, { depth: 12, time: 30 }]);
  assert.equal(r.blocked, 1);
  assert.ok(r.dives[1].errors.length > 0);
  assert.equal(r.dives[2], null);
  assert.equal(r.next, null);
  assert.deepEqual(plain(w._planBadge(r.dives[1])), {
    text: "can't be planned · NDL 0 min",
    tone: 'danger',
    hint: "This gas/depth combination can't be planned — check it's appropriate for this depth.",
  });
});

test('gas labels: nitrox by its number, clamped, anything else air', { skip }, async () => {
  const w = c.window;
  const table = [
    ['Air', 0.209], ['Nitrox 36', 0.36], ['Nitrox 28', 0.28], ['nitrox32', 0.32], ['NITROX 18', 0.21],
    ['Nitrox 120', 1], ['EAN32', 0.209], ['', 0.209], [undefined, 0.209],
  ];
  for (const [label, oxygen] of table) assert.equal(w._planGasOxygen(label), oxygen, String(label));
  // The kit breathes what the label says: Nitrox 36 at 24 m has the kit's own 36 % limit,
  // longer than air's 28 minutes.
  const r = await c.plan([{ depth: 24, time: 10, gas: 'Nitrox 36' }]);
  assert.equal(r.dives[0].ndl, c.kit.ndl(24, 0.36, STANDARD, null).minutes);
  assert.ok(r.dives[0].ndl > 28);
});

test('intervals read in minutes, then hours and minutes', { skip }, () => {
  const table = [[0, '0 min'], [1, '1 min'], [59, '59 min'], [60, '1 h'], [61, '1 h 1 min'], [137, '2 h 17 min'], [1440, '24 h']];
  for (const [m, text] of table) assert.equal(c.window._planIntervalText(m), text);
});
