// The dive file in jsdom with the real page scripts: the cylinder gauge,
// the two layouts' rules, the species order, the overview tiles, escaping,
// and opening and closing through the overlay stack.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './harness.mjs';

function baseDive(over = {}) {
  return {
    id: 101, uid: 'dl_test001', divenum: 7, date: '2026-05-13', site: 'Blue Corner', region: 'Koror', location: 'Palau',
    trip: 'Palau 2026', entry: 'Drift', depth: 28, avgdepth: '', time: 52, vis: 20, temp: 28, current: 'Slight',
    weather: 'Sunny', watertype: 'Salt', pstart: 200, pend: 60, gas: 'Air', tanktype: 'Steel', tanksize: 12,
    suit: '3mm', weight: 4, buddy: 'Ana', liveaboard: '', signoff: '', certnum: '', gps_lat: null, gps_lng: null,
    entrytime: '09:05', exittime: '10:00', safety_stop_depth: 5, safety_stop_time: 3, title: '', notes: '',
    marine: [], videos: [], ...over,
  };
}

async function open(divesList, options = {}) {
  const page = await loadPage({
    localStorage: { 'orvane-dives': divesList, 'orvane-welcome-seen': '1' },
    beforeScripts: options.beforeScripts,
  });
  return page;
}

// Values built in the page's realm compare structurally only as plain data.
const plain = (v) => JSON.parse(JSON.stringify(v));

function tankGeometry(svg) {
  const fill = svg.querySelector('.df-tank-fill');
  return { x: Number(fill.getAttribute('x')), width: Number(fill.getAttribute('width')) };
}

test('cylinder: fill from the right, numbers on the fill only where the fill reaches them', async () => {
  const cases = [
    { pstart: 200, pend: 190 },
    { pstart: 200, pend: 20 },
    { pstart: 232, pend: 100 },
    { pstart: 200, pend: 0 },
    { pstart: 200, pend: 230 }, // a refill reading: never more than a full cylinder
  ];
  const page = await open(cases.map((c, i) => baseDive({ id: 200 + i, ...c })));
  try {
    const w = page.window;
    for (const [i, c] of cases.entries()) {
      const host = w.document.createElement('div');
      host.innerHTML = w._dfTankHtml(w.dives[i]);
      const svg = host.querySelector('svg');
      const fraction = Math.min(1, Math.max(0, c.pend / c.pstart));
      const { x, width } = tankGeometry(svg);
      assert.ok(Math.abs(width - 254 * fraction) < 0.01, `width for ${c.pstart}→${c.pend}`);
      assert.ok(Math.abs(x + width - 292) < 0.01, 'the fill ends at the right edge');
      const endDigits = String(Math.round(c.pend)).length;
      const start = svg.querySelector('.df-tank-start');
      const end = svg.querySelector('.df-tank-end');
      assert.equal(start.classList.contains('is-on-fill'), x <= 58, `start colour for ${c.pstart}→${c.pend}`);
      assert.equal(end.classList.contains('is-on-fill'), x <= 272 - 14 * endDigits, `end colour for ${c.pstart}→${c.pend}`);
      assert.equal(svg.getAttribute('aria-label'), `Cylinder pressure ${c.pstart} down to ${c.pend} bar`);
      assert.equal(start.getAttribute('x'), '58');
      assert.equal(end.getAttribute('x'), '272');
      assert.equal(end.getAttribute('text-anchor'), 'end');
    }
    // The two cases every diver meets: nearly full and nearly empty.
    const nearlyFull = w.document.createElement('div');
    nearlyFull.innerHTML = w._dfTankHtml(w.dives[0]);
    assert.equal(nearlyFull.querySelectorAll('.is-on-fill').length, 2);
    const nearlyEmpty = w.document.createElement('div');
    nearlyEmpty.innerHTML = w._dfTankHtml(w.dives[1]);
    assert.equal(nearlyEmpty.querySelectorAll('.is-on-fill').length, 0);
    assert.ok(tankGeometry(nearlyEmpty.querySelector('svg')).x > 260, 'a sliver at the right');
  } finally {
    page.close();
  }
});

test('cylinder: drawn only with a start above zero and a known end; foot line and SAC', async () => {
  const page = await open([baseDive()]);
  try {
    const w = page.window;
    for (const over of [{ pend: '' }, { pend: [] }, { pend: null }, { pstart: 0 }, { pstart: '' }, { pend: -5 }]) {
      assert.equal(w._dfTankHtml(baseDive(over)), '', JSON.stringify(over));
    }
    const host = w.document.createElement('div');
    host.innerHTML = w._dfTankHtml(baseDive({ avgdepth: 12, gas: 'Nitrox 32', tanktype: 'Aluminium', tanksize: 11 }));
    assert.equal(host.querySelector('.df-tank-gas').textContent, 'Nitrox 32 \u00b7 Aluminium 11 L');
    const sac = w.calcSAC(baseDive({ avgdepth: 12, tanksize: 11 }));
    const value = host.querySelector('.df-sac-value');
    assert.equal(Number(value.textContent), sac);
    assert.ok(value.classList.contains(w.sacClass(sac)));
    assert.match(host.querySelector('.df-sac').textContent, /SAC$/);
    // Without an average depth there is no SAC to show.
    host.innerHTML = w._dfTankHtml(baseDive());
    assert.equal(host.querySelector('.df-sac'), null);
  } finally {
    page.close();
  }
});

test('the overview is drawn once per layout, each cylinder with its own clip path', async () => {
  const page = await open([baseDive()]);
  try {
    const w = page.window;
    w.openDiveFile(101);
    const svgs = [...w.document.querySelectorAll('#dive-file-view .df-tank-svg')];
    assert.equal(svgs.length, 2);
    const ids = svgs.map((svg) => {
      const id = svg.querySelector('clipPath').id;
      assert.equal(svg.querySelector('.df-tank-fill').getAttribute('clip-path'), `url(#${id})`);
      assert.equal(w.document.querySelectorAll('[id="' + id + '"]').length, 1);
      return id;
    });
    assert.notEqual(ids[0], ids[1]);
  } finally {
    page.close();
  }
});

test('journal: a tab only with a title or notes; the wide layout invites writing and opens the form', async () => {
  const page = await open([
    baseDive(),
    baseDive({ id: 102, title: 'Sharks & <rays>', notes: 'First line\nsecond line\n\nNext paragraph' }),
  ]);
  try {
    const w = page.window;
    const d = w.document;
    w.openDiveFile(101);
    const tabs = () => [...d.querySelectorAll('#dive-file-view [role="tab"]')].map((t) => t.getAttribute('data-df-tab'));
    assert.deepEqual(tabs(), ['marine', 'overview']);
    assert.equal(d.querySelector('#dive-file-view [data-df-panel="journal"]'), null);
    const invite = d.querySelector('.df-wide-row .df-invite');
    assert.equal(invite.textContent, 'Nothing written yet \u2014 tap to add a title or notes.');
    invite.click();
    assert.equal(w.editingId, 101);
    assert.ok(d.getElementById('panel-log').classList.contains('active'));
    assert.ok(d.getElementById('dive-file-view').hidden, 'leaving the panel closes the file');

    w.show('history');
    w.openDiveFile(102);
    assert.deepEqual(tabs(), ['marine', 'overview', 'journal']);
    const journal = d.querySelector('[data-df-panel="journal"] .df-journal-body');
    assert.equal(journal.querySelector('h3').textContent, 'Sharks & <rays>');
    assert.equal(journal.querySelectorAll('p').length, 2);
    assert.equal(d.querySelector('.df-wide-row .df-invite'), null);

    // The tab list behaves as one: one selected tab, one shown panel.
    const overviewTab = d.querySelector('[data-df-tab="overview"]');
    overviewTab.click();
    assert.equal(overviewTab.getAttribute('aria-selected'), 'true');
    assert.equal(d.querySelector('[data-df-tab="marine"]').getAttribute('aria-selected'), 'false');
    const active = [...d.querySelectorAll('.df-panel.is-active')].map((p) => p.getAttribute('data-df-panel'));
    assert.deepEqual(active, ['overview']);
    overviewTab.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    assert.equal(d.querySelector('[data-df-tab="journal"]').getAttribute('aria-selected'), 'true');
  } finally {
    page.close();
  }
});

test('a profile chart from the later module replaces the band and the time and stop rows', async () => {
  const page = await open([baseDive({ avgdepth: 14 }), baseDive({ id: 102, avgdepth: 14 })]);
  try {
    const w = page.window;
    const d = w.document;
    const rowLabels = () => [...d.querySelectorAll('.df-overview-wide .df-row dt')].map((x) => x.textContent);
    w.openDiveFile(101);
    assert.equal(d.querySelectorAll('.df-band .df-fig').length, 4, 'average depth adds a fourth cell');
    assert.ok(rowLabels().includes('Entry \u00b7 exit'));
    assert.ok(rowLabels().includes('Safety stop'));
    w.goBackToHistory(101);

    w.renderProfileChart = (dive) => (dive.id === 101 ? '<div class="test-chart">chart</div>' : '');
    w.openDiveFile(101);
    assert.equal(d.querySelectorAll('#dive-file-view .test-chart').length, 1);
    assert.equal(d.querySelector('#dive-file-view .df-band'), null);
    assert.deepEqual(rowLabels().filter((l) => /Entry|Safety/.test(l)), []);
    assert.ok(rowLabels().includes('Suit \u00b7 weight'));
    w.goBackToHistory(101);

    // A theme switch redraws the open file in place, chart colours and all.
    w.renderProfileChart = (dive) => (dive.id === 101
      ? `<div class="test-chart">${w.document.documentElement.classList.contains('theme-harbour') ? 'dark' : 'light'}</div>` : '');
    w.openDiveFile(101);
    w.scrollTo(0, 300);
    assert.equal(d.querySelector('.test-chart').textContent, 'light');
    w.setThemePreference('dark');
    assert.equal(d.querySelector('.test-chart').textContent, 'dark');
    assert.equal(w._openOverlays.length, 1);
    assert.equal(w.scrollY, 300);
    w.goBackToHistory(101);

    // Nothing to draw: the plain band stands.
    w.openDiveFile(102);
    assert.ok(d.querySelector('#dive-file-view .df-band'));
    assert.ok(rowLabels().includes('Entry \u00b7 exit'));
    w.setThemePreference('light');
    assert.ok(d.querySelector('#dive-file-view .df-band'));
  } finally {
    page.close();
  }
});

test('sightings: ordered by group then name, with group headers and counts', async () => {
  const s = (commonName, group, extra = {}) => ({ scientificName: commonName + ' sp.', commonName, group, validated: true, ...extra });
  const marine = [
    s('yellow tang', 'Fish'),
    s('Zebra shark', 'Shark'),
    s('mystery blob', '', { validated: false, scientificName: 'mystery blob' }),
    s('Anemonefish', 'Fish'),
    s('Bluespotted ray', 'Ray'),
    s('Étoile', 'Echinoderm'),
    s('Alien', 'Nonsense'),
  ];
  const page = await open([baseDive({ marine })]);
  try {
    const w = page.window;
    const d = w.document;
    const names = w._dfSpOrder(marine).map((x) => x.commonName);
    // Groups follow the browse order; unknown and empty groups go last.
    assert.deepEqual(names, ['Zebra shark', 'Bluespotted ray', 'Anemonefish', 'yellow tang', 'Étoile', 'Alien', 'mystery blob']);
    assert.equal(marine[0].commonName, 'yellow tang', 'the dive keeps its own order');

    w.openDiveFile(101);
    const items = [...d.querySelectorAll('.sp-list > li')].map((li) => li.classList.contains('sp-group-head')
      ? 'H:' + li.querySelector('.sp-group-name').textContent + ':' + li.querySelector('.sp-group-count').textContent
      : li.querySelector('.sp-row-name').textContent);
    assert.deepEqual(items, ['H:Shark:1', 'Zebra shark', 'H:Ray:1', 'Bluespotted ray', 'H:Fish:2', 'Anemonefish', 'yellow tang',
      'H:Echinoderm:1', 'Étoile', 'H:Nonsense:1', 'Alien', 'H:Other:1', 'mystery blob']);
    const slides = [...d.querySelectorAll('.sp-slide .sp-slide-name')].map((x) => x.textContent);
    assert.deepEqual(slides, names);
    assert.equal(d.querySelector('[data-df-tab="marine"] .df-tab-count').textContent, '7');
    const blob = d.querySelectorAll('.sp-slide')[6];
    assert.equal(blob.querySelector('.sp-unval').getAttribute('title'), 'Unvalidated \u2014 needs attention');
    assert.equal(blob.querySelector('.sp-slide-sci'), null, 'a name shown once when both are the same');

    // The carousel's counter and arrows, and a row tap, without layout.
    await page.tick(80);
    assert.equal(d.querySelector('.sp-counter').textContent, '1 / 7');
    assert.equal(d.querySelector('.sp-prev').disabled, true);
    w.dfSpStep(101, 1);
    w.dfSpJump(101, 6);
    assert.equal(d.querySelector('.sp-counter').textContent, '7 / 7');
    assert.equal(d.querySelector('.sp-next').disabled, true);
    assert.equal(d.querySelector('.sp-row.is-active .sp-row-name').textContent, 'mystery blob');
  } finally {
    page.close();
  }
});

test('no sightings: the panel says so', async () => {
  const page = await open([baseDive()]);
  try {
    page.window.openDiveFile(101);
    assert.equal(page.document.querySelector('.sp-none').textContent, 'No marine life logged on this dive.');
    assert.equal(page.document.querySelector('.sp-total').textContent, '0');
  } finally {
    page.close();
  }
});

test('overview tiles: current chevrons, weather icon, water temperature ticker', async () => {
  const page = await open([baseDive()]);
  try {
    const w = page.window;
    const host = w.document.createElement('div');
    const currents = [['', 0, 'None'], ['Slight', 1, 'Slight'], ['Moderate', 2, 'Moderate'], ['Strong', 3, 'Strong'], ['Ripping', 0, 'Ripping']];
    for (const [current, filled, text] of currents) {
      host.innerHTML = w._dfOverviewHtml(baseDive({ current }), false);
      const tile = host.querySelector('.df-tile-current');
      const chevs = [...tile.querySelectorAll('.df-chev')];
      assert.deepEqual(chevs.map((c) => c.getAttribute('width')), ['14', '19', '25']);
      assert.equal(chevs.filter((c) => c.classList.contains('is-on')).length, filled, current);
      assert.equal(tile.querySelector('.df-tile-value').textContent, text);
    }
    const weathers = [['Rain', 'rain'], ['Light rain, cloudy', 'rain'], ['Overcast', 'cloud'], ['Cloudy', 'cloud'],
      ['Sunny', 'sun'], ['Fog', null], ['', null]];
    for (const [weather, icon] of weathers) {
      host.innerHTML = w._dfOverviewHtml(baseDive({ weather, watertype: 'Fresh' }), false);
      const tile = host.querySelector('.df-tile-weather');
      const svg = tile.querySelector('.df-weather-icon');
      assert.equal(svg ? svg.getAttribute('data-icon') : null, icon, weather);
      assert.equal(tile.querySelector('.df-tile-value').textContent, weather || '\u2014');
      assert.equal(tile.querySelector('.df-tile-label').textContent, 'Weather \u00b7 Fresh');
    }
    for (const [temp, left] of [[17.5, '50%'], [40, '100%'], [-2, '0%']]) {
      host.innerHTML = w._dfOverviewHtml(baseDive({ temp }), false);
      assert.equal(host.querySelector('.df-temp-tick').style.left, left);
    }
    host.innerHTML = w._dfOverviewHtml(baseDive({ temp: '' }), false);
    assert.equal(host.querySelector('.df-tile-temp'), null);
  } finally {
    page.close();
  }
});

test('visibility bar: a tick at vis / 30, clamped, none without a positive number', async () => {
  const page = await open([baseDive()]);
  try {
    const w = page.window;
    const host = w.document.createElement('div');
    for (const [vis, left] of [[15, '50%'], ['7.5', '25%'], [45, '100%'], [30, '100%']]) {
      host.innerHTML = w._dfVisBarHtml(vis);
      assert.equal(host.querySelector('.df-visbar-tick').style.left, left, String(vis));
    }
    for (const vis of [0, -3, '', 'far', null, []]) assert.equal(w._dfVisBarHtml(vis), '', JSON.stringify(vis));
  } finally {
    page.close();
  }
});

test('hostile text from a note renders as text, and a dive type reaches classes as letters only', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const page = await open([baseDive({
    site: evil, region: evil, buddy: evil, notes: evil, title: evil, gas: evil, suit: evil, trip: evil,
    entry: 'Reef" onmouseover="x', current: evil, weather: evil,
    marine: [{ scientificName: evil, commonName: evil, group: evil, abundance: evil, validated: false }],
  })]);
  try {
    const w = page.window;
    const d = w.document;
    w.openDiveFile(101);
    await page.tick(80);
    const view = d.getElementById('dive-file-view');
    assert.equal(view.querySelectorAll('img[src="x"]').length, 0);
    assert.equal(w.__pwned, undefined);
    assert.equal(view.querySelector('.df-site').textContent, evil);
    assert.equal(view.querySelector('.df-wide-row .df-journal-body p').textContent, evil);
    assert.equal(view.querySelector('.df').className, 'df df-type-Reefonmouseoverx');
    assert.equal(view.querySelector('.df-hero .df-pill').textContent, 'Reefonmouseoverx');
    for (const el of view.querySelectorAll('*')) {
      for (const a of el.attributes) assert.ok(!/^on(error|mouseover)$/.test(a.name), `no injected ${a.name}`);
    }
  } finally {
    page.close();
  }
});

test('opening: unknown ids open nothing; ids compare as numbers; close restores list, cog and scroll', async () => {
  const page = await open([baseDive(), baseDive({ id: 102, site: 'German Channel' })]);
  try {
    const w = page.window;
    const d = w.document;
    const view = d.getElementById('dive-file-view');
    for (const id of [999, 'abc', null, undefined, '']) {
      w.openDiveFile(id);
      assert.equal(w._openOverlays.length, 0, String(id));
      assert.ok(view.hidden);
    }
    w.scrollTo(0, 640);
    w.openDiveFile('102');
    assert.deepEqual(plain(w._openOverlays.map((o) => [o.type, o.id])), [['diveFile', 102]]);
    assert.equal(view.hidden, false);
    assert.equal(view.querySelector('.df-site').textContent, 'German Channel');
    assert.ok(d.getElementById('history-list-view').hidden);
    assert.ok(d.getElementById('mob-obsidian').hidden);
    assert.equal(w.scrollY, 0);
    w.closeDiveFileDirect();
    assert.ok(view.hidden);
    assert.equal(view.innerHTML, '');
    assert.equal(d.getElementById('history-list-view').hidden, false);
    assert.equal(d.getElementById('mob-obsidian').hidden, false);
    assert.equal(w.scrollY, 640);
  } finally {
    page.close();
  }
});

test('back from the file steps past its own entry; browser back still closes later files', async () => {
  const page = await open([baseDive(), baseDive({ id: 102 })]);
  try {
    const w = page.window;
    const d = w.document;
    const popped = () => new Promise((resolve) => w.addEventListener('popstate', resolve, { once: true }));
    w.show('stats');
    w.openDiveFile(101);
    assert.ok(d.getElementById('panel-history').classList.contains('active'), 'links from other panels land in History');
    let settled = popped();
    w.goBackToHistory(101);
    assert.equal(w._openOverlays.length, 0);
    assert.ok(d.getElementById('dive-file-view').hidden);
    await settled;
    assert.equal(w._overlayPopsToSkip, 0);
    assert.deepEqual(plain(w.history.state), { panel: 'history', overlay: null });
    assert.ok(d.getElementById('panel-history').classList.contains('active'));

    // An overlay under the file stays open: the silent step back is not
    // mistaken for a back press that closes it.
    const closed = [];
    w.closeTripMapViewDirect = () => closed.push('tripMap');
    w._pushOverlayState({ type: 'tripMap' });
    w.openDiveFile(101);
    settled = popped();
    w.goBackToHistory(101);
    await settled;
    assert.deepEqual(plain(w._openOverlays.map((o) => o.type)), ['tripMap']);
    assert.deepEqual(closed, []);
    w.closeTopOverlay();
    await popped();
    assert.deepEqual(closed, ['tripMap']);

    // A file opened afterwards is closed by the browser's back as usual.
    w.openDiveFile(102);
    settled = popped();
    w.history.back();
    await settled;
    assert.equal(w._openOverlays.length, 0);
    assert.ok(d.getElementById('dive-file-view').hidden);
  } finally {
    page.close();
  }
});

test('more menus: one open at a time, a click outside closes them, delete takes two taps', async () => {
  const page = await open([baseDive(), baseDive({ id: 102 })]);
  try {
    const w = page.window;
    const d = w.document;
    w.openDiveFile(101);
    const buttons = [...d.querySelectorAll('#dive-file-view .df-more-btn')];
    assert.equal(buttons.length, 2, 'one in the app bar, one in the wide bar');
    const menuOf = (b) => d.getElementById(b.getAttribute('aria-controls'));
    assert.equal(menuOf(buttons[0]).querySelector('.df-more-item:last-child').textContent, 'Share or save\u2026',
      'sharing is offered once its module exists');
    buttons[0].click();
    assert.equal(menuOf(buttons[0]).hidden, false);
    assert.equal(buttons[0].getAttribute('aria-expanded'), 'true');
    buttons[1].click();
    assert.equal(menuOf(buttons[0]).hidden, true);
    assert.equal(menuOf(buttons[1]).hidden, false);
    d.querySelector('.df-site').click();
    assert.ok(buttons.every((b) => menuOf(b).hidden));

    buttons[0].click();
    const del = menuOf(buttons[0]).querySelector('.df-more-delete');
    del.click();
    assert.equal(del.textContent, 'Confirm delete?');
    assert.equal(w.dives.length, 2);
    del.click();
    await page.tick(20);
    assert.deepEqual(plain(w.dives.map((x) => x.id)), [102]);
    assert.deepEqual(JSON.parse(w.localStorage.getItem('orvane-dives')).map((x) => x.id), [102]);
    assert.equal(w._openOverlays.length, 0);
    assert.ok(d.getElementById('dive-file-view').hidden);
    assert.equal(d.getElementById('history-list-view').hidden, false);

    w.shareDiveMenu = () => {};
    w.openDiveFile(102);
    const labels = [...d.querySelectorAll('#dive-file-view .df-more-menu')[0].querySelectorAll('.df-more-item')].map((b) => b.textContent);
    assert.deepEqual(labels, ['Delete dive', 'Share or save\u2026']);
  } finally {
    page.close();
  }
});

test('footage buttons are always there, titled by whether the dive has videos', async () => {
  const page = await open([baseDive(), baseDive({ id: 102, videos: [{ file: 'a.mp4', modified: 0, size: 1 }] })]);
  try {
    const w = page.window;
    const d = w.document;
    for (const [id, title, none] of [[101, 'No footage yet \u2014 link video clips to this dive', true], [102, 'Footage', false]]) {
      w.openDiveFile(id);
      const btns = [...d.querySelectorAll('#dive-file-view .df-footage')];
      assert.equal(btns.length, 2);
      for (const b of btns) {
        assert.equal(b.getAttribute('title'), title);
        assert.equal(b.classList.contains('no-footage'), none);
        b.click(); // no footage module yet: nothing happens, nothing throws
      }
      w.closeDiveFileDirect();
    }
    assert.deepEqual(page.errors, []);
  } finally {
    page.close();
  }
});
