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

var DECO_HOST_SCRIPT = 'wasm/deco.js';
var DECO_HOST_COMPARTMENTS = 16;
var DECO_HOST_NDL_STATUS = ['limited', 'unlimited', 'invalid'];
var _decoKitLoad = null;

function _decoFactory() {
  if (typeof createDecoKit === 'function') return Promise.resolve(createDecoKit);
  return new Promise(function (resolve, reject) {
    var script = document.createElement('script');
    script.src = DECO_HOST_SCRIPT;
    script.onload = function () {
      if (typeof createDecoKit === 'function') resolve(createDecoKit);
      else reject(new Error('decompression kit did not load'));
    };
    script.onerror = function () {
      script.remove(); // the retry adds a fresh one
      reject(new Error('decompression kit could not be loaded'));
    };
    document.head.appendChild(script);
  });
}

function _decoKit(options) {
  if (!_decoKitLoad) {
    _decoKitLoad = _decoFactory().then(function (create) {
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

// The kit's calls over one module instance. Every buffer is allocated for one call and
// freed before it returns; the heap views are read afresh after each call into the module,
// since a memory growth replaces them.
function _decoKitOver(mod) {
  var n = DECO_HOST_COMPARTMENTS;

  // The prior as 32 doubles (nitrogen, then helium) in the module's memory, or 0 for none.
  function priorIn(prior) {
    if (!prior) return 0;
    var at = mod._malloc(2 * n * 8);
    var tissues = prior.tissues || {};
    for (var i = 0; i < n; i++) {
      mod.HEAPF64[(at >> 3) + i] = Number(tissues.nitrogen && tissues.nitrogen[i]);
      mod.HEAPF64[(at >> 3) + n + i] = Number(tissues.helium && tissues.helium[i]);
    }
    return at;
  }
  function priorSeconds(prior) { return prior ? Number(prior.seconds) : 0; }
  function free(at) { if (at) mod._free(at); }

  function ndl(depthM, oxygenFraction, gf, prior) {
    var at = priorIn(prior);
    var minutesAt = mod._malloc(4);
    try {
      var status = mod._velmora_deco_ndl(Number(depthM), Number(oxygenFraction), Number(gf.low),
        Number(gf.high), at, priorSeconds(prior), minutesAt);
      return { status: DECO_HOST_NDL_STATUS[status], minutes: mod.HEAP32[minutesAt >> 2] };
    } finally {
      free(at);
      free(minutesAt);
    }
  }

  function decompress(segments, oxygenFraction, gf, prior) {
    var at = priorIn(prior);
    var plan = mod._malloc(Math.max(1, segments.length) * 3 * 8);
    var result = 0;
    try {
      segments.forEach(function (s, i) {
        var base = (plan >> 3) + 3 * i;
        mod.HEAPF64[base] = Number(s.startDepth);
        mod.HEAPF64[base + 1] = Number(s.endDepth);
        mod.HEAPF64[base + 2] = Number(s.seconds);
      });
      result = mod._velmora_deco_decompress(plan, segments.length, Number(oxygenFraction),
        Number(gf.low), Number(gf.high), at, priorSeconds(prior));
      var out = { segments: [], errors: [], tissues: { nitrogen: [], helium: [] } };
      var count = mod._velmora_deco_result_segment_count(result);
      var from = mod._velmora_deco_result_segments(result) >> 3;
      for (var i = 0; i < count; i++) {
        out.segments.push({ startDepth: mod.HEAPF64[from + 3 * i],
          endDepth: mod.HEAPF64[from + 3 * i + 1], seconds: mod.HEAPF64[from + 3 * i + 2] });
      }
      var errors = mod._velmora_deco_result_error_count(result);
      for (var e = 0; e < errors; e++) {
        out.errors.push(mod.UTF8ToString(mod._velmora_deco_result_error(result, e)));
      }
      var t = mod._velmora_deco_result_tissues(result) >> 3;
      for (var c = 0; c < n; c++) {
        out.tissues.nitrogen.push(mod.HEAPF64[t + c]);
        out.tissues.helium.push(mod.HEAPF64[t + n + c]);
      }
      return out;
    } finally {
      if (result) mod._velmora_deco_result_free(result);
      free(plan);
      free(at);
    }
  }

  return { ndl: ndl, decompress: decompress };
}
