// How fast the shell's media server answers Range requests with its connection guard
// (the cap on connections, the wait for a request head, the token check before keeping a
// connection), against the same server as it was before the guard.
//
//   node bench/media-range.mjs [--requests 400] [--runs 9] [--mb 64] [--baseline REV] [--build DIR]
//
// bench/media-range.cpp is built twice against the shell's libraries in DIR (default
// build/): once with the working tree's media server, once with the media server of
// REV (default: the revision before the guard came in). Each program serves a file of
// `mb` MiB from an authorised folder in its own process and times, from a plain client,
// `requests` 64 KiB Range requests on a fresh connection each (as a player's seek opens
// one) and as many on one kept connection; every body is checked. The two programs run
// alternately, `runs` times each after a warm-up; the figures are medians and the ratio
// is guarded over before. Goal: 1.1 or less.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const option = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const REQUESTS = Number(option('requests', 400));
const RUNS = Number(option('runs', 9));
const MB = Number(option('mb', 64));
const BUILD = path.resolve(option('build', path.join(ROOT, 'build')));
const SOURCE = path.join(ROOT, 'bench', 'media-range.cpp');
const FILES = ['media_server.h', 'media_server.cpp', 'media_connections.h', 'media_connections.cpp'];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function fail(text) {
  console.error('media-range: ' + text);
  process.exit(1);
}

const git = (...args) =>
  execFileSync('git', ['-C', ROOT, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();

// The revision just before the guard's first commit; HEAD while it is not committed yet.
function baselineRevision() {
  const given = option('baseline', '');
  if (given) return given;
  const added = git('log', '--diff-filter=A', '--format=%H', '--', 'shell/src/hosts/media_connections.cpp');
  return added ? added.split('\n').pop() + '^' : 'HEAD';
}

// The media server's sources of `rev` (null: the working tree) in a folder of their own.
function serverSources(rev, dir) {
  const hosts = path.join(dir, 'hosts');
  fs.mkdirSync(hosts, { recursive: true });
  const present = [];
  for (const name of FILES) {
    const repoPath = `shell/src/hosts/${name}`;
    let text;
    try {
      text = rev ? git('show', `${rev}:${repoPath}`) + '\n' : fs.readFileSync(path.join(ROOT, repoPath), 'utf8');
    } catch {
      continue;  // the guard's files do not exist in the baseline
    }
    fs.writeFileSync(path.join(hosts, name), text);
    present.push(path.join(hosts, name));
  }
  return present.filter((f) => f.endsWith('.cpp'));
}

function buildProgram(rev, dir, program) {
  const libs = ['libvelmora_assets.a', 'libvelmora_core.a'].map((l) => path.join(BUILD, 'shell', l));
  for (const lib of libs) if (!fs.existsSync(lib)) fail(`${lib} not found (build first)`);
  const pkg = spawnSync('pkg-config', ['--cflags', '--libs', 'libsoup-3.0', 'gio-2.0', 'libsecret-1'], { encoding: 'utf8' });
  if (pkg.status !== 0) fail('pkg-config: ' + pkg.stderr);
  const r = spawnSync('c++', ['-std=c++20', '-O2', '-pthread', `-I${dir}`, `-I${path.join(ROOT, 'shell', 'src')}`,
    `-I${path.join(BUILD, 'generated')}`, SOURCE, ...serverSources(rev, dir), ...libs,
    ...pkg.stdout.trim().split(/\s+/), '-lz', '-o', program], { encoding: 'utf8' });
  if (r.status !== 0) fail(`building against ${rev || 'the working tree'} failed:\n${r.stderr}`);
}

function run(program, file) {
  const r = spawnSync(program, [file, String(REQUESTS)], { encoding: 'utf8' });
  if (r.status !== 0) fail(`${path.basename(program)}: ${r.stderr || r.signal}`);
  return JSON.parse(r.stdout);
}

const work = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-media-range-')));
try {
  const rev = baselineRevision();
  const guarded = path.join(work, 'guarded');
  const before = path.join(work, 'before');
  buildProgram(null, path.join(work, 'src-guarded'), guarded);
  buildProgram(rev, path.join(work, 'src-before'), before);

  const videos = path.join(work, 'Trip');
  fs.mkdirSync(videos);
  const file = path.join(videos, 'GX010001.MP4');
  const bytes = Buffer.alloc(MB * 1024 * 1024);
  for (let i = 0; i < bytes.length; i += 4096) bytes.writeUInt32LE(i, i);  // every page its own bytes
  fs.writeFileSync(file, bytes);

  run(guarded, file);
  run(before, file);
  const g = [], b = [];
  for (let i = 0; i < RUNS; i++) {
    g.push(run(guarded, file));
    b.push(run(before, file));
  }
  const gf = median(g.map((x) => x.freshMs)), bf = median(b.map((x) => x.freshMs));
  const gk = median(g.map((x) => x.keptMs)), bk = median(b.map((x) => x.keptMs));
  console.log(`media-range: ${REQUESTS} Range requests of 64 KiB from a ${MB} MiB file, ${RUNS} runs alternated, medians`);
  console.log(`  baseline: the media server of ${rev} (${git('rev-parse', '--short', rev)})`);
  console.log(`  fresh connection each  guarded ${gf.toFixed(1)} ms   before ${bf.toFixed(1)} ms   ratio ${(gf / bf).toFixed(3)}×`);
  console.log(`  one kept connection    guarded ${gk.toFixed(1)} ms   before ${bk.toFixed(1)} ms   ratio ${(gk / bk).toFixed(3)}×`);
  console.log('  goal: 1.1× or less for both');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
