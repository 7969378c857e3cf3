// The per-dive write queue on its own: order within a dive, joining a
// waiting job of the same kind, independence of dives, and its keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';

function gate() {
  let open;
  const p = new Promise((r) => { open = r; });
  return { p, open };
}

test('jobs of one dive never interleave; a waiting job of the same kind takes in later requests, the newest wins', async () => {
  const w = await loadScripts(['scripts/app/dive-queue.js']);
  const log = [];
  const g = gate();
  // Each job logs its start, waits a turn of the event loop, logs its end.
  const job = (label, wait) => async () => {
    log.push('start ' + label);
    await (wait || new Promise((r) => setTimeout(r, 0)));
    log.push('end ' + label);
    return label;
  };
  const dive = { id: 1 };
  const running = w._diveQueued(dive, 'footage', job('f1', g.p));
  const note = w._diveQueued(dive, 'note', job('n1'));
  const f2 = w._diveQueued(dive, 'footage', job('f2'));
  // The same dive as a fresh record (same id), as a sync leaves it.
  const f3 = w._diveQueued({ id: 1 }, 'footage', job('f3'));
  const n2 = w._diveQueued(dive, 'note', job('n2'));
  assert.equal(f3, f2, 'joined the waiting footage job');
  assert.equal(n2, note, 'joined the waiting note job');
  g.open();
  assert.deepEqual(await Promise.all([running, note, f2, f3, n2]), ['f1', 'n2', 'f3', 'f3', 'n2']);
  assert.deepEqual(log, ['start f1', 'end f1', 'start n2', 'end n2', 'start f3', 'end f3']);
  // Once drained, a new request runs again rather than joining a finished job.
  assert.equal(await w._diveQueued(dive, 'footage', job('f4')), 'f4');
  w.close();
});

test('dives do not wait on each other; a failed job does not stop its queue; a dive without id is its own key', async () => {
  const w = await loadScripts(['scripts/app/dive-queue.js']);
  const held = gate();
  const a = { id: 'a' };
  const blocked = w._diveQueued(a, 'note', () => held.p.then(() => 'a done'));
  assert.equal(await w._diveQueued({ id: 'b' }, 'note', async () => 'b done'), 'b done');
  const unsaved1 = {};
  const unsaved2 = {};
  assert.equal(await w._diveQueued(unsaved1, 'note', async () => 1), 1);
  assert.equal(await w._diveQueued(unsaved2, 'note', async () => 2), 2);

  const failing = w._diveQueued(a, 'footage', async () => { throw new Error('disk full'); });
  const after = w._diveQueued(a, 'repair', async () => 'after');
  let settled = false;
  const all = w._diveQueueSettled(a).then(() => { settled = true; });
  await new Promise((r) => setTimeout(r, 5));
  assert.equal(settled, false, 'still held behind the first job');
  held.open();
  assert.equal(await blocked, 'a done');
  await assert.rejects(failing, /disk full/);
  assert.equal(await after, 'after');
  await all;
  assert.equal(settled, true);
  w.close();
});
