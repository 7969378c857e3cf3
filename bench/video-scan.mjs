// How long scan_proxy_folder takes over a folder of 10,000 files nine levels deep,
// against `find DIR -type f` over the same tree.
//
//   node bench/video-scan.mjs [--files 10000] [--runs 15] [--all-videos]
//
// Builds a temporary tree like a camera card copied folder by folder: clips (.MP4, .mov)
// beside the camera's low-resolution and thumbnail companions (.LRV, .THM), spread over
// three folders at each of nine levels below the top (--all-videos: every file a clip,
// so every one is looked at). Two figures, each the median of the
// runs, alternated with the baseline in the same run with a warm cache:
//   in process  scan_proxy_folder's work (scope check, walk, the JSON answer) called from a
//               small C++ program built here against the shell's core library, against
//               that program starting `find DIR -type f` (output to /dev/null) and waiting
//               for it; as wall-clock time, and as processor time (user plus system: the
//               scanning thread's, and find's whole process's), which a busy machine
//               disturbs less. The goal is at most 2. For reference also against
//               `find DIR -type f -printf '%s %T@ %p\n'`, which stats every file as the
//               scan stats every clip.
//   invoke      `velmora invoke scan_proxy_folder` as a process, with the start-up cost of
//               `velmora invoke get_app_version` measured and shown separately and
//               subtracted, against `find` as a process.
// Needs a build (build/shell/libvelmora_core.a, build/velmora) and a C++ compiler.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BUILD = path.join(ROOT, 'build');
const BIN = process.env.VELMORA_BIN || path.join(BUILD, 'velmora');
const LIB = path.join(BUILD, 'shell', 'libvelmora_core.a');
const SOURCE = path.join(ROOT, 'bench', 'video-scan.cpp');
const PROGRAM = path.join(BUILD, 'bench', 'video-scan');

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const FILES = arg('files', 10000);
const RUNS = arg('runs', 15);
const ALL_VIDEOS = process.argv.includes('--all-videos');
const LEVELS = 9;
const FOLDERS_PER_LEVEL = 3;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(2)} ms`;

function fail(text) {
  console.error('video-scan: ' + text);
  process.exit(1);
}

// Top folder plus nine levels, three folders a level (each level's first folder holds
// the next), the files dealt round all 28 folders; one name in ten is a clip of each kind.
function makeTree(root) {
  const folders = [root];
  let parent = root;
  for (let level = 1; level <= LEVELS; level++) {
    for (let k = 0; k < FOLDERS_PER_LEVEL; k++) {
      const f = path.join(parent, `${100 + level}GOPRO-${k}`);
      fs.mkdirSync(f, { recursive: true });
      folders.push(f);
    }
    parent = folders[folders.length - FOLDERS_PER_LEVEL];
  }
  const kinds = ALL_VIDEOS ? ['MP4'] : ['MP4', 'MP4', 'MP4', 'MP4', 'mov', 'mov', 'LRV', 'LRV', 'THM', 'txt'];
  for (let i = 0; i < FILES; i++) {
    const name = `GX${String(i).padStart(6, '0')}.${kinds[i % kinds.length]}`;
    fs.writeFileSync(path.join(folders[i % folders.length], name), '');
  }
}

function buildProgram() {
  if (!fs.existsSync(LIB)) fail(`${LIB} not found (build first: cmake --build build)`);
  const newest = Math.max(fs.statSync(LIB).mtimeMs, fs.statSync(SOURCE).mtimeMs);
  if (fs.existsSync(PROGRAM) && fs.statSync(PROGRAM).mtimeMs > newest) return;
  fs.mkdirSync(path.dirname(PROGRAM), { recursive: true });
  const gio = spawnSync('pkg-config', ['--cflags', '--libs', 'gio-2.0'], { encoding: 'utf8' });
  if (gio.status !== 0) fail('pkg-config gio-2.0: ' + gio.stderr);
  const r = spawnSync('c++', ['-std=c++20', '-O2', '-pthread', `-I${path.join(ROOT, 'shell', 'src')}`,
    `-I${path.join(BUILD, 'generated')}`, SOURCE, LIB, ...gio.stdout.trim().split(/\s+/), '-lz', '-o', PROGRAM],
  { encoding: 'utf8' });
  if (r.status !== 0) fail('building the bench program failed:\n' + r.stderr);
}

function timeProcess(cmd, args, env) {
  const start = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { env, stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0) fail(`${cmd} ${args.join(' ')}: ${r.error || r.signal || r.stderr}`);
  return elapsed;
}

buildProgram();
const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-video-')));
try {
  const tree = path.join(dir, 'Originals');
  makeTree(tree);

  // In process.
  const r = spawnSync(PROGRAM, [tree, String(RUNS)], { encoding: 'utf8' });
  if (r.status !== 0) fail(r.stderr);
  const inProcess = JSON.parse(r.stdout);
  const scanMs = median(inProcess.scanMs);
  const findMs = median(inProcess.findMs);
  const scanCpu = median(inProcess.scanCpuMs);
  const findCpu = median(inProcess.findCpuMs);
  const findStatMs = median(inProcess.findStatMs);
  const findStatCpu = median(inProcess.findStatCpuMs);

  // Through `velmora invoke`, one process per call.
  const env = { ...process.env, HOME: path.join(dir, 'home'), XDG_CONFIG_HOME: path.join(dir, 'xdg') };
  const script = path.join(dir, 'dialogs.json');
  fs.writeFileSync(script, JSON.stringify([{ path: tree }]));
  timeProcess(BIN, ['--scripted-dialogs', script, 'invoke', 'pick_video_folder'], env);
  const scanArgs = ['invoke', 'scan_proxy_folder', JSON.stringify({ folder: tree })];
  const times = { invokeScan: [], invokeTrivial: [], find: [] };
  timeProcess(BIN, scanArgs, env);  // warm
  for (let i = 0; i < RUNS; i++) {
    times.invokeScan.push(timeProcess(BIN, scanArgs, env));
    times.invokeTrivial.push(timeProcess(BIN, ['invoke', 'get_app_version'], env));
    times.find.push(timeProcess('find', [tree, '-type', 'f'], env));
  }
  const invokeScan = median(times.invokeScan);
  const invokeTrivial = median(times.invokeTrivial);
  const findProcess = median(times.find);

  console.log(`video-scan: ${FILES} files in ${1 + LEVELS * FOLDERS_PER_LEVEL} folders, ${LEVELS} levels below the top; ` +
    `the scan answered ${inProcess.files} video files (levels 0-8); medians of ${RUNS} runs`);
  console.log(`  in process: scan_proxy_folder ${ms(scanMs)}, find -type f ${ms(findMs)}; ` +
    `processor time ${ms(scanCpu)} and ${ms(findCpu)}`);
  console.log(`  for reference, find -type f -printf '%s %T@ %p\\n' ${ms(findStatMs)}, processor time ${ms(findStatCpu)}; ` +
    `ratio ${(scanMs / findStatMs).toFixed(2)} wall-clock, ${(scanCpu / findStatCpu).toFixed(2)} processor time`);
  console.log(`  invoke:     velmora invoke scan_proxy_folder ${ms(invokeScan)}, of which start-up ` +
    `(invoke get_app_version) ${ms(invokeTrivial)}; find -type f as a process ${ms(findProcess)}`);
  console.log(`  ratio in process (scan / find): ${(scanMs / findMs).toFixed(2)} wall-clock, ` +
    `${(scanCpu / findCpu).toFixed(2)} processor time (goal: at most 2)`);
  console.log(`  ratio through invoke, start-up taken off ((scan - start-up) / find): ` +
    `${((invokeScan - invokeTrivial) / findProcess).toFixed(2)}`);
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
