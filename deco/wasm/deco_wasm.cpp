// The kit as the page reaches it: plain C functions over numbers and pointers into the
// module's memory, which the loader (web/scripts/planner/deco-host.js) fills and reads
// through HEAPF64. A tissue state travels as 32 doubles: the 16 nitrogen pressures, then
// the 16 helium pressures, compartment 1 first. Nothing here throws: the kit reports bad
// input as a status or as error texts, and the build has exception catching off anyway.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "decompress.h"
#include "ndl.h"

using namespace velmora::deco;

namespace {

constexpr int kStateDoubles = 2 * kCompartments;

std::optional<PriorRest> priorFrom(const double* tissues, double seconds) {
  if (!tissues) return std::nullopt;
  PriorRest prior;
  for (std::size_t i = 0; i < kCompartments; ++i) {
    prior.state.nitrogen[i] = tissues[i];
    prior.state.helium[i] = tissues[kCompartments + i];
  }
  prior.seconds = seconds;
  return prior;
}

// One decompression result, flattened for the loader to copy out before it frees it.
struct FlatResult {
  std::vector<double> segments;  // startDepth, endDepth, seconds per segment
  std::vector<std::string> errors;
  double tissues[kStateDoubles];
};

}  // namespace

extern "C" {

// Status 0 limited, 1 unlimited, 2 invalid; the minutes go to *minutes (0 unless limited).
// priorTissues may be null: the dive then starts saturated at the surface.
int velmora_deco_ndl(double depthM, double oxygen, double gfLow, double gfHigh,
                     const double* priorTissues, double priorSeconds, int* minutes) {
  const NdlResult r = ndl(depthM, Gas{oxygen}, GradientFactors{gfLow, gfHigh},
                          priorFrom(priorTissues, priorSeconds));
  *minutes = r.status == NdlStatus::Limited ? r.minutes : 0;
  switch (r.status) {
    case NdlStatus::Limited: return 0;
    case NdlStatus::Unlimited: return 1;
    case NdlStatus::Invalid: break;
  }
  return 2;
}

// plan holds count segments as (startDepth, endDepth, seconds). The result stays alive
// until velmora_deco_result_free.
FlatResult* velmora_deco_decompress(const double* plan, int count, double oxygen, double gfLow,
                                    double gfHigh, const double* priorTissues,
                                    double priorSeconds) {
  std::vector<Segment> segments;
  for (int i = 0; i < count; ++i) {
    const double* s = plan + 3 * i;
    segments.push_back({s[0], s[1], s[2]});
  }
  const DecoResult r = decompress(segments, Gas{oxygen}, GradientFactors{gfLow, gfHigh},
                                  priorFrom(priorTissues, priorSeconds));
  auto* out = new FlatResult;
  for (const Segment& s : r.segments)
    out->segments.insert(out->segments.end(), {s.startDepth, s.endDepth, s.seconds});
  out->errors = r.errors;
  for (std::size_t i = 0; i < kCompartments; ++i) {
    out->tissues[i] = r.finalState.nitrogen[i];
    out->tissues[kCompartments + i] = r.finalState.helium[i];
  }
  return out;
}

int velmora_deco_result_segment_count(const FlatResult* r) {
  return static_cast<int>(r->segments.size() / 3);
}
const double* velmora_deco_result_segments(const FlatResult* r) { return r->segments.data(); }
int velmora_deco_result_error_count(const FlatResult* r) {
  return static_cast<int>(r->errors.size());
}
const char* velmora_deco_result_error(const FlatResult* r, int i) {
  return r->errors[static_cast<std::size_t>(i)].c_str();
}
const double* velmora_deco_result_tissues(const FlatResult* r) { return r->tissues; }
void velmora_deco_result_free(FlatResult* r) { delete r; }

}  // extern "C"
