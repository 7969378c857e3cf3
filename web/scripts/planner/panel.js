// The Plan panel: its left column (calendar, places, day card) drawn from
// the planner's state, and the hand-off to the surface-interval column on
// the right, which draws itself and is never touched here after the first
// build.

'use strict';

var _planBuilt = false;

function _planBuildSkeleton() {
  var left = _el('plan-left');
  if (!left) return false;
  left.innerHTML =
    '<section class="plan-card plan-cal" id="plan-cal" aria-label="Moon calendar"></section>' +
    '<section class="plan-card plan-day" aria-label="Selected day">' +
    '<div class="plan-places"><div id="plan-locs" class="plan-locs"></div>' +
    '<div id="plan-search-box" class="plan-search-box" hidden>' +
    '<div class="plan-search-field"><svg aria-hidden="true"><use href="#i-search"/></svg>' +
    '<input id="plan-search" type="text" inputmode="search" enterkeyhint="search" autocomplete="off" spellcheck="false" aria-label="Search a dive site or place" ' +
    'placeholder="Search a dive site or place\u2026" oninput="planSearchInput(this.value)" onkeydown="_planSearchKey(event)">' +
    '<button type="button" id="plan-search-close" class="plan-search-close" aria-label="Close search" onclick="planCloseSearch()">\u2715</button></div>' +
    '<ul id="plan-search-list" class="plan-search-list" hidden></ul></div></div>' +
    '<div id="plan-day-body" class="plan-day-body"></div></section>';
  return true;
}

function renderPlanPanel() {
  if (!_planBuilt) _planBuilt = _planBuildSkeleton();
  if (!_planBuilt) return;
  var cal = _el('plan-cal');
  if (cal) cal.innerHTML = planCalendarHtml();
  var locs = _el('plan-locs');
  if (locs) locs.innerHTML = _planLocationsHtml();
  var open = planSearchIsOpen();
  var box = _el('plan-search-box');
  if (box) box.hidden = !open;
  var close = _el('plan-search-close');
  if (close) close.hidden = !planLocations().length;
  var body = _el('plan-day-body');
  if (body) body.innerHTML = planDayCardHtml();
  // Data for a place is fetched once; renders that follow find it held.
  var loc = planActiveLocation();
  var key = planLocKey(loc);
  if (loc && !(_planCond && _planCond.key === key) && _planCondLoading !== key) fetchPlanConditions();
  if (_planTideWanted()) fetchPlanTide();
  if (typeof _renderSurfacePlan === 'function') _renderSurfacePlan();
}
