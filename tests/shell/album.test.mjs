// The species album in the real window (WebKitGTK): a seeded log draws the
// panel with its counts and order, and a profile opens with its site map.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { skip, startShell, tempDir } from './support/shell.mjs';

const HAMMER = { scientificName: 'Sphyrna lewini', commonName: 'Scalloped hammerhead', group: 'Shark', validated: true };
const HORN = { scientificName: 'Heterodontus francisci', commonName: 'Horn shark', group: 'Shark', validated: true };
const MANTA = { scientificName: 'Mobula alfredi', commonName: 'Reef manta ray', group: 'Ray', validated: true };
const DIVES = [
  { id: 31, divenum: 1, date: '2025-05-13', site: 'Ras Mohammed', location: 'Egypt', gps_lat: 27.7312, gps_lng: 34.2541, marine: [HORN, HAMMER] },
  { id: 32, divenum: 2, date: '2026-05-13', site: 'Darwin Arch', location: 'Ecuador', gps_lat: -1.678, gps_lng: -91.99,
    marine: [HAMMER, { ...HAMMER, clips: [{ video: 'GX01.MP4', time: '0:42' }] }, MANTA] },
];

test('the album draws from a seeded log in the real window and opens a profile', { skip }, async (t) => {
  const root = tempDir(t);
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data')],
  });
  await shell.eval((dives) => {
    localStorage.setItem('orvane-welcome-seen', '1');
    localStorage.setItem('orvane-dives', JSON.stringify(dives));
    location.hash = '#species';
    location.reload();
  }, DIVES);
  await shell.waitFor(() => document.readyState === 'complete' && document.querySelector('#species-album .album-thumb'));

  const album = await shell.eval(() => ({
    header: document.getElementById('album-header').textContent,
    names: [...document.querySelectorAll('.album-thumb-name')].map((e) => e.textContent),
    video: [...document.querySelectorAll('.album-thumb')].map((e) => !!e.querySelector('.album-video-badge')),
    pills: [...document.querySelectorAll('.album-pill')].map((e) => e.textContent),
  }));
  assert.deepEqual(album, {
    header: '3 species recorded across 2 dives',
    names: ['Reef manta ray', 'Scalloped hammerhead', 'Horn shark'],
    video: [false, true, false],
    pills: ['All', 'Ecuador', 'Egypt'],
  });

  await shell.eval(() => openSpeciesProfile('Sphyrna lewini'));
  await shell.waitFor(() => document.querySelectorAll('#species-profile-map .album-pin').length === 2);
  const profile = await shell.eval(() => ({
    stats: [...document.querySelectorAll('.album-hero-stats > span')].map((e) => e.textContent),
    rows: [...document.querySelectorAll('.album-log-num')].map((e) => e.textContent),
    // In the desktop shell a clip row is a control that opens the footage view.
    clip: document.querySelector('button.album-clip')?.textContent,
  }));
  assert.deepEqual(profile, {
    stats: ['2 dives', '\u25B6 1', 'Last seen Wed 13 May 2026'],
    rows: ['#2', '#1'],
    clip: '\u25B6 GX01.MP4 @ 0:42',
  });
});
