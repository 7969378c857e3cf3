// Gathers the download engine's record lines into parsed dives, the same
// shape a UDDF import gives, and keeps what the sync needs to decide how it
// ended: the unit's serial, the newest dive's fingerprint, the dives it could
// not read and the engine's closing record. Lines arrive one at a time while
// the download runs, so a dive cut off mid-way is never collected.

'use strict';

// The engine writes the computer's wall-clock time without a zone; the log
// stores it as the UTC instant that clock time means here.
function _bleStartedAt(text) {
  if (typeof text !== 'string' || !text) return null;
  return typeof _uddfParseDate === 'function' ? _uddfParseDate(text) : null;
}

function _bleNewDive(rec, label) {
  return {
    maxDepth: rec.maxdepth === undefined ? null : rec.maxdepth,
    duration: rec.divetime === undefined ? null : rec.divetime,
    startedAt: _bleStartedAt(rec.datetime),
    divenumber: null,
    waypoints: [],
    events: [],
    gpsLat: null,
    gpsLng: null,
    siteName: '',
    gas: rec.o2 === undefined || rec.o2 === null ? null : _gasMixLabel({ o2: rec.o2, he: rec.he }),
    tanksize: null,
    pstart: null,
    pend: null,
    computer: label
  };
}

// Built whole in one literal per case: hundreds of thousands of these arrive
// in a long download, and growing each one key by key costs more than the
// parse of its line.
function _bleWaypoint(rec) {
  var hasTemp = rec.temp !== undefined, hasNdl = rec.ndl !== undefined;
  if (hasTemp && hasNdl) return { t: rec.t, d: rec.d, temp: rec.temp, ndl: rec.ndl };
  if (hasTemp) return { t: rec.t, d: rec.d, temp: rec.temp };
  if (hasNdl) return { t: rec.t, d: rec.d, ndl: rec.ndl };
  return { t: rec.t, d: rec.d };
}

// A dive the engine could not read, as the diver can recognise it: the
// computer's own clock time when the parser got that far, else its place in
// the download.
function _bleUnreadDive(rec) {
  var when = typeof rec.datetime === 'string' && /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(rec.datetime) ? rec.datetime : null;
  return { n: typeof rec.n === 'number' ? rec.n : null, datetime: when };
}

// At most this many unread dives are named in a line; the rest are counted.
var BLE_UNREAD_NAMED = 5;

// "14 Mar 2027, 09:30; dive 3 of this download; and 2 more": the log's date
// style on the computer's own clock, which is already the diver's local
// time. `download` is "this download" right after a sync, "that download"
// when told later.
function _bleUnreadNames(unread, count, download) {
  var names = (Array.isArray(unread) ? unread : []).slice(0, BLE_UNREAD_NAMED).map(function (u) {
    var m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(u && typeof u.datetime === 'string' ? u.datetime : '');
    if (m && +m[2] >= 1 && +m[2] <= 12) return +m[3] + ' ' + DATE_MONTHS[+m[2] - 1] + ' ' + m[1] + ', ' + m[4] + ':' + m[5];
    return u && typeof u.n === 'number' ? 'dive ' + u.n + ' of ' + download : 'one dive of ' + download;
  });
  var more = count - names.length;
  if (more > 0) names.push('and ' + more + ' more');
  return names.join('; ');
}

// One assembler per download. `line(text)` takes each record line and
// returns the record it read (null for a line that is not one).
function _bleAssembler(label) {
  var current = null;
  var state = {
    dives: [],
    unread: [],
    serial: null,
    newestFingerprint: null,
    end: null,
    progress: null,
    line: function (text) {
      var rec;
      try { rec = JSON.parse(text); } catch (e) { return null; }
      if (!rec || typeof rec !== 'object') return null;
      switch (rec.type) {
        case 'waypoint':
          if (current) current.waypoints.push(_bleWaypoint(rec));
          break;
        case 'dive_start': current = _bleNewDive(rec, label); break;
        case 'deco_event':
          if (current) current.events.push({ t: rec.t, type: rec.kind, depth: rec.depth });
          break;
        case 'dive_end':
          if (current) state.dives.push(current);
          current = null;
          break;
        case 'progress': state.progress = { current: rec.current, maximum: rec.maximum }; break;
        case 'devinfo':
          if (rec.serial !== undefined && rec.serial !== null) state.serial = String(rec.serial);
          break;
        case 'newest_fingerprint':
          if (typeof rec.hex === 'string' && rec.hex) state.newestFingerprint = rec.hex;
          break;
        case 'dive_error':
          // Its records so far are no dive: the engine gave up on it.
          current = null;
          state.unread.push(_bleUnreadDive(rec));
          break;
        case 'end': state.end = rec; break;
        default: break;
      }
      return rec;
    }
  };
  return state;
}

// Whether the engine said it listed every dive it was asked for. Anything
// less (no closing record at all, a time-out) leaves dives between the last
// clean sync and this one unseen. A dive that failed to parse was still
// listed: the next sync has nothing to catch up on, only the diver does.
function _bleDownloadComplete(end) {
  return !!end && end.status === 'ok';
}
