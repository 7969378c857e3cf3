// The tests' own reckoning of moon events, written from the definition and
// not from the page's code: the mean moon's phase at local noon, and a day's
// event as the quarter crossed since the noon before.

const SYNODIC = 29.530588853;
const EPOCH = Date.UTC(2000, 0, 6, 18, 14);

export function noonPhase(y, m, d) {
  const days = (new Date(y, m, d, 12).getTime() - EPOCH) / 86400000;
  return ((days / SYNODIC) % 1 + 1) % 1;
}

export function isoOf(dt) {
  return `${dt.getFullYear()}-${String(dt.getMonth() + 1).padStart(2, '0')}-${String(dt.getDate()).padStart(2, '0')}`;
}

// { 'YYYY-MM-DD': 'New moon' | 'Full moon' | 'First quarter' | 'Last quarter' } for month m (0-based) of year y.
export function expectedEvents(y, m) {
  const out = {};
  const n = new Date(y, m + 1, 0).getDate();
  for (let d = 1; d <= n; d++) {
    const p0 = noonPhase(y, m, d - 1);
    const p1 = noonPhase(y, m, d);
    const iso = isoOf(new Date(y, m, d));
    if (p1 < p0) out[iso] = 'New moon';
    else if (p0 < 0.5 && p1 >= 0.5) out[iso] = 'Full moon';
    else if (p0 < 0.25 && p1 >= 0.25) out[iso] = 'First quarter';
    else if (p0 < 0.75 && p1 >= 0.75) out[iso] = 'Last quarter';
  }
  return out;
}
