// Gathering 500,000 engine record lines into dives (the sync's assembler,
// in a plain V8 context with the gas-label and date helpers it uses) against
// JSON.parse alone on the same lines, keeping the records it parsed;
// medians, alternated. The figure is
// ours over JSON.parse: the assembler parses every line once, so the rest
// should stay small.
//
//   node bench/sync-assemble.mjs [--lines 500000] [--runs 7]
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
};
const LINES = arg('lines', 500000);
const RUNS = arg('runs', 7);

const ctx = vm.createContext({ console });
for (const f of ['web/scripts/profile/uddf.js', 'web/scripts/computer/assemble.js']) {
  vm.runInContext(fs.readFileSync(path.join(ROOT, f), 'utf8'), ctx, { filename: f });
}
const assemble = vm.runInContext('(function (lines) { var a = _bleAssembler("Shearwater Peregrine"); for (var i = 0; i < lines.length; i++) a.line(lines[i]); return a.dives.length; })', ctx);
// The baseline keeps what it parsed, as any reader of the stream must: the
// records themselves, one object per line.
const parseOnly = vm.runInContext('(function (lines) { var out = new Array(lines.length), n = 0; for (var i = 0; i < lines.length; i++) { out[i] = JSON.parse(lines[i]); if (out[i].type === "dive_end") n++; } return n; })', ctx);

// Forty-minute dives sampled every 10 s, with NDL, temperature and stops.
function lines() {
  const out = [JSON.stringify({ type: 'devinfo', model: 1, firmware: 92, serial: 170601533 }),
    JSON.stringify({ type: 'newest_fingerprint', hex: 'a1b2c3d4' })];
  for (let n = 0; out.length < LINES; n++) {
    const day = String(1 + (n % 28)).padStart(2, '0');
    out.push(JSON.stringify({ type: 'dive_start', n, datetime: `2024-02-${day}T09:30:00`, divetime: 2400, maxdepth: 19.87, o2: 0.32, he: 0 }));
    for (let i = 1; i <= 240 && out.length < LINES - 1; i++) {
      const d = Math.round(100 * (i < 12 ? i * 1.5 : 18 + 2 * Math.sin(i / 9))) / 100;
      out.push(JSON.stringify(i % 40 === 0 ? { type: 'deco_event', t: 10 * i, kind: 'safetystop', depth: 5 }
        : { type: 'waypoint', t: 10 * i, d, temp: 24.5, ndl: 60 - (i % 40) + 0.5 }));
    }
    out.push(JSON.stringify({ type: 'dive_end' }));
  }
  return out.slice(0, LINES);
}

const input = lines();
const time = (fn) => { const t = process.hrtime.bigint(); const r = fn(input); return [Number(process.hrtime.bigint() - t) / 1e6, r]; };
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
time(assemble); time(parseOnly); // warm both
const ours = [], base = [];
for (let r = 0; r < RUNS; r++) {
  const [a, na] = time(assemble);
  const [b, nb] = time(parseOnly);
  if (na !== nb) throw new Error(`assembled ${na} dives, JSON.parse saw ${nb} ends`);
  ours.push(a); base.push(b);
}
const ratio = median(ours) / median(base);
console.log(`sync-assemble: ${LINES} lines, assembler ${median(ours).toFixed(1)} ms, JSON.parse ${median(base).toFixed(1)} ms, ratio ${ratio.toFixed(2)} (budget 1.50)`);
process.exit(ratio <= 1.5 ? 0 : 1);
