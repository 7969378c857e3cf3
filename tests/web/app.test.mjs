import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

// Values made in the page's realm compare by shape, not by prototype.
const plain = (x) => JSON.parse(JSON.stringify(x));

function twelveDives() {
  return Array.from({ length: 12 }, (_, i) => ({
    id: 1000 + i, uid: 'dl_seed' + String(i).padStart(3, '0'), divenum: 12 - i,
    date: '2025-06-0' + ((i % 9) + 1), site: 'Site ' + i, marine: [], videos: [],
  }));
}

function fill(doc, values) {
  for (const [id, v] of Object.entries(values)) doc.getElementById(id).value = v;
}

// A controllable clock for the page's timers (the page calls the global
// setTimeout, which is the window's).
function fakeClock(window) {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  window.setTimeout = (fn, ms = 0) => { timers.set(++seq, { at: now + ms, fn }); return seq; };
  window.clearTimeout = (id) => { timers.delete(id); };
  return {
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

test('boot: clean load, today in UTC on the form, next number from the largest integer dive number', async () => {
  const page = await loadPage({
    localStorage: { 'orvane-dives': [{ id: 1, divenum: 7 }, { id: 2, divenum: '12' }, { id: 3, divenum: 'x' }] },
  });
  const { document: doc } = page;
  assert.deepEqual(page.errors, []);
  assert.equal(doc.getElementById('f-date').value, new Date().toISOString().slice(0, 10));
  assert.equal(doc.getElementById('f-divenum').value, '13');
  assert.equal(doc.getElementById('total-count').textContent, '3');
  assert.ok(doc.getElementById('panel-history').classList.contains('active'));
  assert.equal(doc.querySelectorAll('.panel.active').length, 1);
  assert.ok(doc.body.classList.contains('is-web'), 'outside a shell the page is marked as web');
  assert.ok(doc.getElementById('panel-log').classList.contains('has-dives'));
  page.close();
});

test('boot: a damaged dive cache does not stop the page', async () => {
  const page = await loadPage({ localStorage: { 'orvane-dives': '{not json' } });
  assert.deepEqual(plain(page.window.dives), []);
  assert.equal(page.document.getElementById('total-count').textContent, '0');
  assert.ok(page.document.getElementById('panel-history').classList.contains('active'));
  page.close();
});

test('saving a new dive with the number left empty takes count + 1 and prepares the next form', async () => {
  const page = await loadPage({ localStorage: { 'orvane-dives': twelveDives(), 'orvane-welcome-seen': '1' } });
  const { window: w, document: doc } = page;
  w.show('log');
  fill(doc, {
    'f-divenum': '', 'f-date': '2025-07-01', 'f-trip': 'Komodo 2025', 'f-region': 'Komodo',
    'f-location': 'Indonesia', 'f-watertype': 'Brackish', 'f-tanktype': 'Aluminium', 'f-tanksize': '11.1',
    'f-liveaboard': 'MV Sea Dragon', 'f-title': 'Mantas!', 'f-site': 'Manta Alley', 'f-depth': '18',
    'f-time': '50', 'f-pstart': '200', 'f-pend': '60', 'f-notes': 'Four mantas', 'f-buddy': 'Ana',
    'f-gas': 'Nitrox 32', 'f-gps-lat': '0', 'f-gps-lng': '119.5', 'f-safety-stop-depth': '4.5',
    'f-deco-stop-depth': 'abc',
  });
  page.set('sightings', [{ scientificName: 'Mobula alfredi', commonName: 'Reef manta', validated: true }]);

  w.saveDive();

  const stored = JSON.parse(w.localStorage.getItem('orvane-dives'));
  assert.equal(stored.length, 13);
  const d = stored[0];
  assert.equal(d.divenum, 13);
  assert.match(d.uid, /^dl_[0-9a-z]{7}$/);
  assert.equal(d._pendingSync, true);
  assert.deepEqual(d.videos, []);
  assert.equal(w.lastSavedDiveId, d.id);
  assert.equal(d.site, 'Manta Alley');
  assert.equal(d.tanktype, 'Aluminium');
  assert.equal(d.gps_lat, null, 'a latitude of 0 is no coordinate');
  assert.equal(d.gps_lng, 119.5);
  assert.equal(d.safety_stop_depth, 4.5);
  assert.equal(d.deco_stop_depth, null);
  assert.deepEqual(d.marine.map((s) => s.commonName), ['Reef manta']);
  assert.notEqual(w.dives[0].marine[0], w.sightings[0], 'sightings are copied, not shared');

  // Next form: kept values stay, the dive's own values are gone, defaults are back.
  const val = (id) => doc.getElementById(id).value;
  assert.equal(val('f-divenum'), '14');
  assert.equal(doc.getElementById('divenum-auto-label').hidden, false);
  for (const [id, v] of Object.entries({
    'f-date': '2025-07-01', 'f-trip': 'Komodo 2025', 'f-region': 'Komodo', 'f-location': 'Indonesia',
    'f-watertype': 'Brackish', 'f-tanktype': 'Aluminium', 'f-tanksize': '11.1', 'f-liveaboard': 'MV Sea Dragon',
  })) assert.equal(val(id), v, id + ' is kept for the next dive');
  for (const id of ['f-title', 'f-site', 'f-depth', 'f-time', 'f-pstart', 'f-pend', 'f-notes', 'f-buddy', 'f-gps-lng']) {
    assert.equal(val(id), '', id + ' is cleared');
  }
  assert.equal(val('f-gas'), 'Air');
  assert.equal(val('f-safety-stop-depth'), '5');
  assert.equal(val('f-safety-stop-time'), '3');
  assert.equal(w.sightings.length, 0);
  assert.equal(doc.getElementById('saved-bar').hidden, false);
  assert.equal(doc.getElementById('saved-bar-file').textContent, 'dive-013-manta-alley.md');
  assert.equal(doc.getElementById('total-count').textContent, '13');
  assert.deepEqual(page.errors, []);
  page.close();
});

test('saving hands the dive to the active backend without waiting, and a failing write stays pending', async () => {
  const page = await loadPage({ localStorage: { 'orvane-sync-mode': 'folder', 'orvane-welcome-seen': '1' } });
  const { window: w } = page;
  const written = [];
  w.writeToFolder = (dive) => { written.push(dive.site); return Promise.reject(new Error('disk full')); };
  w.show('log');
  page.document.getElementById('f-site').value = 'Shark Point';
  w.saveDive();
  assert.deepEqual(written, ['Shark Point']);
  await page.tick(10);
  assert.equal(JSON.parse(w.localStorage.getItem('orvane-dives'))[0]._pendingSync, true);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('editing keeps identity and fields the form does not show, and back returns to where the edit began', async () => {
  const dive = {
    id: 77, uid: 'dl_keepme1', divenum: 5, site: 'Old Site', date: '2024-01-02', gas: 'Heliox 21/35',
    location: 'Atlantis', tanksize: '', marine: [{ scientificName: 'Mola mola', commonName: 'Sunfish', validated: true, clips: [{ video: 'a.mp4' }] }],
    videos: [{ file: 'a.mp4' }], profileState: 'attached', _filename: 'dive-005-old-site.md', _pendingSync: false,
  };
  const page = await loadPage({ localStorage: { 'orvane-dives': [dive], 'orvane-welcome-seen': '1' } });
  const { window: w, document: doc } = page;
  w.show('stats');
  w.openEdit(77);

  assert.equal(w.editingId, 77);
  assert.ok(doc.getElementById('panel-log').classList.contains('active'));
  assert.ok(doc.getElementById('panel-log').classList.contains('editing'));
  assert.equal(doc.getElementById('log-title').textContent, 'Edit a dive');
  assert.equal(doc.getElementById('edit-banner-text').textContent,
    '\u270E Editing dive 5 \u2014 Old Site \u2014 saving updates the existing dive.');
  assert.equal(doc.getElementById('save-btn').textContent, 'Save changes \u2192');
  assert.equal(doc.getElementById('f-gas').value, 'Air', 'an unknown gas falls back to Air');
  assert.equal(doc.getElementById('f-location').value, '', 'an unknown country is unselected');
  assert.equal(doc.getElementById('f-tanksize').value, '12');
  assert.equal(doc.getElementById('f-safety-stop-depth').value, '5');
  assert.ok(doc.getElementById('cs-marine').classList.contains('open'));
  assert.ok(!doc.getElementById('cs-dive').classList.contains('open'));
  assert.deepEqual(plain(w.sightings).map((s) => s.commonName), ['Sunfish']);
  w.sightings[0].commonName = 'changed on the form';
  assert.equal(w.dives[0].marine[0].commonName, 'Sunfish', 'the working list is a copy');

  doc.getElementById('f-site').value = 'New Site';
  doc.getElementById('f-divenum').value = '';
  w.saveDive();

  const saved = plain(w.dives[0]);
  assert.equal(w.dives.length, 1);
  assert.equal(saved.id, 77);
  assert.equal(saved.uid, 'dl_keepme1');
  assert.equal(saved.site, 'New Site');
  assert.equal(saved.divenum, '', 'an emptied number stays empty on an edit');
  assert.deepEqual(saved.videos, [{ file: 'a.mp4' }]);
  assert.equal(saved.profileState, 'attached');
  assert.equal(saved._filename, 'dive-005-old-site.md');
  assert.equal(saved._pendingSync, true);
  assert.equal(w.editingId, null);
  assert.equal(w.lastSavedDiveId, null, 'edits never change the last saved new dive');
  assert.equal(doc.getElementById('log-title').textContent, 'Log a dive');
  assert.equal(doc.getElementById('edit-banner').hidden, true);
  assert.equal(doc.getElementById('save-btn').textContent, 'Save dive \u2192');
  assert.equal(doc.getElementById('f-site').value, '', 'leaving edit mode resets the form');

  // The save went back one history entry: to the panel the edit came from.
  await new Promise((r) => w.addEventListener('popstate', r, { once: true }));
  assert.ok(doc.getElementById('panel-stats').classList.contains('active'));
  assert.deepEqual(page.errors, []);
  page.close();
});

test('an edit whose dive vanished saves nothing and leaves edit mode; leaving the log panel abandons an edit', async () => {
  const page = await loadPage({
    localStorage: { 'orvane-dives': [{ id: 1, divenum: 1, site: 'A' }, { id: 2, divenum: 2, site: 'B' }], 'orvane-welcome-seen': '1' },
  });
  const { window: w, document: doc } = page;
  w.openEdit(1);
  page.set('dives', w.dives.filter((d) => d.id !== 1));
  doc.getElementById('f-site').value = 'Changed';
  w.saveDive();
  assert.equal(w.editingId, null);
  assert.deepEqual(plain(w.dives).map((d) => d.site), ['B']);
  assert.match(doc.getElementById('toast-stack').textContent, /no longer in your log/);

  w.openEdit(2);
  doc.getElementById('f-site').value = 'Half typed';
  w.show('history');
  assert.equal(w.editingId, null);
  assert.equal(w.dives[0].site, 'B');
  assert.equal(doc.getElementById('f-site').value, '');
  w.openEdit(12345); // unknown id: nothing happens
  assert.equal(w.editingId, null);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('deleting removes sidecars before the note, and a dive never written deletes no file', async () => {
  const page = await loadPage({
    localStorage: {
      'orvane-dives': [
        { id: 1, divenum: 1, site: 'Written', _filename: 'dive-001-written.md' },
        { id: 2, divenum: 2, site: 'Cached only' },
      ],
      'orvane-welcome-seen': '1',
    },
  });
  const { window: w } = page;
  const calls = [];
  w.deleteSidecar = async (d) => { calls.push('footage:' + d.id); };
  w.deleteProfileSidecar = async (d) => { calls.push('profile:' + d.id); };
  w._deleteBackendFile = async (name) => { calls.push('note:' + name); };

  await w.deleteDive(1);
  assert.deepEqual(calls, ['footage:1', 'profile:1', 'note:dive-001-written.md']);
  calls.length = 0;
  await w.deleteDive(2);
  assert.deepEqual(calls, ['footage:2', 'profile:2']);
  assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-dives')), []);
  assert.equal(page.document.getElementById('total-count').textContent, '0');

  // A failing backend still removes the dive from the log.
  page.set('dives', [{ id: 3, site: 'X', _filename: 'dive-000-x.md' }]);
  w._deleteBackendFile = async () => { throw new Error('refused'); };
  await w.deleteDive(3);
  assert.equal(w.dives.length, 0);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('exit time is entry time plus bottom time, wrapping past midnight', async () => {
  const page = await loadPage();
  const { window: w, document: doc } = page;
  const cases = [
    // entry, bottom time, exit before, expected exit
    ['23:30', '45', '', '00:15'],
    ['09:05', '60', '', '10:05'],
    ['08:15', '1500', '', '09:15'],
    ['10:00', '0', '11:11', '11:11'],
    ['10:00', '45.5', '11:11', '11:11'],
    ['10:00', 'abc', '', ''],
    ['', '45', '07:00', '07:00'],
  ];
  for (const [entry, time, before, expected] of cases) {
    fill(doc, { 'f-entrytime': entry, 'f-time': time, 'f-exittime': before });
    w.calcExitTime();
    assert.equal(doc.getElementById('f-exittime').value, expected, `${entry} + ${time}`);
  }
  // Typing into the bottom time fills the exit time as you go.
  fill(doc, { 'f-entrytime': '14:50', 'f-time': '25', 'f-exittime': '' });
  doc.getElementById('f-time').dispatchEvent(new w.Event('input', { bubbles: true }));
  assert.equal(doc.getElementById('f-exittime').value, '15:15');
  page.close();
});

test('the two-tap guard arms, runs on the second tap, and disarms itself after three seconds', async () => {
  const page = await loadPage();
  const { window: w, document: doc } = page;
  const clock = fakeClock(w);
  const b = doc.createElement('button');
  b.innerHTML = '<svg></svg>Delete';
  doc.body.appendChild(b);
  let runs = 0;
  const action = () => { runs++; };

  w.armDelete(b, action, 'Confirm delete?');
  assert.ok(b.classList.contains('is-armed'));
  assert.equal(b.getAttribute('aria-pressed'), 'true');
  assert.equal(b.textContent, 'Confirm delete?');
  clock.advance(2999);
  assert.ok(b.classList.contains('is-armed'));
  clock.advance(1);
  assert.ok(!b.classList.contains('is-armed'));
  assert.equal(b.getAttribute('aria-pressed'), 'false');
  assert.equal(b.innerHTML, '<svg></svg>Delete', 'the original content comes back');
  assert.equal(runs, 0, 'left alone it does nothing');

  w.armDelete(b, action, 'Confirm delete?');
  clock.advance(1500);
  w.armDelete(b, action, 'Confirm delete?');
  assert.equal(runs, 1);
  assert.ok(!b.classList.contains('is-armed'));
  assert.equal(b.innerHTML, '<svg></svg>Delete');
  clock.advance(5000);
  assert.equal(runs, 1, 'the expired timer does not fire the action');

  // Without an armed label the content is untouched.
  w.armDelete(b, action);
  assert.equal(b.innerHTML, '<svg></svg>Delete');
  assert.ok(b.classList.contains('is-armed'));
  page.close();
});

test('the dive-type texture table answers only for dive types', async () => {
  const page = await loadPage();
  const T = page.window.TYPE_TEXTURE;
  const expected = {
    Boat: 'solid', Shore: 'dots', Drift: 'arcs', Night: 'dots', Cave: 'horizontal',
    Wreck: 'diagR', Reef: 'solid', Wall: 'vertical', Pinnacle: 'diagL', Muck: 'horizontal',
  };
  for (const [type, pattern] of Object.entries(expected)) assert.equal(T[type], pattern, type);
  for (const other of ['constructor', '__proto__', 'toString', 'hasOwnProperty', 'boat', '', 'undefined']) {
    assert.equal(T[other], undefined, JSON.stringify(other));
  }
  assert.deepEqual(Object.keys(T), Object.keys(expected));
  page.close();
});

test('texture switches: labels need textures on; a throwing storage reads as defaults', async () => {
  const page = await loadPage();
  const { window: w, document: doc } = page;
  const root = doc.documentElement;
  w.toggleTexLabels();
  assert.equal(w._texLabelsOn(), false, 'labels do nothing while textures are off');
  assert.equal(w.localStorage.getItem('orvane-tex-labels'), null);
  assert.equal(doc.getElementById('tex-labels-switch').disabled, true);
  w.toggleTexTypes();
  assert.ok(root.classList.contains('tex-types'));
  assert.equal(doc.getElementById('tex-labels-switch').disabled, false);
  w.toggleTexLabels();
  assert.equal(w._texLabelsOn(), true);
  w.toggleTexTypes();
  assert.equal(w._texLabelsOn(), false, 'labels follow textures off');
  assert.ok(!root.classList.contains('tex-types'));
  page.close();

  const broken = await loadPage({
    colorScheme: 'dark',
    beforeScripts(win) {
      const real = win.localStorage;
      const prefs = /^orvane-(theme|tex-types|tex-labels)$/;
      const proxy = {
        getItem: (k) => { if (prefs.test(k)) throw new Error('SecurityError'); return real.getItem(k); },
        setItem: (k, v) => { if (prefs.test(k)) throw new Error('QuotaExceededError'); return real.setItem(k, v); },
        removeItem: (k) => real.removeItem(k),
      };
      Object.defineProperty(win, 'localStorage', { value: proxy, configurable: true });
    },
  });
  assert.deepEqual(broken.errors, []);
  assert.ok(broken.document.documentElement.classList.contains('theme-harbour'), 'system dark still applies');
  broken.window.setThemePreference('light');
  broken.window.toggleTexTypes();
  assert.equal(broken.window._texTypesOn(), false);
  assert.deepEqual(broken.errors, []);
  broken.close();
});

test('legal texts load once, show a clear message offline, and retry on the next opening', async () => {
  const requests = [];
  let online = false;
  const page = await loadPage({
    fetch: (url) => {
      // The endpoints file is read once at start; only the legal texts count here.
      if (String(url) !== 'endpoints.json') requests.push(String(url));
      if (!online) return Promise.reject(new TypeError('Failed to fetch'));
      return Promise.resolve({ ok: true, status: 200, text: () => Promise.resolve('GNU GENERAL PUBLIC LICENSE <b>v3</b>') });
    },
  });
  const { window: w, document: doc } = page;
  assert.equal(await w.loadLicence(), false);
  assert.equal(doc.getElementById('licence-text').textContent,
    'Could not load this offline. It also ships as LICENSE.md alongside the app.');
  online = true;
  assert.equal(await w.loadLicence(), true);
  assert.equal(doc.getElementById('licence-text').textContent, 'GNU GENERAL PUBLIC LICENSE <b>v3</b>');
  assert.equal(doc.getElementById('licence-text').children.length, 0, 'shown as plain text');
  await w.loadLicence();
  assert.deepEqual(requests, ['LICENSE.md', 'LICENSE.md']);
  await w.loadNotices();
  assert.deepEqual(requests.slice(2), ['THIRD-PARTY-NOTICES.txt']);
  page.close();
});

test('a second confirm while one is open resolves false at once; toasts are plain text', async () => {
  const page = await loadPage();
  const { window: w, document: doc } = page;
  const first = w.confirmAction('Delete <b>everything</b>?', { confirmLabel: 'Delete', danger: true });
  assert.equal(await w.confirmAction('Second?'), false);
  assert.equal(doc.querySelectorAll('#confirm-overlay').length, 1);
  assert.equal(doc.querySelector('#confirm-overlay .dialog-message').textContent, 'Delete <b>everything</b>?');
  assert.equal(doc.activeElement.textContent, 'Cancel', 'focus starts on cancel');
  doc.querySelector('#confirm-overlay .btn-danger').click();
  assert.equal(await first, true);

  const t = w.showToast('<img src=x onerror="window.__owned=1">', { variant: 'error' });
  assert.equal(t.querySelector('img'), null);
  assert.equal(t.getAttribute('role'), 'alert');
  assert.equal(w.showToast('ok').getAttribute('role'), 'status');
  assert.equal(w.esc(`<a href="x">'&'</a>`), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
  assert.equal(w.esc(null), '');
  assert.equal(w.esc(undefined), '');
  assert.equal(w.esc(0), '0');
  page.close();
});

test('platform tests tell the hosts apart by the bridge and the user agent', async () => {
  const cases = [
    [{}, [false, false, false]],
    [{ bridge: { invoke: () => Promise.resolve() } }, [true, true, false]],
    [{ bridge: { invoke: () => Promise.resolve() }, userAgent: 'Mozilla/5.0 (Linux; ANDROID 14)' }, [true, false, true]],
  ];
  for (const [opts, [shell, desktop, android]] of cases) {
    const page = await loadPage({ ...opts, localStorage: { 'orvane-sync-mode': 'none' } });
    const w = page.window;
    assert.deepEqual([w.isShell(), w.isDesktopShell(), w.isAndroidShell()], [shell, desktop, android]);
    assert.equal(page.document.body.classList.contains('is-web'), !shell);
    // The mobile shell can only keep dives in a folder.
    assert.equal(w.syncMode, android ? 'folder' : 'none');
    assert.equal(w.localStorage.getItem('orvane-sync-mode'), android ? 'folder' : 'none');
    page.close();
  }
});

test('a choice runs its pick inside the click, then closes and gives focus back', async () => {
  const page = await loadPage();
  const { window: w, document: doc } = page;
  const opener = doc.getElementById('save-btn');
  opener.focus();
  const picked = [];
  w.chooseAction('Share this dive', [
    { label: 'View only', detail: 'They can read it', onPick: () => picked.push('view') },
    { label: 'Copy <to> log', onPick: () => picked.push('copy') },
  ]);
  w.chooseAction('ignored while one is open', [{ label: 'x', onPick: () => picked.push('x') }]);
  const buttons = [...doc.querySelectorAll('#confirm-overlay button')];
  assert.deepEqual(buttons.map((b) => b.textContent), ['View onlyThey can read it', 'Copy <to> log', 'Cancel']);
  assert.equal(doc.activeElement, buttons[0]);
  // Shift+Tab from the first choice wraps to Cancel.
  buttons[0].dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Tab', shiftKey: true, bubbles: true }));
  assert.equal(doc.activeElement, buttons[2]);

  buttons[1].click();
  assert.deepEqual(picked, ['copy'], 'picked during the click itself');
  await new Promise((r) => w.addEventListener('popstate', r, { once: true }));
  assert.equal(doc.getElementById('confirm-overlay'), null);
  assert.equal(doc.activeElement, opener);
  assert.deepEqual(page.errors, []);
  page.close();
});

test('the home-screen hint shows only in an iPhone or iPad browser tab, until dismissed', async () => {
  const iphone = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 Mobile/15E148 Safari/604.1';
  const cases = [
    [{ userAgent: iphone }, true],
    [{ userAgent: iphone, localStorage: { 'orvane-ios-install-seen': '1' } }, false],
    [{ userAgent: iphone, media: { '(display-mode: standalone)': true } }, false],
    [{ userAgent: iphone, bridge: { invoke: () => Promise.resolve() } }, false],
    [{ userAgent: 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120' }, false],
  ];
  for (const [opts, shown] of cases) {
    const page = await loadPage(opts);
    const card = page.document.getElementById('ios-install-card');
    assert.equal(card.hidden, !shown, JSON.stringify(opts));
    if (shown) {
      card.querySelector('button').click();
      assert.equal(card.hidden, true);
      assert.equal(page.window.localStorage.getItem('orvane-ios-install-seen'), '1');
    }
    page.close();
  }
});
