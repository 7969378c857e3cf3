// The Plan panel in the real window: the tide-service key typed in Settings
// lands in the desktop keyring (a private session bus with an unlocked
// gnome-keyring) and never in local storage; a UK place shows today's high
// and low waters from the tidal-service fake through the shell, a place
// abroad asks nothing; after a restart the key comes back from the keyring.
// Set VELMORA_SHOTS to a folder to keep the screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { skip, startShell, tempDir } from './support/shell.mjs';
import { startKeyring } from '../support/keyring.mjs';
import { startTideFake, TIDE_FAKE_KEY } from '../fakes/tides.mjs';
import { startOpenMeteoFake } from '../fakes/open-meteo.mjs';

const PORTHKERRIS = { name: 'Porthkerris, Cornwall', lat: 50.0537, lng: -5.0834 };
const BREST = { name: 'Brest, Brittany', lat: 48.39, lng: -4.49 };

test('tide key in the keyring, tide times for a UK place, none abroad, back after a restart', { skip }, async (t) => {
  const root = tempDir(t);
  const keyring = await startKeyring(t);
  const tides = await startTideFake();
  t.after(() => tides.close());
  const om = await startOpenMeteoFake();
  om.forecast = { wind_speed_10m_max: [9], wind_gusts_10m_max: [14], wind_direction_10m_dominant: [250] };
  om.marine = { wave_height_max: [0.7], swell_wave_height_max: [1.1], swell_wave_period_max: [9] };
  t.after(() => om.close());
  const endpointsFile = path.join(root, 'endpoints.json');
  fs.writeFileSync(endpointsFile, JSON.stringify({ tidal: tides.url, ...om.endpoints }));
  const args = ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--endpoints', endpointsFile];
  const shots = process.env.VELMORA_SHOTS;
  if (shots) fs.mkdirSync(shots, { recursive: true });

  let shell = await startShell(t, { args, env: keyring.env });
  await shell.eval((places) => {
    localStorage.setItem('orvane-welcome-seen', '1');
    localStorage.setItem('orvane-plan-locations', JSON.stringify(places));
    location.reload();
  }, [PORTHKERRIS, BREST]);
  await shell.waitFor(() => document.readyState === 'complete' && typeof navTo === 'function');

  // Without a key the panel says how to get one, and asks nothing.
  await shell.eval(() => navTo('plan'));
  await shell.waitFor(() => /Add a free Admiralty API key in Settings/.test(document.getElementById('plan-day-body').textContent));
  assert.equal(tides.requests.length, 0);

  // The key goes in through Settings, one keystroke after another.
  await shell.eval(() => navTo('obsidian'));
  await shell.waitFor(() => !document.getElementById('tide-settings').hidden);
  await shell.eval((key) => {
    const field = document.getElementById('tide-api-key');
    field.focus();
    for (let i = 1; i <= key.length; i += 7) {
      field.value = key.slice(0, i);
      field.dispatchEvent(new Event('input'));
    }
    field.value = key;
    field.dispatchEvent(new Event('input'));
  }, TIDE_FAKE_KEY);
  for (let i = 0; i < 100 && (await keyring.lookup('admiralty-key')) !== TIDE_FAKE_KEY; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(await keyring.lookup('admiralty-key'), TIDE_FAKE_KEY);
  assert.equal(await shell.eval(() => localStorage.getItem('orvane-admiralty-key')), null);

  // A UK place: today's events and their range, from the nearest station.
  await shell.eval(() => navTo('plan'));
  const tideText = () => {
    const note = document.querySelector('.plan-tide-note');
    const row = document.querySelector('.plan-row-tide');
    return note && /nearest Admiralty station/.test(note.textContent) ? { note: note.textContent, row: row.textContent } : null;
  };
  const uk = await shell.waitFor(tideText);
  assert.equal(uk.note, 'Newlyn (nearest Admiralty station)');
  assert.match(uk.row, /range \d+\.\d m/);
  assert.match(uk.row, /[▲▼] \d\d:\d\d \d+\.\dm/);
  assert.deepEqual(tides.requests.map((r) => [r.kind, r.key]), [['stations', 'good'], ['events', 'good']]);
  await shell.waitFor(() => document.querySelector('.plan-verdict'));
  if (shots) fs.writeFileSync(path.join(shots, 'shell-plan-1280-light.png'), await shell.screenshot());

  // Abroad: the UK-only note, and the service hears nothing more.
  await shell.eval(() => planLocSelect(1));
  const abroad = await shell.waitFor(() => document.querySelector('.plan-tide-note')?.textContent);
  assert.match(abroad, /^Admiralty only covers UK, Ireland and the Channel Islands/);
  await new Promise((r) => setTimeout(r, 600));
  assert.equal(tides.requests.length, 2);

  if (shots) {
    await shell.eval(() => { setThemePreference('dark'); planLocSelect(0); });
    await shell.setWindowSize(390, 860);
    await shell.waitFor(tideText);
    await new Promise((r) => setTimeout(r, 300));
    fs.writeFileSync(path.join(shots, 'shell-plan-390-dark.png'), await shell.screenshot());
  }

  // A restart reads the key back from the keyring and asks again.
  await shell.quit();
  const before = tides.requests.length;
  shell = await startShell(t, { args, env: keyring.env });
  await shell.eval(() => { planLocSelect(0); navTo('plan'); });
  const again = await shell.waitFor(tideText);
  assert.equal(again.note, 'Newlyn (nearest Admiralty station)');
  assert.equal(tides.requests.length, before + 2);
  assert.ok(tides.requests.slice(before).every((r) => r.key === 'good'));
  assert.equal(await shell.eval(() => localStorage.getItem('orvane-admiralty-key')), null);
  await shell.eval(() => navTo('obsidian'));
  await shell.waitFor(() => document.getElementById('tide-api-key').value.length > 0);
  assert.equal(await shell.eval(() => document.getElementById('tide-api-key').value), TIDE_FAKE_KEY);
});
