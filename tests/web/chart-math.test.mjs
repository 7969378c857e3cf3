// The chart maths alone, the way other pages load it: colour parsing and
// blending, the NDL colour bands, the axis step, the smoothed curve and the
// grouping of stop events into pills.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';

let w;
before(async () => { w = await loadScripts(['scripts/profile/chart-math.js']); });
after(() => w.close());

const plain = (v) => JSON.parse(JSON.stringify(v));

test('colour parsing: hex of 3 to 6 digits, functional rgb, everything else nothing', () => {
  const cases = [
    ['#89B7D1', { r: 0x89, g: 0xb7, b: 0xd1 }],
    ['  89b7d1 ', { r: 0x89, g: 0xb7, b: 0xd1 }],
    ['#abc', { r: 0xaa, g: 0xbb, b: 0xcc }],
    ['#abcd', { r: 0, g: 0xab, b: 0xcd }],
    ['rgb(12, 34,56)', { r: 12, g: 34, b: 56 }],
    ['rgba( 1 ,2, 3, 0.5)', { r: 1, g: 2, b: 3 }],
    ['#ab', null], ['#1234567', null], ['#ggg', null], ['red', null], ['rgb(1.5, 2, 3)', null], ['', null],
    [null, null], [42, null],
  ];
  for (const [text, want] of cases) assert.deepEqual(plain(w._hexToRgb(text)), want, String(text));
});

test('blending: clamped, rounded per channel, colour A when either does not parse', () => {
  const cases = [
    ['#000000', '#ffffff', 0.5, 'rgb(128,128,128)'],
    ['#000', '#0a1420', 0.25, 'rgb(3,5,8)'],
    ['#102030', '#ffffff', -2, 'rgb(16,32,48)'],
    ['#102030', '#ffffff', 7, 'rgb(255,255,255)'],
    ['#102030', 'rgb(0,0,0)', 1, 'rgb(0,0,0)'],
    ['#102030', 'nonsense', 0.5, '#102030'],
    ['nonsense', '#ffffff', 0.5, 'nonsense'],
  ];
  for (const [a, b, f, want] of cases) assert.equal(w._hexLerp(a, b, f), want, `${a} → ${b} at ${f}`);
});

test('NDL colour bands, with the blends halfway at 7.5 and 37.5', () => {
  const calm = '#89B7D1';
  const warn = '#E0734F';
  const danger = '#B0492E';
  const cases = [
    [null, calm], [undefined, calm], [NaN, calm], ['3', calm], [Infinity, calm],
    [-1, danger], [0, danger], [5, danger],
    [7.5, w._hexLerp(danger, warn, 0.5)], [10, w._hexLerp(danger, warn, 1)],
    [12, warn], [25, warn],
    [37.5, w._hexLerp(warn, calm, 0.5)], [50, w._hexLerp(warn, calm, 1)],
    [51, calm], [99, calm],
  ];
  for (const [ndl, want] of cases) assert.equal(w._ndlColor(ndl, calm, warn, danger), want, `NDL ${ndl}`);
  // Halfway really is halfway, channel by channel.
  assert.equal(w._ndlColor(7.5, calm, warn, danger), 'rgb(200,94,63)');
  assert.equal(w._ndlColor(37.5, calm, warn, danger), 'rgb(181,149,144)');
  // Other colours are honoured, never the built-in ones.
  assert.equal(w._ndlColor(60, '#010203', warn, danger), '#010203');
});

test('style tokens: only a hex colour is taken, anything else gives the fallback', () => {
  const cases = [['#E96E4C', '#E96E4C'], [' #abc ', '#abc'], ['rgb(1,2,3)', '#fff'], ['', '#fff'], ['89B7D1', '#fff'],
    ['#12345678', '#fff'], ['red;background:url(x)', '#fff'], [undefined, '#fff']];
  for (const [value, want] of cases) assert.equal(w._cmTokenColor(value, '#fff'), want, String(value));
});

test('axis step: the first nice step at least max/count, past 200 whole hundreds', () => {
  const cases = [[18.4, 4, 5], [47, 5, 10], [0, 4, 1], [-3, 4, 1], [NaN, 4, 1], [4, 4, 1], [5, 4, 2], [60, 4, 15],
    [90, 4, 25], [150, 4, 50], [700, 4, 200], [1000, 4, 300], [1200, 4, 300], [120, 0, 200]];
  for (const [max, count, want] of cases) assert.equal(w._niceStep(max, count), want, `${max}/${count}`);
});

// Splits "M x y C ... x y C ..." into the segments' end points.
function endPoints(d) {
  const tok = d.trim().split(/\s+/);
  const out = [];
  for (let i = 0; i < tok.length;) {
    const cmd = tok[i];
    const n = cmd === 'C' ? 6 : 2;
    const nums = tok.slice(i + 1, i + 1 + n).map(Number);
    out.push({ cmd, x: nums[n - 2], y: nums[n - 1] });
    i += 1 + n;
  }
  return out;
}

test('smoothed path: empty below two points, a line for two, and every sample on the curve', () => {
  assert.equal(w._smoothPathD([]), '');
  assert.equal(w._smoothPathD([{ x: 1, y: 2 }]), '');
  assert.equal(w._smoothPathD([{ x: 1, y: 2 }, { x: 3.456, y: 4 }]), 'M 1.00 2.00 L 3.46 4.00');

  const pts = [{ x: 34, y: 14 }, { x: 60.5, y: 80 }, { x: 61, y: 90.25 }, { x: 200, y: 200 }, { x: 400, y: 60 },
    { x: 606, y: 14 }];
  const d = w._smoothPathD(pts);
  const ends = endPoints(d);
  assert.equal(ends.length, pts.length, 'one segment per pair, none dropped');
  assert.equal(ends[0].cmd, 'M');
  assert.ok(ends.slice(1).every((e) => e.cmd === 'C'));
  ends.forEach((e, i) => {
    assert.equal(e.x, Number(pts[i].x.toFixed(2)), `x of sample ${i}`);
    assert.equal(e.y, Number(pts[i].y.toFixed(2)), `y of sample ${i}`);
  });
  // Catmull-Rom control points: first segment uses p1 itself as p0.
  const first = d.split('C')[1].trim().split(/\s+/).map(Number);
  assert.deepEqual(first.slice(0, 4), [34 + (60.5 - 34) / 6, 14 + (80 - 14) / 6, 60.5 - (61 - 34) / 6,
    80 - (90.25 - 14) / 6].map((v) => Number(v.toFixed(2))));
  assert.doesNotMatch(d, /NaN|\d\.\d{3}/);
});

const burst = (type, from, to, depthAt, every = 10) => {
  const out = [];
  for (let t = from; t <= to; t += every) out.push({ t, type, depth: depthAt(t) });
  return out;
};

test('stop grouping: contiguous events make one pill, a gap over 90 s or a new type starts another', () => {
  const safety = burst('safetystop', 2400, 2580, () => 5);
  let groups = w._groupStopEvents(safety);
  assert.equal(groups.length, 1);
  assert.equal(w._stopPillText(groups[0]), 'SAFETY \u00b7 5M \u00b7 3MIN');

  // Shuffled input and a gas switch in between change nothing.
  const mixed = [...safety].reverse();
  mixed.splice(5, 0, { t: 2450, type: 'gasswitch', gas: 'ean32' });
  assert.deepEqual(plain(w._groupStopEvents(mixed)), plain(groups));

  // Two bursts three minutes apart.
  groups = w._groupStopEvents([...safety, ...burst('safetystop', 2760, 2940, () => 4.6)]);
  assert.equal(groups.length, 2);
  assert.deepEqual(plain(groups.map((g) => w._stopPillText(g))), ['SAFETY \u00b7 5M \u00b7 3MIN', 'SAFETY \u00b7 5M \u00b7 3MIN']);

  // Exactly 90 s apart still joins; 91 s does not.
  assert.equal(w._groupStopEvents([{ t: 0, type: 'safetystop', depth: 5 }, { t: 90, type: 'safetystop', depth: 5 }]).length, 1);
  assert.equal(w._groupStopEvents([{ t: 0, type: 'safetystop', depth: 5 }, { t: 91, type: 'safetystop', depth: 5 }]).length, 2);
  // Same time span, other type: a new group.
  assert.equal(w._groupStopEvents([{ t: 0, type: 'decostop', depth: 6 }, { t: 10, type: 'safetystop', depth: 5 }]).length, 2);
});

test('stop grouping: a staged deco ascent is one pill with its depth range; short stops read at least a minute', () => {
  // 21 m to 3 m over 12 minutes, one event a minute.
  const deco = burst('decostop', 3000, 3720, (t) => 21 - (t - 3000) / 40, 60);
  const groups = w._groupStopEvents(deco);
  assert.equal(groups.length, 1);
  assert.equal(w._stopPillText(groups[0]), 'DECO \u00b7 21\u21923M \u00b7 12MIN');
  assert.equal(groups[0].meanDepth, 12);

  const cases = [
    [[{ t: 100, type: 'safetystop', depth: 5.4 }], 'SAFETY \u00b7 5M \u00b7 1MIN'],
    [[{ t: 100, type: 'safetystop', depth: 5.4 }, { t: 110, type: 'safetystop', depth: 3.95 }], 'SAFETY \u00b7 4M \u00b7 1MIN'],
    [[{ t: 100, type: 'decostop', depth: 6 }, { t: 190, type: 'decostop', depth: 4.5 }], 'DECO \u00b7 6\u21925M \u00b7 2MIN'],
  ];
  for (const [events, want] of cases) assert.equal(w._stopPillText(w._groupStopEvents(events)[0]), want);
});

test('stop grouping: damaged events are left out, never grouped as NaN', () => {
  const events = [null, 'x', { t: NaN, type: 'safetystop', depth: 5 }, { t: 100, type: 'safetystop', depth: Infinity },
    { t: '200', type: 'safetystop', depth: 5 }, { t: 300, type: 'safetystop', depth: 5 }];
  const groups = w._groupStopEvents(events);
  assert.equal(groups.length, 1);
  assert.equal(groups[0].start, 300);
  assert.deepEqual(plain(w._groupStopEvents(undefined)), []);
});

test('safe ids: only [A-Za-z0-9_-], and different uids stay different', () => {
  assert.equal(w._cmSafeId('dl_abc-123'), 'dl_abc-123');
  const unsafe = ['a"b', 'a b', 'a/b', 'a.b', '<x>', '', 'é'];
  const ids = unsafe.map((u) => w._cmSafeId(u));
  for (const id of ids) assert.match(id, /^[A-Za-z0-9_-]+$/);
  assert.equal(new Set(ids).size, ids.length, 'uids differing only in unsafe characters keep distinct ids');
  assert.notEqual(w._cmSafeId('a_b'), w._cmSafeId('a b'));
});

test('thinning for drawing: per column the first, shallowest, deepest and last, in time order', () => {
  const pts = (ds) => ds.map((d, t) => ({ t, d }));
  const few = pts([0, 5, 3]);
  assert.equal(w._thinForDrawing(few, 1), few, 'four or fewer per column come back as they were');
  // Two columns over t 0..9: 0..4 and 5..9 (the last sample joins the last column).
  const many = pts([0, 7, 2, 9, 4, 4, 1, 8, 3, 0]);
  assert.deepEqual(plain(w._thinForDrawing(many, 2)).map((p) => p.t), [0, 3, 4, 5, 7, 9]);
  const flat = pts(new Array(50).fill(3));
  assert.deepEqual(plain(w._thinForDrawing(flat, 5)).map((p) => p.t), [0, 9, 10, 19, 20, 29, 30, 39, 40, 49]);
  const still = [{ t: 5, d: 1 }, { t: 5, d: 9 }, { t: 5, d: 2 }, { t: 5, d: 0 }, { t: 5, d: 3 }];
  assert.equal(plain(w._thinForDrawing(still, 1)).length, 2, 'no time span: both ends');
});
