// The proxy batch's panel in the real page scripts under jsdom, over a stand-in bridge
// whose run_transcode the test finishes by hand. The real shell, ffmpeg and files are
// exercised in tests/shell/transcode.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, makeBridge } from './harness.mjs';

const SEEN = { 'orvane-welcome-seen': '1' };
const EVIL = '<img src=x onerror="window.__owned=1">.mp4';

// A desktop-shell page; `run` answers run_transcode (default: a promise the test settles).
async function shellPage({ folder = '/clips', run } = {}) {
  const listeners = new Set();
  let settle;
  const handlers = {
    pick_video_folder: () => folder,
    run_transcode: run || (() => new Promise((resolve, reject) => { settle = { resolve, reject }; })),
    cancel_transcode: () => null,
  };
  const bridge = makeBridge(handlers);
  bridge.listen = (event, fn) => {
    const entry = { event, fn };
    listeners.add(entry);
    return () => listeners.delete(entry);
  };
  const page = await loadPage({ bridge, localStorage: SEEN });
  const emit = (payload) => {
    for (const l of listeners) if (l.event === 'transcode:progress') l.fn({ event: l.event, payload });
  };
  const widget = () => page.document.getElementById('transcode-widget');
  const text = (sel) => widget().querySelector(sel)?.textContent;
  const runs = () => bridge.calls.filter((c) => c.name === 'run_transcode').length;
  // Waits for the next run_transcode call.
  let seen = 0;
  const started = async () => {
    while (runs() === seen) await page.tick(1);
    seen = runs();
  };
  return { page, w: page.window, bridge, emit, widget, text, started, listeners, settle: () => settle };
}

test('the control is offered only in the desktop shell', async () => {
  const browser = await loadPage({ localStorage: SEEN });
  assert.deepEqual(browser.errors, []);
  assert.equal(browser.document.getElementById('tc-proxies-btn').hidden, true);
  browser.window.close();
  const { page } = await shellPage();
  const button = page.document.getElementById('tc-proxies-btn');
  assert.equal(button.hidden, false);
  assert.equal(button.textContent, '🎞 Make playback proxies for a folder…');
  assert.equal(button.closest('section').id, 'fmatch-section');
  page.window.close();
});

test('a batch shows each file, its share of the whole, and the summary', async () => {
  const s = await shellPage();
  const done = s.w.transcodeProxies();
  await s.started();
  // A second start while one runs does nothing.
  await s.w.transcodeProxies();
  assert.equal(s.bridge.calls.filter((c) => c.name === 'pick_video_folder').length, 1);
  assert.equal(s.bridge.calls.find((c) => c.name === 'run_transcode').args.folder, '/clips');

  assert.equal(s.text('.tc-title'), 'Generating proxies…');
  assert.equal(s.text('.tc-line'), 'Starting…');
  assert.equal(s.text('.tc-pct'), '0%');
  const cancel = s.widget().querySelector('.tc-cancel');
  assert.equal(cancel.textContent, '✕');
  assert.equal(cancel.title, 'Cancel batch');
  // The panel hangs off the page, outside every view.
  assert.equal(s.widget().parentNode, s.page.document.body);

  s.emit({ index: 2, total: 3, name: EVIL, elapsed: '0:07', pct: 0.75 });
  assert.equal(s.text('.tc-line'), `File 2 of 3 · ${EVIL}`);
  assert.equal(s.widget().querySelector('img'), null);
  assert.equal(s.widget().querySelector('.tc-fill').style.width, '58.3%');
  assert.equal(s.text('.tc-pct'), '58%');

  s.settle().resolve({ done: 1, skipped: 2, errors: 1 });
  await done;
  assert.equal(s.text('.tc-title'), 'Done');
  assert.equal(s.text('.tc-line'), '✓ 1 proxy written, 2 skipped, 1 failed');
  assert.equal(s.widget().querySelector('.tc-cancel'), null);
  assert.equal(s.widget().querySelector('.tc-fill').style.width, '100%');
  assert.equal(s.text('.tc-pct'), '100%');
  assert.equal(s.listeners.size, 0);
  assert.equal(s.w.__owned, undefined);

  // It hides itself after a while.
  s.page.set('TRANSCODE_HIDE_MS', 0);
  const again = s.w.transcodeProxies();
  await s.started();
  s.settle().resolve({ done: 0, skipped: 0, errors: 0 });
  await again;
  assert.equal(s.text('.tc-line'), '✓ 0 proxies written');
  await s.page.tick(5);
  assert.equal(s.widget(), null);
  s.w.close();
});

test('the files that got no proxy are named with their reasons, a long list cut short', async () => {
  const problems = [
    { name: 'clip.mp4', reason: 'a link, not a file in this folder' },
    { name: EVIL, reason: 'the encoder failed with exit code 1' },
    ...Array.from({ length: 5 }, (_, i) => ({ name: `pipe${i}.mp4`, reason: 'not a regular file' })),
  ];
  const cases = [
    { list: problems.slice(0, 2), lines: ['clip.mp4 — a link, not a file in this folder', `${EVIL} — the encoder failed with exit code 1`] },
    { list: problems, lines: [...problems.slice(0, 5).map((p) => `${p.name} — ${p.reason}`), '… and 2 more'] },
    { list: [], lines: null },
  ];
  for (const { list, lines } of cases) {
    const s = await shellPage();
    const done = s.w.transcodeProxies();
    await s.started();
    s.settle().resolve({ done: 1, skipped: 1, errors: 1, problems: list });
    await done;
    assert.equal(s.text('.tc-line'), '✓ 1 proxy written, 1 skipped, 1 failed');
    const items = s.widget().querySelectorAll('.tc-problems li');
    assert.deepEqual(lines ? [...items].map((li) => li.textContent) : items.length, lines ?? 0);
    assert.equal(s.widget().querySelector('img'), null);
    assert.equal(s.w.__owned, undefined);
    assert.deepEqual(s.page.errors, []);
    s.w.close();
  }
});

test('cancel stops the batch and says how far it got', async () => {
  const s = await shellPage();
  const done = s.w.transcodeProxies();
  await s.started();
  const cancel = s.widget().querySelector('.tc-cancel');
  cancel.click();
  assert.equal(cancel.textContent, 'Cancelling…');
  assert.equal(cancel.disabled, true);
  await s.page.tick(1);
  assert.equal(s.bridge.calls.filter((c) => c.name === 'cancel_transcode').length, 1);
  s.settle().resolve({ done: 1, skipped: 0, errors: 0 });
  await done;
  assert.equal(s.text('.tc-title'), 'Cancelled');
  assert.equal(s.text('.tc-line'), '✕ Stopped after 1 proxy');
  assert.equal(s.widget().querySelector('.tc-cancel'), null);
  s.w.close();
});

test('a batch that could not start shows Failed and the reason, never Done', async () => {
  const reason = `Could not start the encoder /opt/${EVIL}: No such file or directory (os error 2)`;
  const s = await shellPage({ run: () => Promise.reject(reason) });
  await s.w.transcodeProxies();
  assert.equal(s.text('.tc-title'), 'Failed');
  assert.equal(s.text('.tc-line'), reason);
  assert.equal(s.widget().querySelector('img'), null);
  assert.equal(s.widget().querySelector('.tc-cancel'), null);
  assert.equal(s.listeners.size, 0);
  s.w.close();
});

test('no folder chosen: nothing runs and no panel opens', async () => {
  const s = await shellPage({ folder: null });
  await s.w.transcodeProxies();
  assert.equal(s.widget(), null);
  assert.deepEqual(s.bridge.calls.map((c) => c.name).filter((n) => /video|transcode/.test(n)), ['pick_video_folder']);
  s.w.close();
});
