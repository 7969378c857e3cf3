// Shared by the UDDF reader's browser and shell tests: the texts every engine
// must read alike (the six real exports when present, our fixtures, broken
// files) and what jsdom makes of them, for comparing the engines.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { loadScripts, ROOT } from './harness.mjs';

export const REAL_DIR = path.resolve(ROOT, '..', 'shared', 'data', 'uddf');
const FIXTURES = path.join(ROOT, 'tests', 'web', 'fixtures', 'uddf');
export const REAL = existsSync(REAL_DIR) ? readdirSync(REAL_DIR).filter((f) => f.endsWith('.uddf')).sort() : [];
export const SKIP_REAL = REAL.length ? false : `real UDDF exports not found at ${REAL_DIR}`;

// Source of a page function: what the reader makes of each text, as JSON
// text (the result) or "error: " and the message.
export const OUTCOME_SOURCE = `(texts) => texts.map((t) => {
  try { return JSON.stringify(parseUddf(t)); } catch (e) { return 'error: ' + e.message; }
})`;

export const ERROR_CASES = {
  'error/empty': 'File is empty or too large to be a dive export',
  'error/truncated': 'Not a valid XML file',
  'error/unclosed': 'Not a valid XML file',
  'error/text': 'Not a valid XML file',
  'error/gpx': 'Not a UDDF file',
  'error/no-dives': 'No dive profiles found in this file',
};

/** name → text, in a fixed order. */
export function uddfCases() {
  const texts = {};
  for (const f of REAL) texts['real/' + f] = readFileSync(path.join(REAL_DIR, f), 'utf8');
  for (const f of readdirSync(FIXTURES).sort()) texts['fixture/' + f] = readFileSync(path.join(FIXTURES, f), 'utf8');
  const full = texts['fixture/reef-trip.uddf'];
  Object.assign(texts, {
    'error/empty': '',
    'error/truncated': full.slice(0, Math.floor(full.length / 2)),
    'error/unclosed': '<uddf><profiledata>',
    'error/text': 'not xml at all',
    'error/gpx': '<?xml version="1.0"?><gpx version="1.1"><trk/></gpx>',
    'error/no-dives': '<uddf xmlns="http://www.streit.cc/uddf/3.2/"><generator><name>x</name></generator></uddf>',
  });
  return texts;
}

/** The outcomes under jsdom, in the order of the texts' values. */
export async function jsdomOutcomes(texts) {
  const w = await loadScripts(['scripts/helpers.js', 'scripts/helpers/plausible.js', 'scripts/profile/uddf.js']);
  try {
    return w.eval('(' + OUTCOME_SOURCE + ')')(Object.values(texts));
  } finally {
    w.close();
  }
}
