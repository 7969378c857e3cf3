// Fixes "now" inside a jsdom window: `new Date()` and `Date.now()` answer the
// given moment, every other use of Date behaves as usual. Install it with
// loadPage's beforeScripts, or on a loaded window before the code under test
// reads the clock.
export function fixClock(window, moment) {
  const RealDate = window.Date;
  const fixed = new RealDate(moment).getTime();
  class FixedDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(fixed);
      else super(...args);
    }
    static now() { return fixed; }
  }
  window.Date = FixedDate;
  return fixed;
}
