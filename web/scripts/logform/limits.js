// What the log form will save: every number inside the plausible range of
// its kind (helpers/plausible.js) and the date from 1950 up to tomorrow. A
// value outside is refused before anything is written, with a message that
// names the field and its range, and the field is marked until it changes.

'use strict';

// Form field → range kind, and the name a message gives it.
var LF_LIMITS = [
  ['f-depth', 'depth', 'Max depth'],
  ['f-avgdepth', 'depth', 'Average depth'],
  ['f-time', 'minutes', 'Bottom time'],
  ['f-temp', 'temp', 'Water temperature'],
  ['f-gps-lat', 'lat', 'Latitude'],
  ['f-gps-lng', 'lng', 'Longitude'],
  ['f-safety-stop-depth', 'depth', 'Safety stop depth'],
  ['f-safety-stop-time', 'minutes', 'Safety stop time'],
  ['f-deco-stop-depth', 'depth', 'Deco stop depth'],
  ['f-deco-stop-time', 'minutes', 'Deco stop time']
];

function _lfLimitValue(id) {
  var el = document.getElementById(id);
  return el ? String(el.value).replace(',', '.') : '';
}

// The first field the form would refuse, as { id, message }, or null.
// `now` fixes "tomorrow" for the date (the clock by default).
function lfLimitProblem(now) {
  for (var i = 0; i < LF_LIMITS.length; i++) {
    var l = LF_LIMITS[i];
    if (plausibleIsOut(l[1], _lfLimitValue(l[0]))) {
      return { id: l[0], message: l[2] + ' must be between ' + plausibleRangeText(l[1]).replace('\u2013', ' and ') + '.' };
    }
  }
  var date = _lfLimitValue('f-date').trim();
  if (date && !plausibleDate(date, now)) {
    return {
      id: 'f-date',
      message: 'The date must be between 1 Jan ' + PLAUSIBLE_FIRST_YEAR + ' and tomorrow, ' +
        _formatDate(plausibleLatestDate(now)) + '.'
    };
  }
  return null;
}

// Says why the save was refused and takes the diver to the field: its
// section opens, and the field is marked invalid until it is edited.
function lfShowLimitProblem(problem) {
  showToast(problem.message, { variant: 'error', duration: 7000 });
  var el = document.getElementById(problem.id);
  if (!el) return;
  var section = el.closest ? el.closest('.form-section') : null;
  if (section && !section.classList.contains('open')) _call('toggleSection', section.id);
  el.setAttribute('aria-invalid', 'true');
  var clear = function () {
    el.removeAttribute('aria-invalid');
    el.removeEventListener('input', clear);
  };
  el.addEventListener('input', clear);
  // The pin's coordinates are hidden fields: the pin readout is what shows.
  if (el.type !== 'hidden' && typeof el.focus === 'function') el.focus();
}
