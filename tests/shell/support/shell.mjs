// Drives the real velmora window through WebKitWebDriver (W3C WebDriver over plain fetch).
// Each shell gets its own driver on a free port; the driver starts velmora with
// --automation and the given arguments, and everything started is stopped after the test.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const BIN = process.env.VELMORA_BIN || path.join(ROOT, 'build', 'velmora');
// The version the build gives the app, read where it is set.
export const APP_VERSION = /project\(velmora VERSION ([0-9.]+)/.exec(
  fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8'))[1];
const DRIVER = '/usr/bin/WebKitWebDriver';

export const skip = !fs.existsSync(BIN)
  ? `velmora binary not found at ${BIN} (build it first)`
  : !fs.existsSync(DRIVER)
    ? 'WebKitWebDriver is not installed (webkit2gtk-driver)'
    : !process.env.DISPLAY
      ? 'no display: run under xvfb-run'
      : false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh folder, removed after the test; its real path, so it compares equal to what
// the shell answers after resolving links.
export function tempDir(t, prefix = 'velmora-shell-') {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Whether a process still runs: not ended, not a zombie. Its /proc entry can vanish
// between any two looks at it once it is reaped, so a missing entry means gone.
export function processRunning(pid) {
  try {
    return !/^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch (err) {
    if (err.code === 'ENOENT' || err.code === 'ESRCH') return false;
    throw err;
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The processes a process started, so none outlives the test when the driver is stopped.
export function childPids(pid) {
  const out = [];
  try {
    for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
      const text = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // already gone
  }
  return out;
}

function killQuietly(pid, signal = 'SIGKILL') {
  try {
    process.kill(pid, signal);
  } catch {
    // already gone
  }
}

class WebDriverError extends Error {}

// Starts velmora under WebKitWebDriver. `args` are velmora's own options (besides
// --automation); `env` is added to the environment the driver hands on to velmora.
// Answers a handle; the shell is stopped after the test (or by quit()).
// The window asks the product's site for updates at every start. A test that
// does not point the update feed somewhere itself gets a loopback address
// nothing listens on, so no window under test reaches the internet for it.
function sealedUpdateFeed(t, args) {
  const i = args.indexOf('--endpoints');
  const given = i >= 0 ? JSON.parse(fs.readFileSync(args[i + 1], 'utf8')) : {};
  if ('updateFeed' in given) return args;
  const file = path.join(tempDir(t, 'velmora-endpoints-'), 'endpoints.json');
  fs.writeFileSync(file, JSON.stringify({ ...given, updateFeed: 'http://127.0.0.1:9/downloads/latest.json' }));
  return i >= 0 ? [...args.slice(0, i + 1), file, ...args.slice(i + 2)] : [...args, '--endpoints', file];
}

export async function startShell(t, { args = [], env = {} } = {}) {
  args = sealedUpdateFeed(t, args);
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...env },
  });
  let driverLog = '';
  driver.stderr.on('data', (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;

  async function call(method, route, body, timeoutMs = 60000) {
    const response = await fetch(base + route, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) throw new WebDriverError(`${method} ${route}: ${JSON.stringify(json.value)}\n${driverLog}`);
    return json.value;
  }

  let shellPids = [];
  let sessionId = null;
  const stop = async () => {
    if (sessionId) {
      const id = sessionId;
      sessionId = null;
      await call('DELETE', `/session/${id}`, undefined, 10000).catch(() => {});
    }
    for (const pid of [...shellPids, ...childPids(driver.pid)]) killQuietly(pid);
    killQuietly(driver.pid);
  };
  t.after(stop);

  for (let i = 0; ; i++) {
    try {
      await fetch(base + '/status');
      break;
    } catch (err) {
      if (i > 100) throw err;
      await sleep(50);
    }
  }
  const session = await call('POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: BIN, args: ['--automation', ...args] } },
    },
  });
  sessionId = session.sessionId;
  shellPids = childPids(driver.pid);
  await call('POST', `/session/${sessionId}/timeouts`, { script: 30000 });

  const shell = {
    // Runs `fn` in the page (its source, called with `fnArgs`), awaiting a returned
    // promise. A rejection comes back as { rejected: value, type: typeof value }.
    async run(fn, ...fnArgs) {
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn})(...Array.from(arguments).slice(0, -1))).then(
          (value) => done({ value }),
          (err) => done({ rejected: typeof err === 'string' ? err : String(err && err.stack || err), type: typeof err }));`;
      return call('POST', `/session/${sessionId}/execute/async`, { script, args: fnArgs });
    },
    // The page's answer, failing the test on a rejection.
    async eval(fn, ...fnArgs) {
      const r = await shell.run(fn, ...fnArgs);
      if ('rejected' in r) throw new Error(`page rejected: ${r.rejected}`);
      return r.value;
    },
    async navigate(url) {
      await call('POST', `/session/${sessionId}/url`, { url });
    },
    url: () => call('GET', `/session/${sessionId}/url`),
    // Resizes the window's content, as a diver dragging its edge would.
    async setWindowSize(width, height) {
      await call('POST', `/session/${sessionId}/window/rect`, { width, height });
    },
    // Chooses a file on disk in the page's <input type=file> (found by CSS
    // selector), as the file chooser would: the page gets a real File.
    async chooseFile(selector, filePath) {
      const el = await call('POST', `/session/${sessionId}/element`, { using: 'css selector', value: selector });
      const id = Object.values(el)[0];
      await call('POST', `/session/${sessionId}/element/${id}/value`, { text: filePath });
    },
    // The window's contents as PNG bytes (for looking at, not for asserting on).
    screenshot: async () => Buffer.from(await call('GET', `/session/${sessionId}/screenshot`), 'base64'),
    // Waits until `fn` answers truthy in the page.
    async waitFor(fn, timeoutMs = 15000) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const v = await shell.eval(fn).catch(() => undefined);
        if (v) return v;
        if (Date.now() > until) throw new Error(`timed out waiting for ${fn}`);
        await sleep(100);
      }
    },
    quit: stop,
    // The velmora process the driver started (the driver's own children).
    pid: () => shellPids[0],
  };
  // The page may still be loading when the session opens.
  await shell.waitFor(() => document.readyState === 'complete' && !!window.velmoraBridge);
  return shell;
}

// A tiny HTTP server on 127.0.0.1 answering a 1×1 PNG for every path, recording requests.
export async function pngServer(t) {
  const http = await import('node:http');
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    'base64',
  );
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'image/png', 'content-length': png.length });
    res.end(png);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => new Promise((r) => server.close(r)));
  return { origin: `http://127.0.0.1:${server.address().port}`, requests };
}
