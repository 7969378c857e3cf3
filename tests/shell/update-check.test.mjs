// The desktop window's update check against a local update feed: a newer version is
// offered as a toast whose click hands the download page to the desktop's opener; older
// versions, redirects and failures say nothing. The window never registers the browser's
// offline cache.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startShell, skip, tempDir, APP_VERSION } from './support/shell.mjs';
import { startUpdateFeed } from '../fakes/update-feed.mjs';

const DOWNLOAD = 'https://example.org/velmora/download';
const bump = (v) => v.split('.').map((n, i) => (i === 0 ? Number(n) + 1 : 0)).join('.');

// A window whose endpoints file points the update feed at `feed`, and whose desktop
// opener (xdg-open, first on PATH) only writes down what it was asked to open.
async function openWindow(t, feed) {
  const root = tempDir(t);
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  const opened = path.join(root, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const endpoints = path.join(root, 'endpoints.json');
  fs.writeFileSync(endpoints, JSON.stringify({ updateFeed: feed.url }));
  const shell = await startShell(t, {
    args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data'), '--endpoints', endpoints],
    env: { PATH: `${bin}:${process.env.PATH}` },
  });
  await shell.eval(() => { localStorage.setItem('orvane-welcome-seen', '1'); });
  return { shell, opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '') };
}

const toastTexts = (shell) => shell.eval(() => [...document.querySelectorAll('#toast-stack .toast')].map((el) => el.textContent));

test('a newer version is offered at start; the click opens the download page in the desktop browser', { skip }, async (t) => {
  const latest = bump(APP_VERSION);
  const feed = await startUpdateFeed({ version: latest, url: DOWNLOAD });
  t.after(() => feed.close());
  const { shell, opened } = await openWindow(t, feed);

  const expected = `Velmora ${latest} is available \u2014 you're on ${APP_VERSION}. Tap to download.`;
  await shell.waitFor(() => document.querySelector('#toast-stack .toast'));
  assert.deepEqual(await toastTexts(shell), [expected]);
  assert.equal(feed.count(), 1);
  assert.equal(opened(), '');
  await shell.eval(() => document.querySelector('#toast-stack .toast').click());
  const until = Date.now() + 10000;
  while (!opened() && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  assert.equal(opened(), DOWNLOAD + '\n');

  // The desktop window serves itself: no offline cache worker, no cache.
  assert.deepEqual(await shell.eval(async () => ({
    workers: 'serviceWorker' in navigator ? (await navigator.serviceWorker.getRegistrations()).length : 0,
    controlled: !!(navigator.serviceWorker && navigator.serviceWorker.controller),
    caches: typeof caches === 'undefined' ? [] : await caches.keys(),
  })), { workers: 0, controlled: false, caches: [] });
});

test('an older or equal version, a redirect or a failing feed offers nothing', { skip }, async (t) => {
  const feed = await startUpdateFeed({ version: '0.9.0', url: DOWNLOAD });
  t.after(() => feed.close());
  const { shell, opened } = await openWindow(t, feed);
  // The check started at boot asks first.
  const until = Date.now() + 15000;
  while (feed.count() < 1 && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  assert.equal(feed.count(), 1);
  const cases = [
    ['an older version', { version: '0.9.0', url: DOWNLOAD }],
    ['the same version', { version: APP_VERSION, url: DOWNLOAD }],
    ['a redirect to a sign-in page offering a newer one', 'redirect'],
    ['a server error', 500],
  ];
  for (const [what, answer] of cases) {
    feed.answer = answer;
    const before = feed.count();
    assert.equal(await shell.eval(() => checkForAppUpdate()), false, what);
    assert.equal(feed.count(), before + 1, `${what}: the feed was asked`);
  }
  assert.deepEqual(await toastTexts(shell), []);
  assert.equal(opened(), '');
});
