// Plan panel: deco-host
// The decompression kit (Bühlmann ZHL-16C with gradient factors, built to WebAssembly),
// loaded on first use and kept for the page's life; its calls are synchronous after that.
//
//   _decoKit(options) -> Promise<kit>
//     options.wasmBinary: the bytes of deco.wasm, where no fetch is possible (node).
//     A failed load rejects and is forgotten, so a later call tries again.
//
//   tissues: { nitrogen: number[16], helium: number[16] } in bar
//   prior:   null, or { tissues, seconds }: that state rested at the surface before the dive
//   gf:      { low, high } as fractions
//   kit.ndl(depthM, oxygenFraction, gf, prior) -> { status: 'limited'|'unlimited'|'invalid', minutes }
//   kit.decompress(segments, oxygenFraction, gf, prior)
//     -> { segments: [{ startDepth, endDepth, seconds }], errors: [string], tissues }
//     segments: the plan followed by the ascent and its stops ([] when errors is not empty);
//     tissues: the state at the end (after the prior rest alone when errors is not empty).

'use strict';

var DECO_HOST_SCRIPT = 'wasm/deco.js';
var DECO_HOST_COMPARTMENTS = 16;
var _decoKitLoad = null;

function _decoKit(options) {
  if (!_decoKitLoad) {
    _decoKitLoad = _loadGlobalScript(DECO_HOST_SCRIPT, 'createDecoKit', 'decompression kit').then(function (create) {
      var settings = {
        print: function () {},
        printErr: function (line) { console.warn('[decompression kit]', line); },
      };
      if (options && options.wasmBinary) settings.wasmBinary = options.wasmBinary;
      return create(settings);
    }).then(_decoKitOver, function (err) {
      _decoKitLoad = null;
      throw err instanceof Error ? err : new Error('decompression kit could not start: ' + err);
    });
  }
  return _decoKitLoad;
}

// The kit's calls over one module instance. Inputs and outputs pass through one scratch
// area in the module's memory, taken once and enlarged (never per call) when a plan or its
// schedule outgrows it; nothing typed escapes, the answers are plain arrays. The heap view
// is read afresh after every call into the module, since a memory growth replaces it.
function _decoKitOver(mod) {
  var n = DECO_HOST_COMPARTMENTS;
  var stateDoubles = 2 * n;
  var planRoom = 0;   // segments the plan area holds
  var outRoom = 0;    // segments the answer area holds
  var scratch = 0, priorAt = 0, planAt = 0, outAt = 0;

  function reserve(planSegments, outSegments) {
    if (scratch && planSegments <= planRoom && outSegments <= outRoom) return;
    planRoom = Math.max(planRoom, planSegments, 16);
    outRoom = Math.max(outRoom, outSegments, 64);
    var next = mod._malloc((2 * stateDoubles + 3 * (planRoom + outRoom)) * 8);
    if (!next) throw new Error('decompression kit is out of memory');
    if (scratch) mod._free(scratch);
    scratch = next;
    priorAt = scratch;
    planAt = priorAt + stateDoubles * 8;
    outAt = planAt + 3 * planRoom * 8;
  }
  reserve(0, 0);

  // The prior as 32 doubles (nitrogen, then helium); its address, or 0 for none.
  function priorIn(prior) {
    if (!prior) return 0;
    var heap = mod.HEAPF64;
    var at = priorAt >> 3;
    var tissues = prior.tissues || {};
    var nitrogen = tissues.nitrogen || [];
    var helium = tissues.helium || [];
    for (var i = 0; i < n; i++) {
      heap[at + i] = +nitrogen[i];
      heap[at + n + i] = +helium[i];
    }
    return priorAt;
  }
  function priorSeconds(prior) { return prior ? +prior.seconds : 0; }

  function ndl(depthM, oxygenFraction, gf, prior) {
    var code = mod._velmora_deco_ndl(+depthM, +oxygenFraction, +gf.low, +gf.high,
      priorIn(prior), priorSeconds(prior));
    if (code >= 0) return { status: 'limited', minutes: code };
    return { status: code === -1 ? 'unlimited' : 'invalid', minutes: 0 };
  }

  function run(segments, oxygenFraction, gf, prior) {
    var heap = mod.HEAPF64;
    var at = planAt >> 3;
    for (var i = 0; i < segments.length; i++) {
      heap[at + 3 * i] = +segments[i].startDepth;
      heap[at + 3 * i + 1] = +segments[i].endDepth;
      heap[at + 3 * i + 2] = +segments[i].seconds;
    }
    return mod._velmora_deco_decompress(planAt, segments.length, +oxygenFraction, +gf.low,
      +gf.high, priorIn(prior), priorSeconds(prior), outAt, outRoom);
  }

  function decompress(segments, oxygenFraction, gf, prior) {
    reserve(segments.length, 0);
    var count = run(segments, oxygenFraction, gf, prior);
    if (count > outRoom) {
      reserve(segments.length, count);
      count = run(segments, oxygenFraction, gf, prior);
    }
    var heap = mod.HEAPF64;
    var t = outAt >> 3;
    var out = { segments: [], errors: [], tissues: { nitrogen: new Array(n), helium: new Array(n) } };
    for (var c = 0; c < n; c++) {
      out.tissues.nitrogen[c] = heap[t + c];
      out.tissues.helium[c] = heap[t + n + c];
    }
    for (var e = 0; e < -count; e++) out.errors.push(mod.UTF8ToString(mod._velmora_deco_error(e)));
    var s = t + stateDoubles;
    for (var k = 0; k < count; k++) {
      out.segments.push({ startDepth: heap[s + 3 * k], endDepth: heap[s + 3 * k + 1], seconds: heap[s + 3 * k + 2] });
    }
    return out;
  }

  return { ndl: ndl, decompress: decompress };
}
