/*
 * Pins down the one-line JSON records, the hexadecimal conversion and the family list without any
 * device or transport. Records are compared as whole strings, so key order, decimal places and
 * null handling are fixed along with the values. The family list is only searched for fragments,
 * so it may grow or be reordered without breaking its test.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "engine.h"
#include "records.h"

using namespace velmora;

TEST(Records, DiveStartCarriesItsDateAndFirstGasOnlyWhenKnown) {
  DiveSummary full;
  full.n = 3;
  full.has_datetime = true;
  full.datetime = {2024, 3, 5, 7, 8, 9, DC_TIMEZONE_NONE};
  full.divetime = 3000;
  full.maxdepth = 18.456;
  full.has_gas = true;
  full.o2 = 0.32;
  full.he = 0.1;
  DiveSummary bare;
  bare.n = 1;
  bare.maxdepth = 7;
  const std::pair<DiveSummary, std::string> cases[] = {
      {full, R"({"type":"dive_start","n":3,"datetime":"2024-03-05T07:08:09","divetime":3000,)"
             R"("maxdepth":18.46,"o2":0.3200,"he":0.1000})"},
      {bare, R"({"type":"dive_start","n":1,"datetime":null,"divetime":0,"maxdepth":7.00})"},
  };
  for (const auto& [dive, line] : cases) EXPECT_EQ(DiveStartRecord(dive), line);
}

TEST(Records, EndRecordNamesTheStatus) {
  const std::pair<dc_status_t, std::string> cases[] = {
      {DC_STATUS_SUCCESS, R"({"type":"end","status":"ok","dives":4,"errors":1})"},
      {DC_STATUS_TIMEOUT, R"({"type":"end","status":"timeout","dives":4,"errors":1})"},
      {DC_STATUS_PROTOCOL, R"({"type":"end","status":"protocol","dives":4,"errors":1})"},
  };
  for (const auto& [status, line] : cases) EXPECT_EQ(EndRecord(status, 4, 1), line);
}

TEST(Records, ADiveErrorNamesTheDiveWhenItsTimeIsKnown) {
  dc_datetime_t when{};
  when.year = 2027;
  when.month = 3;
  when.day = 14;
  when.hour = 9;
  when.minute = 30;
  EXPECT_EQ(DiveErrorRecord(3), R"({"type":"dive_error","n":3})");
  EXPECT_EQ(DiveErrorRecord(3, true, when),
            R"({"type":"dive_error","n":3,"datetime":"2027-03-14T09:30:00"})");
}

TEST(Records, HexBothWays) {
  // Either case is read but lower case is written, so 0a1B2c3D returns as 0a1b2c3d. Empty text is
  // valid; an odd digit count or a 0x prefix is refused.
  const std::pair<std::string, bool> cases[] = {
      {"0a1B2c3D", true}, {"", true}, {"abc", false}, {"zz", false}, {"0x12", false}};
  for (const auto& [text, valid] : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(FromHex(text, bytes), valid) << text;
    if (valid) {
      std::string lower = text;
      for (char& c : lower) c = static_cast<char>(std::tolower(c));
      EXPECT_EQ(ToHex(bytes.data(), bytes.size()), lower);
    }
  }
}

TEST(Families, ListsTheBluetoothFamiliesAndWhichThisBuildDownloads) {
  const std::string json = SupportedFamiliesJson();
  // The closing quote after the product keeps Petrel from matching a longer name that starts the
  // same way.
  const std::pair<std::string, bool> cases[] = {
      {R"({"vendor":"Shearwater","product":"Peregrine","supported":true})", true},
      {R"({"vendor":"Shearwater","product":"Perdix AI","supported":true})", true},
      {R"({"vendor":"Suunto","product":"EON Steel","supported":true})", true},
      {R"({"vendor":"Suunto","product":"D5","supported":true})", true},
      {R"("product":"Petrel",)", false},    // no BLE: not a Bluetooth LE family member
      {R"("product":"Predator",)", false},  // neither
  };
  for (const auto& [entry, listed] : cases) {
    EXPECT_EQ(json.find(entry) != std::string::npos, listed) << entry;
  }
}
