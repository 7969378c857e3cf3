#include "video/clock_value.h"

#include <charconv>
#include <system_error>

namespace velmora {

namespace {

// Shorter than "0:00:00" is no full clock value.
constexpr size_t kShortestValue = 7;

bool isClockChar(char c) { return (c >= '0' && c <= '9') || c == ':' || c == '.'; }

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A whole part as a decimal number ("00", "23.45", "1.", ".5"); an empty part or one
// with a second full stop is none.
std::optional<double> number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(part.data(), part.data() + part.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> extractTsSecs(std::string_view line, std::string_view key) {
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + key.size());
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  size_t n = 0;
  while (n < rest.size() && isClockChar(rest[n])) ++n;
  const std::string_view value = rest.substr(0, n);
  if (value.size() < kShortestValue) return std::nullopt;

  // At most three parts: whatever follows a third colon stays in the seconds part, which
  // then fails to parse.
  std::string_view parts[3];
  std::string_view left = value;
  size_t count = 0;
  while (count < 2) {
    const size_t colon = left.find(':');
    if (colon == std::string_view::npos) break;
    parts[count++] = left.substr(0, colon);
    left.remove_prefix(colon + 1);
  }
  parts[count++] = left;
  if (count != 3) return std::nullopt;

  const auto h = number(parts[0]);
  const auto m = number(parts[1]);
  const auto s = number(parts[2]);
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

}  // namespace velmora
