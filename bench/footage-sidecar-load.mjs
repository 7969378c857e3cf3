// Loading the footage sidecars of a large log against the plain cost of
// fetching the same files through the same bridge.
//
//   node bench/footage-sidecar-load.mjs [--dives 1000] [--runs 21]
//
// Writes one sidecar per dive (three videos, clips of four species) to a
// temporary folder and loads the real page scripts under jsdom as the
// desktop shell in folder mode, its bridge answering read_text_file from
// the real files. Times loadAllSidecars over the log (read, parse, check and
// cache every file) against a bare loop of the same read_text_file calls in
// the same page, alternated; figures are medians. Goal: at most 1.2.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { loadPage, makeBridge } from '../tests/web/harness.mjs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const DIVES = arg('dives', 1000);
const RUNS = arg('runs', 21);
const SPECIES = ['Mobula alfredi', 'Chelonia mydas', 'Carcharhinus amblyrhynchos', 'Pterois volitans'];

function sidecar(uid, n) {
  const videos = [1, 2, 3].map((k) => {
    const file = `GX${String(n).padStart(4, '0')}${k}.MP4`;
    return { file, path: `Trip-2026/dive-${n}/${file}`, modified: 1767225600000 + n * 60000 + k, size: 180000000 + k, reviewed: k === 1 };
  });
  const clips = {};
  SPECIES.forEach((sci, s) => {
    clips[sci] = [{ sources: [{ role: 'original', kind: 'local', ref: videos[s % 3].path }], time: `0${s}:1${s}`, note: s ? '' : 'cleaning station' }]
      .map((c) => (c.note ? c : { sources: c.sources, time: c.time }));
  });
  return JSON.stringify({ diveUid: uid, videos, clips }, null, 2);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-footage-'));
const dives = [];
for (let i = 0; i < DIVES; i++) {
  const uid = 'dl_' + i.toString(36).padStart(7, '0');
  const name = `dive-${String(i + 1).padStart(4, '0')}-site.md`;
  dives.push({ id: i + 1, uid, divenum: i + 1, _filename: name, videos: [], marine: SPECIES.map((s) => ({ scientificName: s })) });
  fs.writeFileSync(path.join(dir, name.replace(/\.md$/, '.footage.json')), sidecar(uid, i + 1));
}

const bridge = makeBridge({
  list_md_files: () => [],
  read_text_file: ({ path: p }) => fs.promises.readFile(p, 'utf8'),
});
const page = await loadPage({
  bridge,
  localStorage: { 'orvane-welcome-seen': '1', 'orvane-sync-mode': 'folder', 'orvane-shell-vault-path': dir, 'orvane-folder-name': 'bench' },
});
const w = page.window;
await w._folderReadChain;
const list = w.JSON.parse(JSON.stringify(dives));

async function timeOurs() {
  const t0 = performance.now();
  await w.loadAllSidecars(list);
  const t = performance.now() - t0;
  if (w._sidecarCache.size !== DIVES) throw new Error('loaded ' + w._sidecarCache.size + ' of ' + DIVES);
  return t;
}

async function timeBare() {
  const t0 = performance.now();
  let chars = 0;
  for (const d of list) {
    const text = await w._bridgeInvoke('read_text_file', { path: w._folderJoin(dir, d._filename.replace(/\.md$/, '.footage.json')) });
    chars += text.length;
  }
  const t = performance.now() - t0;
  if (!chars) throw new Error('read nothing');
  return t;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Both paths warm up first: the early rounds are mostly compiling.
for (let r = 0; r < 3; r++) { await timeOurs(); await timeBare(); }
const ours = [];
const bare = [];
for (let r = 0; r < RUNS; r++) {
  if (r % 2) { ours.push(await timeOurs()); bare.push(await timeBare()); } else { bare.push(await timeBare()); ours.push(await timeOurs()); }
}
const o = median(ours);
const b = median(bare);
console.log(`footage-sidecar-load: ${DIVES} sidecars, loadAllSidecars ${o.toFixed(1)} ms, bare read_text_file loop ${b.toFixed(1)} ms, ratio ${(o / b).toFixed(2)} (goal <= 1.2)`);
page.close();
fs.rmSync(dir, { recursive: true, force: true });
