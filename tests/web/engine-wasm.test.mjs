// The WebAssembly engine, run by the page's host script against scripted transports: a
// computer that answers who it is and has no dives, one that never answers, and names
// the engine does not know.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { ENGINE_MISSING, runEngine, engineFamilies, closeEngineHost } from './engine-runner.mjs';

if (ENGINE_MISSING) console.log('# skipped: ' + ENGINE_MISSING);
after(closeEngineHost);

const END = 0xC0, ESC = 0xDB;

// The answer packet (01 FF len+1 00 payload), SLIP-framed, cut into notifications of at
// most 20 bytes, each led by {count, index}.
function notifications(payload) {
  const slip = [END];
  for (const b of [0x01, 0xFF, payload.length + 1, 0x00, ...payload]) {
    if (b === END) slip.push(ESC, 0xDC);
    else if (b === ESC) slip.push(ESC, 0xDD);
    else slip.push(b);
  }
  slip.push(END);
  const parts = [];
  for (let i = 0; i < slip.length; i += 18) parts.push(slip.slice(i, i + 18));
  return parts.map((p, i) => Uint8Array.from([parts.length, i, ...p]));
}

const ascii = (text) => [...text].map((c) => c.charCodeAt(0));

// Answers each request by its first byte from a script; everything the engine wrote is kept.
function scripted(answers) {
  const queue = [];
  const writes = [];
  let request = [];
  return {
    writes,
    async read() { return queue.shift() || new Uint8Array(0); },
    async write(bytes) {
      writes.push(Uint8Array.from(bytes));
      for (const b of bytes.slice(2)) {
        if (b !== END) { request.push(b); continue; }
        const payload = request.slice(4);
        request = [];
        const answer = answers(payload);
        if (answer) queue.push(...notifications(answer));
      }
    },
  };
}

// Identity answers of a Peregrine (hardware 0x1512) with serial 12AB34CD and firmware V92,
// on firmware that refuses the model number (so the hardware table names it), and an
// empty manifest sent as plain blocks of 240 bytes.
function emptyComputer(payload) {
  if (payload[0] === 0x22) {
    const id = (payload[1] << 8) | payload[2];
    const value = { 0x8010: ascii('12AB34CD'), 0x8011: ascii('V92'), 0x8050: [0x15, 0x12],
      0x8021: [0, 0x80, 0, 0, 0, 0, 0, 0, 0] }[id];
    return value ? [0x62, payload[1], payload[2], ...value] : [0x7F, 0x22, 0x31];
  }
  if (payload[0] === 0x35) return [0x75, 0x10, 0xF2];
  if (payload[0] === 0x36) {
    const size = Math.min(240, 0x600 - (payload[1] - 1) * 240);
    return [0x76, payload[1], ...new Array(size).fill(0)];
  }
  if (payload[0] === 0x37) return [0x77, 0x00];
  return null;
}

test('a computer without dives: its identity, progress, an ok end and the exit hook', { skip: ENGINE_MISSING || false }, async () => {
  const transport = scripted(emptyComputer);
  const run = await runEngine({ vendor: 'Shearwater', product: 'Peregrine', transport });
  assert.equal(run.abort, undefined);
  assert.equal(run.exit, 0);
  assert.ok(run.startedBeforeEnd, 'started resolves while the run still waits on the transport');
  assert.deepEqual(run.records[0], { type: 'devinfo', model: 9, firmware: 92, serial: 0x12AB34CD });
  assert.deepEqual(run.records.at(-1), { type: 'end', status: 'ok', dives: 0, errors: 0 });
  const progress = run.records.filter((r) => r.type === 'progress');
  assert.ok(progress.length > 0);
  assert.ok(progress.every((p) => p.maximum !== 0xFFFFFFFF));
  assert.ok(run.diagnostics.includes('foreach rc=0 dives=0'));
  assert.ok(transport.writes.length > 0);
  for (const w of transport.writes) {
    assert.ok(w.length <= 32, 'each write fits one frame');
    assert.ok(w[1] < w[0], 'the frame header counts the frames');
  }
});

test('a computer that never answers: a time-out end record, then the exit hook', { skip: ENGINE_MISSING || false }, async () => {
  const run = await runEngine({
    vendor: 'Shearwater', product: 'Perdix', fingerprint: 'abc', transport: scripted(() => null),
  });
  assert.equal(run.exit, 0);
  assert.deepEqual(run.records, [{ type: 'end', status: 'timeout', dives: 0, errors: 0 }]);
  assert.ok(run.diagnostics.includes('malformed incoming fingerprint hex, ignoring: abc'));
  assert.ok(run.diagnostics.includes('foreach rc=-7 dives=0'));
});

test('a name the engine does not know ends before any record; a family it cannot speak ends "unsupported"', { skip: ENGINE_MISSING || false }, async () => {
  const cases = [
    { vendor: 'Acme', product: 'Diver 9', diagnostic: 'descriptor not found: Acme Diver 9', exit: 1, records: [] },
    { vendor: 'Shearwater', product: 'Predator', diagnostic: 'device_open failed: -1', exit: 0,
      records: [{ type: 'end', status: 'unsupported', dives: 0, errors: 0 }] },
  ];
  for (const c of cases) {
    const transport = scripted(emptyComputer);
    const run = await runEngine({ vendor: c.vendor, product: c.product, transport });
    assert.equal(run.exit, c.exit);
    assert.deepEqual(run.records, c.records);
    assert.ok(run.diagnostics.includes(c.diagnostic), c.diagnostic);
    assert.equal(transport.writes.length, 0);
  }
});

test('a module that traps while starting calls the abort hook, never the exit hook', { skip: ENGINE_MISSING || false }, async () => {
  const run = await runEngine({ vendor: 'Shearwater', product: 'Peregrine', transport: scripted(emptyComputer),
    wasmBinary: Uint8Array.of(0, 0x61, 0x73, 0x6d, 0xff) });
  assert.equal(run.exit, undefined);
  assert.match(run.abort, /\S/);
  assert.deepEqual(run.records, []);
});

test('the family listing says which Bluetooth families this build downloads', { skip: ENGINE_MISSING || false }, async () => {
  const families = await engineFamilies();
  const find = (vendor, product) => families.find((f) => f.vendor === vendor && f.product === product);
  assert.equal(find('Shearwater', 'Peregrine').supported, true);
  assert.equal(find('Suunto', 'EON Steel').supported, true);
  assert.equal(find('Suunto', 'D5').supported, true);
  assert.ok(families.every((f) => typeof f.supported === 'boolean'));
});
