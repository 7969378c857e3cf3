// Runs the WebAssembly download engine through the page's own host script
// (web/scripts/computer/engine-host.js), in node, for the engine's tests and the
// benchmark. ENGINE_MISSING says why the engine cannot run (no build yet), or is null.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { ROOT, loadScripts } from './harness.mjs';

// VELMORA_WASM_DIR points at another build's wasm/ folder.
const WASM_DIR = process.env.VELMORA_WASM_DIR || path.join(ROOT, 'build', 'wasm');
export const ENGINE_MISSING = existsSync(path.join(WASM_DIR, 'engine.js'))
  ? null
  : 'build/wasm/engine.js is missing: build the project (cmake --build build) to run the engine tests';

let host = null;

async function engineHost() {
  if (!host) {
    const window = await loadScripts(['scripts/computer/engine-host.js']);
    // Where the page would add a script tag, node hands the host the factory itself.
    window.createDiveEngine = createRequire(import.meta.url)(path.join(WASM_DIR, 'engine.js'));
    host = { window, wasmBinary: readFileSync(path.join(WASM_DIR, 'engine.wasm')) };
  }
  return host;
}

// One run to its end: { records, lines, diagnostics, exit, abort, startedBeforeEnd }.
export async function runEngine({ vendor, product, fingerprint, transport }) {
  const { window, wasmBinary } = await engineHost();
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

export function closeEngineHost() {
  if (host) host.window.close();
  host = null;
}
