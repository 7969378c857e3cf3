// Tide times in the desktop shell, against a stand-in bridge: the UK-waters
// check, the key kept through the keyring commands (read once, stored after
// a pause, never in local storage), one request per place, and answers for
// a place that is no longer active dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const SHETLAND = { name: 'Out Skerries, Shetland', lat: 60.9, lng: 1.9 };
const BRITTANY = { name: 'Brest, Brittany', lat: 48.0, lng: -4.5 };
const UK_ONLY = 'Admiralty only covers UK, Ireland and the Channel Islands \u2014 no real tide times for this location. Moon-phase neaps/springs work anywhere.';

function isoDay(offset = 0) {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

function lerwick() {
  const t = isoDay(0);
  return {
    stationId: '0290', stationName: 'Lerwick',
    events: [
      { type: 'low', timeISO: `${t}T01:05:00`, heightM: 0.42 },
      { type: 'high', timeISO: `${t}T07:12:00`, heightM: 1.96 },
      { type: 'low', timeISO: `${t}T13:20:00`, heightM: 0.51 },
      { type: 'high', timeISO: `${isoDay(1)}T07:50:00`, heightM: 1.9 },
    ],
  };
}

function shellPage(bridge, storage = {}) {
  return loadPage({ bridge, localStorage: storage });
}

const note = (page) => page.document.querySelector('.plan-tide-note')?.textContent ?? '';
const tideRow = (page) => [...page.document.querySelectorAll('.plan-row-tide .plan-row-val > span')].map((e) => e.textContent);
const tideCalls = (bridge) => bridge.calls.filter((c) => c.name === 'fetch_tide_events');
const settle = (page) => page.tick(400);

test('UK waters only: a place inside asks once, one outside never asks and says why', async () => {
  const cases = [
    { place: SHETLAND, asks: true },
    { place: { name: 'Scilly', lat: 49.5, lng: -11.0 }, asks: true },
    { place: BRITTANY, asks: false },
    { place: { name: 'Ostend', lat: 51.2, lng: 2.9 }, asks: false },
    { place: { name: 'Far north', lat: 61.05, lng: 0 }, asks: false },
  ];
  for (const c of cases) {
    const bridge = makeBridge({ secret_read: () => 'k-123', fetch_tide_events: lerwick });
    const page = await shellPage(bridge, { 'orvane-plan-locations': [c.place] });
    try {
      page.window.navTo('plan');
      await settle(page);
      const calls = tideCalls(bridge);
      if (c.asks) {
        assert.deepEqual(calls.map((x) => ({ ...x.args })), [{ lat: c.place.lat, lng: c.place.lng, apiKey: 'k-123' }], c.place.name);
        assert.equal(note(page), 'Lerwick (nearest Admiralty station)');
        assert.deepEqual(tideRow(page)[1], '\u25bc 01:05 0.4m   \u25b2 07:12 2.0m   \u25bc 13:20 0.5m');
        assert.match(tideRow(page)[0], / \u00b7 range 1\.5 m$/);
      } else {
        assert.equal(calls.length, 0, c.place.name);
        assert.equal(note(page), UK_ONLY, c.place.name);
      }
    } finally {
      page.close();
    }
  }
});

test('one request per place: other days reuse it; a day it does not cover falls back to the moon', async () => {
  const bridge = makeBridge({ secret_read: () => 'k-123', fetch_tide_events: lerwick });
  const page = await shellPage(bridge, { 'orvane-plan-locations': [SHETLAND, BRITTANY] });
  const w = page.window;
  try {
    w.navTo('plan');
    await settle(page);
    const names = { spring: 'Spring tide', neap: 'Neap tide', mid: 'Mid-range tide' };
    w.planSelectDay(isoDay(1));
    assert.deepEqual(tideRow(page)[1], '\u25b2 07:50 1.9m');
    // One event has no range: the row is the day's tide class alone.
    assert.equal(tideRow(page)[0], names[w.tideClass(isoDay(1)).class]);
    w.planSelectDay(isoDay(10));
    const moon = w.moonPhase(isoDay(10));
    assert.deepEqual(tideRow(page), [names[w.tideClass(isoDay(10)).class],
      `${moon.name} \u00b7 ${Math.round(moon.illumination * 100)}% lit`]);
    assert.equal(note(page), 'No tide events for this date \u2014 Lerwick covers today + 6 days. Moon-phase neaps/springs work for any date.');
    w.navTo('history');
    w.navTo('plan');
    await settle(page);
    assert.equal(tideCalls(bridge).length, 1);
    // Another place drops the result; coming back asks again.
    w.planLocSelect(1);
    await settle(page);
    assert.equal(note(page), UK_ONLY);
    w.planLocSelect(0);
    await settle(page);
    assert.equal(tideCalls(bridge).length, 2);
    // Quick switching ends in one request, for the place left active.
    w.planSelectDay(isoDay(0));
    for (const i of [1, 0, 1, 0]) w.planLocSelect(i);
    await settle(page);
    assert.equal(tideCalls(bridge).length, 3);
    assert.equal(note(page), 'Lerwick (nearest Admiralty station)');
    assert.equal(bridge.calls.filter((c) => c.name === 'secret_read').length, 1, 'the key is read once');
    assert.deepEqual(page.errors, []);
  } finally {
    page.close();
  }
});

test('a failure shows its text; an answer for a place left behind is dropped', async () => {
  const pending = [];
  const bridge = makeBridge({
    secret_read: () => 'k-123',
    fetch_tide_events: (args) => new Promise((resolve, reject) => pending.push({ args, resolve, reject })),
  });
  const skye = { name: 'Skye', lat: 57.3, lng: -6.2 };
  const page = await shellPage(bridge, { 'orvane-plan-locations': [SHETLAND, skye] });
  const w = page.window;
  try {
    w.navTo('plan');
    await settle(page);
    assert.equal(note(page), 'Loading tide times\u2026');
    w.planLocSelect(1);
    await settle(page);
    assert.equal(pending.length, 2);
    pending[1].resolve({ stationId: '0034', stationName: 'Portree', events: [{ type: 'high', timeISO: `${isoDay(0)}T09:00:00`, heightM: 4.4 }] });
    await settle(page);
    pending[0].resolve(lerwick());
    await settle(page);
    w.renderPlanPanel();
    assert.equal(note(page), 'Portree (nearest Admiralty station)');
    assert.equal(tideRow(page)[1], '\u25b2 09:00 4.4m');

    // Back to Shetland: this time the service refuses the key.
    w.planLocSelect(0);
    await settle(page);
    pending[2].reject('Admiralty API key is missing or invalid \u2014 check Settings.');
    await settle(page);
    assert.equal(note(page), 'Admiralty API key is missing or invalid \u2014 check Settings.');
    assert.equal(tideRow(page)[1].endsWith('% lit'), true);
    assert.deepEqual(page.errors, []);
  } finally {
    page.close();
  }
});

test('the key: stored in the keyring after typing pauses, never in local storage, failures told without it', async () => {
  let stored = [];
  let failStore = false;
  const bridge = makeBridge({
    secret_read: () => null,
    secret_store: (args) => {
      if (failStore) throw 'The desktop keyring is not available.';
      stored.push({ ...args });
      return null;
    },
    fetch_tide_events: lerwick,
  });
  const page = await shellPage(bridge, { 'orvane-plan-locations': [SHETLAND] });
  const w = page.window;
  const doc = page.document;
  try {
    w.navTo('plan');
    await settle(page);
    assert.equal(note(page), 'Add a free Admiralty API key in Settings for real tide times (UK waters only).');
    assert.equal(tideCalls(bridge).length, 0);

    w.navTo('obsidian');
    await settle(page);
    const section = doc.getElementById('tide-settings');
    assert.equal(section.hidden, false);
    assert.equal(section.querySelector('h2').textContent, 'Tide times (UK)');
    assert.equal(section.querySelectorAll('ol li').length, 5);
    const field = doc.getElementById('tide-api-key');
    assert.equal(field.type, 'password');
    assert.equal(field.placeholder, 'Leave blank to use moon-phase neaps/springs only');
    assert.equal(doc.querySelector('label[for="tide-api-key"]').textContent, 'Admiralty API key');
    for (const v of ['a', 'ab', ' abc-secret ']) {
      field.value = v;
      field.dispatchEvent(new w.Event('input'));
      await page.tick(100);
    }
    assert.deepEqual(stored, [], 'nothing stored while typing');
    await settle(page);
    assert.deepEqual(stored, [{ name: 'admiralty-key', value: ' abc-secret ' }]);
    await settle(page);
    assert.deepEqual(tideCalls(bridge).map((c) => c.args.apiKey), ['abc-secret'], 'one request, trimmed key');
    assert.equal(w.localStorage.getItem('orvane-admiralty-key'), null);

    failStore = true;
    field.value = 'second-secret';
    field.dispatchEvent(new w.Event('input'));
    await settle(page);
    const toast = doc.querySelector('.toast')?.textContent ?? '';
    assert.match(toast, /The desktop keyring is not available\./);
    assert.doesNotMatch(toast, /second-secret/);
    assert.equal(w.localStorage.getItem('orvane-admiralty-key'), null);
    assert.equal(bridge.calls.filter((c) => c.name === 'secret_read' && c.args.name === 'admiralty-key').length, 1);
    for (const el of doc.querySelectorAll('*')) {
      for (const a of el.attributes) assert.doesNotMatch(a.value, /secret/i.test(a.name) ? /$^/ : /abc-secret|second-secret/, `${el.tagName} ${a.name}`);
    }
  } finally {
    page.close();
  }
});

test('in a plain browser: no tide section, no tide note, the moon row, the key under local storage', async () => {
  const page = await loadPage({ localStorage: { 'orvane-plan-locations': [SHETLAND] } });
  const w = page.window;
  try {
    w.navTo('obsidian');
    await settle(page);
    assert.equal(page.document.getElementById('tide-settings').hidden, true);
    w.navTo('plan');
    await settle(page);
    assert.equal(note(page), '');
    assert.match(tideRow(page)[1], /% lit$/);
    await w._secretStore('admiralty-key', 'orvane-admiralty-key', 'web-key');
    assert.equal(w.localStorage.getItem('orvane-admiralty-key'), 'web-key');
    assert.equal(await w._secretRead('admiralty-key', 'orvane-admiralty-key'), 'web-key');
    await w._secretStore('admiralty-key', 'orvane-admiralty-key', '');
    assert.equal(w.localStorage.getItem('orvane-admiralty-key'), null);
  } finally {
    page.close();
  }
});
