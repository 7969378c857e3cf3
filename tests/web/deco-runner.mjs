// Runs the decompression kit for its tests and the benchmark: the WebAssembly build
// through the page's own loader (web/scripts/planner/deco-host.js) in node, and the
// native build (velmora_deco_cli) over its JSON line protocol. Both take the same requests:
//   { op: 'ndl', depth, oxygen, gf, prior }  or  { op: 'decompress', segments, oxygen, gf, prior }
// DECO_MISSING and NATIVE_MISSING say why a build cannot run (not built yet), or are null.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { ROOT, loadScripts } from './harness.mjs';

// VELMORA_WASM_DIR points at another build's wasm/ folder.
export const WASM_DIR = process.env.VELMORA_WASM_DIR || path.join(ROOT, 'build', 'wasm');
export const DECO_MISSING = existsSync(path.join(WASM_DIR, 'deco.wasm'))
  ? null
  : 'build/wasm/deco.wasm is missing: build the project (cmake --build build) to run the WebAssembly kit tests';

const NATIVE = process.env.VELMORA_DECO_CLI || path.join(ROOT, 'build', 'deco', 'velmora_deco_cli');
export const NATIVE_MISSING = existsSync(NATIVE)
  ? null
  : 'build/deco/velmora_deco_cli is missing: build the project (cmake --build build) to compare with it';

export const decoFactory = () => createRequire(import.meta.url)(path.join(WASM_DIR, 'deco.js'));
export const decoBinary = () => readFileSync(path.join(WASM_DIR, 'deco.wasm'));

// A window holding only the loader; with `factory`, the factory stands where the page's
// script tag would have put it.
export async function decoHostWindow({ factory = true } = {}) {
  const window = await loadScripts(['scripts/helpers.js', 'scripts/planner/deco-host.js']);
  if (factory) window.createDecoKit = decoFactory();
  return window;
}

// The loaded kit in a window of its own: { kit, window }.
export async function loadDecoKit() {
  const window = await decoHostWindow();
  const kit = await window._decoKit({ wasmBinary: decoBinary() });
  return { kit, window };
}

// One request through the kit, answered in the native tool's shape. The kit's objects come
// from the window's realm, so they are copied into this one for deepEqual.
export function askKit(kit, r) {
  const answer = r.op === 'ndl'
    ? kit.ndl(r.depth, r.oxygen, r.gf, r.prior)
    : kit.decompress(r.segments, r.oxygen, r.gf, r.prior);
  return JSON.parse(JSON.stringify(answer));
}

// The native answers to a list of requests, in order, from one run of the tool.
export function askNative(requests) {
  return new Promise((resolve, reject) => {
    const child = spawn(NATIVE, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const answers = [];
    createInterface({ input: child.stdout }).on('line', (line) => answers.push(JSON.parse(line)));
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0 || answers.length !== requests.length) {
        reject(new Error(`velmora_deco_cli exited ${code} after ${answers.length} of ${requests.length} answers`));
      } else resolve(answers);
    });
    child.stdin.end(requests.map((r) => JSON.stringify(r) + '\n').join(''));
  });
}
