// The packets a dive computer has sent and the engine has not yet read.
// Each notification stays one packet: the engine's drivers read one per
// call and treat its boundaries as framing, so two are never joined.

'use strict';

var BLE_READ_TIMEOUT_MS = 15000;

function _blePacketQueue(timeoutMs) {
  var limit = timeoutMs === undefined ? BLE_READ_TIMEOUT_MS : timeoutMs;
  var packets = [];
  var waiting = null; // { size, resolve, timer }
  var EMPTY = new Uint8Array(0);

  function cut(packet, size) {
    if (packet.length <= size) return packet;
    packets.unshift(packet.subarray(size));
    return packet.slice(0, size);
  }

  var queue = {
    disconnected: false,
    push: function (bytes) {
      var packet = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes || []);
      if (waiting) {
        var w = waiting;
        waiting = null;
        clearTimeout(w.timer);
        w.resolve(cut(packet, w.size));
      } else {
        packets.push(packet);
      }
    },
    fail: function () {
      queue.disconnected = true;
      if (waiting) {
        var w = waiting;
        waiting = null;
        clearTimeout(w.timer);
        w.resolve(EMPTY);
      }
    },
    read: function (size) {
      var max = size > 0 ? size : Infinity;
      if (packets.length) return Promise.resolve(cut(packets.shift(), max));
      if (queue.disconnected) return Promise.resolve(EMPTY);
      return new Promise(function (resolve) {
        var mine = { size: max, resolve: resolve };
        // Only this read's own timer may release it: a later read has a
        // timer of its own.
        mine.timer = setTimeout(function () {
          if (waiting === mine) waiting = null;
          resolve(EMPTY);
        }, limit);
        waiting = mine;
      });
    }
  };
  return queue;
}
