// Runs the download engine for its tests and the benchmark: the WebAssembly build
// through the page's own host script (web/scripts/computer/engine-host.js), in node, and
// the native build (velmora-engine) over its line protocol. ENGINE_MISSING and
// NATIVE_MISSING say why a build cannot run (not built yet), or are null.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { ROOT, loadScripts } from './harness.mjs';

// VELMORA_WASM_DIR points at another build's wasm/ folder.
const WASM_DIR = process.env.VELMORA_WASM_DIR || path.join(ROOT, 'build', 'wasm');
export const ENGINE_MISSING = existsSync(path.join(WASM_DIR, 'engine.js'))
  ? null
  : 'build/wasm/engine.js is missing: build the project (cmake --build build) to run the engine tests';

const NATIVE = process.env.VELMORA_ENGINE_BIN || path.join(ROOT, 'build', 'engine', 'velmora-engine');
export const NATIVE_MISSING = existsSync(NATIVE)
  ? null
  : 'build/engine/velmora-engine is missing: build the project (cmake --build build) to run it';

let host = null;

async function engineHost() {
  if (!host) {
    const window = await loadScripts(['scripts/helpers.js', 'scripts/computer/engine-host.js']);
    // Where the page would add a script tag, node hands the host the factory itself.
    window.createDiveEngine = createRequire(import.meta.url)(path.join(WASM_DIR, 'engine.js'));
    host = { window, wasmBinary: readFileSync(path.join(WASM_DIR, 'engine.wasm')) };
  }
  return host;
}

// One run to its end: { records, lines, diagnostics, exit, abort, startedBeforeEnd }.
// wasmBinary replaces the built module's bytes.
export async function runEngine({ vendor, product, fingerprint, transport, wasmBinary: bytes }) {
  const { window, wasmBinary: built } = await engineHost();
  const wasmBinary = bytes || built;
  const out = { lines: [], records: [], diagnostics: [], exit: undefined, abort: undefined };
  let ended;
  const end = new Promise((resolve) => { ended = resolve; });
  await window.startDiveEngine({
    vendor, product, fingerprint, transport, wasmBinary,
    onLine: (line) => { out.lines.push(line); out.records.push(JSON.parse(line)); },
    onDiagnostic: (line) => out.diagnostics.push(line),
    onExit: (status) => { out.exit = status; ended(); },
    onAbort: (reason) => { out.abort = reason; ended(); },
  });
  out.startedBeforeEnd = out.exit === undefined && out.abort === undefined;
  await end;
  return out;
}

// The family listing of the built module, through the host script.
export async function engineFamilies() {
  const { window, wasmBinary } = await engineHost();
  return window.listDiveEngineFamilies({ wasmBinary });
}

export function closeEngineHost() {
  if (host) host.window.close();
  host = null;
}

// The native engine over the same transport: { records, diagnostics, exit }. Requests are
// answered one at a time, in order, as the engine waits for each read.
export function runNativeEngine({ vendor, product, fingerprint, transport }) {
  const args = [vendor, product, ...(fingerprint ? [fingerprint] : [])];
  const child = spawn(NATIVE, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const out = { records: [], diagnostics: [], exit: undefined };
  let chain = Promise.resolve();
  createInterface({ input: child.stderr }).on('line', (line) => out.diagnostics.push(line));
  createInterface({ input: child.stdout }).on('line', (line) => {
    chain = chain.then(async () => {
      if (line.startsWith('read ')) {
        const bytes = await transport.read(Number(line.slice(5)));
        child.stdin.write(Buffer.from(bytes || []).toString('hex') + '\n');
      } else if (line.startsWith('write ')) {
        await transport.write(Uint8Array.from(Buffer.from(line.slice(6), 'hex')));
      } else if (line.startsWith('{')) {
        out.records.push(JSON.parse(line));
      }
    });
  });
  child.stdin.on('error', () => {}); // the engine may have exited before its last answer
  return new Promise((resolve) => child.on('close', (status) => {
    chain.then(() => { out.exit = status; resolve(out); });
  }));
}

// Both engines, for tests that run each download through either; `missing` says why one
// cannot run here.
export const ENGINES = [
  { name: 'WebAssembly', run: runEngine, missing: ENGINE_MISSING },
  { name: 'native', run: runNativeEngine, missing: NATIVE_MISSING },
];

// A run's records grouped per dive: its dive_start, waypoints and deco events, and
// whether its dive_end came.
export function divesOf(records) {
  const dives = [];
  for (const r of records) {
    if (r.type === 'dive_start') dives.push({ start: r, waypoints: [], stops: [], ended: false });
    else if (r.type === 'waypoint') dives.at(-1).waypoints.push(r);
    else if (r.type === 'deco_event') dives.at(-1).stops.push(r);
    else if (r.type === 'dive_end') dives.at(-1).ended = true;
  }
  return dives;
}
