/*
 * Feeds typed samples to the SampleWriter and checks the waypoint and deco_event records that come
 * out. Each builder fills the union member that belongs to its type, and Write sends a sequence
 * through a fresh writer and parses every line back. Records are therefore compared as JSON
 * values, in order, without regard to the order of their keys.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "samples.h"

using nlohmann::json;

namespace {

struct Sample {
  dc_sample_type_t type;
  dc_sample_value_t value;
};

Sample Time(unsigned ms) {
  Sample s{DC_SAMPLE_TIME, {}};
  s.value.time = ms;
  return s;
}
Sample Depth(double m) {
  Sample s{DC_SAMPLE_DEPTH, {}};
  s.value.depth = m;
  return s;
}
Sample Temp(double c) {
  Sample s{DC_SAMPLE_TEMPERATURE, {}};
  s.value.temperature = c;
  return s;
}
Sample Deco(dc_deco_type_t type, unsigned seconds, double depth) {
  Sample s{DC_SAMPLE_DECO, {}};
  s.value.deco.type = type;
  s.value.deco.time = seconds;
  s.value.deco.depth = depth;
  return s;
}

std::vector<json> Write(const std::vector<Sample>& samples) {
  std::vector<json> out;
  velmora::SampleWriter writer(
      [&out](const std::string& line) { out.push_back(json::parse(line)); });
  for (const Sample& s : samples) writer.Add(s.type, s.value);
  // Values follow the time they belong to, so the writer cannot tell that the last waypoint is
  // complete until it is flushed; without this call that waypoint could be missing.
  writer.Flush();
  return out;
}

}  // namespace

TEST(Samples, EachTimeGivesOneWaypointAndEachStopOneDecoEvent) {
  struct Case {
    std::vector<Sample> samples;
    std::vector<json> records;
  };
  const Case cases[] = {
      // milliseconds to whole seconds; NDL seconds to minutes
      {{Time(10000), Depth(12.34), Temp(21.5), Deco(DC_DECO_NDL, 1200, 0)},
       {{{"type", "waypoint"}, {"t", 10}, {"d", 12.34}, {"temp", 21.5}, {"ndl", 20.0}}}},
      // the stops: deep stops are reported as deco stops
      {{Time(20000), Depth(21), Deco(DC_DECO_DEEPSTOP, 60, 12), Time(30000), Depth(5),
        Deco(DC_DECO_SAFETYSTOP, 180, 5), Time(40000), Depth(9), Deco(DC_DECO_DECOSTOP, 60, 9)},
       {{{"type", "waypoint"}, {"t", 20}, {"d", 21.0}},
        {{"type", "deco_event"}, {"t", 20}, {"kind", "decostop"}, {"depth", 12.0}},
        {{"type", "waypoint"}, {"t", 30}, {"d", 5.0}},
        {{"type", "deco_event"}, {"t", 30}, {"kind", "safetystop"}, {"depth", 5.0}},
        {{"type", "waypoint"}, {"t", 40}, {"d", 9.0}},
        {{"type", "deco_event"}, {"t", 40}, {"kind", "decostop"}, {"depth", 9.0}}}},
      // a time without a depth gives no waypoint; values before any time are ignored
      {{Depth(3), Time(5000), Temp(20), Time(6000), Depth(1.5)},
       {{{"type", "waypoint"}, {"t", 6}, {"d", 1.5}}}},
      {{}, {}},
  };
  // In the third case neither the depth of 3 nor the temperature of 20 may leak into the waypoint
  // at t 6. The empty case shows that Flush alone writes nothing.
  for (const Case& c : cases) EXPECT_EQ(Write(c.samples), c.records);
}
