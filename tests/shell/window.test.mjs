// The real velmora window under Xvfb, driven by WebKitWebDriver: the app origin, the
// content-security policy as the page sees it, the bridge, in-app paths, localStorage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { APP_VERSION, pngServer, skip, startShell, tempDir } from './support/shell.mjs';

function dirs(t) {
  const root = tempDir(t);
  return { root, args: ['--config-dir', path.join(root, 'config'), '--data-dir', path.join(root, 'data')] };
}

test('the page comes from the app origin under the policy, and the bridge answers', { skip }, async (t) => {
  const { args } = dirs(t);
  const shell = await startShell(t, { args });

  const page = await shell.eval(async () => {
    const response = await fetch('/');
    let evalBlocked = false;
    try {
      (0, eval)('1');
    } catch {
      evalBlocked = true;
    }
    return {
      origin: location.origin,
      href: location.href,
      type: response.headers.get('content-type'),
      policy: response.headers.get('content-security-policy'),
      evalBlocked,
    };
  });
  assert.match(page.href, /^velmora:\/\/app\//);
  assert.equal(page.type, 'text/html; charset=utf-8');
  assert.match(page.policy, /^default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; /);
  assert.match(page.policy, /; media-src 'self' blob: asset: http:\/\/127\.0\.0\.1:\d+; /);
  assert.match(page.policy, /; frame-ancestors 'none'; worker-src 'self'$/);
  assert.equal(page.evalBlocked, true, 'the policy header is enforced, not just sent');

  // A main command resolves with its JSON value (worker commands: media.test.mjs).
  assert.deepEqual(await shell.run(() => velmoraBridge.invoke('get_app_version')), { value: APP_VERSION });

  // Rejections are the plain text the front end shows, never an Error object.
  const rejections = await shell.eval(async () => {
    const outcome = async (p) => p.then((v) => ({ resolved: v }), (e) => ({ type: typeof e, text: e }));
    return {
      unknown: await outcome(velmoraBridge.invoke('Get_App_Version', {})),
      missingArg: await outcome(velmoraBridge.invoke('write_text_file', { path: '/tmp/x.md' })),
      wrongType: await outcome(velmoraBridge.invoke('read_text_file', { path: 42 })),
      refused: await outcome(velmoraBridge.invoke('read_text_file', { path: 'relative.md' })),
    };
  });
  for (const [name, r] of Object.entries(rejections)) {
    assert.equal(r.type, 'string', `${name}: ${JSON.stringify(r)}`);
    assert.ok(r.text.length > 0, name);
  }
  assert.equal(rejections.refused.text, 'Refused: path is not absolute');

  // A worker command waiting on a real (unanswered) GTK folder chooser holds up neither
  // the window nor the main commands.
  const meanwhile = await shell.eval(async () => {
    let settled = false;
    velmoraBridge.invoke('pick_folder', { title: 'Select dive vault folder' }).finally(() => (settled = true));
    await new Promise((r) => setTimeout(r, 300));
    return { version: await velmoraBridge.invoke('get_app_version'), settled };
  });
  assert.deepEqual(meanwhile, { version: APP_VERSION, settled: false });
});

test('note texts and names cross the bridge exactly: accents, emoji, quotes and control characters', { skip }, async (t) => {
  const { root, args } = dirs(t);
  const folder = path.join(root, 'Dives');
  fs.mkdirSync(folder);
  const notes = {
    'Blåvand — Ærø.md': '---\ntype: dive\nsite: "Blåvand"\n---\n\n# Dive 1 — Blåvand 🐢\r\n\ttab "quoted" \\ back\n',
    'plain.md': 'ascii only\n',
    'nul.md': 'before\u0000after \u2028 \uffff',
  };
  for (const [name, text] of Object.entries(notes)) fs.writeFileSync(path.join(folder, name), text);
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: folder }]));
  const shell = await startShell(t, { args: [...args, '--scripted-dialogs', dialogs] });
  await shell.eval((d) => velmoraBridge.invoke('pick_folder', { title: 'Select dive vault folder', defaultPath: d }), folder);

  const read = await shell.eval(async (d, names) => ({
    listed: await velmoraBridge.invoke('list_md_files', { folder: d }),
    single: await Promise.all(names.map((n) => velmoraBridge.invoke('read_text_file', { path: d + '/' + n }))),
  }), folder, Object.keys(notes));
  assert.deepEqual(Object.fromEntries(read.listed.map((e) => [e.name, e.content])), notes);
  assert.deepEqual(read.single, Object.values(notes));
});

test('a folder listing of several megabytes arrives whole, and two at once keep their own notes', { skip }, async (t) => {
  const { root, args } = dirs(t);
  const folders = { big: path.join(root, 'Big'), other: path.join(root, 'Other') };
  const expected = { big: {}, other: {} };
  // The big folder crosses in parts; each note carries the characters that have to survive.
  for (let i = 0; i < 600; i++) {
    expected.big[`dive-${i}.md`] = `---\nsite: "Blåvand ${i}"\n---\n# Dive ${i} 🐢 "quoted" \\ \u2028\u0000\r\n` + 'x'.repeat(4000 + i);
  }
  for (let i = 0; i < 200; i++) expected.other[`other-${i}.md`] = `note ${i} ],[{ ` + 'y'.repeat(5000);
  for (const [key, folder] of Object.entries(folders)) {
    fs.mkdirSync(folder);
    for (const [name, text] of Object.entries(expected[key])) fs.writeFileSync(path.join(folder, name), text);
  }
  const dialogs = path.join(root, 'dialogs.json');
  fs.writeFileSync(dialogs, JSON.stringify([{ path: folders.big }, { path: folders.other }]));
  const shell = await startShell(t, { args: [...args, '--scripted-dialogs', dialogs] });
  for (const folder of Object.values(folders)) {
    await shell.eval((d) => velmoraBridge.invoke('pick_folder', { title: 'Select dive vault folder', defaultPath: d }), folder);
  }

  const got = await shell.eval(async (big, other) => {
    const [a, b] = await Promise.all([big, other].map((folder) => velmoraBridge.invoke('list_md_files', { folder })));
    // Underneath: a call that names itself is answered with a count of parts sent ahead;
    // one that does not still gets the whole list as one text.
    const post = (message) => window.webkit.messageHandlers.velmora.postMessage(JSON.stringify(message));
    const named = await post({ cmd: 'list_md_files', args: { folder: big }, id: 'probe-1' });
    const unnamed = await post({ cmd: 'list_md_files', args: { folder: big } });
    return {
      big: Object.fromEntries(a.map((e) => [e.name, e.content])),
      other: Object.fromEntries(b.map((e) => [e.name, e.content])),
      named,
      unnamedCount: typeof unnamed === 'string' ? JSON.parse(unnamed).length : unnamed,
      // The page still answers as before once parts addressed to no call have arrived.
      version: await velmoraBridge.invoke('get_app_version'),
    };
  }, folders.big, folders.other);
  assert.deepEqual(got.big, expected.big);
  assert.deepEqual(got.other, expected.other);
  assert.equal(typeof got.named, 'number');
  assert.ok(got.named >= 4, `the ${got.named} parts of about 2.5 MB`);
  assert.equal(got.unnamedCount, 600);
  assert.equal(got.version, APP_VERSION);
});

test('an unknown in-app path shows the application page', { skip }, async (t) => {
  const { args } = dirs(t);
  const shell = await startShell(t, { args });
  await shell.navigate('velmora://app/no/such/page?x=1');
  const page = await shell.eval(async () => ({
    href: location.href,
    contentType: document.contentType,
    served: await (await fetch('/no/such/page')).text(),
    index: await (await fetch('/index.html')).text(),
    bridge: typeof window.velmoraBridge,
  }));
  assert.equal(page.href, 'velmora://app/no/such/page?x=1');
  assert.equal(page.contentType, 'text/html');
  assert.equal(page.served, page.index);
  assert.ok(page.index.length > 0);
  assert.equal(page.bridge, 'object');
});

test('localStorage survives a restart with the same data folder', { skip }, async (t) => {
  const { root, args } = dirs(t);
  const value = `kept ${Date.now()}`;
  let shell = await startShell(t, { args });
  await shell.eval((v) => localStorage.setItem('orvane-shell-test', v), value);
  await shell.quit();

  shell = await startShell(t, { args });
  assert.equal(await shell.eval(() => localStorage.getItem('orvane-shell-test')), value);
  assert.ok(fs.readdirSync(path.join(root, 'data')).length > 0, 'the webview keeps its data in --data-dir');

  // Another data folder is another profile.
  const other = await startShell(t, { args: ['--data-dir', path.join(root, 'other-data')] });
  assert.equal(await other.eval(() => localStorage.getItem('orvane-shell-test')), null);
});

test('the page reaches only the hosts of its endpoints: tiles load, other images and tides do not', { skip }, async (t) => {
  const { root, args } = dirs(t);
  const tiles = await pngServer(t);
  const elsewhere = await pngServer(t);
  const tides = await pngServer(t);
  const endpointsFile = path.join(root, 'endpoints.json');
  fs.writeFileSync(endpointsFile, JSON.stringify({ tiles: `${tiles.origin}/{z}/{x}/{y}.png`, tidal: tides.origin }));

  const shell = await startShell(t, { args: [...args, '--endpoints', endpointsFile] });
  const result = await shell.eval(
    async (allowed, blocked, tidal) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const load = (src) =>
        new Promise((resolve) => {
          const img = document.createElement('img');
          img.onload = () => resolve('load');
          img.onerror = () => resolve('error');
          img.src = src;
          document.body.appendChild(img);
        });
      const served = await (await fetch('/endpoints.json')).json();
      // Tides come only through the native command; the page itself may not fetch them.
      const tideFetch = await fetch(`${tidal}/Stations`).then(() => 'fetched', (e) => e.name);
      return {
        tile: await load(`${allowed}/3/4/5.png`),
        other: await load(`${blocked}/photo.png`),
        tideFetch,
        violations,
        tilesEndpoint: served.tiles,
        nominatim: served.nominatim,
      };
    },
    tiles.origin,
    elsewhere.origin,
    tides.origin,
  );
  assert.equal(result.tile, 'load');
  assert.equal(result.other, 'error');
  assert.ok(result.violations.some((d) => d.startsWith('img-src')), JSON.stringify(result.violations));
  assert.deepEqual(tiles.requests, ['/3/4/5.png']);
  assert.deepEqual(elsewhere.requests, [], 'a blocked image is never requested');
  assert.equal(result.tideFetch, 'TypeError');
  assert.deepEqual(tides.requests, []);
  assert.ok(result.violations.some((d) => d.startsWith('connect-src')), JSON.stringify(result.violations));
  // The page reads the effective endpoints: the override, and the shipped rest.
  assert.equal(result.tilesEndpoint, `${tiles.origin}/{z}/{x}/{y}.png`);
  assert.match(result.nominatim, /^https:\/\//);
});
