#pragma once
#include <optional>

#include "tissue.h"

namespace velmora::deco {

constexpr double kDescentMetresPerMin = 18.0;
constexpr double kMaxPpO2 = 1.4;  // bar

enum class NdlStatus { Limited, Unlimited, Invalid };

struct NdlResult {
  NdlStatus status = NdlStatus::Invalid;
  int minutes = 0;  // meaningful only when Limited; 0 when Invalid
};

// No-decompression limit of a square dive that starts with a descent from the surface:
// the run time (from the start of the descent) at which a surface ceiling first appears,
// rounded down, minus one.
NdlResult ndl(double depthM, const Gas& gas, GradientFactors gf,
              const std::optional<PriorRest>& prior = std::nullopt);

}  // namespace velmora::deco
