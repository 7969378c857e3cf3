// Whole EON Steel-family downloads through the run, against the in-memory unit: identity,
// newest-first listing, the fingerprint stop, dives and samples, and every way it can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "capture.h"
#include "fake_eonsteel.h"

using fake::Capture;
using fake::EonDive;
using nlohmann::json;

namespace {

// Three dives a day apart, oldest first; the newest breathes two gases and goes into deco.
std::vector<EonDive> Dives() {
  // Oxygen is 21, 32 and 43 percent and the deepest sample 18.4, 19.4 and 20.4 m from oldest to
  // newest, so a dive in the wrong place shows up in the output.
  std::vector<EonDive> dives;
  for (unsigned k = 0; k < 3; ++k) {
    EonDive d{1805000000u + k * 86400u, {{21 + 11 * k, 0}}, {}, 0};
    // The fields are time step in ms, depth in cm, temperature, no-stop minutes and ceiling in cm.
    // The steps add up to 70 seconds, and 0xFFFF, -3000 and -1 stand for no value.
    d.samples = {{10000, 520, 245, 99, 0},
                 {10000, 1840 + 100 * k, 231, 40, 0},
                 {20000, 1200, 229, -1, 300},
                 {20000, 0xFFFF, -3000, 12, 0},
                 {10000, 300, 230, 60, 0}};
    dives.push_back(d);
  }
  dives[2].gases.push_back({50, 0});
  // Counted from 1, so the switch record follows the second sample.
  dives[2].gas_switch_at = 2;
  return dives;
}

// For 1805000000, which is 0x6B961D40, this gives 401d966b, while the file is named 6B961D40.LOG.
// The text needs eight digits and the terminator.
std::string Hex(uint32_t stamp) {  // the fingerprint: the stamp's bytes, little-endian
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", stamp & 0xFF, stamp >> 8 & 0xFF,
                stamp >> 16 & 0xFF, stamp >> 24);
  return text;
}

std::string WallClock(uint32_t stamp) {
  const std::time_t t = stamp;
  std::tm parts{};
  // UTC conversion keeps the expected text the same whatever time zone the test machine is in.
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// The run returns 0 even when it ends in a timeout or protocol error, so the tests judge the
// outcome by the final end record.
int Download(fake::EonSteel& unit, Capture& out, const std::string& fingerprint = "") {
  return velmora::RunEngine({"Suunto", "EON Steel", fingerprint}, unit, out);
}

}  // namespace

TEST(EonSteelRun, AFullDownloadGivesEveryDiveNewestFirst) {
  const auto dives = Dives();
  fake::EonSteel unit(dives);
  unit.extra_entries = {"SETTINGS.TXT"};  // not a dive file: passed over
  Capture out;
  ASSERT_EQ(Download(unit, out), 0);

  ASSERT_FALSE(out.records.empty());
  // The serial goes out from the unit as text digits and must come back as a number.
  EXPECT_EQ(out.records[0], (json{{"type", "devinfo"}, {"model", 1}, {"firmware", 0x02040600},
                                  {"serial", 2011100117u}}));
  EXPECT_EQ(out.OfType("newest_fingerprint")[0]["hex"], Hex(dives[2].stamp));
  const auto starts = out.OfType("dive_start");
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The fake lists oldest first and the records come newest first, hence the mirrored index.
    const EonDive& d = dives[2 - i];
    EXPECT_EQ(starts[i]["datetime"], WallClock(d.stamp));
    EXPECT_EQ(starts[i]["divetime"], 70);
    EXPECT_DOUBLE_EQ(starts[i]["maxdepth"].get<double>(), (1840 + 100 * (2 - i)) / 100.0);
    EXPECT_DOUBLE_EQ(starts[i]["o2"].get<double>(), d.gases[0].first / 100.0);
    EXPECT_DOUBLE_EQ(starts[i]["he"].get<double>(), 0.0);
  }
  EXPECT_EQ(out.OfType("dive_end").size(), 3u);
  EXPECT_TRUE(out.OfType("dive_error").empty());
  EXPECT_EQ(out.records.back(),
            (json{{"type", "end"}, {"status", "ok"}, {"dives", 3}, {"errors", 0}}));

  // The newest dive's samples: a depthless sample gives no waypoint, NDL in minutes, the
  // ceiling sample a deco stop at the ceiling, the nil temperature no temperature.
  const auto waypoints = out.OfType("waypoint");
  // Each dive has five samples, one of them without a depth: four waypoints for each of three
  // dives.
  ASSERT_EQ(waypoints.size(), 12u);
  EXPECT_EQ(waypoints[0], (json{{"type", "waypoint"}, {"t", 10}, {"d", 5.2}, {"temp", 24.5},
                                {"ndl", 99.0}}));
  // The time is the sum of the steps, 10 + 10 + 20 seconds. The -1 in this sample leaves the ndl
  // key out altogether.
  EXPECT_EQ(waypoints[2], (json{{"type", "waypoint"}, {"t", 40}, {"d", 12.0}, {"temp", 22.9}}));
  // The depthless sample at 60 seconds is skipped, but its 20-second step still counts towards
  // this one's 70.
  EXPECT_EQ(waypoints[3], (json{{"type", "waypoint"}, {"t", 70}, {"d", 3.0}, {"temp", 23.0},
                                {"ndl", 60.0}}));
  const auto stops = out.OfType("deco_event");
  // One sample in each dive has a ceiling, and the samples without one must add no stop.
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0], (json{{"type", "deco_event"}, {"t", 40}, {"kind", "decostop"}, {"depth", 3.0}}));
  EXPECT_LT(out.IndexOf("devinfo"), out.IndexOf("dive_start"));
}

TEST(EonSteelRun, TheFingerprintStopsTheListing) {
  const auto dives = Dives();
  struct Case {
    std::string fingerprint;
    size_t expected;
  };
  // Knowing the oldest dive leaves the two newer ones, knowing the newest leaves none, and a
  // fingerprint that matches no dive brings all three.
  const Case cases[] = {{Hex(dives[0].stamp), 2}, {Hex(dives[2].stamp), 0}, {"0badf00d", 3}};
  for (const Case& c : cases) {
    fake::EonSteel unit(dives);
    Capture out;
    ASSERT_EQ(Download(unit, out, c.fingerprint), 0);
    const auto starts = out.OfType("dive_start");
    ASSERT_EQ(starts.size(), c.expected) << c.fingerprint;
    for (size_t i = 0; i < c.expected; ++i)
      EXPECT_EQ(starts[i]["datetime"], WallClock(dives[2 - i].stamp));
    EXPECT_EQ(out.records.back()["status"], "ok");
    // Only the files of new dives are opened.
    EXPECT_EQ(std::count(unit.commands.begin(), unit.commands.end(), 0x0010), long(c.expected));
  }
}

TEST(EonSteelRun, ASilentOrLyingUnitEndsTheRunAndKeepsWhatCame) {
  const struct {
    const char* what;
    size_t silent_after;
    bool bad_crc;
    uint32_t stat_size;
    size_t dives;
    // Silence comes at the second file opened, so the newest dive is kept. The huge stat is
    // refused as a protocol error, but 9000 is accepted: the fake's reads run dry at the real end
    // and the dives still come out whole.
    const char* status;
  } cases[] = {
      {"silent after one dive", 1, false, 0, 1, "timeout"},
      {"every answer corrupt", SIZE_MAX, true, 0, 0, "protocol"},
      {"a stat far beyond any dive file", SIZE_MAX, false, 0xFFFFFFF0u, 0, "protocol"},
      {"a stat past the file's end", SIZE_MAX, false, 9000, 3, "ok"},
  };
  for (const auto& c : cases) {
    fake::EonSteel unit(Dives());
    unit.silent_after_dives = c.silent_after;
    unit.stat_size = c.stat_size;
    unit.bad_crc = c.bad_crc;
    Capture out;
    EXPECT_EQ(Download(unit, out), 0) << c.what;
    EXPECT_EQ(out.OfType("dive_end").size(), c.dives) << c.what;
    ASSERT_FALSE(out.records.empty()) << c.what;
    EXPECT_EQ(out.records.back()["type"], "end") << c.what;
    EXPECT_EQ(out.records.back()["status"], c.status) << c.what;
  }
}

TEST(EonSteelRun, ABrokenDiveFileIsOneDiveErrorAndTheRestLand) {
  const auto dives = Dives();
  // Raw bypasses the length that Record would work out, so the record can claim 200 bytes and hold
  // two. In the last case type 77 is never declared, which costs the dive its samples but not its
  // dive_end.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool error;
  } cases[] = {
      {"not a dive file", {'N', 'O', 'P', 'E', 0, 0, 0, 0, 1, 2}, true},
      {"a record running past the end", [] {
         fake::SbemWriter w;
         w.Declare(5, "<PTH>sml.DeviceLog.Samples+Sample.Time\n<FRM>uint16\n");
         w.Raw({5, 200, 1, 2});
         return w.bytes();
       }(), true},
      {"a group naming an undeclared type: no samples, still a dive", [] {
         fake::SbemWriter w;
         w.Declare(5, "<PTH>sml.DeviceLog.Samples+Sample.Time\n<FRM>uint16\n");
         w.Declare(11, "<GRP>5,77\n");
         w.Record(11, {0x10, 0x27, 0x20, 0x03});
         return w.bytes();
       }(), false},
  };
  for (const auto& c : cases) {
    fake::EonSteel unit(dives);
    // Index 1 is the middle dive, number 2 in the run, so there is a good dive on either side to
    // show that the run carries on.
    unit.ReplaceFile(1, c.file);
    Capture out;
    ASSERT_EQ(Download(unit, out), 0) << c.what;
    const auto errors = out.OfType("dive_error");
    EXPECT_EQ(errors.size(), c.error ? 1u : 0u) << c.what;
    if (c.error) {
      // The date is still known although the file is unreadable: the directory entry keeps the
      // dive's stamp as its name.
      EXPECT_EQ(errors[0], (json{{"type", "dive_error"}, {"n", 2}, {"datetime", WallClock(dives[1].stamp)}}));
    }
    EXPECT_EQ(out.OfType("dive_end").size(), c.error ? 2u : 3u) << c.what;
    // The dives count includes the broken one, so it stays 3 when only two dive_end records were
    // written.
    EXPECT_EQ(out.records.back(), (json{{"type", "end"}, {"status", "ok"}, {"dives", 3},
                                        {"errors", c.error ? 1 : 0}}))
        << c.what;
  }
}
