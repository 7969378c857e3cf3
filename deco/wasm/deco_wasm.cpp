// The kit as the page reaches it: plain C functions over numbers and pointers into the
// module's memory, which the loader (web/scripts/planner/deco-host.js) fills and reads
// through HEAPF64 in a scratch area it keeps for the kit's life, so a call costs no
// allocation on the JavaScript side. A tissue state travels as 32 doubles: the 16 nitrogen
// pressures, then the 16 helium pressures, compartment 1 first. Nothing here throws: the
// kit reports bad input as a status or as error texts, and the build has exception
// catching off anyway.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "decompress.h"
#include "ndl.h"

using namespace velmora::deco;

namespace {

constexpr std::size_t kStateDoubles = 2 * kCompartments;

// The texts of the last decompression that could not be planned; read right after it.
std::vector<std::string> lastErrors;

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

}  // namespace

extern "C" {

// The no-stop limit in minutes (0 or more) when limited, -1 when unlimited, -2 when the dive
// is not a valid plan. priorTissues may be null: the dive then starts saturated at the
// surface.
int velmora_deco_ndl(double depthM, double oxygen, double gfLow, double gfHigh,
                     const double* priorTissues, double priorSeconds) {
  const NdlResult r = ndl(depthM, Gas{oxygen}, GradientFactors{gfLow, gfHigh},
                          priorFrom(priorTissues, priorSeconds));
  switch (r.status) {
    case NdlStatus::Limited:
      return r.minutes;
    case NdlStatus::Unlimited:
      return -1;
    case NdlStatus::Invalid:
      break;
  }
  return -2;
}

// plan holds count segments as (startDepth, endDepth, seconds). Writes the final tissues
// (32 doubles) to out, then up to capacity segments as (startDepth, endDepth, seconds).
// Returns the number of segments, which may exceed capacity (only capacity were written:
// call again with more room), or minus the number of errors when the plan cannot be made
// (their texts from velmora_deco_error; the tissues are still written).
int velmora_deco_decompress(const double* plan, int count, double oxygen, double gfLow,
                            double gfHigh, const double* priorTissues, double priorSeconds,
                            double* out, int capacity) {
  std::vector<Segment> segments;
  segments.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    const double* s = plan + 3 * i;
    segments.push_back({s[0], s[1], s[2]});
  }
  DecoResult r = decompress(segments, Gas{oxygen}, GradientFactors{gfLow, gfHigh},
                            priorFrom(priorTissues, priorSeconds));
  for (std::size_t i = 0; i < kCompartments; ++i) {
    out[i] = r.finalState.nitrogen[i];
    out[kCompartments + i] = r.finalState.helium[i];
  }
  if (!r.errors.empty()) {
    lastErrors = std::move(r.errors);
    return -static_cast<int>(lastErrors.size());
  }
  double* to = out + kStateDoubles;
  const std::size_t room = static_cast<std::size_t>(capacity > 0 ? capacity : 0);
  for (std::size_t i = 0; i < r.segments.size() && i < room; ++i) {
    to[3 * i] = r.segments[i].startDepth;
    to[3 * i + 1] = r.segments[i].endDepth;
    to[3 * i + 2] = r.segments[i].seconds;
  }
  return static_cast<int>(r.segments.size());
}

// Error text i of the last decompression that returned errors.
const char* velmora_deco_error(int i) {
  return i >= 0 && static_cast<std::size_t>(i) < lastErrors.size()
             ? lastErrors[static_cast<std::size_t>(i)].c_str()
             : "";
}

}  // extern "C"
