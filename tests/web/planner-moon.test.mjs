// The moon maths and the calendar drawn from it. Expected moon-event days
// are worked out here from the definition (the noon phase crossing a
// quarter since the noon before), with a formula of the test's own, and
// held against the published 2026 dates so both cannot drift together.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';
import { noonPhase, expectedEvents } from '../support/moon-reference.mjs';

// Published (UTC) new and full moons and quarters for the two months shown.
const PUBLISHED = {
  '2026-05': { '2026-05-01': 'Full moon', '2026-05-09': 'Last quarter', '2026-05-16': 'New moon',
    '2026-05-23': 'First quarter', '2026-05-31': 'Full moon' },
  '2026-12': { '2026-12-01': 'Last quarter', '2026-12-09': 'New moon', '2026-12-17': 'First quarter',
    '2026-12-24': 'Full moon', '2026-12-30': 'Last quarter' },
};

test('moon phase and tide class: known days, dates before the reference, invalid input', async () => {
  const page = await loadPage();
  const w = page.window;
  try {
    const cases = [
      { date: '2000-01-21', name: 'Full moon', cls: 'spring', near: 0.5 },
      { date: new w.Date(Date.UTC(2024, 3, 15, 12)), name: 'First quarter', cls: 'neap', near: 0.25 },
      { date: '2000-01-06', name: 'New moon', cls: 'spring', near: 0 },
    ];
    for (const c of cases) {
      const m = w.moonPhase(c.date);
      assert.equal(m.name, c.name, String(c.date));
      assert.equal(w.tideClass(c.date).class, c.cls, String(c.date));
      const off = Math.min(Math.abs(m.phase - c.near), Math.abs(m.phase - c.near - 1), Math.abs(m.phase - c.near + 1));
      assert.ok(off < 0.04, `${c.date}: phase ${m.phase} is near ${c.near}`);
    }
    for (const early of ['1999-12-25', '1969-07-20', '1900-01-01']) {
      const m = w.moonPhase(early);
      assert.ok(m.phase >= 0 && m.phase < 1, `${early}: ${m.phase}`);
      const [y, mo, d] = early.split('-').map(Number);
      assert.ok(Math.abs(m.phase - noonPhase(y, mo - 1, d)) < 1e-9, early);
      assert.ok(m.illumination >= 0 && m.illumination <= 1);
    }
    assert.deepEqual({ ...w.moonPhase('not a date') }, { phase: 0, illumination: 0, name: '' });
    assert.deepEqual({ ...w.moonPhase('2026-02-30') }, { phase: 0, illumination: 0, name: '' });
    const si = w.tideClass('2000-01-21').springIndex;
    assert.ok(si > 0.97 && si <= 1);
  } finally {
    page.close();
  }
});

test('the calendar marks each moon event on its day, one disc a day, Monday first', async () => {
  const page = await loadPage();
  const w = page.window;
  try {
    w.navTo('plan');
    assert.deepEqual([...page.document.querySelectorAll('.plan-cal-wd')].map((e) => e.textContent),
      ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    for (const [month, published] of Object.entries(PUBLISHED)) {
      const [y, m] = month.split('-').map(Number);
      w.planSelectDay(`${month}-10`);
      const shown = {};
      for (const b of page.document.querySelectorAll('.plan-cal-day')) {
        const discs = b.querySelectorAll('svg.moon-disc');
        assert.ok(discs.length <= 1, `${b.dataset.date} has one disc at most`);
        if (discs.length) shown[b.dataset.date] = discs[0].querySelector('title').textContent;
      }
      const expected = expectedEvents(y, m - 1);
      assert.deepEqual(shown, expected, month);
      // Each published event has its derived one close by: the mean moon
      // runs up to a day off the true one at new and full moon, and
      // further at the quarters.
      const around = { ...expectedEvents(y, m - 2), ...expected, ...expectedEvents(y, m) };
      for (const [day, name] of Object.entries(published)) {
        const slack = /quarter/.test(name) ? 2 : 1;
        const hit = Object.entries(around).find(([d, n]) => n === name &&
          Math.abs(Date.parse(d) - Date.parse(day)) <= slack * 86400000);
        assert.ok(hit, `${name} near ${day}`);
      }
      const first = new Date(y, m - 1, 1).getDay();
      assert.equal(page.document.querySelectorAll('.plan-cal-pad').length, (first + 6) % 7, month);
      assert.equal(page.document.querySelectorAll('.plan-cal-day').length, new Date(y, m, 0).getDate());
    }
    // Tints follow the tide class of each day; the selected day is marked.
    const full = page.document.querySelector('[data-date="2026-12-24"]');
    const quarter = page.document.querySelector('[data-date="2026-12-17"]');
    assert.ok(full.classList.contains('is-spring'));
    assert.ok(quarter.classList.contains('is-neap'));
    assert.ok(page.document.querySelector('[data-date="2026-12-10"]').classList.contains('is-selected'));
    w.planShiftMonth(1);
    assert.match(page.document.querySelector('.plan-cal-title').textContent, /2027/);
    assert.equal(page.document.querySelector('.plan-day-date').textContent,
      new Date(2026, 11, 10).toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' }));
    assert.deepEqual(page.errors, []);
  } finally {
    page.close();
  }
});
