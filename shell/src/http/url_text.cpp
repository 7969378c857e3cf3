/*
 * Both encoders walk the input byte by byte, copying the characters their format allows and
 * passing the rest to percent().
 */
#include "http/url_text.h"

namespace velmora::http {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The high four bits pick the first digit and the low four the second: '/' is 0x2F, so it becomes
// %2F. c must be unsigned, or bytes above 0x7F could index outside kHex.
void percent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

}  // namespace

std::string formEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      percent(out, c);
    }
  }
  return out;
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair adds at least '=', so out is empty only before the first one.
    if (!out.empty()) out += '&';
    out += formEncode(name) + "=" + formEncode(value);
  }
  return out;
}

std::optional<std::string> encodePathSegment(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return std::nullopt;
  std::string out;
  for (unsigned char c : id) {
    if (alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      percent(out, c);
    }
  }
  return out;
}

}  // namespace velmora::http
