#include "decompress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::deco {
namespace {

bool finite(double v) { return std::isfinite(v); }

std::vector<std::string> validate(const std::vector<Segment>& plan, const Gas& gas,
                                  GradientFactors gf, const std::optional<PriorRest>& prior) {
  std::vector<std::string> errors;
  if (plan.empty()) errors.emplace_back("The profile has no segments.");
  if (!finite(gas.oxygen) || gas.oxygen <= 0.0 || gas.oxygen > 1.0)
    errors.emplace_back("The gas has no valid oxygen fraction.");
  if (!finite(gf.low) || !finite(gf.high) || gf.low <= 0.0 || gf.high <= 0.0 || gf.low > gf.high ||
      gf.high > 1.0)
    errors.emplace_back("The gradient factors are not valid.");
  if (prior && (!finite(prior->seconds) || prior->seconds < 0.0))
    errors.emplace_back("The prior rest is not a valid length.");
  double deepest = 0.0;
  for (const Segment& s : plan) {
    if (!finite(s.startDepth) || !finite(s.endDepth) || !finite(s.seconds) || s.startDepth < 0.0 ||
        s.endDepth < 0.0 || s.seconds <= 0.0) {
      errors.emplace_back("A segment has an invalid depth or duration.");
      return errors;
    }
    deepest = std::max({deepest, s.startDepth, s.endDepth});
  }
  if (errors.empty() && deepest <= 0.0)
    errors.emplace_back("The profile never leaves the surface.");
  if (errors.empty() && ambientPressure(deepest) * gas.oxygen > kMaxPpO2)
    errors.emplace_back("The gas is too rich in oxygen for the depth.");
  return errors;
}

// The fast rate is only used deep in the dive, where the tissues are still on-gassing and
// lose nothing by hurrying; shallower, a slower ascent lets them off-gas on the way.
double ascentRate(double depth, double halfAverageDepth) {
  return depth > kSlowAscentFrom && depth > halfAverageDepth ? kFastAscent : kSlowAscent;
}

struct Ascender {
  TissueState& state;
  std::vector<Segment>& out;
  const Gas& gas;
  double halfAverageDepth;

  void leg(double from, double to, double rate) {
    if (from <= to) return;
    const double minutes = (from - to) / rate;
    linearDepth(state, from, to, minutes, gas);
    out.push_back({from, to, minutes * 60.0});
  }

  // Splits the ascent where its rate changes, so every leg is a single Schreiner step.
  void ascend(double from, double to) {
    const double fastUntil = std::max(kSlowAscentFrom, halfAverageDepth);
    if (from > fastUntil && to < fastUntil) {
      leg(from, fastUntil, kFastAscent);
      leg(fastUntil, to, kSlowAscent);
    } else {
      leg(from, to, ascentRate(from, halfAverageDepth));
    }
  }
};

double depthOf(double ambientBar) { return (ambientBar - kSurfacePressure) / kBarPerMetre; }

// Time at the stop until every compartment is within what the next stop tolerates;
// infinite when the gas at the stop cannot bring a compartment there.
double stopMinutes(const TissueState& s, double stopDepth, double nextDepth, double gf,
                   const Gas& gas) {
  const double pi = inspiredNitrogen(stopDepth, gas);
  double longest = 0.0;
  for (int i = 0; i < kCompartments; ++i) {
    const double p = s.nitrogen[static_cast<size_t>(i)];
    const double allowed = allowedPressure(i, ambientPressure(nextDepth), gf);
    if (p <= allowed) continue;
    if (pi >= allowed) return std::numeric_limits<double>::infinity();
    longest = std::max(longest, std::log((p - pi) / (allowed - pi)) / rateConstant(i));
  }
  return longest;
}

}  // namespace

DecoResult decompress(const std::vector<Segment>& plan, const Gas& gas, GradientFactors gf,
                      const std::optional<PriorRest>& prior) {
  DecoResult result;
  result.errors = validate(plan, gas, gf, prior);
  const bool priorUsable = prior && finite(prior->seconds) && prior->seconds >= 0.0;
  result.finalState = priorUsable ? rest(prior->state, prior->seconds) : surfaceSaturated();
  if (!result.errors.empty()) return result;

  TissueState& s = result.finalState;
  double depthSeconds = 0.0, totalSeconds = 0.0;
  for (const Segment& seg : plan) {
    linearDepth(s, seg.startDepth, seg.endDepth, seg.seconds / 60.0, gas);
    result.segments.push_back(seg);
    depthSeconds += 0.5 * (seg.startDepth + seg.endDepth) * seg.seconds;
    totalSeconds += seg.seconds;
  }
  // Simplification: the mean depth of the whole planned profile stands in for that of its
  // deepest part, which for the square dives planned here is nearly the same.
  Ascender up{s, result.segments, gas, 0.5 * depthSeconds / totalSeconds};
  const double bottom = plan.back().endDepth;

  // A stop is owed only when the surface is out of reach under GF high, the same test the
  // no-stop limit uses; GF low then decides how deep the first stop sits.
  const bool owed = depthOf(ceilingPressure(s, gf.high)) > 0.0;
  const double ceiling = std::max(depthOf(ceilingPressure(s, gf.low)), 0.0);
  double firstStop =
      owed ? std::max(kStopSpacing, std::ceil(ceiling / kStopSpacing) * kStopSpacing) : 0.0;
  firstStop = std::min(firstStop, std::floor(bottom / kStopSpacing) * kStopSpacing);
  up.ascend(bottom, firstStop);

  // The factor climbs linearly from GF low at the first stop to GF high at the surface.
  auto gfAt = [&](double depth) {
    return firstStop > 0.0 ? gf.high - (gf.high - gf.low) * depth / firstStop : gf.high;
  };
  for (double stop = firstStop; stop > 0.0; stop -= kStopSpacing) {
    const double next = std::max(0.0, stop - kStopSpacing);
    const double minutes = stopMinutes(s, stop, next, gfAt(next), gas);
    if (!std::isfinite(minutes)) {
      result.errors.emplace_back("The gas cannot clear the stop at this depth.");
      result.segments.clear();
      return result;
    }
    // Whole seconds keep the schedule readable without rounding stops to minutes.
    const double seconds = std::ceil(minutes * 60.0);
    if (seconds > 0.0) {
      constantDepth(s, stop, seconds / 60.0, gas);
      result.segments.push_back({stop, stop, seconds});
    }
    up.ascend(stop, next);
  }
  return result;
}

}  // namespace velmora::deco
