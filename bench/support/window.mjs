// For benchmarks that drive the real velmora window: a virtual display when there is
// none, the shell test support, and the --name value options.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

// Without a display the benchmark re-runs itself under xvfb-run and exits with its status.
export function ensureDisplay(scriptUrl) {
  if (process.env.DISPLAY) return;
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1280x900x24', process.execPath,
    fileURLToPath(scriptUrl), ...process.argv.slice(2)], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

// The shell test support, or an exit naming why the window cannot start.
export async function windowSupport(benchName) {
  const support = await import('../../tests/shell/support/shell.mjs');
  if (support.skip) {
    console.error(benchName + ': ' + support.skip);
    process.exit(1);
  }
  return support;
}

// The number after --name on the command line, else dflt.
export function arg(name, dflt) {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? Number(process.argv[i + 1]) : dflt;
}
