// The clock value parser the transcoder reads the encoder's log lines with.
#include "video/clock_value.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using velmora::extractTsSecs;

TEST(VideoClockValue, ReadsHoursMinutesAndSecondsAfterTheKey) {
  struct Case {
    std::string line;
    std::string key;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"  Duration: 00:01:23.45, start: 0.000000, bitrate: 1205 kb/s", "Duration:", 83.45},
      {"frame=  120 fps= 30 q=28.0 size=  256kB time=00:00:04.00 bitrate= 524.3kbits/s",
       "time=", 4.0},
      {"frame=    0 fps=0.0 q=0.0 size=   0kB time=N/A bitrate=N/A", "time=", std::nullopt},
      {"time=-00:00:01.00", "time=", std::nullopt},  // nothing collected after the key
      {"time=01:23.45", "time=", std::nullopt},      // two parts
      {"time=  01:02:03", "time=", 3723.0},          // white space after the key is skipped
      {"time=\t10:00:00.5 x", "time=", 36000.5},
      {"time=1:2:3", "time=", std::nullopt},  // fewer than seven characters
      {"time=1:02:3.5", "time=", 3723.5},
      {"time=00:00:01:02", "time=", std::nullopt},  // a fourth part stays in the seconds
      {"time=00::01.000", "time=", std::nullopt},   // an empty part
      {"time=00:00:1.2.3", "time=", std::nullopt},  // two full stops
      {"time=00:00:.5000", "time=", 0.5},
      {"time=00:01:02.", "time=", 62.0},
      {"time=.......", "time=", std::nullopt},
      {"no clock here", "time=", std::nullopt},
      {"time=00:00:01 then time=00:00:09", "time=", 1.0},  // the first occurrence
      {"Duration: 00:00:10.00", "time=", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = extractTsSecs(c.line, c.key);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line;
    if (c.want) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.line;
    }
  }
}

}  // namespace
