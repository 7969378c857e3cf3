/*
 * Turns what the page sends to the Bluetooth commands into checked values: UUIDs in one spelling,
 * a bounded listening time and packets of a permitted size. UUID refusals quote the offending text
 * only after it has been cleaned and shortened. The JSON helpers read values without testing their
 * type, so callers must first make sure that services are strings, the timeout is a number and the
 * data holds bytes.
 */
#include "bluetooth/ble_args.h"

#include <algorithm>
#include <cmath>

#include "core/outside_text.h"

namespace velmora {

namespace {

constexpr size_t kQuoteAtMost = 40;

// The refused text as the message shows it: short, and without what would break or turn
// the line, since the page may show it as it stands.
std::string quoted(std::string_view text) {
  return "\"" + cleanOutsideText(text, kQuoteAtMost) + "\"";
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

BleResult<std::string> parseBleUuid(std::string_view text) {
  std::string_view body = text;
  // Only one wrapping is removed: urn:uuid: followed by a braced UUID keeps its braces, is 38
  // characters long and is refused.
  if (startsWithNoCase(body, "urn:uuid:")) {
    body.remove_prefix(9);
  } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
  }
  const auto refuse = [&](const std::string& why) {
    return BleResult<std::string>::fail("invalid UUID " + quoted(text) + ": " + why);
  };
  std::string digits;
  if (body.size() == 36) {
    for (size_t i = 0; i < body.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      // Refuses both a missing hyphen at these four places and a hyphen anywhere else.
      if (dash != (body[i] == '-'))
        return refuse("expected groups of 8-4-4-4-12 hexadecimal digits");
      if (!dash) digits += body[i];
    }
  } else if (body.size() == 32) {
    digits = body;
  } else {
    return refuse("expected 32 hexadecimal digits, found " + std::to_string(body.size()) +
                  " characters");
  }
  for (char c : digits) {
    if (!isHex(c)) return refuse("expected hexadecimal digits");
  }
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // These positions count digits only, so they differ from the 8, 13, 18 and 23 above, which
    // count the hyphens too.
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += lower(digits[i]);
  }
  return BleResult<std::string>::ok(out);
}

BleResult<std::vector<std::string>> parseBleServices(const Json& services) {
  if (services.size() > kBleMaxServices) {
    return BleResult<std::vector<std::string>>::fail("a scan takes at most " +
                                                     std::to_string(kBleMaxServices) + " services");
  }
  std::vector<std::string> out;
  for (const Json& s : services) {
    auto uuid = parseBleUuid(s.get_ref<const std::string&>());
    // One bad entry refuses the whole list; an empty list is accepted and gives an empty result.
    if (!uuid.value) return BleResult<std::vector<std::string>>::fail(uuid.error);
    out.push_back(*uuid.value);
  }
  return BleResult<std::vector<std::string>>::ok(std::move(out));
}

std::chrono::milliseconds clampBleListen(const Json& timeoutMs) {
  const double asked = timeoutMs.get<double>();
  // std::clamp would let NaN through, and converting that to an integer is undefined. Infinity
  // also gets the minimum here, not the maximum.
  if (!std::isfinite(asked)) return kBleMinListen;
  const double ms = std::clamp(asked, static_cast<double>(kBleMinListen.count()),
                               static_cast<double>(kBleMaxListen.count()));
  // Fractions are cut off, so 750.9 becomes 750; 100 has already been raised to 500.
  return std::chrono::milliseconds(static_cast<long long>(ms));
}

std::optional<std::string> checkBleWrite(const Json& data) {
  if (data.empty()) return "Nothing to write: a packet needs at least one byte";
  if (data.size() > kBleMaxWrite) {
    return "A packet carries at most " + std::to_string(kBleMaxWrite) + " bytes, not " +
           std::to_string(data.size());
  }
  return std::nullopt;
}

bool plausibleBleId(std::string_view id) { return !id.empty() && id.size() <= kBleMaxIdLength; }

BleBytes bleBytes(const Json& data) {
  BleBytes out;
  out.reserve(data.size());
  // The cast keeps the low eight bits, so an unchecked 256 would be sent as 0.
  for (const Json& b : data) out.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
  return out;
}

// Compares exact strings, so both lists must hold lower-case hyphenated UUIDs, the form
// parseBleUuid returns.
std::optional<std::string> firstRequestedService(const std::vector<std::string>& requested,
                                                 const std::vector<std::string>& advertised) {
  for (const std::string& want : requested) {
    if (std::find(advertised.begin(), advertised.end(), want) != advertised.end()) return want;
  }
  return std::nullopt;
}

}  // namespace velmora
