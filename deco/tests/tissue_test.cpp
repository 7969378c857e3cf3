/*
 * Checks the tissue model that the planner rests on: its starting state, its loading during depth
 * changes and its unloading at the surface. Closed-form results are compared with many small
 * steps, so an error in the formula shows up as a gap between the two. The rest cases share one
 * loaded state, taken just after surfacing from a 30 m air dive.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tissue.h"

namespace velmora::deco {
namespace {

// Adds up, over the compartments, the nitrogen above baseline and all helium. Clipping at zero
// keeps a compartment below baseline from hiding the excess in another.
double overPressure(const TissueState& s, double baseline) {
  double sum = 0;
  for (int i = 0; i < kCompartments; ++i)
    sum += std::max(0.0, s.nitrogen[static_cast<size_t>(i)] - baseline) +
           std::max(0.0, s.helium[static_cast<size_t>(i)]);
  return sum;
}

// Tissues on surfacing from 20 minutes at 30 m, with travel at 18 m/min down and 9 m/min up; times
// are in minutes.
TissueState loadedState() {
  TissueState s = surfaceSaturated();
  linearDepth(s, 0, 30, 30.0 / 18.0, Gas{});
  constantDepth(s, 30, 20, Gas{});
  linearDepth(s, 30, 0, 30.0 / 9.0, Gas{});
  return s;
}

TEST(DecoTissue, SurfaceSaturationUsesDryAirNitrogen) {
  // Water vapour is taken off before the nitrogen share: 0.95055 * 0.791 is about 0.7519 bar.
  const double expected = (1.01325 - 0.0627) * (1 - 0.209);
  for (double p : surfaceSaturated().nitrogen) EXPECT_DOUBLE_EQ(p, expected);
  for (double p : surfaceSaturated().helium) EXPECT_EQ(p, 0.0);
}

TEST(DecoTissue, SchreinerAgreesWithFineHaldaneSteps) {
  TissueState exact = surfaceSaturated();
  linearDepth(exact, 0, 40, 4, Gas{});
  TissueState stepped = surfaceSaturated();
  const int steps = 4000;
  for (int n = 0; n < steps; ++n) {
    // Each step of 0.001 minutes is held at the middle of its 0.01 m slice (0.005 m, 0.015 m and
    // so on). The errors of the two half-slices nearly cancel, which makes the 1e-6 tolerance
    // reachable.
    const double mid = 40.0 * (n + 0.5) / steps;
    constantDepth(stepped, mid, 4.0 / steps, Gas{});
  }
  for (int i = 0; i < kCompartments; ++i)
    EXPECT_NEAR(exact.nitrogen[static_cast<size_t>(i)], stepped.nitrogen[static_cast<size_t>(i)],
                1e-6);
}

TEST(DecoRest, OverPressureOnlyFallsWithRest) {
  const TissueState dive = loadedState();
  // One compartment is enough for the baseline, since all of them start at the same nitrogen
  // pressure.
  const double baseline = surfaceSaturated().nitrogen[0];
  double previous = overPressure(dive, baseline);
  EXPECT_GT(previous, 0.0);
  // Lengths grow by half each time (60, 90, 135 s and on, up to a day), and each rest starts from
  // the same dive state, not from the previous result.
  for (double seconds = 60; seconds <= 86400; seconds *= 1.5) {
    const double now = overPressure(rest(dive, seconds), baseline);
    EXPECT_LE(now, previous) << seconds;
    previous = now;
  }
}

TEST(DecoRest, OneStepEqualsManySmallSteps) {
  const TissueState dive = loadedState();
  const TissueState once = rest(dive, 7200);
  TissueState stepped = dive;
  // Exponential decay composes, so 7200 rests of one second must equal one of two hours; 1e-9
  // leaves room for accumulated rounding.
  for (int n = 0; n < 7200; ++n) stepped = rest(stepped, 1);
  for (int i = 0; i < kCompartments; ++i)
    EXPECT_NEAR(once.nitrogen[static_cast<size_t>(i)], stepped.nitrogen[static_cast<size_t>(i)],
                1e-9);
}

TEST(DecoRest, NonPositiveOrNonFiniteLengthLeavesStateAlone) {
  const TissueState dive = loadedState();
  for (double seconds : {0.0, -30.0, std::nan("")}) {
    EXPECT_EQ(rest(dive, seconds).nitrogen, dive.nitrogen) << seconds;
  }
}

TEST(DecoRest, LongRestReturnsToSurfaceSaturation) {
  // 100 hours, given in seconds, must bring even the slowest compartment within 1 mbar of its
  // starting pressure.
  const TissueState rested = rest(loadedState(), 100 * 3600);
  for (double p : rested.nitrogen) EXPECT_NEAR(p, surfaceSaturated().nitrogen[0], 1e-3);
}

}  // namespace
}  // namespace velmora::deco
