#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decompress.h"
#include "ndl.h"

namespace velmora::deco {
namespace {

std::vector<Segment> square(double depth, double minutes) {
  return {{0, depth, depth / kDescentMetresPerMin * 60}, {depth, depth, minutes * 60}};
}

std::vector<Segment> stopsOf(const DecoResult& r, double plannedDepth) {
  std::vector<Segment> stops;
  for (const Segment& s : r.segments)
    if (s.startDepth == s.endDepth && s.startDepth < plannedDepth) stops.push_back(s);
  return stops;
}

struct Case {
  double depth;
  GradientFactors gf;
};
const Case kCases[] = {
    {18, {1, 1}}, {30, {1, 1}}, {40, {1, 1}}, {18, {0.4, 0.85}}, {30, {0.4, 0.85}}};

TEST(DecoDecompress, NoStopAtTheLimitAndStopsPastIt) {
  for (const Case& c : kCases) {
    const int limit = ndl(c.depth, Gas{}, c.gf).minutes;
    const DecoResult within = decompress(square(c.depth, limit), Gas{}, c.gf);
    ASSERT_TRUE(within.errors.empty()) << c.depth;
    EXPECT_TRUE(stopsOf(within, c.depth).empty()) << c.depth << " m, " << limit << " min";

    const DecoResult past = decompress(square(c.depth, limit + 15), Gas{}, c.gf);
    ASSERT_TRUE(past.errors.empty()) << c.depth;
    const std::vector<Segment> stops = stopsOf(past, c.depth);
    ASSERT_FALSE(stops.empty()) << c.depth;
    EXPECT_EQ(stops.back().startDepth, 3.0) << c.depth;
    for (const Segment& s : stops) {
      EXPECT_EQ(std::fmod(s.startDepth, 3.0), 0.0) << s.startDepth;
      EXPECT_GT(s.seconds, 0.0);
    }
  }
}

TEST(DecoDecompress, UnlimitedDepthsNeverOweAStop) {
  for (double depth : {1.0, 3.0, 5.0}) {
    ASSERT_EQ(ndl(depth, Gas{}, {1, 1}).status, NdlStatus::Unlimited) << depth;
    const DecoResult day = decompress(square(depth, 24 * 60), Gas{}, {1, 1});
    ASSERT_TRUE(day.errors.empty());
    EXPECT_TRUE(stopsOf(day, depth).empty()) << depth;
  }
}

TEST(DecoDecompress, ProfileReachesTheSurfaceWithinTheCeiling) {
  for (const Case& c : kCases) {
    const DecoResult r = decompress(square(c.depth, 60), Gas{}, c.gf);
    ASSERT_TRUE(r.errors.empty());
    EXPECT_EQ(r.segments.back().endDepth, 0.0);
    for (size_t i = 1; i < r.segments.size(); ++i)
      EXPECT_EQ(r.segments[i].startDepth, r.segments[i - 1].endDepth) << i;
    EXPECT_LE(ceilingPressure(r.finalState, c.gf.high), kSurfacePressure + 1e-9) << c.depth;
  }
}

TEST(DecoDecompress, AscentRatesFollowDepth) {
  const std::vector<Segment> plan = square(40, 40);
  const DecoResult r = decompress(plan, Gas{}, {1, 1});
  ASSERT_TRUE(r.errors.empty());
  for (size_t i = plan.size(); i < r.segments.size(); ++i) {
    const Segment& s = r.segments[i];
    if (s.startDepth == s.endDepth) continue;
    const double rate = (s.startDepth - s.endDepth) / (s.seconds / 60);
    EXPECT_NEAR(rate, s.startDepth > 20 ? kFastAscent : kSlowAscent, 1e-9) << s.startDepth;
  }
}

TEST(DecoDecompress, ConservativeFactorsAddStopTime) {
  auto stopSeconds = [](GradientFactors gf) {
    double total = 0;
    for (const Segment& s : stopsOf(decompress(square(30, 30), Gas{}, gf), 30)) total += s.seconds;
    return total;
  };
  EXPECT_GT(stopSeconds({0.4, 0.85}), stopSeconds({1, 1}));
}

TEST(DecoDecompress, PriorRestIsApplied) {
  const DecoResult first = decompress(square(30, 25), Gas{}, {1, 1});
  const std::vector<Segment> tiny{{0, 0.001, 1}, {0.001, 0.001, 1}};
  const DecoResult rested = decompress(tiny, Gas{}, {1, 1}, PriorRest{first.finalState, 3600});
  const TissueState direct = rest(first.finalState, 3600);
  for (int i = 0; i < kCompartments; ++i)
    EXPECT_NEAR(rested.finalState.nitrogen[static_cast<size_t>(i)],
                direct.nitrogen[static_cast<size_t>(i)], 1e-3);
}

TEST(DecoDecompress, InvalidInputAnswersErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Bad {
    std::vector<Segment> plan;
    Gas gas;
    GradientFactors gf;
  };
  const Bad cases[] = {
      {{}, Gas{}, {1, 1}},
      {{{0, 18, 0}}, Gas{}, {1, 1}},
      {{{0, 18, -60}}, Gas{}, {1, 1}},
      {{{0, nan, 60}}, Gas{}, {1, 1}},
      {{{0, -3, 60}}, Gas{}, {1, 1}},
      {{{0, 0, 60}}, Gas{}, {1, 1}},
      {square(18, 20), Gas{nan}, {1, 1}},
      {square(18, 20), Gas{}, {0, 1}},
      {square(40, 20), Gas{0.36}, {1, 1}},  // ppO2 above 1.4 bar
  };
  for (const Bad& c : cases) {
    const DecoResult r = decompress(c.plan, c.gas, c.gf);
    EXPECT_FALSE(r.errors.empty());
    EXPECT_TRUE(r.segments.empty());
  }
}

}  // namespace
}  // namespace velmora::deco
