// The native side of bench/deco-day.mjs: the surface-interval calculator's recalculation of
// one planned day (web/scripts/planner/surface-plan.js, planCalculateSurfacePlan) replayed
// call for call against the native decompression kit.
//
//   deco-day REPS WARMUP  -> {"msPerRecalc": x, "cpuMsPerRecalc": y, "result": {...}}
//
// Dives come on stdin as "depth minutes oxygen" lines. The result carries what the page's
// run also yields (each rest's off-gassing minutes, each dive's no-stop limit and stops), so
// the bench can check that both did the same work.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "decompress.h"
#include "ndl.h"

using namespace velmora::deco;

namespace {

constexpr double kAir = 0.209;
constexpr double kSearchSeconds = 86400;
constexpr int kSearchHalvings = 26;
constexpr double kBaselineRestSeconds = 100 * 3600;
constexpr double kOffgasFraction = 0.90;
constexpr double kDescent = 18;
const GradientFactors kStandard{1.0, 1.0};

struct Dive {
  double depth, minutes, oxygen;
};

struct Stop {
  int depth;
  long minutes;
};

struct DayResult {
  std::vector<double> offgas;  // before each dive from the second, then after the last
  std::vector<int> ndl;
  std::vector<std::vector<Stop>> stops;
};

std::vector<Segment> square(double depth, double minutes) {
  return {{0, depth, depth / kDescent * 60}, {depth, depth, minutes * 60}};
}

const std::vector<Segment> kReferenceDive{{0, 0.001, 1}, {0.001, 0.001, 1}};

TissueState restFor(const TissueState& t, double seconds) {
  return decompress(kReferenceDive, Gas{kAir}, kStandard, PriorRest{t, seconds}).finalState;
}

double cleanBaseline() {
  const TissueState probe = decompress(square(10, 10), Gas{kAir}, kStandard).finalState;
  const TissueState rested = restFor(probe, kBaselineRestSeconds);
  double sum = 0;
  for (double p : rested.nitrogen) sum += p;
  return sum / kCompartments;
}

double overPressure(const TissueState& t, double baseline) {
  double sum = 0;
  for (int i = 0; i < kCompartments; ++i)
    sum += std::max(0.0, t.nitrogen[i] - baseline) + std::max(0.0, t.helium[i]);
  return sum;
}

double offgasMinutes(const TissueState& t, double baseline) {
  const double op0 = overPressure(t, baseline);
  if (op0 <= 0) return 0;
  const double target = op0 * (1 - kOffgasFraction);
  auto after = [&](double s) { return overPressure(restFor(t, s), baseline); };
  if (after(0) <= target) return 0;
  double low = 0, high = kSearchSeconds;
  for (int i = 0; i < kSearchHalvings; ++i) {
    const double mid = (low + high) / 2;
    if (after(mid) <= target)
      high = mid;
    else
      low = mid;
  }
  return std::ceil(high / 60);
}

std::vector<Stop> stopsOf(const std::vector<Segment>& segments, double plannedDepth) {
  std::vector<std::pair<int, double>> merged;
  for (const Segment& s : segments) {
    const bool flat = std::abs(s.startDepth - s.endDepth) <= 0.01;
    if (!flat || s.startDepth <= 0.05 || s.startDepth >= plannedDepth - 0.01) continue;
    const int depth = static_cast<int>(std::lround(s.startDepth));
    if (!merged.empty() && merged.back().first == depth)
      merged.back().second += s.seconds;
    else
      merged.push_back({depth, s.seconds});
  }
  std::vector<Stop> out;
  for (const auto& [depth, seconds] : merged) {
    // Math.round: halves up.
    const long minutes = static_cast<long>(std::floor(seconds / 60 + 0.5));
    if (minutes > 0) out.push_back({depth, minutes});
  }
  return out;
}

DayResult recalculate(const std::vector<Dive>& dives) {
  DayResult r;
  const double baseline = cleanBaseline();
  std::optional<TissueState> tissues;
  for (const Dive& d : dives) {
    std::optional<PriorRest> prior;
    if (tissues) {
      const double offgas = offgasMinutes(*tissues, baseline);
      r.offgas.push_back(offgas);
      prior = PriorRest{*tissues, offgas * 60};
    }
    const Gas gas{d.oxygen};
    const NdlResult limit = ndl(d.depth, gas, kStandard, prior);
    const DecoResult deco = decompress(square(d.depth, d.minutes), gas, kStandard, prior);
    const bool within =
        limit.status == NdlStatus::Unlimited ||
        (limit.status == NdlStatus::Limited && d.depth / kDescent + d.minutes <= limit.minutes);
    r.ndl.push_back(limit.status == NdlStatus::Limited ? limit.minutes : 0);
    r.stops.push_back(within || !deco.errors.empty() ? std::vector<Stop>{}
                                                     : stopsOf(deco.segments, d.depth));
    if (!deco.errors.empty()) return r;
    tissues = deco.finalState;
  }
  if (tissues) r.offgas.push_back(offgasMinutes(*tissues, baseline));
  return r;
}

std::string json(const DayResult& r) {
  std::string out = "{\"offgas\":[";
  for (size_t i = 0; i < r.offgas.size(); ++i)
    out += (i ? "," : "") + std::to_string(static_cast<long>(r.offgas[i]));
  out += "],\"ndl\":[";
  for (size_t i = 0; i < r.ndl.size(); ++i) out += (i ? "," : "") + std::to_string(r.ndl[i]);
  out += "],\"stops\":[";
  for (size_t i = 0; i < r.stops.size(); ++i) {
    out += i ? ",[" : "[";
    for (size_t j = 0; j < r.stops[i].size(); ++j)
      out += (j ? "," : "") + std::string("{\"depth\":") + std::to_string(r.stops[i][j].depth) +
             ",\"minutes\":" + std::to_string(r.stops[i][j].minutes) + "}";
    out += "]";
  }
  return out + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: deco-day REPS WARMUP < dives\n");
    return 2;
  }
  const int reps = std::atoi(argv[1]), warmup = std::atoi(argv[2]);
  std::vector<Dive> dives;
  for (Dive d{}; std::cin >> d.depth >> d.minutes >> d.oxygen;) dives.push_back(d);
  DayResult result;
  for (int i = 0; i < warmup; ++i) result = recalculate(dives);
  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) result = recalculate(dives);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  std::printf("{\"msPerRecalc\":%.6f,\"cpuMsPerRecalc\":%.6f,\"result\":%s}\n", took.count() / reps,
              cpuMs / reps, json(result).c_str());
  return 0;
}
