// Runs the dive-computer download engine (WebAssembly) for one sync. The module is
// loaded on first use; each sync gets a fresh instance, since a finished or trapped
// run leaves nothing worth reusing.
//
//   startDiveEngine({ vendor, product, fingerprint, transport, onLine, onExit, onAbort })
//
// transport: read(max) -> Promise<Uint8Array> (empty: nothing arrived in time or the link
// is gone) and write(bytes) -> Promise. onLine gets each record line, onExit the exit
// status once the run has returned, onAbort a reason when the engine traps; exactly one
// of the last two is called. The promise resolves once the engine first waits for the
// transport (or has already finished). Optional: onDiagnostic(line) for the engine's error
// stream (else the console), wasmBinary (bytes of engine.wasm, where no fetch is possible).

'use strict';

var ENGINE_HOST_SCRIPT = 'wasm/engine.js';
var _engineFactoryLoad = null;

function _loadDiveEngineFactory() {
  if (!_engineFactoryLoad) {
    _engineFactoryLoad = _loadGlobalScript(ENGINE_HOST_SCRIPT, 'createDiveEngine', 'dive-computer engine')
      .catch(function (err) {
        _engineFactoryLoad = null; // a later sync may try again
        throw err;
      });
  }
  return _engineFactoryLoad;
}

// The transport as the engine awaits it: a read never rejects (a failure reads as empty,
// which the engine takes as a time-out) and a write never rejects either.
function _engineTransport(transport, onWait) {
  return {
    read: function (max) {
      onWait();
      return Promise.resolve()
        .then(function () { return transport.read(max); })
        .then(function (bytes) { return bytes ? new Uint8Array(bytes) : new Uint8Array(0); },
          function () { return new Uint8Array(0); });
    },
    write: function (bytes) {
      onWait();
      return Promise.resolve()
        .then(function () { return transport.write(bytes); })
        .then(function () {}, function (err) { console.warn('dive-computer write failed', err); });
    },
  };
}

function startDiveEngine(options) {
  var settled = false;
  var markStarted;
  var started = new Promise(function (resolve) { markStarted = resolve; });
  function finish(hook, value) {
    if (settled) return;
    settled = true;
    markStarted();
    if (hook) hook(value);
  }
  function abort(reason) {
    finish(options.onAbort, String(reason && reason.message ? reason.message : reason));
  }

  return _loadDiveEngineFactory().then(function (create) {
    var settings = {
      print: function (line) { if (options.onLine) options.onLine(line); },
      printErr: function (line) {
        if (options.onDiagnostic) options.onDiagnostic(line);
        else console.info('[dive-computer engine]', line);
      },
      onAbort: abort,
      velmoraTransport: _engineTransport(options.transport, function () { markStarted(); }),
    };
    if (options.wasmBinary) settings.wasmBinary = options.wasmBinary;
    return create(settings);
  }).then(function (engine) {
    var run;
    try {
      run = engine.ccall('velmora_run', 'number', ['string', 'string', 'string'],
        [options.vendor, options.product, options.fingerprint || ''], { async: true });
    } catch (err) {
      abort(err);
      return started;
    }
    Promise.resolve(run).then(function (status) { finish(options.onExit, status); }, abort);
    return started;
  }).then(function () {
    return undefined;
  }, function (err) {
    // A module that traps while starting has already told onAbort.
    if (!settled) throw err;
  });
}

// The Bluetooth families this engine build knows: [{ vendor, product, supported }], where
// supported says whether it can download them (a build without the full library downloads
// only some). options.wasmBinary as for startDiveEngine.
function listDiveEngineFamilies(options) {
  var settings = { print: function () {}, printErr: function () {} };
  if (options && options.wasmBinary) settings.wasmBinary = options.wasmBinary;
  return _loadDiveEngineFactory().then(function (create) {
    return create(settings);
  }).then(function (engine) {
    return JSON.parse(engine.ccall('velmora_supported_families', 'string', [], []));
  });
}
