// The simulated EON Steel-family unit's link behaviour, fault modes and bad
// dive files, seen from the transport a download engine reads: one
// notification per read, time-outs as empty reads, and the ways a real link
// or a real unit goes wrong.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SuuntoSimulator, decodePacket, diveFileName, encodePacket, hdlcEncode, createHdlcDecoder, splitPieces,
} from '../fakes/suunto-sim.mjs';
import { makeHost, init, list, fetchFile, downloadAll, readSbem, diveOf } from './suunto-host.mjs';

const bytes = (u8) => [...u8];
const INIT = hdlcEncode(encodePacket({ cmd: 0, magic: 1, seq: 0, data: Uint8Array.of(2, 0, 0x2a, 0) }));
const dive = (day, n = 3) => ({
  start: `2027-04-${String(day).padStart(2, '0')}T10:00:00`,
  samples: Array.from({ length: n }, (_, i) => ({ t: 10 * (i + 1), depth: 3 + i, temp: 22, ndl: 50 })),
});
const sim = (opts) => new SuuntoSimulator({ readTimeoutMs: 20, ...opts });

async function sendInit(t) { for (const p of splitPieces(INIT, 20)) await t.write(p); }
async function drain(t, max = 512) {
  const out = [];
  for (let n = await t.read(max); n.length; n = await t.read(max)) out.push(n);
  return out;
}

test('silent after n dives: those n download, the next open gets no answer', async () => {
  const dives = [dive(1), dive(2), dive(3)];
  for (const n of [0, 1, 2]) {
    const s = sim({ dives, silentAfterDives: n });
    const got = await downloadAll(makeHost(s.transport()));
    assert.deepEqual(got.files.map((f) => f.file !== null), [0, 1, 2].map((i) => i < n), `silentAfterDives ${n}`);
    assert.equal(s.divesRequested(), 3, 'each open still counts as a dive asked for');
  }
});

test('notifications: at most mtu bytes each, or the split size, joined back into the one frame', async () => {
  // The init answer is 66 bytes framed.
  const cases = [[{}, [20, 20, 20, 6]], [{ mtu: 64 }, [64, 2]], [{ mtu: 247 }, [66]],
    [{ splitNotifications: true }, [...new Array(22).fill(3)]], [{ splitNotifications: 7 }, [...new Array(9).fill(7), 3]]];
  for (const [opts, sizes] of cases) {
    const t = sim(opts).transport();
    await sendInit(t);
    const pieces = await drain(t);
    assert.deepEqual(pieces.map((p) => p.length), sizes, JSON.stringify(opts));
    const frames = createHdlcDecoder().feed(Uint8Array.from(pieces.flatMap(bytes)));
    assert.equal(frames.length, 1);
    assert.equal(decodePacket(frames[0]).data.length, 0x30, JSON.stringify(opts));
  }
});

test('a 20-byte notification read 8 at a time gives 8, 8, 4, never joined to the next', async () => {
  const whole = sim().transport();
  const cut = sim().transport();
  for (const t of [whole, cut]) await sendInit(t);
  const [first, second] = [await whole.read(512), await whole.read(512)];
  assert.deepEqual([await cut.read(8), await cut.read(8), await cut.read(8)].map(bytes),
    [bytes(first.subarray(0, 8)), bytes(first.subarray(8, 16)), bytes(first.subarray(16))]);
  assert.deepEqual(bytes(await cut.read(512)), bytes(second));
});

test('the host writes in pieces of at most 20 bytes, cut anywhere', async () => {
  for (const piece of [1, 7, 20]) {
    const host = makeHost(sim().transport(), { piece });
    assert.equal((await init(host)).serial, '2011100117', `pieces of ${piece}`);
  }
  const t = sim().transport();
  await assert.rejects(t.write(new Uint8Array(21)), /21 bytes is over the 20-byte limit/);
  await t.write(new Uint8Array(64).fill(0x7e).subarray(0, 20)); // flags alone: no frame, no answer
  assert.equal((await t.read(512)).length, 0);
});

test('what the unit cannot serve gets no answer, and the next good command still does', async () => {
  const good = encodePacket({ cmd: 0, magic: 1, seq: 0, data: Uint8Array.of(2, 0, 0x2a, 0) });
  const badCrc = Uint8Array.from(good); badCrc[badCrc.length - 1] ^= 1;
  const cases = [
    ['a wrong CRC', badCrc],
    ['an unknown command', encodePacket({ cmd: 0x0b10, magic: 1, seq: 0 })],
    ['a length field that disagrees', Uint8Array.from([...good.subarray(0, 8), 5, 0, 0, 0, ...good.subarray(12)])],
    ['a read with no file open', encodePacket({ cmd: 0x0110, magic: 1, seq: 0, data: new Uint8Array(8) })],
    ['another folder', encodePacket({ cmd: 0x0810, magic: 1, seq: 0, data: Uint8Array.from([0, 0, 0, 0, ...new TextEncoder().encode('0:/logs'), 0]) })],
    ['a file it does not have', encodePacket({ cmd: 0x0010, magic: 1, seq: 0, data: Uint8Array.from([0, 0, 0, 0, ...new TextEncoder().encode('0:/dives/00000000.LOG'), 0]) })],
  ];
  for (const [name, packet] of cases) {
    const t = sim().transport();
    for (const p of splitPieces(hdlcEncode(packet), 20)) await t.write(p);
    assert.equal((await t.read(512)).length, 0, name);
    await sendInit(t);
    assert.equal((await t.read(512)).length, 20, `${name}: then init`);
  }
});

test('a dropped link answers nothing more and reads come back empty at once', { timeout: 5000 }, async () => {
  // The init answer is 66 bytes framed; the listing's first answer would pass 80.
  const host = makeHost(sim({ dropLinkAfter: 80, readTimeoutMs: 60000, dives: [dive(1)] }).transport());
  assert.equal((await init(host)).model, 'EON Steel');
  assert.equal(await list(host), null);
  assert.equal(await init(host), null, 'no answers after the drop');
});

test('a closed link: queued notifications stay readable, then reads are empty at once', { timeout: 5000 }, async () => {
  const t = sim({ readTimeoutMs: 60000 }).transport();
  await sendInit(t);
  t.close();
  assert.deepEqual((await drain(t)).map((p) => p.length), [20, 20, 20, 6]);
  await sendInit(t);
  assert.equal((await t.read(512)).length, 0);
});

test('corrupt answers: duplicated pieces, garbage, bad CRCs and oversized frames', async () => {
  const cases = [
    ['duplicated notifications', { duplicateNotifications: true }, /corrupt reply/],
    ['garbage', { garbage: true }, /corrupt reply/],
    ['a bad CRC on every answer', { badCrc: true }, /corrupt reply/],
    ['an oversized answer', { oversizedReply: true }, /oversized reply/],
  ];
  for (const [name, opts, error] of cases) {
    await assert.rejects(init(makeHost(sim(opts).transport())), error, name);
  }
  // From the n-th answer on: the first n are whole.
  const steps = [(h) => init(h), (h) => h.ask(0x0810, [0, 0, 0, 0, ...new TextEncoder().encode('0:/dives'), 0]), (h) => h.ask(0x0910)];
  for (const [opts, n, error] of [[{ badCrc: 1 }, 1, /corrupt reply/], [{ oversizedReply: 2 }, 2, /oversized reply/]]) {
    const host = makeHost(sim({ ...opts, dives: [dive(1)] }).transport());
    for (const step of steps.slice(0, n)) assert.ok(await step(host), JSON.stringify(opts));
    await assert.rejects(steps[n](host), error, JSON.stringify(opts));
  }
});

test('fault details: pieces come twice in order, garbage is seeded noise between flags, an oversized frame is whole', async () => {
  const twice = sim({ duplicateNotifications: true }).transport();
  await sendInit(twice);
  const pieces = await drain(twice);
  assert.deepEqual(pieces.map((p) => p.length), [20, 20, 20, 20, 20, 20, 6, 6]);
  for (let i = 0; i < pieces.length; i += 2) assert.deepEqual(bytes(pieces[i]), bytes(pieces[i + 1]));

  const noise = [];
  for (const seed of [7, 7, 8]) {
    const t = sim({ garbage: true, seed }).transport();
    await sendInit(t);
    noise.push((await drain(t)).flatMap(bytes));
  }
  assert.deepEqual(noise[0], noise[1], 'the same seed gives the same noise');
  assert.notDeepEqual(noise[0], noise[2]);
  assert.equal(noise[0].length, 66);
  assert.equal(noise[0][0], 0x7e);
  assert.equal(noise[0].at(-1), 0x7e);

  const big = sim({ oversizedReply: true, mtu: 512 }).transport();
  await sendInit(big);
  const [frame] = createHdlcDecoder().feed(Uint8Array.from((await drain(big)).flatMap(bytes)));
  const reply = decodePacket(frame);
  assert.equal(reply.data.length, 2112, 'a valid packet, CRC and all, but over the limit');
  assert.equal(new TextDecoder().decode(reply.data.subarray(0, 9)), 'EON Steel');
});

test('a delayed answer still arrives within the read time-out', async () => {
  const host = makeHost(sim({ delayMs: 5, readTimeoutMs: 2000 }).transport());
  assert.equal((await init(host)).model, 'EON Steel');
});

test('a stat that claims a huge size: the file ends early with a 0-byte read', async () => {
  const name = diveFileName(dive(1).start);
  const plain = await fetchFile(await ready(sim({ dives: [dive(1, 200)] })), name);
  for (const statSize of [0xffffffff, 0x80000000]) {
    const got = await fetchFile(await ready(sim({ dives: [dive(1, 200)], statSize })), name);
    assert.equal(got.size, statSize);
    assert.deepEqual(bytes(got.bytes), bytes(plain.bytes));
    assert.deepEqual(got.reads, [...plain.reads, 0]);
  }
});

async function ready(s) { const host = makeHost(s.transport()); await init(host); return host; }

test('bad dive files: an undescribed group member, a record past the end, no samples', async () => {
  const s = sim({ dives: [
    { ...dive(1), fault: 'undescribed-group' }, { ...dive(2), fault: 'record-overrun' }, { start: '2027-04-03T10:00:00', samples: [] },
  ] });
  const got = await downloadAll(makeHost(s.transport()));
  const [empty, overrun, group] = got.files.map((f) => f.file.bytes);
  assert.throws(() => readSbem(group), /names an undescribed type/);
  assert.throws(() => readSbem(overrun), /runs past the end of the file/);
  const d = diveOf(readSbem(empty));
  assert.deepEqual([d.start, d.duration, d.maxDepth, d.samples], ['2027-04-03T10:00:00', 0, 0, []]);
  // The rest of each broken file is still a well-formed unit's.
  assert.deepEqual(diveOf(readSbem(got.files[0].file.bytes)).gases, [{ state: 1, o2: 21, he: 0 }]);
});

test('a read gives at most 1,024 bytes, however many are asked for', async () => {
  const host = await ready(sim({ dives: [dive(1, 200)] }));
  assert.ok(await host.ask(0x0010, [0, 0, 0, 0, ...new TextEncoder().encode(`0:/dives/${diveFileName(dive(1).start)}`), 0]));
  const answers = [];
  for (const wanted of [4096, 1, 0]) answers.push(await host.ask(0x0110, [0xd2, 0x04, 0, 0, wanted & 0xff, wanted >> 8, 0, 0]));
  assert.deepEqual(answers.map((a) => [a[4] | (a[5] << 8), a.length - 8]), [[1024, 1024], [1, 1], [0, 0]]);
});
