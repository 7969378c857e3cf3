// The Petrel-family driver against the in-memory computer: how it learns the model, which
// manifest entries it downloads, and the older log layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "fake_petrel.h"

using nlohmann::json;

namespace {

// Keeps every record as parsed JSON in the order it arrives, so records.back() is how the run
// ended. A line that is not JSON throws out of Record.
class Capture : public velmora::EngineOutput {
 public:
  void Record(const std::string& line) override { records.push_back(json::parse(line)); }
  void Diagnostic(const std::string&) override {}
  std::vector<json> OfType(const std::string& type) const {
    std::vector<json> out;
    for (const json& r : records)
      if (r["type"] == type) out.push_back(r);
    return out;
  }
  std::vector<json> records;
};

// Dives a day apart, newest first, each with its own gas, depth, time and samples.
std::vector<fake::Dive> Dives(size_t count) {
  std::vector<fake::Dive> dives;
  for (unsigned k = 0; k < count; ++k) {
    // The oxygen differs for every k because Fingerprints tells dives apart by it. Times and
    // depths are whole minutes and metres (k = 2: 720 s, 12.0 m), so the older layout's footer
    // loses nothing.
    fake::Dive d{1700000000u - k * 86400u, 21 + k, 0, 600 + 60 * k, 100 + 10 * k, {}};
    // Just the last sample has a stop, 3 m for 2 min, which gives one deco_event per dive.
    d.samples = {{50 + k, 20, 30, 0}, {100 + 10 * k, 19, 12, 0}, {60, 18, 2, 3}};
    dives.push_back(d);
  }
  return dives;
}

Capture Download(fake::Petrel& device, const std::string& fingerprint = "") {
  Capture out;
  velmora::RunEngine({"Shearwater", "Peregrine", fingerprint}, device, out);
  return out;
}

char Hex(unsigned v) { return "0123456789abcdef"[v & 15]; }
// Eight lowercase digits, highest first, with leading zeros kept: 1700000000 gives 6553f100.
std::string Hex32(uint32_t v) {
  std::string s;
  for (int shift = 28; shift >= 0; shift -= 4) s += Hex(v >> shift);
  return s;
}

// The downloaded dives by their start (their fingerprint), in the order they came.
std::vector<std::string> Fingerprints(const Capture& out, const std::vector<fake::Dive>& dives) {
  std::vector<std::string> got;
  for (const json& start : out.OfType("dive_start")) {
    for (const fake::Dive& d : dives) {
      // Matches on the gas, so the exact comparison needs both sides to be the same percentage
      // over 100. A start that fits no dive adds nothing and shows up as a missing entry.
      if (start["o2"].get<double>() == d.o2 / 100.0) got.push_back(Hex32(d.timestamp));
    }
  }
  return got;
}

// Tests compare the whole record, so an extra or missing field fails as well as a wrong count.
json End(const char* status, unsigned dives) {
  return json{{"type", "end"}, {"status", status}, {"dives", dives}, {"errors", 0}};
}

}  // namespace

TEST(PetrelDevice, ModelNumberComesFrom8060AndFallsBackToTheHardwareTableWhenRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> answer;
    std::vector<unsigned> refused;
    unsigned model;
  };
  // Both cases offer 10 as the model, so 9 in the second can come just from the hardware number.
  const Case cases[] = {
      {"newer firmware: its own number, whatever the hardware", {10}, {}, 10},
      {"older firmware refuses 0x8060: hardware 0x1512 is a Peregrine", {10}, {0x8060}, 9},
  };
  for (const Case& c : cases) {
    fake::Petrel device(Dives(2));
    device.model_answer = c.answer;
    device.refused = c.refused;
    const Capture out = Download(device);
    // Must stop the test here on a mismatch, since the next line indexes the first entry.
    ASSERT_EQ(out.OfType("devinfo").size(), 1u) << c.name;
    EXPECT_EQ(out.OfType("devinfo")[0]["model"], c.model) << c.name;
    EXPECT_EQ(out.records.back(), End("ok", 2)) << c.name;
  }
}

TEST(PetrelDevice, AnyOtherIdentityFailureStillEndsTheDownload) {
  struct Case {
    const char* name;
    std::vector<uint8_t> answer;
    std::vector<unsigned> refused;
  };
  // A refusal is only a fallback for the model number: a computer that refuses its serial is
  // misbehaving, not one this build cannot speak to.
  const Case cases[] = {
      {"a model number of two bytes", {10, 11}, {}},
      {"an empty model number", {}, {}},
      {"the serial refused", {10}, {0x8010}},
      {"the hardware refused after the model", {10}, {0x8060, 0x8050}},
      {"the log layout refused", {10}, {0x8021}},
  };
  for (const Case& c : cases) {
    fake::Petrel device(Dives(2));
    device.model_answer = c.answer;
    device.refused = c.refused;
    const Capture out = Download(device);
    EXPECT_TRUE(out.OfType("dive_start").empty()) << c.name;
    // All of these must fail before the first dive, hence a count of 0 and no dive_start.
    EXPECT_EQ(out.records.back(), End("protocol", 0)) << c.name;
  }
}

TEST(PetrelDevice, DeletedManifestEntriesAreSkippedAndTheLiveOnesBesideThemKept) {
  const auto dives = Dives(5);
  constexpr unsigned kDeleted = 0x5A23;
  struct Case {
    const char* name;
    std::map<size_t, unsigned> marks;
    std::string fingerprint;
    std::vector<size_t> expected;
  };
  // The expected lists hold indexes into dives. With the fingerprint of dive 3 and dive 1 deleted,
  // 0 and 2 come down: the known dive ends the run and is itself left out, and so is the older
  // dive 4.
  const Case cases[] = {
      {"deleted between live ones", {{1, kDeleted}, {3, kDeleted}}, "", {0, 2, 4}},
      {"the newest deleted", {{0, kDeleted}}, "", {1, 2, 3, 4}},
      {"a deleted one before the fingerprint", {{1, kDeleted}}, Hex32(dives[3].timestamp), {0, 2}},
      {"all deleted",
       {{0, kDeleted}, {1, kDeleted}, {2, kDeleted}, {3, kDeleted}, {4, kDeleted}},
       "",
       {}},
      // Any other mark is not a dive header: the list ends there.
      {"a garbage mark ends the list", {{2, 0x1234}}, "", {0, 1}},
      {"a garbage mark after a deleted one", {{0, kDeleted}, {1, 0xA5C5}}, "", {}},
  };
  for (const Case& c : cases) {
    fake::Petrel device(dives);
    device.marks = c.marks;
    const Capture out = Download(device, c.fingerprint);
    std::vector<std::string> want;
    for (size_t i : c.expected) want.push_back(Hex32(dives[i].timestamp));
    EXPECT_EQ(Fingerprints(out, dives), want) << c.name;
    EXPECT_EQ(out.records.back(), End("ok", static_cast<unsigned>(want.size()))) << c.name;
  }
}

TEST(PetrelDevice, TheOlderLogLayoutDownloadsFromItsOwnBase) {
  const auto dives = Dives(3);
  // The fake serves the older layout from 0xC0000000 alone, so the other two bases pass when the
  // driver maps them there.
  for (uint32_t base : {0xC0000000u, 0x90000000u, 0xDD000000u}) {
    fake::Petrel device(dives);
    device.log_base = base;
    const Capture out = Download(device);
    EXPECT_EQ(out.records.back(), End("ok", 3)) << std::hex << base;
    const auto starts = out.OfType("dive_start");
    ASSERT_EQ(starts.size(), 3u) << std::hex << base;
    for (size_t i = 0; i < 3; ++i) {
      // The older footer keeps whole metres and whole minutes.
      EXPECT_EQ(starts[i]["divetime"], dives[i].divetime_s) << i;
      EXPECT_DOUBLE_EQ(starts[i]["maxdepth"].get<double>(), (dives[i].maxdepth_dm + 5) / 10);
      EXPECT_DOUBLE_EQ(starts[i]["o2"].get<double>(), dives[i].o2 / 100.0);
    }
    const auto waypoints = out.OfType("waypoint");
    // Three dives of three samples. Index 1 is the first dive's second sample, at 20 s with
    // samples 10 s apart.
    ASSERT_EQ(waypoints.size(), 9u);
    EXPECT_EQ(waypoints[1]["t"], 20);
    EXPECT_DOUBLE_EQ(waypoints[1]["d"].get<double>(), dives[0].samples[1].depth_dm / 10.0);
    EXPECT_DOUBLE_EQ(waypoints[1]["temp"].get<double>(), 19);
    EXPECT_EQ(out.OfType("deco_event").size(), 3u);
  }
}

TEST(PetrelDevice, ADiveTooShortForItsLayoutIsOneDiveErrorAndTheOthersLand) {
  const auto dives = Dives(3);
  struct Case {
    const char* name;
    uint32_t base;
    size_t cut;
  };
  // An uncut dive takes 448 bytes natively and 480 in the older layout. The seven records kept in
  // the third case are the five opening ones and two samples; the fourth case leaves 475 bytes.
  const Case cases[] = {
      {"native, shorter than its fingerprint", 0x80000000, 10},
      {"native, empty", 0x80000000, 0},
      {"native, without its closing records", 0x80000000, 32 * 7},
      {"older layout, cut inside its final block", 0xC0000000, 128 * 3 + 96 - 5},
      {"older layout, the header alone", 0xC0000000, 128},
  };
  for (const Case& c : cases) {
    fake::Petrel device(dives);
    device.log_base = c.base;
    // Index 1 is the second dive sent, which is why the error carries n 2. The failed dive still
    // counts among the 3 in the end record.
    device.cut = {{1, c.cut}};
    const Capture out = Download(device);
    EXPECT_EQ(out.OfType("dive_start").size(), 2u) << c.name;
    ASSERT_EQ(out.OfType("dive_error").size(), 1u) << c.name;
    EXPECT_EQ(out.OfType("dive_error")[0]["n"], 2) << c.name;
    EXPECT_EQ(out.records.back(),
              (json{{"type", "end"}, {"status", "ok"}, {"dives", 3}, {"errors", 1}}))
        << c.name;
  }
  // The newest dive's fingerprint comes from the manifest when its log cannot hold it.
  fake::Petrel device(dives);
  // Ten bytes stop short of the timestamp at bytes 12 to 15.
  device.cut = {{0, 10}};
  const Capture out = Download(device);
  ASSERT_EQ(out.OfType("newest_fingerprint").size(), 1u);
  EXPECT_EQ(out.OfType("newest_fingerprint")[0]["hex"], Hex32(dives[0].timestamp));
}

TEST(PetrelDevice, AManifestThatNeverEndsEndsTheDownload) {
  // 48 dives fill the page, and this computer sends the same full page every time.
  fake::Petrel device(Dives(48));
  const Capture out = Download(device);
  // No dive may start until the whole list is known.
  EXPECT_TRUE(out.OfType("dive_start").empty());
  EXPECT_EQ(out.records.back(), End("protocol", 0));
}
