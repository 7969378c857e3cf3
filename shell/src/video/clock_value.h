// The clock values in the encoder's log lines ("Duration: 00:01:23.45," and
// "time=00:00:04.00"), read as seconds for the transcoder's progress.
#pragma once

#include <optional>
#include <string_view>

namespace velmora {

// The h:m:s value that follows the first `key` in `line` (white space after the key is
// skipped), in seconds; nothing when the key is absent, the value is shorter than
// "0:00:00", is not exactly three colon-separated parts, or a part is not a number
// ("time=N/A", "time=-00:00:01", "01:23.45").
std::optional<double> extractTsSecs(std::string_view line, std::string_view key);

}  // namespace velmora
