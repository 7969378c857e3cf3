// What every simulated dive computer's BLE connection shares: a queue of
// notifications read one at a time, a read time-out, a link that can drop,
// and the fault options that act on notifications (dropLinkAfter,
// duplicateNotifications, delayMs, seeded noise). Each family's link adds its
// own write() and framing on top.
//
// Plain ES module without Node-only APIs: the browser's Web Bluetooth fake
// and the mock BlueZ service load the simulators that use it.

export const EMPTY = new Uint8Array(0);

export class NotificationLink {
  constructor(sim) {
    this.sim = sim;
    this.opt = sim.options;
    this.queue = [];
    this.waiters = [];
    this.sent = 0;
    this.dropped = false;
    this.rand = (this.opt.seed >>> 0) || 1;
    this.write = this.write.bind(this);
    this.read = this.read.bind(this);
    this.close = this.close.bind(this);
  }

  // Exactly one notification, or its first maxBytes with the rest kept for
  // the next read; empty when nothing comes within the time-out or the link
  // is gone.
  async read(maxBytes = Infinity) {
    let n = this.queue.shift();
    if (!n) {
      if (this.dropped) return EMPTY;
      n = await new Promise((resolve) => {
        const waiter = { resolve };
        waiter.timer = setTimeout(() => {
          this.waiters.splice(this.waiters.indexOf(waiter), 1);
          resolve(null);
        }, this.opt.readTimeoutMs);
        this.waiters.push(waiter);
      });
      if (!n) return EMPTY;
    }
    if (n.length > maxBytes) {
      this.queue.unshift(n.subarray(maxBytes));
      return n.slice(0, maxBytes);
    }
    return n;
  }

  // The link goes down: queued notifications stay readable, then reads are empty.
  close() {
    this.dropped = true;
    for (const w of this.waiters.splice(0)) { clearTimeout(w.timer); w.resolve(null); }
  }

  notify(piece) {
    if (this.dropped) return;
    if (this.sent + piece.length > this.opt.dropLinkAfter) { this.close(); return; }
    this.sent += piece.length;
    const w = this.waiters.shift();
    if (w) { clearTimeout(w.timer); w.resolve(piece); } else this.queue.push(piece);
  }

  // One answer's notifications, each twice with duplicateNotifications, all
  // after delayMs.
  deliver(pieces) {
    const send = () => {
      for (const p of pieces) {
        this.notify(p);
        if (this.opt.duplicateNotifications) this.notify(p);
      }
    };
    if (this.opt.delayMs > 0) setTimeout(send, this.opt.delayMs);
    else send();
  }

  // The next byte of the link's seeded noise (xorshift).
  noiseByte() {
    this.rand ^= this.rand << 13; this.rand ^= this.rand >>> 17; this.rand ^= this.rand << 5;
    return this.rand & 0xff;
  }
}
