#include "ndl.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::deco {
namespace {

bool validGf(GradientFactors gf) {
  return std::isfinite(gf.low) && std::isfinite(gf.high) && gf.low > 0.0 && gf.high > 0.0 &&
         gf.low <= gf.high && gf.high <= 1.0;
}

// The surface ceiling exists as soon as any compartment exceeds what the surface tolerates;
// the first-stop factor (GF low) only governs where stops go, not whether one is needed.
double surfaceLimit(int i, GradientFactors gf) {
  return allowedPressure(i, kSurfacePressure, gf.high);
}

bool anyOverLimit(const TissueState& s, GradientFactors gf) {
  for (int i = 0; i < kCompartments; ++i)
    if (s.nitrogen[static_cast<size_t>(i)] > surfaceLimit(i, gf)) return true;
  return false;
}

}  // namespace

NdlResult ndl(double depthM, const Gas& gas, GradientFactors gf,
              const std::optional<PriorRest>& prior) {
  if (!std::isfinite(depthM) || depthM <= 0.0 || !validGf(gf) || !std::isfinite(gas.oxygen) ||
      gas.oxygen <= 0.0 || gas.oxygen > 1.0)
    return {};
  if (prior && (!std::isfinite(prior->seconds) || prior->seconds < 0.0)) return {};
  if (ambientPressure(depthM) * gas.oxygen > kMaxPpO2) return {};

  TissueState s = prior ? rest(prior->state, prior->seconds) : surfaceSaturated();
  if (anyOverLimit(s, gf)) return {NdlStatus::Limited, 0};

  const double descentMin = depthM / kDescentMetresPerMin;
  linearDepth(s, 0.0, depthM, descentMin, gas);
  if (anyOverLimit(s, gf)) return {NdlStatus::Limited, 0};

  // Each compartment approaches the inspired pressure exponentially, so the crossing of
  // its limit (if the inspired pressure lies beyond it) has a closed form.
  const double pi = inspiredNitrogen(depthM, gas);
  double first = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kCompartments; ++i) {
    const double limit = surfaceLimit(i, gf);
    const double p0 = s.nitrogen[static_cast<size_t>(i)];
    if (pi <= limit) continue;
    first = std::min(first, -std::log((limit - pi) / (p0 - pi)) / rateConstant(i));
  }
  if (!std::isfinite(first)) return {NdlStatus::Unlimited, 0};
  // The limit is looked for at each whole minute of bottom time, so a ceiling is first
  // "found" at the end of the bottom minute in which it forms, not at the instant it forms.
  const double runTime = descentMin + std::ceil(first);
  return {NdlStatus::Limited, std::max(0, static_cast<int>(std::floor(runTime)) - 1)};
}

}  // namespace velmora::deco
