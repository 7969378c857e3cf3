// The command bridge, injected at document start into the top frame of every page the
// window loads. The shell wraps this source in a function taking `config`:
//   config.mediaBase  "http://127.0.0.1:PORT/TOKEN", the loopback media server
// Only the app origin gets a bridge; the native side checks the page's address again.
'use strict';

if (window.location.protocol !== 'velmora:' || window.velmoraBridge) return;

const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
if (!handler) return;

// WebKit rejects a reply with an Error; the front end expects the command's own plain text.
function _plainError(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// Every call has a name the native side can address parts of a large answer to. The
// random start keeps a page that was reloaded mid-call from taking the old page's parts.
const _callPrefix = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('-') + ':';
let _nextCall = 1;
const _partsOf = new Map();

function invoke(name, args) {
  const id = _callPrefix + _nextCall++;
  let message;
  try {
    message = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args, id }, _onlyOwnChannels);
  } catch (err) {
    return Promise.reject(_plainError(err));
  }
  const parts = { items: [], expected: -1, done: null };
  _partsOf.set(id, parts);
  return handler.postMessage(message).then(
    (reply) => {
      if (typeof reply === 'string') {
        _partsOf.delete(id);
        return JSON.parse(reply);
      }
      // A large list came ahead in `reply` parts, each an array of its items.
      return new Promise((resolve) => {
        parts.expected = reply;
        parts.done = resolve;
        _joinParts(id);
      });
    },
    (err) => {
      _partsOf.delete(id);
      throw _plainError(err);
    },
  );
}

function _part({ id, items }) {
  const parts = _partsOf.get(id);
  if (!parts) return;
  parts.items.push(items);
  _joinParts(id);
}

function _joinParts(id) {
  const parts = _partsOf.get(id);
  if (!parts.done || parts.items.length < parts.expected) return;
  _partsOf.delete(id);
  parts.done(parts.items.flat());
}

// Message channels: the page creates one and passes it as a command argument; native
// code sends messages on it in order. It crosses the bridge as {"__channel": id}.
const _channels = new Map();
let _nextChannelId = 1;

class Channel {
  constructor() {
    this.id = _nextChannelId++;
    this.onmessage = null;
    _channels.set(this.id, this);
  }
  close() {
    _channels.delete(this.id);
  }
  toJSON() {
    return { __channel: this.id };
  }
}

// A channel crosses as {"__channel": id}. Only one this page opened and has not closed may
// cross, so a command (ble_connect) never streams to an id the page did not make for it.
function _onlyOwnChannels(key, value) {
  if (value !== null && typeof value === 'object' && Object.prototype.hasOwnProperty.call(value, '__channel')) {
    const given = this[key];
    if (!(given instanceof Channel) || _channels.get(given.id) !== given) {
      throw new Error('Refused: not a message channel this page opened');
    }
  }
  return value;
}

function _deliver(id, message) {
  const channel = _channels.get(id);
  if (channel && typeof channel.onmessage === 'function') channel.onmessage(message);
}

// Application events (listen) from native code.
const _listeners = new Map();

function listen(event, handlerFn) {
  const name = String(event);
  if (!_listeners.has(name)) _listeners.set(name, new Set());
  // Each registration is its own entry, so listening twice with one function needs two stops.
  const entry = (e) => handlerFn(e);
  _listeners.get(name).add(entry);
  return function unlisten() {
    const set = _listeners.get(name);
    if (set) set.delete(entry);
  };
}

function _emit(event, payload) {
  const set = _listeners.get(event);
  if (!set) return;
  for (const entry of Array.from(set)) {
    try {
      entry({ event, payload });
    } catch (err) {
      console.error(err);
    }
  }
}

// An absolute local path as a URL of the media server; each segment is percent-encoded so
// spaces, '#', '?' and non-ASCII names survive.
function mediaUrl(path) {
  if (typeof path !== 'string') throw new TypeError('mediaUrl needs a path text');
  return config.mediaBase + path.split('/').map(encodeURIComponent).join('/');
}

Object.defineProperty(window, 'velmoraBridge', {
  value: Object.freeze({ invoke, Channel, listen, mediaUrl, __deliver: _deliver, __part: _part, __emit: _emit }),
  writable: false,
  configurable: false,
  enumerable: false,
});
