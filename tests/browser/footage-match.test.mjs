// Footage matched to dives in Chromium through the real File System Access code: the
// two pickers are the only stand-ins, each handing the page a real directory of the
// origin-private file system (the dive folder, and a trip folder holding real clips
// from two day dives and a night dive filmed on a camera left on UTC). Capture times
// are read from the File objects, the review offers the +8 h shift, linking writes the
// golden sidecars, and after a reload the remembered trip folder resolves the proxy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';

import { openApp, serve, buildWeb } from './support.mjs';
import { ffmpegAvailable } from '../support/clips.mjs';
import { CLIPS, PROXY_OF_DIVE_1, SIDECARS, TRIP, diveRecords, golden, makeTrip } from '../support/footage-scenario.mjs';

let server;
let tripFiles;
before(async () => {
  server = await serve(buildWeb());
  if (!ffmpegAvailable) return;
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-footage-'));
  const trip = makeTrip(root);
  tripFiles = CLIPS.map((c) => [c.rel, fs.readFileSync(path.join(trip, c.rel)).toString('base64')]);
  fs.rmSync(root, { recursive: true, force: true });
});
after(async () => { await server.close(); });

const STORAGE = { 'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder' };

async function open() {
  const app = await openApp({ server, storage: STORAGE });
  await app.context.addInitScript(() => {
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      return root.getDirectoryHandle(window.__pick || 'diveA', { create: true });
    };
  });
  await app.page.reload();
  return app;
}

// Writes rel → base64 bytes below the OPFS folder `dir`, in the order given.
function writeBinaryTree(page, dir, files) {
  return page.evaluate(async ([d, list]) => {
    const root = await navigator.storage.getDirectory();
    for (const [rel, b64] of list) {
      let h = await root.getDirectoryHandle(d, { create: true });
      const parts = rel.split('/');
      for (const p of parts.slice(0, -1)) h = await h.getDirectoryHandle(p, { create: true });
      const w = await (await h.getFileHandle(parts.at(-1), { create: true })).createWritable();
      await w.write(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
      await w.close();
    }
  }, [dir, files]);
}

// rel → { size, modified } of the trip's files as the page sees them.
async function browserFacts(page) {
  const facts = await page.evaluate(async ([d, rels]) => {
    const root = await navigator.storage.getDirectory();
    const out = {};
    for (const rel of rels) {
      let h = await root.getDirectoryHandle(d);
      const parts = rel.split('/');
      for (const p of parts.slice(0, -1)) h = await h.getDirectoryHandle(p);
      const f = await (await h.getFileHandle(parts.at(-1))).getFile();
      out[rel] = { size: f.size, modified: f.lastModified };
    }
    return out;
  }, [TRIP, CLIPS.map((c) => c.rel)]);
  return (rel) => facts[rel];
}

function readSidecars(page) {
  return page.evaluate(async (names) => {
    const h = await (await navigator.storage.getDirectory()).getDirectoryHandle('diveA');
    const out = {};
    for (const n of names) out[n] = await (await (await h.getFileHandle(n)).getFile()).text();
    return out;
  }, SIDECARS);
}

const buttonTexts = (page) => page.evaluate(() => [...document.querySelectorAll('button')]
  .filter((b) => b.offsetParent).map((b) => b.textContent.trim()));

async function clickButton(page, label) {
  const ok = await page.evaluate((l) => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === l && x.offsetParent);
    if (b) b.click();
    return !!b;
  }, label);
  assert.ok(ok, 'a button reads ' + label + ' (have: ' + (await buttonTexts(page)).join(' | ') + ')');
}

const reviewText = (page) => page.evaluate(() =>
  document.getElementById('fmatch-status').closest('section').innerText.replace(/\s+/g, ' '));

async function runMatch(page) {
  await page.evaluate((trip) => { window.__pick = trip; }, TRIP);
  await clickButton(page, '\u{1F3AC} Match footage to dives');
  await page.waitForFunction(() => [...document.querySelectorAll('button')]
    .some((b) => /^Link \d|^Nothing to link/.test(b.textContent.trim())), null, { timeout: 30000 });
}

test('a trip folder is matched, linked and resolved again after a reload', { skip: !ffmpegAvailable && 'ffmpeg is not installed' }, async (t) => {
  const app = await open();
  // A failed assertion must not leave the browser open: the runner would wait on it.
  t.after(() => app.close());
  const { page } = app;
  await writeBinaryTree(page, TRIP, tripFiles);
  assert.equal(await page.evaluate(() => setDiveFolder()), true);
  await page.evaluate(async (records) => {
    for (const d of records) { dives.unshift(d); await writeToFolder(d); }
    _persistDives();
    show('obsidian');
  }, diveRecords());

  await runMatch(page);
  let text = await reviewText(page);
  assert.match(text, /#1 — House Reef · 2026-03-04 — 1 video\b/);
  assert.match(text, /#2 — Coral Garden · 2026-03-04 — 1 video\b/);
  assert.match(text, /09:12 GX010001\.MP4/);
  assert.match(text, /14:11 GX010002\.MOV/);
  assert.match(text, /3 videos didn't match any dive C0001\.MP4, C0002\.MP4, C0003\.MP4/);
  assert.match(text, /Most of these didn't land on a dive\. They look about \+8h off your dive times — try \+8h/);
  assert.doesNotMatch(text, /GX010001\.mp4/, 'a proxy is never matched');
  await clickButton(page, 'Link 2 videos to 2 dives \u2192');
  await page.waitForFunction(() => /^Linked 2 videos across 2 dives\./.test(document.getElementById('fmatch-status').textContent));

  await runMatch(page);
  await clickButton(page, 'try +8h');
  await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Link 3 videos to 1 dive \u2192'));
  text = await reviewText(page);
  assert.match(text, /#3 — Jetty · 2026-03-04 — 3 videos/);
  assert.match(text, /19:40 C0001\.MP4.*19:55 C0002\.MP4.*20:05 C0003\.MP4/);
  await clickButton(page, 'Link 3 videos to 1 dive \u2192');
  await page.waitForFunction(() => /^Linked 3 videos across 1 dive\./.test(document.getElementById('fmatch-status').textContent));

  const facts = await browserFacts(page);
  const written = await readSidecars(page);
  for (const name of SIDECARS) assert.equal(written[name], golden(name, facts), name);

  // A reload: the stored handle is still granted, so opening footage re-scans it.
  await page.reload();
  await page.waitForFunction(() => dives.length === 3);
  assert.equal(await page.evaluate(() => restoreProxyFolder()), 'connected');
  // The sidecars are read back after the cached log is shown; on a busy machine that can
  // come after the re-scan.
  await page.waitForFunction(() => !!dives.find((x) => x.uid === 'dl_fm00001')?.videos?.[0]?.proxy);
  const played = await page.evaluate(async () => {
    const v = dives.find((x) => x.uid === 'dl_fm00001').videos[0];
    const url = resolveVideoUrl({ sources: [{ role: 'original', kind: 'local', ref: v.path },
      { role: 'proxy', kind: 'local', ref: v.proxy }] });
    const proxy = _proxyPathUrls.get(String(v.proxy).toLowerCase());
    const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
    return { proxy: v.proxy, same: !!proxy && proxy.url === url, box: String.fromCharCode(...bytes.slice(4, 8)) };
  });
  assert.deepEqual(played, { proxy: PROXY_OF_DIVE_1, same: true, box: 'ftyp' });
});
