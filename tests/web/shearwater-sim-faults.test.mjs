// The simulated Shearwater unit's link behaviour and fault modes, seen from
// the transport a download engine reads: one notification per read, time-outs
// as empty reads, and the ways a real link goes wrong.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ShearwaterSimulator } from '../fakes/shearwater-sim.mjs';
import { makeHost, downloadAll } from './shearwater-host.mjs';

const hex = (s) => Uint8Array.from(s.split(/\s+/).filter(Boolean).map((h) => parseInt(h, 16)));
const bytes = (u8) => [...u8];
const SERIAL_REQUEST = hex('01 00 FF 01 04 00 22 80 10 C0');
// 01 FF 0C 00 62 80 10 "0A1B2C3D" END: the answer to SERIAL_REQUEST, 16 bytes before framing.
const SERIAL_ANSWER = hex('01 FF 0C 00 62 80 10 30 41 31 42 32 43 33 44 C0');
const MANIFEST_INIT = hex('01 00 FF 01 0B 00 35 00 34 E0 00 00 00 00 06 00 C0');
const BLOCK_1 = hex('01 00 FF 01 03 00 36 01 C0');

const dive = (start, n = 3) => ({ start, samples: Array.from({ length: n }, (_, i) => ({ depth: 3 + i, temp: 22, ndl: 50 })) });
const sim = (opts) => new ShearwaterSimulator({ serial: 0x0a1b2c3d, readTimeoutMs: 20, ...opts });

test('silent after n dives: those n download, the next block request times out', async () => {
  const dives = [dive(1700000000), dive(1700100000), dive(1700200000)];
  for (const n of [0, 1, 2]) {
    const got = await downloadAll(makeHost(sim({ dives, silentAfterDives: n }).transport()));
    assert.deepEqual(got.dives.map((d) => d.data !== null), [0, 1, 2].map((i) => i < n), `silentAfterDives ${n}`);
  }
});

test('split notifications come one small piece per read and rebuild the answer', async () => {
  const t = sim({ splitNotifications: 3 }).transport();
  await t.write(SERIAL_REQUEST);
  const pieces = [];
  for (let n = await t.read(512); n.length; n = await t.read(512)) pieces.push(n);
  // 16 bytes, 3 a piece: 6 pieces, each [6, index, …].
  assert.deepEqual(pieces.map((p) => [p[0], p[1], p.length]), [0, 1, 2, 3, 4, 5].map((i) => [6, i, i < 5 ? 5 : 3]));
  assert.deepEqual(pieces.flatMap((p) => bytes(p.subarray(2))), bytes(SERIAL_ANSWER));
});

test('a 40-byte notification read 32 at a time gives 32, then 8, never joined to the next', async () => {
  const whole = sim({ mtu: 40 }).transport();
  const cut = sim({ mtu: 40 }).transport();
  for (const t of [whole, cut]) { await t.write(MANIFEST_INIT); await t.read(512); await t.write(BLOCK_1); }
  const first = await whole.read(512);
  const second = await whole.read(512);
  assert.equal(first.length, 40);
  assert.deepEqual(bytes(await cut.read(32)), bytes(first.subarray(0, 32)));
  assert.deepEqual(bytes(await cut.read(32)), bytes(first.subarray(32)));
  assert.deepEqual(bytes(await cut.read(512)), bytes(second));
  assert.equal(second[1], 1, 'the next read starts the second frame');
});

test('duplicated notifications arrive twice, each on its own read', async () => {
  const t = sim({ duplicateNotifications: true }).transport();
  await t.write(SERIAL_REQUEST);
  const framed = [1, 0, ...SERIAL_ANSWER];
  assert.deepEqual(bytes(await t.read(512)), framed);
  assert.deepEqual(bytes(await t.read(512)), framed);
  assert.equal((await t.read(512)).length, 0);
});

test('a dropped link answers nothing more and reads come back empty at once', { timeout: 5000 }, async () => {
  // The serial answer is 18 bytes framed; the firmware answer would pass 20.
  const t = sim({ dropLinkAfter: 20, readTimeoutMs: 60000 }).transport();
  const host = makeHost(t);
  assert.deepEqual(bytes(await host.ask([0x22, 0x80, 0x10])), bytes(SERIAL_ANSWER.subarray(4, 15)));
  assert.equal(await host.ask([0x22, 0x80, 0x11]), null);
  assert.equal(await host.ask([0x22, 0x80, 0x10]), null, 'no answers after the drop');
});

test('the shutdown write gets no answer and ends the link', { timeout: 5000 }, async () => {
  const t = sim({ readTimeoutMs: 60000 }).transport();
  await t.write(hex('01 00 FF 01 05 00 2E 90 20 00 C0'));
  assert.equal((await t.read(512)).length, 0);
});

test('garbage mode answers with noise that is no valid answer', async () => {
  const host = makeHost(sim({ garbage: true }).transport());
  await assert.rejects(host.ask([0x22, 0x80, 0x10]), /bad answer header/);
});

test('a delayed answer still arrives within the read time-out', async () => {
  const host = makeHost(sim({ delayMs: 5, readTimeoutMs: 2000 }).transport());
  assert.deepEqual(bytes(await host.ask([0x22, 0x80, 0x10])), bytes(SERIAL_ANSWER.subarray(4, 15)));
});

test('the manifest spans pages of 48 headers, newest first', async () => {
  for (const count of [47, 48, 49]) {
    const dives = Array.from({ length: count }, (_, i) => dive(1700000000 + i * 3600, 1));
    const s = sim({ dives });
    const got = await downloadAll(makeHost(s.transport()));
    const fingerprints = got.headers.map((h) => h.fingerprint);
    assert.deepEqual(fingerprints, dives.map((d) => d.start).reverse(), `${count} dives`);
    const manifestReads = s.requests.filter((r) => r[0] === 0x35 && r[3] === 0xe0).length;
    assert.equal(manifestReads, count >= 48 ? 2 : 1, `${count} dives`);
    assert.equal(got.dives.length, count);
  }
});
