// One trip's footage, shared by the end-to-end tests of the desktop window and of
// Chromium: three logged dives on one day, a trip folder of real clips, and the
// footage sidecars the log must end up writing (golden files with the clips' sizes and
// modification times filled in from the files themselves).
//
// The two day dives were filmed with the camera's clock on local time. The night dive
// was filmed with a second camera left on UTC while the dive site is at UTC+8, so its
// clips land eight hours early until the offset is corrected. No other whole-hour
// shift lands all three of them on a dive (two at most, at +2 h on the afternoon dive),
// so +8 h is the one shift worth offering.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { makeClip } from './clips.mjs';

export const TRIP = 'Trip-2026';
const GOLDEN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web', 'fixtures', 'footage');

export const DIVES = [
  { n: 1, uid: 'dl_fm00001', date: '2026-03-04', entry: '09:00', exit: '09:50', site: 'House Reef', depth: '18', time: '50' },
  { n: 2, uid: 'dl_fm00002', date: '2026-03-04', entry: '14:00', exit: '14:40', site: 'Coral Garden', depth: '24', time: '40' },
  { n: 3, uid: 'dl_fm00003', date: '2026-03-04', entry: '19:30', exit: '20:20', site: 'Jetty', depth: '9', time: '50' },
];

// rel: path below the trip folder.
export const CLIPS = [
  { rel: 'dive1/GX010001.MP4', captured: '2026-03-04T09:12:00Z', modified: '2026-03-05T08:00:00Z' },
  // A re-encode made a week later for playback: it carries its encode time, so it must
  // never be matched, and it is what dive 1 plays.
  { rel: 'dive1/proxies/GX010001.mp4', captured: '2026-03-11T20:00:00Z', faststart: true,
    modified: '2026-03-11T20:00:00Z', size: '96x72' },
  { rel: 'dive2/GX010002.MOV', captured: '2026-03-04T14:11:00Z', seconds: 3, version1: true, faststart: true,
    modified: '2026-03-05T08:01:00Z' },
  { rel: 'night/C0001.MP4', captured: '2026-03-04T11:40:00Z', modified: '2026-03-05T08:02:00Z' },
  { rel: 'night/C0002.MP4', captured: '2026-03-04T11:55:00Z', modified: '2026-03-05T08:03:00Z' },
  { rel: 'night/C0003.MP4', captured: '2026-03-04T12:05:00Z', modified: '2026-03-05T08:04:00Z' },
];

export const PROXY_OF_DIVE_1 = `${TRIP}/dive1/proxies/GX010001.mp4`;

// Writes the trip folder under `root`; answers its path.
export function makeTrip(root) {
  const trip = path.join(root, TRIP);
  for (const c of CLIPS) makeClip(path.join(trip, c.rel), c);
  return trip;
}

// The dives as the page's records.
export function diveRecords() {
  return DIVES.map((d) => ({
    id: 1772600000000 + d.n, uid: d.uid, divenum: String(d.n), date: d.date, entrytime: d.entry,
    exittime: d.exit, site: d.site, depth: d.depth, time: d.time, marine: [], videos: [],
  }));
}

export const SIDECARS = ['dive-001-house-reef.footage.json', 'dive-002-coral-garden.footage.json',
  'dive-003-jetty.footage.json'];

// The golden sidecar `name`, with each clip's facts taken from `facts(rel)` →
// { size, modified }.
export function golden(name, facts) {
  const text = fs.readFileSync(path.join(GOLDEN, name), 'utf8');
  return text.replace(/"\{\{(size|modified):([^}]+)\}\}"/g, (_, key, rel) => String(facts(rel)[key]));
}

// Facts of a clip on disk.
export function diskFacts(trip) {
  return (rel) => {
    const st = fs.statSync(path.join(trip, rel));
    return { size: st.size, modified: Math.trunc(st.mtimeMs) };
  };
}
