// Surface-interval calculator: the words of a readout — the badge of a dive, the line
// between dives and the length of a rest — from the figures the chain found.

'use strict';

var PLAN_SUBTITLE = 'Entry times are fixed anchors. ▲▼ or drag moves the depth·time·gas profile between slots — intervals recompute. Use ✎ to change a slot’s entry time.';
var PLAN_DISCLAIMER = 'Planning estimate — your dive computer is the authority. Not a substitute for proper training, tables, or a computer.';
var PLAN_BLOCKED_NOTE = "Later dives can't be planned until this is resolved — check the gas is appropriate for this depth, or reduce depth/bottom time.";
var PLAN_OVERLAP_NOTE = "Entry time is before the previous dive's exit.";

// "0 min", "45 min", "1 h", "1 h 5 min".
function _planIntervalText(minutes) {
  var m = Math.round(minutes);
  if (m < 60) return m + ' min';
  return Math.floor(m / 60) + ' h' + (m % 60 > 0 ? ' ' + (m % 60) + ' min' : '');
}

// The badge of one readout: { text, tone: 'ok' | 'warn' | 'danger', hint }.
function _planBadge(read) {
  if (read.errors.length) {
    return {
      text: "can't be planned" + ' · NDL ' + Math.round(read.ndl) + ' min',
      tone: 'danger',
      hint: "This gas/depth combination can't be planned — check it's appropriate for this depth.",
    };
  }
  if (read.within && read.unlimited) return { text: 'No no-stop limit at this depth', tone: 'ok', hint: '' };
  if (read.within) return { text: 'within ' + Math.round(read.ndl) + ' min NDL', tone: 'ok', hint: '' };
  if (!read.stops.length) {
    return {
      text: "At your no-stop limit — no stop indicated, but you're right on the edge.",
      tone: 'danger',
      hint: "A direct ascent (within normal ascent-rate limits) should be fine — this is just flagging that you've passed the published no-stop limit.",
    };
  }
  var each = read.stops.map(function (s) { return s.minutes + ' min at ' + s.depth + ' m'; });
  return {
    text: read.stops.length === 1
      ? 'Requires a stop: ' + each[0]
      : 'Requires stops: ' + each.join(', then ') + ' — ' + read.total + ' min total',
    tone: 'warn',
    hint: "Not blocked — you can still save this plan. Shortening the bottom time or going shallower avoids the stop entirely. This doesn't know your gas supply — check you actually have enough to complete the stop.",
  };
}

// The line between two dives: { text, title, warn }.
function _planIntervalLine(iv) {
  if (iv.actual !== null) {
    return {
      text: '↕ You planned ' + _planIntervalText(iv.actual) + ' · ~' + iv.percent + '% off-gassed',
      title: (iv.ruleOfThumb ? 'Rule-of-thumb minimum: ' : 'Rest to ~90% off-gassed: ') + _planIntervalText(iv.display),
      warn: iv.offgas > 0 && iv.actual < iv.offgas,
    };
  }
  return {
    text: (iv.reentry ? '↕ Re-entry ' + iv.reentry : '↕ Wait ' + _planIntervalText(iv.display)) +
      (iv.ruleOfThumb ? '' : ' · ~90% off-gassed'),
    title: (iv.ruleOfThumb ? 'Rule-of-thumb minimum: ' : 'Rest to ~90% off-gassed: ') + _planIntervalText(iv.display),
    warn: false,
  };
}
