// The month calendar and the day card. Each day of the month is tinted by
// its moon-phase tide class and carries a drawn disc on the day of a new
// moon, full moon or quarter; the card below tells the selected day's moon,
// tide, wind and sea.

'use strict';

var PLN_WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
var PLN_CLASS_LABELS = { spring: 'Springs', mid: 'Mid', neap: 'Neaps' };

var _planMonth = null;   // first of the month shown
var _planDay = '';       // selected "YYYY-MM-DD"

function _planToday() { return _planIsoDay(new Date()); }

function _planEnsureDay() {
  if (!_planDay) _planDay = _planToday();
  if (!_planMonth) {
    var d = _readDate(_planDay);
    _planMonth = new Date(d.getFullYear(), d.getMonth(), 1);
  }
}

function planSelectedDay() {
  _planEnsureDay();
  return _planDay;
}

function planSelectDay(date) {
  var d = _readDate(date);
  if (!d) return;
  _planDay = _planIsoDay(d);
  _planMonth = new Date(d.getFullYear(), d.getMonth(), 1);
  renderPlanPanel();
}

function planShiftMonth(step) {
  _planEnsureDay();
  var n = step < 0 ? -1 : 1;
  _planMonth = new Date(_planMonth.getFullYear(), _planMonth.getMonth() + n, 1);
  renderPlanPanel();
}

function _planLongDate(dt, withWeekday) {
  var opts = { day: 'numeric', month: 'long' };
  if (withWeekday) opts.weekday = 'long';
  else opts.year = 'numeric';
  try { return dt.toLocaleDateString(undefined, opts); } catch (e) { return _formatDate(_planIsoDay(dt), withWeekday); }
}

function planCalendarHtml() {
  _planEnsureDay();
  var first = _planMonth;
  var title;
  try { title = first.toLocaleDateString(undefined, { month: 'long', year: 'numeric' }); } catch (e) { title = ''; }
  if (!title) title = DATE_MONTHS[first.getMonth()] + ' ' + first.getFullYear();
  var today = _planToday();
  var lead = (first.getDay() + 6) % 7;
  var count = new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate();
  var cells = '';
  for (var i = 0; i < lead; i++) cells += '<span class="plan-cal-pad" aria-hidden="true"></span>';
  for (var d = 1; d <= count; d++) {
    var dt = new Date(first.getFullYear(), first.getMonth(), d);
    var iso = _planIsoDay(dt);
    var cls = tideClass(iso)['class'];
    var ev = planMoonEvent(iso);
    var label = _planLongDate(dt, true) + ', ' + PLN_CLASS_LABELS[cls] + (ev ? ', ' + PLN_DISC_TITLES[ev] : '');
    cells += '<button type="button" class="plan-cal-day is-' + cls + (iso === today ? ' is-today' : '') +
      (iso === _planDay ? ' is-selected' : '') + '" data-date="' + iso + '" aria-label="' + esc(label) + '"' +
      (iso === _planDay ? ' aria-pressed="true"' : ' aria-pressed="false"') +
      (iso === today ? ' aria-current="date"' : '') + ' onclick="planSelectDay(\'' + iso + '\')">' +
      '<span class="plan-cal-num">' + d + '</span>' + (ev ? planMoonSvg(ev, 14, 'plan-cal-moon') : '') + '</button>';
  }
  return '<div class="plan-cal-head">' +
    '<button type="button" class="plan-cal-nav" aria-label="Previous month" onclick="planShiftMonth(-1)">\u2039</button>' +
    '<h2 class="plan-cal-title">' + esc(title) + '</h2>' +
    '<button type="button" class="plan-cal-nav" aria-label="Next month" onclick="planShiftMonth(1)">\u203a</button></div>' +
    '<div class="plan-cal-grid" role="group" aria-label="' + esc(title) + '">' +
    PLN_WEEKDAYS.map(function (w) { return '<span class="plan-cal-wd" aria-hidden="true">' + w + '</span>'; }).join('') +
    cells + '</div>' +
    '<div class="plan-legend"><span class="plan-key is-spring">Springs</span><span class="plan-key is-mid">Mid</span>' +
    '<span class="plan-key is-neap">Neaps</span>' +
    '<span class="plan-legend-note">new &amp; full \u2192 springs \u00b7 quarters \u2192 neaps</span></div>';
}

// An event wraps to the next line whole, never between its time and height.
function _planTideSubHtml(tide) {
  if (!tide.real) return esc(tide.sub);
  return tide.events.map(function (e) { return '<span class="plan-tide-ev">' + esc(e) + '</span>'; }).join('   ');
}

// Everything of the day card below the location bar.
function planDayCardHtml() {
  var day = planSelectedDay();
  var dt = _readDate(day);
  var moon = moonPhase(day);
  var tide = planTideRow(day);
  var cond = planConditionsHtml(day);
  var note = planTideNote(day);
  return '<div class="plan-day-head">' + planMoonSvg(planDiscKind(moon.phase), 44, 'plan-day-moon') +
    '<div><h2 class="plan-day-date">' + esc(_planLongDate(dt, true)) + '</h2>' +
    '<p class="plan-day-phase">' + esc(moon.name) + '</p></div></div>' +
    cond.verdict +
    '<div class="plan-rows">' +
    '<div class="plan-row plan-row-tide is-' + tideClass(day)['class'] + '"><span class="plan-row-label">Tide</span>' +
    '<span class="plan-row-val"><span class="plan-row-main">' + esc(tide.main) + '</span>' +
    '<span class="plan-row-sub' + (tide.real ? ' plan-tide-events' : '') + '">' + _planTideSubHtml(tide) + '</span></span></div>' +
    cond.rows + '</div>' +
    (note ? '<p class="plan-note plan-tide-note">' + esc(note) + '</p>' : '') +
    cond.notes + cond.limit +
    '<p class="plan-foot">Neaps/springs is approximate (\u00b1~1 day).</p>';
}
