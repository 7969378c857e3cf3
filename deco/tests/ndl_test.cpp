/*
 * Checks the no-stop limit that ndl computes, first against published air limits and then by
 * comparison: lower gradient factors or a recent dive must shorten it, and a richer nitrox mix
 * must lengthen it. The repetitive-dive case builds its earlier dive from the tissue functions and
 * hands the resulting state to ndl as a PriorRest. Bad input must come back as a status, and the
 * oxygen limit must fall at the same depth in ndl and decompress.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decompress.h"
#include "ndl.h"

namespace velmora::deco {
namespace {

struct NdlCase {
  double depth;
  GradientFactors gf;
  int expected;
};

// Published air no-stop limits for salt water, 18 m/min descent.
const NdlCase kReference[] = {
    {12, {1.0, 1.0}, 173}, {15, {1.0, 1.0}, 87},   {18, {1.0, 1.0}, 58},
    {21, {1.0, 1.0}, 40},  {24, {1.0, 1.0}, 28},   {30, {1.0, 1.0}, 16},
    {40, {1.0, 1.0}, 9},   {18, {0.40, 0.85}, 42}, {30, {0.40, 0.85}, 12},
};

TEST(DecoNdl, ReproducesReferenceLimits) {
  for (const NdlCase& c : kReference) {
    const NdlResult r = ndl(c.depth, Gas{}, c.gf);
    EXPECT_EQ(r.status, NdlStatus::Limited) << c.depth << " m";
    // The tolerance is one minute either way: 18 m at 0.40/0.85 passes with 41, 42 or 43.
    EXPECT_NEAR(r.minutes, c.expected, 1) << c.depth << " m GF " << c.gf.low << "/" << c.gf.high;
  }
}

TEST(DecoNdl, ShallowDiveIsUnlimitedWithoutLooping) {
  for (double depth : {1.0, 3.0, 5.0}) {
    EXPECT_EQ(ndl(depth, Gas{}, {1.0, 1.0}).status, NdlStatus::Unlimited) << depth;
  }
}

TEST(DecoNdl, ConservativeFactorsShortenTheLimit) {
  for (double depth : {12.0, 18.0, 30.0}) {
    // Strictly less, so equal whole minutes fail. The reference table shows the margin: 42 against
    // 58 minutes at 18 m, 12 against 16 at 30 m.
    EXPECT_LT(ndl(depth, Gas{}, {0.4, 0.85}).minutes, ndl(depth, Gas{}, {1.0, 1.0}).minutes)
        << depth;
  }
}

TEST(DecoNdl, RicherNitroxLengthensTheLimit) {
  EXPECT_GT(ndl(24, Gas{0.32}, {1.0, 1.0}).minutes, ndl(24, Gas{}, {1.0, 1.0}).minutes);
}

TEST(DecoNdl, RepetitiveDiveIsShorterAfterShortRest) {
  TissueState afterDive = surfaceSaturated();
  // Durations here are in minutes, while PriorRest counts seconds: 30 m at 18 m/min takes 1.67
  // minutes, and the ascent at 9 m/min takes 3.33.
  linearDepth(afterDive, 0, 30, 30.0 / 18.0, Gas{});
  constantDepth(afterDive, 30, 15, Gas{});
  linearDepth(afterDive, 30, 0, 30.0 / 9.0, Gas{});
  const NdlResult shortRest = ndl(18, Gas{}, {1.0, 1.0}, PriorRest{afterDive, 30 * 60});
  const NdlResult longRest = ndl(18, Gas{}, {1.0, 1.0}, PriorRest{afterDive, 6 * 3600});
  const NdlResult fresh = ndl(18, Gas{}, {1.0, 1.0});
  EXPECT_LT(shortRest.minutes, longRest.minutes);
  // Equality is allowed here because six hours of rest can bring the limit back to the fresh
  // value.
  EXPECT_LE(longRest.minutes, fresh.minutes);
}

TEST(DecoNdl, InvalidInputAnswersInvalid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Bad {
    double depth;
    Gas gas;
    GradientFactors gf;
    double restSeconds;
  };
  // Every row but the last spoils a single value of an otherwise plain 18 m air dive. In the last,
  // 40 m and 36% oxygen are bad only together, at about 1.8 bar of oxygen.
  const Bad cases[] = {
      {0, Gas{}, {1, 1}, 0},    {-5, Gas{}, {1, 1}, 0},     {nan, Gas{}, {1, 1}, 0},
      {inf, Gas{}, {1, 1}, 0},  {18, Gas{nan}, {1, 1}, 0},  {18, Gas{0}, {1, 1}, 0},
      {18, Gas{}, {nan, 1}, 0}, {18, Gas{}, {0.9, 0.5}, 0}, {18, Gas{}, {1, 1}, nan},
      {18, Gas{}, {1, 1}, -60}, {40, Gas{0.36}, {1, 1}, 0},  // ppO2 above 1.4 bar
  };
  for (const Bad& c : cases) {
    const NdlResult r = ndl(c.depth, c.gas, c.gf, PriorRest{surfaceSaturated(), c.restSeconds});
    EXPECT_EQ(r.status, NdlStatus::Invalid) << c.depth;
    EXPECT_EQ(r.minutes, 0);
  }
}

// EAN32 reaches 1.4 bar of oxygen at 33.3 m of salt water: just above is an invalid plan for
// both the limit and the ascent, just below is a plannable dive.
TEST(DecoNdl, OxygenLimitDepthOfEan32) {
  const Gas ean32{0.32};
  // Solves surface pressure + depth * kBarPerMetre = 1.4 / 0.32 = 4.375 bar for depth.
  const double limitDepth = (kMaxPpO2 / 0.32 - kSurfacePressure) / kBarPerMetre;
  EXPECT_NEAR(limitDepth, 33.3, 0.05);
  EXPECT_EQ(ndl(33.2, ean32, {1, 1}).status, NdlStatus::Limited);
  EXPECT_EQ(ndl(33.4, ean32, {1, 1}).status, NdlStatus::Invalid);
  // Segments are start depth, end depth and seconds: 33.2 m in 111 s is close to 18 m/min,
  // followed by ten minutes at depth.
  const std::vector<Segment> below{{0, 33.2, 111}, {33.2, 33.2, 600}};
  const std::vector<Segment> above{{0, 33.4, 111}, {33.4, 33.4, 600}};
  EXPECT_TRUE(decompress(below, ean32, {1, 1}).errors.empty());
  EXPECT_FALSE(decompress(above, ean32, {1, 1}).errors.empty());
}

}  // namespace
}  // namespace velmora::deco
