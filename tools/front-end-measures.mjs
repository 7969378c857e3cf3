#!/usr/bin/env node
// Measures of the front end's shared global scope, so each change on the way
// to ES modules can be compared with the one before:
//   node tools/front-end-measures.mjs [--json] [--root DIR]
// DIR is the front end's folder (index.html and scripts/; default: web/).
// It counts top-level names and their use from other folders, typeof …
// 'function' guards, look-ups by name (_call('x'), the boot's has('x'), any
// function that reaches window[parameter]), inline on…= handlers, writes to
// another file's globals and the folders' dependency cycles (Tarjan). ES
// modules (type="module", or a file with a top-level import/export) keep
// their top-level names; their imports count as folder uses, so the figures
// stay comparable while scripts move to modules.
//
// Plain Node: the scripts are read by a small tokenizer and scope reader
// (front-end-measures/), not a full parser. Its limits: a `/` after `)` or
// `}` is division; block-level functions stay in their block; destructuring
// assignments without var/let/const and `with`/`eval` are not followed;
// names in handler code are the ones called (`name(`); a handler whose
// on…=" is split across two string pieces counts where the on…= is.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { access } from 'node:fs/promises';
import { readPage } from './front-end-measures/page.mjs';
import { measure } from './front-end-measures/figures.mjs';
import { table } from './front-end-measures/report.mjs';

const USAGE = 'usage: node tools/front-end-measures.mjs [--json] [--root DIR]';

function parseArgs(argv) {
  const opts = { json: false, root: path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web') };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--json') opts.json = true;
    else if (a === '--root' && argv[i + 1]) opts.root = path.resolve(argv[++i]);
    else if (a.startsWith('--root=')) opts.root = path.resolve(a.slice(7));
    else if (a === '--help' || a === '-h') { console.log(USAGE); process.exit(0); }
    else { console.error(`front-end-measures: unknown argument ${a}\n${USAGE}`); process.exit(2); }
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
try {
  await access(path.join(opts.root, 'index.html'));
} catch {
  console.error(`front-end-measures: no index.html in ${opts.root}\n${USAGE}`);
  process.exit(2);
}
let figures;
try {
  figures = measure(await readPage(opts.root));
} catch (e) {
  console.error(`front-end-measures: ${e.message}`);
  process.exit(1);
}
if (opts.json) console.log(JSON.stringify(figures, null, 2));
else console.log(table(figures, path.relative(process.cwd(), opts.root) || '.'));
