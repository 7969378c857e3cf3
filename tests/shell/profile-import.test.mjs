// A dive computer's UDDF export imported in the real velmora window under
// Xvfb, into a log kept in a real folder: the file is chosen through the
// page's file input, profiles land as sidecar files beside the notes, the
// dive file charts one, a restart reads them back byte for byte, and the
// same export imported again leaves the folder exactly as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { skip, startShell, tempDir } from './support/shell.mjs';
import { uddf } from '../web/uddf-builder.mjs';

const SHOTS = path.join(os.tmpdir(), 'velmora-shots');

// Five logged dives, far apart in depth and time, and an export holding
// three of them (clock right), one more that was never logged.
const LOG = [1, 2, 3, 4, 5].map((n) => ({ n, date: `2024-07-0${n}`, entry: '10:00', depth: 8 + 5 * n, time: 30 + 6 * n }));
const EXPORT = uddf([
  ...LOG.slice(0, 3).map((s) => ({ start: `${s.date}T${s.entry}:00`, depth: s.depth, secs: s.time * 60 })),
  { start: '2024-07-09T08:30:00', depth: 27.3, secs: 2640, site: 'bc' },
], { sites: [{ id: 'bc', name: 'Blue &amp; Corner &lt;b&gt;', lat: 7.14, lng: 134.22 }] });

function snapshot(dir) {
  return Object.fromEntries(fs.readdirSync(dir).sort().map((n) => [n, fs.readFileSync(path.join(dir, n), 'utf8')]));
}

test('an export imported in the window lands beside real notes and charts', { skip }, async (t) => {
  const root = tempDir(t);
  const dir = path.join(root, 'Dives');
  fs.mkdirSync(dir);
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: dir }]));
  const exportFile = path.join(root, 'computer.uddf');
  fs.writeFileSync(exportFile, EXPORT);
  const args = ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--scripted-dialogs', dialogs];

  let shell = await startShell(t, { args });
  assert.equal(await shell.eval(async () => { dismissWelcome(); setSyncMode('folder'); return setDiveFolder(); }), true);
  await shell.eval(async (specs) => {
    for (const s of specs) {
      const d = { id: 1700000000000 + s.n, uid: mintUid(), divenum: String(s.n), date: s.date, entrytime: s.entry,
        site: 'Reef ' + s.n, depth: String(s.depth), time: String(s.time), marine: [], videos: [], _pendingSync: true };
      dives.unshift(d);
      await writeToFolder(d);
    }
    _persistDives();
    show('log');
  }, LOG);

  await shell.chooseFile('#lf-uddf-files', exportFile);
  await shell.waitFor(() => /^Pre-filled/.test(document.getElementById('lf-uddf-status').textContent));
  // The site's name came from the file: shown as text, never as markup.
  assert.equal(await shell.eval(() => document.getElementById('lf-uddf-status').textContent),
    'Pre-filled below — dropped the pin near "Blue & Corner <b>" from your dive computer\'s site data' +
    ' — add the site, buddy and any sightings, then save.');
  assert.equal(await shell.eval(() => document.querySelector('#lf-uddf-status b')), null);
  const sidecars = fs.readdirSync(dir).filter((n) => n.endsWith('.profile.json')).sort();
  assert.deepEqual(sidecars, ['dive-001-reef-1.profile.json', 'dive-002-reef-2.profile.json', 'dive-003-reef-3.profile.json']);

  // Saving the pre-filled form lands the fourth profile beside the new note.
  await shell.eval(() => { document.getElementById('f-site').value = 'Blue Corner'; saveDive(); });
  await shell.waitFor(() => dives.length === 6 && !dives[0]._pendingSync && _profiles.has(dives[0].uid));
  const before = snapshot(dir);
  assert.equal(Object.keys(before).filter((n) => n.endsWith('.profile.json')).length, 4);
  assert.equal(Object.keys(before).filter((n) => n.endsWith('.md')).length, 6);

  // The dive file of an attached dive shows its chart.
  const id = await shell.eval(() => dives.find((d) => String(d.divenum) === '2').id);
  await shell.eval((i) => openDiveFile(i), id);
  await shell.waitFor(() => !!document.querySelector('.df-chart svg path'));
  const box = await shell.eval(() => {
    const r = document.querySelector('.df-chart svg').getBoundingClientRect();
    return { w: r.width, h: r.height };
  });
  assert.ok(box.w > 200 && box.h > 60, 'the chart has room: ' + JSON.stringify(box));
  await new Promise((r) => setTimeout(r, 400));
  fs.mkdirSync(SHOTS, { recursive: true });
  fs.writeFileSync(path.join(SHOTS, 'window-dive-file-chart.png'), await shell.screenshot());
  await shell.quit();

  // A restart reads each sidecar back to exactly its bytes on disk.
  shell = await startShell(t, { args });
  await shell.waitFor(() => typeof _profiles !== 'undefined' && _profiles.size === 4);
  const back = await shell.eval(() => Object.fromEntries(dives.filter((d) => _profiles.has(d.uid))
    .map((d) => [d._filename.replace(/\.md$/, '.profile.json'), JSON.stringify(_profiles.get(d.uid), null, 2)])));
  for (const [name, text] of Object.entries(back)) assert.equal(text, before[name], name + ' round-trips');

  // The same export again matches every dive and changes nothing on disk.
  await shell.eval(() => show('log'));
  await shell.chooseFile('#lf-uddf-files', exportFile);
  await shell.waitFor(() => /already logged/.test(document.getElementById('lf-uddf-status').textContent));
  assert.equal(await shell.eval(() => document.getElementById('lf-uddf-status').textContent), '4 already logged — profile attached');
  assert.deepEqual(snapshot(dir), before);
  await shell.quit();
});
