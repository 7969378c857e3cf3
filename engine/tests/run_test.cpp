/*
 * Runs the whole engine against a scripted dive computer and checks the records and diagnostics it
 * emits. Dives builds the device's log, Download runs one session, and ExpectDives compares the
 * captured records with the same list that fed the device, so expected values are derived rather
 * than typed out. The cases cover full and partial downloads, models that cannot be used and a
 * device that falls silent. The last test leaves the engine out and drives the stream callbacks
 * with queued packets.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>

#include "capture.h"
#include "fake_petrel.h"
#include "stream.h"

using nlohmann::json;

namespace {

using fake::Capture;

// Newest first, one day apart, with values that differ from dive to dive so that a mixed-up order
// shows. Dive 0 has 21 % oxygen, no helium, 600 s and 10.0 m; dive 1 has 22 %, 10 %, 660 s and
// 11.0 m.
std::vector<fake::Dive> Dives(size_t count) {
  std::vector<fake::Dive> dives;
  for (size_t i = 0; i < count; ++i) {
    const unsigned k = static_cast<unsigned>(i);
    fake::Dive d{
        1700000000u - k * 86400u, 21 + k, k % 2 ? 10u : 0u, 600 + 60 * k, 100 + 10 * k, {}};
    // Only the third sample ends in a nonzero stop, 3 m for even dives and 6 m for odd ones, so
    // each dive gives two waypoints with a no-stop time and one with a deco event.
    d.samples = {{50 + k, 20, 30, 0}, {100 + 10 * k, 19, 12, 0}, {60, 18, 2, 3 + k % 2 * 3}};
    dives.push_back(d);
  }
  return dives;
}

// A dive's fingerprint is its timestamp as eight digits, highest byte first and zero-padded; with
// the terminator that fills the nine characters exactly.
std::string Hex32(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// gmtime_r keeps the time zone of the test machine out of the expected text: 1700000000 is
// 2023-11-14T22:13:20 everywhere.
std::string LocalText(uint32_t ticks) {
  const std::time_t t = ticks;
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

int Download(fake::Petrel& device, Capture& out, const std::string& fingerprint = "",
             const std::string& product = "Peregrine", const std::string& vendor = "Shearwater") {
  return velmora::RunEngine({vendor, product, fingerprint}, device, out);
}

// `expected` must be in the order the records should arrive. ASSERT_EQ leaves only this helper, so
// the caller's later checks still run after a count mismatch.
void ExpectDives(const Capture& out, const std::vector<fake::Dive>& expected) {
  const auto starts = out.OfType("dive_start");
  ASSERT_EQ(starts.size(), expected.size());
  EXPECT_EQ(out.OfType("dive_end").size(), expected.size());
  EXPECT_TRUE(out.OfType("dive_error").empty());
  // Waypoints and stops are captured as one flat list for the whole run, so these counters carry
  // on from dive to dive. Comparing them with the list sizes after the loop catches surplus
  // records.
  size_t waypoint = 0, stop = 0;
  const auto waypoints = out.OfType("waypoint");
  const auto stops = out.OfType("deco_event");
  for (size_t i = 0; i < expected.size(); ++i) {
    const fake::Dive& d = expected[i];
    EXPECT_EQ(starts[i]["datetime"], LocalText(d.timestamp));
    EXPECT_EQ(starts[i]["divetime"], d.divetime_s);
    EXPECT_NEAR(starts[i]["maxdepth"].get<double>(), d.maxdepth_dm / 10.0, 1e-9);
    EXPECT_NEAR(starts[i]["o2"].get<double>(), d.o2 / 100.0, 1e-9);
    EXPECT_NEAR(starts[i]["he"].get<double>(), d.he / 100.0, 1e-9);
    for (size_t s = 0; s < d.samples.size(); ++s, ++waypoint) {
      const json& w = waypoints.at(waypoint);
      // Samples are ten seconds apart and the first is at 10, not 0, so index 2 gives t 30.
      EXPECT_EQ(w["t"], 10 * (s + 1));
      EXPECT_NEAR(w["d"].get<double>(), d.samples[s].depth_dm / 10.0, 1e-9);
      EXPECT_NEAR(w["temp"].get<double>(), d.samples[s].temperature, 1e-9);
      // A stop of zero means none. A waypoint carries a no-stop time or has a deco event at the
      // same t, but not both.
      if (d.samples[s].stop_m) {
        EXPECT_FALSE(w.contains("ndl"));
        const json& e = stops.at(stop++);
        EXPECT_EQ(e["t"], w["t"]);
        EXPECT_EQ(e["kind"], "decostop");
        EXPECT_NEAR(e["depth"].get<double>(), d.samples[s].stop_m, 1e-9);
      } else {
        EXPECT_NEAR(w["ndl"].get<double>(), d.samples[s].ndl_min, 1e-9);
      }
    }
  }
  EXPECT_EQ(waypoint, waypoints.size());
  EXPECT_EQ(stop, stops.size());
}

}  // namespace

TEST(Run, FullDownloadGivesEveryDiveNewestFirst) {
  const auto dives = Dives(4);
  fake::Petrel device(dives);
  Capture out;
  EXPECT_EQ(Download(device, out), 0);
  ExpectDives(out, dives);
  ASSERT_EQ(out.OfType("devinfo").size(), 1u);
  EXPECT_EQ(out.OfType("devinfo")[0]["serial"], 0x12AB34CDu);
  EXPECT_EQ(out.OfType("devinfo")[0]["firmware"], 92);
  EXPECT_LT(out.IndexOf("devinfo"), out.IndexOf("dive_start"));
  // This is the newest dive's fingerprint; handed in on a later run, it limits the download to
  // dives newer than that one.
  ASSERT_EQ(out.OfType("newest_fingerprint").size(), 1u);
  EXPECT_EQ(out.OfType("newest_fingerprint")[0]["hex"], Hex32(dives[0].timestamp));
  EXPECT_EQ(out.records.back(),
            (json{{"type", "end"}, {"status", "ok"}, {"dives", 4}, {"errors", 0}}));
  EXPECT_TRUE(out.Said("foreach rc=0 dives=4"));
}

TEST(Run, ProgressOnlyOncePerWholePercentAndNeverWithThePlaceholder) {
  fake::Petrel device(Dives(3));
  Capture out;
  Download(device, out);
  const auto progress = out.OfType("progress");
  ASSERT_FALSE(progress.empty());
  // No percentage is -1, so the first record always passes the comparison.
  long last = -1;
  for (const json& p : progress) {
    // libdivecomputer starts its progress with an all-ones maximum until the real total is known.
    EXPECT_NE(p["maximum"], 0xFFFFFFFFu);
    const long percent = p["current"].get<long>() * 100 / p["maximum"].get<long>();
    // Only neighbouring records are compared: 41 twice in a row fails, while a step backwards
    // would not be noticed here.
    EXPECT_NE(percent, last);
    last = percent;
  }
  EXPECT_EQ(last, 100);
}

// The matching dive and all older ones are left out, so of five dives only 0 and 1 remain.
TEST(Run, FingerprintOfTheThirdNewestGivesTheTwoNewer) {
  const auto dives = Dives(5);
  const std::string hex = Hex32(dives[2].timestamp);
  fake::Petrel device(dives);
  Capture out;
  EXPECT_EQ(Download(device, out, hex), 0);
  ExpectDives(out, {dives[0], dives[1]});
  EXPECT_TRUE(out.Said("set_fingerprint(" + hex + ", 4 bytes) rc=0"));
  EXPECT_EQ(out.records.back()["status"], "ok");
}

TEST(Run, MalformedOrForeignFingerprintsGiveAFullDownload) {
  struct Case {
    std::string fingerprint;
    bool malformed;
  };
  // The first has an odd digit count and the second has digits outside hexadecimal, so both are
  // ignored with a diagnostic. The third is well formed but matches no dive, so nothing cuts the
  // download short.
  const Case cases[] = {{"abc", true}, {"zz112233", true}, {"0badf00d", false}};
  for (const Case& c : cases) {
    const auto dives = Dives(3);
    fake::Petrel device(dives);
    Capture out;
    EXPECT_EQ(Download(device, out, c.fingerprint), 0);
    ExpectDives(out, dives);
    EXPECT_EQ(out.Said("malformed incoming fingerprint hex, ignoring: " + c.fingerprint),
              c.malformed);
  }
}

TEST(Run, UnknownOrUnsupportedFamiliesStopBeforeTheDevice) {
  {
    fake::Petrel device(Dives(2));
    Capture out;
    EXPECT_EQ(Download(device, out, "", "Diver 9", "Acme"), 1);
    EXPECT_TRUE(out.Said("descriptor not found: Acme Diver 9"));
    EXPECT_TRUE(out.records.empty());
    EXPECT_EQ(device.reads, 0u);
  }
  // A family this build knows but cannot speak is named as such, and its closing
  // record says so, so the caller never reports a silent computer.
  fake::Petrel device(Dives(2));
  Capture out;
  EXPECT_EQ(Download(device, out, "", "Predator", "Shearwater"), 0);
  // -1 is DC_STATUS_UNSUPPORTED. Unlike the unknown model above, which returns 1 without any
  // record, this run returns 0 and leaves the outcome to its end record.
  EXPECT_TRUE(out.Said("device_open failed: -1"));
  EXPECT_TRUE(out.Said("Shearwater Predator: not supported by this build"));
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records.back(),
            (json{{"type", "end"}, {"status", "unsupported"}, {"dives", 0}, {"errors", 0}}));
  EXPECT_EQ(device.reads, 0u);
}

// A timeout still returns 0 and keeps the dives already received; the end record's status tells
// the caller that the list may be incomplete.
TEST(Run, ASilentDeviceEndsTheRunWithATimeout) {
  struct Case {
    size_t dives_before_silence;
  };
  const Case cases[] = {{0}, {2}};
  for (const Case& c : cases) {
    const auto dives = Dives(4);
    fake::Petrel device(dives);
    device.silent_after_dives = c.dives_before_silence;
    Capture out;
    EXPECT_EQ(Download(device, out), 0);
    ExpectDives(out,
                std::vector<fake::Dive>(dives.begin(), dives.begin() + c.dives_before_silence));
    ASSERT_FALSE(out.records.empty());
    EXPECT_EQ(out.records.front()["type"], "devinfo");
    const auto n = static_cast<unsigned>(c.dives_before_silence);
    EXPECT_EQ(out.records.back(),
              (json{{"type", "end"}, {"status", "timeout"}, {"dives", n}, {"errors", 0}}));
    // -7 is libdivecomputer's DC_STATUS_TIMEOUT.
    EXPECT_TRUE(out.Said("foreach rc=-7 dives=" + std::to_string(n)));
  }
}

TEST(Run, LibraryErrorsAreDiagnosedWithTheirPlace) {
  fake::Petrel device(Dives(1));
  device.silent_after_dives = 0;
  Capture out;
  Download(device, out);
  bool located = false;
  for (const auto& d : out.diagnostics) {
    // The searches come first, so back() is never called on an empty diagnostic. One line with
    // both marks is enough.
    located = located || (d.find("] ERROR: ") != std::string::npos &&
                          d.find(" [in ") != std::string::npos && d.back() == ']');
  }
  EXPECT_TRUE(located);
}

namespace {

class Scripted : public velmora::EngineTransport {
 public:
  std::vector<std::vector<uint8_t>> packets;
  // Hands out one whole packet per call and ignores the maximum, which leaves the splitting to the
  // stream under test. Empty means nothing arrived.
  std::vector<uint8_t> Read(size_t) override {
    if (packets.empty()) return {};
    auto p = packets.front();
    packets.erase(packets.begin());
    return p;
  }
  void Write(const uint8_t*, size_t) override {}
  void Sleep(unsigned) override {}
};

}  // namespace

// Through a 32-byte buffer the 40-byte packet comes as 32 and then 8 bytes. The next 5 bytes would
// fit beside those 8 but must wait for a read of their own, so packet boundaries survive.
TEST(Stream, ReadsNeverPassTheirMaximumNorJoinPackets) {
  Scripted transport;
  transport.packets = {std::vector<uint8_t>(40, 0xAA), std::vector<uint8_t>(5, 0xBB)};
  velmora::TransportStream stream{&transport, {}};
  const dc_custom_cbs_t cbs = velmora::TransportCallbacks();
  uint8_t buffer[32];
  const std::pair<size_t, uint8_t> expected[] = {{32, 0xAA}, {8, 0xAA}, {5, 0xBB}};
  for (auto [count, value] : expected) {
    size_t actual = 0;
    ASSERT_EQ(cbs.read(&stream, buffer, sizeof buffer, &actual), DC_STATUS_SUCCESS);
    EXPECT_EQ(actual, count);
    EXPECT_EQ(buffer[actual - 1], value);
  }
  // Starts at 99 so that the zero below proves the callback stored a count even on timeout.
  size_t actual = 99;
  EXPECT_EQ(cbs.read(&stream, buffer, sizeof buffer, &actual), DC_STATUS_TIMEOUT);
  EXPECT_EQ(actual, 0u);
  EXPECT_EQ(cbs.set_dtr, nullptr);
  EXPECT_EQ(cbs.configure, nullptr);
}
