// Matching parsed dives to logged ones: the score, the ranking and when a
// match is sure enough to attach without asking.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';
import { fixClock } from './fixed-clock.mjs';
import { inZone } from './in-zone.mjs';

const w = await loadScripts(['scripts/profile/matching.js']);
test.after(() => w.close());

const parsed = (maxDepth, duration, startedAt = null) => ({ maxDepth, duration, startedAt });
const logged = (id, depth, time, date = '', entrytime = '') => ({ id, depth, time, date, entrytime });
// A local wall-clock moment as the UTC text a parsed dive carries.
const utc = (y, mo, d, h, mi) => new Date(y, mo - 1, d, h, mi).toISOString();

test('the score weighs depth and time, and the date only corroborates', () => {
  const p = parsed(18.0, 2700, utc(2024, 5, 3, 9, 30));
  const cases = [
    ['exact, same day and entry time', logged(1, '18', '45', '2024-05-03', '09:30'), 1.0],
    ['exact, undated', logged(1, '18', '45'), 0.8],
    ['a minute longer, undated', logged(1, '18', '46'), 0.4 + 0.4 * (1 - 60 / 540)],
    ['two days off scores as undated', logged(1, '18', '45', '2024-05-01', '09:30'), 0.8],
    ['twelve hours off adds half the date weight', logged(1, '18', '45', '2024-05-02', '21:30'), 0.9],
    ['6 m away is no candidate', logged(1, '12', '45'), 0],
    ['540 s away is no candidate', logged(1, '18', '36'), 0],
    ['empty depth is no candidate', logged(1, '', '45'), 0],
    ['a word for a time is no candidate', logged(1, '18', 'long'), 0],
    ['Infinity is not a number', logged(1, 'Infinity', '45'), 0],
  ];
  for (const [name, dive, want] of cases) assert.ok(Math.abs(w._matchScore(p, dive) - want) < 1e-9, name);
  assert.equal(w._matchScore(parsed(null, 2700), logged(1, '18', '45')), 0, 'parsed dive without a depth');
  assert.equal(w._matchScore({ maxDepth: 18, duration: Infinity }, logged(1, '18', '45')), 0);
});

test('ranking keeps candidates best first, equal scores in log order, and leaves out excluded dives', () => {
  const log = [logged(1, '18', '46'), logged(2, '30', '45'), logged(3, '18', '45'), logged(4, '18', '46'), logged(5, '18', '44')];
  const ranked = w.rankMatches(parsed(18, 2700), log, new Set());
  assert.deepEqual([...ranked].map((r) => r.dive.id), [3, 1, 4, 5]);
  assert.ok(ranked.every((r, i) => i === 0 || ranked[i - 1].score >= r.score));
  assert.deepEqual([...w.rankMatches(parsed(18, 2700), log, new Set([3, 4]))].map((r) => r.dive.id), [1, 5]);
  // An import keeps only the best three, and must keep the same three.
  const many = [...log, logged(6, '18', '45'), logged(8, '17.5', '45')];
  const full = [...w.rankMatches(parsed(18, 2700), many, new Set())].map((r) => r.dive.id);
  const batch = w._matchIndexed(parsed(18, 2700), w._matchIndex(many), new Set());
  assert.deepEqual([...batch.ranked].map((r) => r.dive.id), full.slice(0, 3));
  assert.deepEqual(full.slice(0, 3), [3, 6, 8]);
});

test('a match attaches on its own only when it is clear', () => {
  const p = parsed(18, 2700);
  const auto = (log) => w.matchToLoggedDive(p, log, new Set()).auto?.id ?? null;
  // Two undated near-misses: 0.8 against about 0.756 is too close to call.
  assert.equal(auto([logged(1, '18', '45'), logged(2, '18', '46')]), null);
  // Alone, 0.6 is enough and 0.5 is not.
  const depthFor = (score) => String(18 - 6 * (1 - (score - 0.4) / 0.4));
  assert.equal(auto([logged(7, depthFor(0.6), '45')]), 7);
  assert.equal(auto([logged(7, depthFor(0.5), '45')]), null);
  // A dated exact match beats an undated one by 0.2.
  const dated = parsed(18, 2700, utc(2024, 5, 3, 9, 30));
  const m = w.matchToLoggedDive(dated, [logged(1, '18', '45'), logged(2, '18', '45', '2024-05-03', '09:30')], new Set());
  assert.equal(m.auto.id, 2);
  assert.equal(m.ranked.length, 2);
  assert.equal(w.matchToLoggedDive(p, [], new Set()).auto, null);
});

test('only a date within 48 h, or a computer clock that was never set, lets a match attach without asking', () => {
  // Today is fixed at local noon on 2025-11-03, so "tomorrow" is the same on any machine.
  fixClock(w, new Date(2025, 10, 3, 12, 0).getTime());
  const log = [logged(1, '18', '45', '2019-05-01', '09:00')];
  const cases = [
    ['six years off', utc(2025, 9, 20, 10, 0), null],
    ['three days off', utc(2019, 5, 4, 9, 0), null],
    ['47 hours off', utc(2019, 5, 3, 8, 0), 1],
    ['same morning', utc(2019, 5, 1, 9, 10), 1],
    ['a clock never set (1999)', utc(1999, 12, 31, 23, 0), 1],
    ['a clock reset to 1970', new Date(0).toISOString(), 1],
    ['tomorrow is still a real date', utc(2025, 11, 4, 20, 0), null],
    ['the day after tomorrow is not', utc(2025, 11, 5, 0, 30), 1],
    ['no date at all', null, 1],
  ];
  for (const [name, startedAt, want] of cases) {
    const m = w.matchToLoggedDive(parsed(18.2, 2730, startedAt), log, new Set());
    assert.equal(m.auto?.id ?? null, want, name);
    // A far-off date never takes the dive out of the candidates.
    assert.deepEqual([...m.ranked].map((r) => r.dive.id), [1], name);
  }
  // With a runner-up the clear leader still needs its date to agree.
  const two = [logged(1, '18', '45', '2024-06-01', '09:00'), logged(2, '18', '52', '2023-01-01', '09:00')];
  assert.equal(w.matchToLoggedDive(parsed(18, 2700, utc(2025, 11, 2, 9, 0)), two, new Set()).auto, null);
  assert.equal(w.matchToLoggedDive(parsed(18, 2700, utc(2024, 6, 1, 9, 5)), two, new Set()).auto.id, 1);
});

test('a computer clock before 2000 is judged on its own wall clock, in any zone', async () => {
  // West of Greenwich the last evening of 1999 is already 2000 in UTC.
  for (const zone of ['America/Los_Angeles', 'UTC', 'Pacific/Auckland', 'Asia/Kolkata']) {
    await inZone(zone, async () => {
      const win = await loadScripts(['scripts/profile/matching.js']);
      try {
        fixClock(win, new Date(2025, 10, 3, 12, 0).getTime());
        const log = [logged(1, '18', '45', '2019-05-01', '09:00')];
        const at = (startedAt) => win.matchToLoggedDive(parsed(18.2, 2730, startedAt), log, new Set()).auto?.id ?? null;
        assert.equal(at(utc(1999, 12, 31, 23, 0)), 1, zone + ': 1999 is a clock never set');
        assert.equal(at(utc(2000, 1, 1, 0, 30)), null, zone + ': 2000 is a real date, years off the log');
      } finally {
        win.close();
      }
    });
  }
});
