// Bluetooth sync in the real page scripts under jsdom, over the desktop
// shell's native link (a stand-in bridge) and a scripted download engine:
// how records become dives, how each way a download can end is told to the
// diver, and when a computer's fingerprint is (and is not) remembered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const SERVICE = 'fe25c237-0ece-443c-b0aa-e02033e7029d';
const SUUNTO = '98ae7120-e62e-11e3-badd-0002a5d5c51b';
const LABEL = 'Shearwater Peregrine';
const FP_KEY = 'orvane-ble-fingerprint';
const J = (o) => JSON.stringify(o);
const plain = (x) => JSON.parse(JSON.stringify(x));

// One dive's records: a start, a waypoint a minute for `mins`, an end.
function diveLines(day, depth, mins) {
  const out = [J({ type: 'dive_start', n: day, datetime: `2025-03-${String(day).padStart(2, '0')}T09:30:00`, divetime: mins * 60, maxdepth: depth, o2: 0.32, he: 0 })];
  for (let i = 1; i <= mins; i++) out.push(J({ type: 'waypoint', t: 60 * i, d: i === mins ? 0 : depth }));
  out.push(J({ type: 'dive_end' }));
  return out;
}
const DEVINFO = J({ type: 'devinfo', model: 1, firmware: 92, serial: 170601533 });
const NEWEST = J({ type: 'newest_fingerprint', hex: 'a1b2c3d4' });
const end = (status, dives, errors = 0) => J({ type: 'end', status, dives, errors });
// A dive the engine began but could not finish reading, as it reports one.
const unreadLines = (n, datetime) => [
  J({ type: 'dive_start', n, datetime: datetime || null, divetime: 600, maxdepth: 9 }), J({ type: 'waypoint', t: 60, d: 9 }),
  J(datetime ? { type: 'dive_error', n, datetime } : { type: 'dive_error', n }),
];

// A desktop-shell page in folder mode whose one dive computer answers the
// native commands; `script` is what the engine "downloads": record lines,
// { drop: true } (the link goes), { packet: [bytes] } (the computer sends
// something and the engine reads it), { abort: reason } (a trap).
async function shellPage({ script = [], devices, store, folderPath = '/dives', scan, service = SERVICE } = {}) {
  let channel = null;
  const bridge = makeBridge({
    list_md_files: () => [],
    read_text_file: () => { throw 'No such file or directory (os error 2)'; },
    write_text_file: () => null,
    remove_file: () => null,
    ble_available: () => true,
    ble_scan: scan || (() => devices || [{ id: 'dev-1', name: 'Perdix', service }]),
    ble_connect: ({ id, onPacket }) => { channel = onPacket; return { id, name: 'Perdix', service }; },
    ble_write: () => null,
    ble_disconnect: () => null,
  });
  bridge.Channel = class { constructor() { this.onmessage = null; } close() {} };
  const storage = { ...SEEN, 'orvane-sync-mode': 'folder', 'orvane-folder-name': 'dives' };
  if (folderPath) storage['orvane-shell-vault-path'] = folderPath;
  if (store) storage[FP_KEY] = store;
  const page = await loadPage({ bridge, localStorage: storage });
  const w = page.window;
  await w._folderReadChain;
  const engineRuns = [];
  w.startDiveEngine = (opts) => {
    engineRuns.push({ vendor: opts.vendor, product: opts.product, fingerprint: opts.fingerprint });
    (async () => {
      for (const step of script) {
        await opts.transport.write(new Uint8Array([1, 2]));
        if (typeof step === 'string') opts.onLine(step);
        else if (step.drop) { channel.onmessage({ kind: 'closed', reason: 'notification stream ended' }); await opts.transport.read(32); }
        else if (step.packet) { channel.onmessage({ kind: 'data', data: step.packet }); await opts.transport.read(32); }
        else if (step.abort) { opts.onAbort(step.abort); return; }
      }
      opts.onExit(0);
    })();
    return Promise.resolve();
  };
  const status = () => page.document.getElementById('lf-uddf-status').textContent;
  const stored = () => JSON.parse(w.localStorage.getItem(FP_KEY) || '{}');
  return { page, w, bridge, engineRuns, status, stored, doc: page.document };
}

test('records become parsed dives: profile as delivered, gas label, local start time; stray and unfinished records are dropped', async () => {
  const { page, w } = await shellPage();
  const asm = w._bleAssembler(LABEL);
  const lines = [
    'not json', J({ type: 'waypoint', t: 1, d: 1 }), DEVINFO, NEWEST,
    J({ type: 'dive_start', n: 1, datetime: '2025-03-12T09:30:05', divetime: 1800, maxdepth: 18.44, o2: 0.32, he: 0 }),
    J({ type: 'waypoint', t: 10, d: 3.27, temp: 24.5, ndl: 99.0 }),
    J({ type: 'waypoint', t: 20, d: 18.44 }),
    J({ type: 'deco_event', t: 20, kind: 'safetystop', depth: 5.01 }),
    J({ type: 'progress', current: 50, maximum: 200 }),
    J({ type: 'dive_end' }),
    J({ type: 'dive_start', n: 2, datetime: null, divetime: 60, maxdepth: 2 }),
    J({ type: 'dive_end' }),
    ...unreadLines(3, '2025-03-11T08:15:00'),
    J({ type: 'dive_error', n: 4 }),
    J({ type: 'dive_error', n: 5, datetime: 'not a time' }),
    J({ type: 'dive_start', n: 6, datetime: '2025-03-10T09:00:00', divetime: 60, maxdepth: 2, o2: 0.21, he: 0.35 }),
    J({ type: 'waypoint', t: 10, d: 2 }),
    end('timeout', 6, 3),
  ];
  lines.forEach((l) => asm.line(l));
  assert.equal(asm.dives.length, 2, 'the unread dives and the last one, which never ended, are not collected');
  assert.deepEqual(plain(asm.unread), [{ n: 3, datetime: '2025-03-11T08:15:00' }, { n: 4, datetime: null }, { n: 5, datetime: null }]);
  assert.deepEqual(plain(asm.dives[0]), {
    maxDepth: 18.44, duration: 1800, startedAt: new Date(2025, 2, 12, 9, 30, 5).toISOString(), divenumber: null,
    waypoints: [{ t: 10, d: 3.27, temp: 24.5, ndl: 99 }, { t: 20, d: 18.44 }],
    events: [{ t: 20, type: 'safetystop', depth: 5.01 }],
    gpsLat: null, gpsLng: null, siteName: '', gas: w._gasMixLabel({ o2: 0.32, he: 0 }), tanksize: null, pstart: null, pend: null,
    computer: LABEL,
  });
  assert.equal(asm.dives[1].startedAt, null);
  assert.equal(asm.dives[1].gas, null);
  assert.equal(asm.serial, '170601533');
  assert.equal(asm.newestFingerprint, 'a1b2c3d4');
  assert.deepEqual(plain(asm.progress), { current: 50, maximum: 200 });
  // Complete means every dive was listed: one that failed to parse does not
  // leave a gap the next sync must fill.
  for (const [rec, complete] of [
    [null, false], [{ status: 'ok', errors: 0 }, true], [{ status: 'ok', errors: 1 }, true], [{ status: 'timeout', errors: 0 }, false],
  ]) assert.equal(w._bleDownloadComplete(rec), complete, J(rec));
  page.close();
});

test('the packet queue hands out one notification per read, splits a long one, and each read has its own time-out', async () => {
  const { page, w } = await shellPage();
  const q = w._blePacketQueue(40);
  q.push(new w.Uint8Array([1, 2, 3]));
  q.push(new w.Uint8Array([4]));
  assert.deepEqual([...await q.read(20)], [1, 2, 3], 'never joined with the next');
  assert.deepEqual([...await q.read(20)], [4]);
  const thirty = Array.from({ length: 30 }, (_, i) => i);
  q.push(new w.Uint8Array(thirty));
  assert.deepEqual([...await q.read(20)], thirty.slice(0, 20));
  assert.deepEqual([...await q.read(20)], thirty.slice(20));
  const waiting = q.read(20);
  q.push(new w.Uint8Array(thirty));
  assert.deepEqual([...await waiting], thirty.slice(0, 20), 'a waiting read gets the first part');
  assert.deepEqual([...await q.read(20)], thirty.slice(20));
  assert.equal((await q.read(20)).length, 0, 'nothing arrives: empty after the time-out');
  const last = q.read(20);
  q.fail();
  assert.equal((await last).length, 0);
  assert.equal((await q.read(20)).length, 0, 'after the link is gone every read is empty');
  page.close();
});

test('the fingerprint guess: one unit of the model gives its fingerprint, two give none, deleted dives give a full check', async () => {
  const { page, w } = await shellPage();
  const entry = (computer, hex, count) => ({ hex, computer, syncedAt: '2025-01-01T00:00:00.000Z', diveCountAtSync: count });
  const cases = [
    [{}, 5, {}],
    [{ 1: entry(LABEL, 'aa', 3) }, 5, { hex: 'aa' }],
    [{ 1: entry(LABEL, 'aa', 3) }, 3, { hex: 'aa' }],
    [{ 1: entry(LABEL, 'aa', 3) }, 2, { recovering: true }],
    [{ 1: entry(LABEL, 'aa', 3), 2: entry(LABEL, 'bb', 3) }, 5, {}],
    [{ 1: entry('Suunto EON Steel', 'aa', 3) }, 5, {}],
  ];
  for (const [store, count, want] of cases) {
    w.localStorage.setItem(FP_KEY, J(store));
    assert.deepEqual(plain(w._bleGuessFingerprint(LABEL, count)), want, J([store, count]));
  }
  w.localStorage.setItem(FP_KEY, '{broken');
  assert.deepEqual(plain(w._bleGuessFingerprint(LABEL, 0)), {});
  page.close();
});

const stored1 = { 170601533: { hex: 'old0fp00', computer: LABEL, syncedAt: '2025-01-01T00:00:00.000Z', diveCountAtSync: 0 } };

// Each way a download ends: what the diver reads, how many dives landed as
// new-dive candidates or a pre-fill, and the fingerprint kept afterwards.
const OUTCOMES = [
  { name: 'a clean full download', script: [DEVINFO, NEWEST, ...diveLines(12, 18, 30), ...diveLines(11, 22, 40), end('ok', 2)],
    status: /^2 new dives found/, landed: 2, fingerprint: 'a1b2c3d4' },
  { name: 'nothing new since the stored fingerprint', store: stored1, script: [DEVINFO, end('ok', 0)],
    status: `Already up to date — no new dives on your ${LABEL} since last sync.`, landed: 0, fingerprint: 'old0fp00', engineFp: 'old0fp00' },
  { name: 'the engine could not open the device', store: stored1, script: [],
    status: `Sync failed: your ${LABEL} didn’t answer — check it’s in Bluetooth mode and try again.`, landed: 0, fingerprint: 'old0fp00', engineFp: 'old0fp00' },
  { name: 'a time-out after one dive', script: [DEVINFO, NEWEST, ...diveLines(12, 18, 30), end('timeout', 1)],
    status: `The download from your ${LABEL} stopped early, but 1 dive came through first, reviewing those below. Sync again to get the rest.`,
    landed: 1, fingerprint: undefined },
  // The computer was read to the end: the dives that parsed land, the
  // cut-off moves on, and the diver learns which dive could not be read.
  { name: 'one dive failed to parse, its clock time known',
    script: [DEVINFO, NEWEST, ...unreadLines(1, '2027-03-14T09:30:00'), ...diveLines(11, 22, 40), end('ok', 2, 1)],
    status: /^Pre-filled below.* 1 dive couldn’t be read: 14 Mar 2027, 09:30\.$/, landed: 1, fingerprint: 'a1b2c3d4',
    unread: [{ n: 1, datetime: '2027-03-14T09:30:00' }] },
  { name: 'one dive failed to parse before its clock was read',
    script: [DEVINFO, NEWEST, ...diveLines(12, 18, 30), J({ type: 'dive_error', n: 2 }), ...diveLines(10, 22, 40), end('ok', 3, 1)],
    status: /^2 new dives found.* 1 dive couldn’t be read: dive 2 of this download\.$/, landed: 2, fingerprint: 'a1b2c3d4',
    unread: [{ n: 2, datetime: null }] },
  { name: 'every new dive failed to parse', store: stored1, engineFp: 'old0fp00',
    script: [DEVINFO, NEWEST, J({ type: 'dive_error', n: 1, datetime: '2027-03-14T09:30:00' }), J({ type: 'dive_error', n: 2 }), end('ok', 2, 2)],
    status: `2 dives on your ${LABEL} couldn’t be read: 14 Mar 2027, 09:30; dive 2 of this download.`, landed: 0, fingerprint: 'a1b2c3d4',
    unread: [{ n: 1, datetime: '2027-03-14T09:30:00' }, { n: 2, datetime: null }] },
  { name: 'a family this build cannot download', service: SUUNTO, label: 'Suunto EON Steel', script: [end('unsupported', 0)],
    status: 'Velmora can’t download from Suunto EON Steel yet. Export its dives as UDDF from the maker’s app and use Import.',
    landed: 0, fingerprint: undefined },
  { name: 'a computer that never answered the handshake', script: [end('timeout', 0)],
    status: `Sync failed: your ${LABEL} didn’t answer — check it’s in Bluetooth mode and try again.`, landed: 0, fingerprint: undefined },
  { name: 'a link error before the computer said anything', script: [end('io', 0)],
    status: `Sync failed: your ${LABEL} didn’t answer — check it’s in Bluetooth mode and try again.`, landed: 0, fingerprint: undefined },
  { name: 'a computer that answered, then went quiet before any dive', script: [{ packet: [1, 2, 3] }, end('timeout', 0)],
    status: `Sync failed: the download from your ${LABEL} stopped before any dives came through — try again.`, landed: 0, fingerprint: undefined },
  ...['protocol', 'dataformat'].map((why) => ({
    name: `an answer that could not be read (${why})`, script: [DEVINFO, end(why, 0)],
    status: `Sync failed: your ${LABEL} answered, but Velmora couldn’t read what it sent. ` +
      'Try again; if it keeps happening, export its dives as UDDF from the maker’s app and use Import.',
    landed: 0, fingerprint: undefined,
  })),
  { name: 'a dropped link after one dive', script: [DEVINFO, NEWEST, ...diveLines(12, 18, 30), { drop: true }, end('timeout', 1)],
    status: 'Connection dropped partway through, but 1 dive came through first, reviewing those below. Reconnect to get the rest.',
    landed: 1, fingerprint: undefined },
  { name: 'a dropped link before any dive', script: [DEVINFO, { drop: true }, end('timeout', 0)],
    status: `Connection to your ${LABEL} was lost before any dives came through — check it’s still on and try again.`, landed: 0, fingerprint: undefined },
  { name: 'an engine trap', script: [DEVINFO, { abort: 'unreachable' }],
    status: 'Sync failed: dive-computer engine aborted: unreachable', landed: 0, fingerprint: undefined },
];

for (const c of OUTCOMES) {
  test(`sync outcome: ${c.name}`, async () => {
    const { page, w, status, stored, engineRuns, bridge, doc } = await shellPage({ script: c.script, store: c.store, service: c.service });
    const label = c.label || LABEL;
    let landedCount = 0;
    const route = w._routeSyncedDives;
    w._routeSyncedDives = (list, label2, set) => {
      landedCount = list.length;
      assert.equal(label2, label);
      assert.equal(stored()['170601533']?.hex, c.store ? 'old0fp00' : undefined, 'nothing new is remembered before the dives have landed');
      return route(list, label, set);
    };
    await w.syncFromBluetooth();
    if (c.status instanceof RegExp) assert.match(status(), c.status); else assert.equal(status(), c.status);
    assert.equal(landedCount, c.landed);
    assert.equal(stored()['170601533']?.hex, c.fingerprint);
    assert.deepEqual(stored()['170601533']?.unread, c.unread);
    assert.equal(engineRuns[0].fingerprint, c.engineFp || '');
    assert.deepEqual(engineRuns.map((r) => r.vendor + ' ' + r.product), [label]);
    assert.equal(bridge.calls.filter((x) => x.name === 'ble_disconnect').length >= 1, true, 'the link is always closed');
    assert.equal(doc.getElementById('lf-ble-cancel').hidden, true);
    assert.equal(doc.getElementById('lf-ble-progress').hidden, true);
    assert.equal(w._activeSync, null);
    page.close();
  });
}

test('a second tap while the first sync is starting starts nothing', async () => {
  const { page, w, bridge, engineRuns } = await shellPage({ script: [DEVINFO, end('ok', 0)] });
  await Promise.all([w.syncFromBluetooth(), w.syncFromBluetooth(), w.syncFromBluetooth()]);
  assert.equal(bridge.calls.filter((x) => x.name === 'ble_scan').length, 1);
  assert.equal(engineRuns.length, 1);
  await w.syncFromBluetooth();
  assert.equal(engineRuns.length, 2, 'a tap after the sync has ended syncs again');
  page.close();
});

test('before any Bluetooth: refusals and connection failures are told plainly', async () => {
  const cases = [
    [{ folderPath: '' }, /^Set a folder or connect Obsidian in Settings & data first/, 0],
    [{ devices: [] }, 'Connection failed: No dive computer found. Put it in Bluetooth mode and try again.', 1],
    [{ scan: () => { throw 'No Bluetooth adapter found. Check Bluetooth is turned on for this Mac.'; } },
      'Connection failed: No Bluetooth adapter found. Check Bluetooth is turned on for this Mac.', 1],
  ];
  for (const [opts, want, scans] of cases) {
    const { page, w, bridge, status, engineRuns } = await shellPage(opts);
    await w.syncFromBluetooth();
    if (want instanceof RegExp) assert.match(status(), want); else assert.equal(status(), want);
    assert.equal(bridge.calls.filter((x) => x.name === 'ble_scan').length, scans);
    assert.equal(engineRuns.length, 0);
    page.close();
  }
});

test('several computers in range: the picker names each (escaped), and Cancel ends quietly', async () => {
  const evil = '<img src=x onerror="alert(1)">Teric';
  const { page, w, doc, bridge, engineRuns } = await shellPage({
    devices: [{ id: 'a', name: 'Perdix', service: SERVICE }, { id: 'b', name: evil, service: SERVICE }],
  });
  const done = w.syncFromBluetooth();
  while (!doc.querySelector('#lf-uddf-status button')) await new Promise((r) => setTimeout(r, 5));
  const st = doc.getElementById('lf-uddf-status');
  assert.equal(st.querySelector('img'), null);
  assert.deepEqual([...st.querySelectorAll('button')].map((b) => b.textContent), ['Perdix', evil, 'Cancel']);
  assert.match(st.textContent, /^Which dive computer\?/);
  [...st.querySelectorAll('button')].pop().click();
  await done;
  assert.equal(bridge.calls.filter((x) => x.name === 'ble_connect').length, 0);
  assert.equal(engineRuns.length, 0);
  assert.equal(st.hidden, true);
  page.close();
});

test('Settings lists synced computers newest first, escaped, and Forget makes the next sync a full one', async () => {
  const store = {
    11: { hex: 'aa', computer: LABEL, syncedAt: '2025-01-01T08:00:00.000Z', diveCountAtSync: 1 },
    22: { hex: 'bb', computer: '<b>EON</b>', syncedAt: '2025-02-01T08:00:00.000Z', diveCountAtSync: 1 },
    33: { hex: 'cc' },
  };
  const { page, w, doc } = await shellPage({ store });
  w._renderBleSyncHistory();
  const list = doc.getElementById('ble-sync-history-list');
  const rows = () => [...list.querySelectorAll('.ble-history-row strong')].map((s) => s.textContent);
  assert.deepEqual(rows(), ['<b>EON</b>', LABEL, 'Unknown computer']);
  assert.equal(list.querySelector('b'), null);
  const when = new Date('2025-01-01T08:00:00.000Z');
  const hhmm = String(when.getHours()).padStart(2, '0') + ':' + String(when.getMinutes()).padStart(2, '0');
  assert.ok(list.textContent.includes(`Serial 11 · last synced ${when.getDate()} ${['Jan', 'Dec'][when.getMonth() === 0 ? 0 : 1]} ${when.getFullYear()}, ${hhmm}`),
    list.textContent);
  assert.match(list.textContent, /Serial 33 · last synced unknown time/);
  list.querySelector('button[data-serial="11"]').click();
  assert.deepEqual(rows(), ['<b>EON</b>', 'Unknown computer']);
  assert.deepEqual(plain(w._bleGuessFingerprint(LABEL, 5)), {});
  assert.equal(w.forgetBluetoothSyncHistory('11'), false);
  w.forgetBluetoothSyncHistory('22');
  w.forgetBluetoothSyncHistory('33');
  w._renderBleSyncHistory();
  assert.equal(list.textContent, 'No dive computers synced yet.');
  page.close();
});

test('Settings names the dives the last sync could not read; "Download everything again" makes the next sync a full one, once', async () => {
  const store = {
    170601533: { hex: 'a1b2c3d4', computer: LABEL, syncedAt: '2027-03-15T08:00:00.000Z', diveCountAtSync: 0,
      unread: [{ n: 1, datetime: '2027-03-14T09:30:00' }, { n: 4, datetime: null }] },
    22: { hex: 'bb', computer: 'Suunto EON Steel', syncedAt: '2025-02-01T08:00:00.000Z', diveCountAtSync: 0 },
  };
  const { page, w, doc, stored, engineRuns, status } = await shellPage({
    store, script: [DEVINFO, NEWEST, ...diveLines(12, 18, 30), end('ok', 1)],
  });
  w._renderBleSyncHistory();
  const section = doc.getElementById('set-ble-history').closest('section');
  assert.equal(section.querySelector('[onclick]'), null, 'buttons are wired by the script, not inline');
  const list = doc.getElementById('ble-sync-history-list');
  const unreadLines = () => [...list.querySelectorAll('.ble-history-unread')].map((e) => e.textContent);
  const againButtons = () => [...list.querySelectorAll('button')].filter((b) => b.textContent === 'Download everything again');
  assert.deepEqual(unreadLines(), ['The last sync couldn’t read 2 dives: 14 Mar 2027, 09:30; dive 4 of that download.'],
    'only the computer with unread dives has the line; an entry without the key reads as before');
  assert.equal(againButtons().length, 1);

  againButtons()[0].click();
  assert.equal(againButtons().length, 0, 'the action is offered once');
  assert.deepEqual(unreadLines(), ['The last sync couldn’t read 2 dives: 14 Mar 2027, 09:30; dive 4 of that download. ' +
    'The next sync downloads everything again.']);
  assert.equal(stored()['170601533'].computer, LABEL, 'the computer stays in the list');
  assert.equal(stored()['170601533'].hex, '');
  assert.deepEqual(plain(w._bleGuessFingerprint(LABEL, 5)), {}, 'no cut-off: a full download');
  assert.equal(stored()['22'].hex, 'bb', 'other computers keep theirs');

  await w.syncFromBluetooth();
  assert.equal(engineRuns[0].fingerprint, '');
  assert.match(status(), /^Pre-filled below/);
  w._renderBleSyncHistory();
  assert.deepEqual(unreadLines(), [], 'a clean sync leaves nothing unread');
  assert.equal(againButtons().length, 0);
  assert.equal(stored()['170601533'].hex, 'a1b2c3d4');
  page.close();
});

test('progress reads as a percentage with the dives so far', async () => {
  const { page, w, doc } = await shellPage();
  const bar = doc.getElementById('lf-ble-progress');
  for (const [cur, max, n] of [[1, 3, 0], [2, 3, 1], [5, 4, 2]]) {
    w._bleShowProgress({ current: cur, maximum: max }, n);
    const pct = Math.min(100, 100 * cur / max);
    const want = Math.round(pct) + '%' + (n ? ` · ${n} dive${n === 1 ? '' : 's'} so far` : '');
    assert.equal(bar.querySelector('.dc-progress-label').textContent, want);
    assert.equal(bar.getAttribute('aria-valuetext'), want);
    assert.equal(bar.getAttribute('aria-valuenow'), String(Math.floor(pct)));
    assert.equal(parseFloat(bar.querySelector('.dc-progress-fill').style.width), Number(pct.toFixed(1)));
    assert.equal(bar.hidden, false);
  }
  page.close();
});

test('the families this version syncs are named by make, on request', async () => {
  const page = await loadPage({ localStorage: { 'orvane-welcome-seen': '1' }, hash: 'settings' });
  const w = page.window;
  w.listDiveEngineFamilies = async () => [
    { vendor: 'Shearwater', product: 'Perdix', supported: true }, { vendor: 'Shearwater', product: 'Teric', supported: true },
    { vendor: 'Suunto', product: 'EON Steel', supported: false }, { vendor: 'Acme <b>', product: 'X', supported: false },
  ];
  const button = page.document.querySelector('.ble-families button');
  const line = page.document.querySelector('.ble-families');
  button.click();
  while (line.contains(button)) await new Promise((r) => setTimeout(r, 5));
  assert.equal(line.textContent, 'This version syncs Shearwater (Perdix, Teric). Not in this version: Suunto (EON Steel); Acme <b> (X).');
  assert.equal(line.querySelector('b'), null, 'names are text, never markup');
  page.close();
});
