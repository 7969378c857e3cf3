#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ndl.h"
#include "tissue.h"

namespace velmora::deco {

struct Segment {
  double startDepth = 0.0;  // m
  double endDepth = 0.0;    // m
  double seconds = 0.0;
};

struct DecoResult {
  // The planned segments followed by the ascent and stops; empty when errors is not.
  std::vector<Segment> segments;
  std::vector<std::string> errors;
  // After the whole profile; after the prior rest alone when the plan has errors.
  TissueState finalState;
};

constexpr double kStopSpacing = 3.0;     // m
constexpr double kFastAscent = 9.0;      // m/min
constexpr double kSlowAscent = 3.0;      // m/min
constexpr double kSlowAscentFrom = 6.0;  // m

// Runs the planned profile (from the surface or the rested prior state), then ascends to
// the surface with the stops the gradient-factor ceiling requires at 3 m spacing.
DecoResult decompress(const std::vector<Segment>& plan, const Gas& gas, GradientFactors gf,
                      const std::optional<PriorRest>& prior = std::nullopt);

}  // namespace velmora::deco
