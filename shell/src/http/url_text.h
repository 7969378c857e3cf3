// Texts that go into a URL: form-encoded values and single path segments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::http {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes '+',
// every other byte is %XX (upper-case hex).
std::string formEncode(std::string_view value);
// name=value pairs, form-encoded and joined with '&', in the order given.
std::string formBody(const std::vector<std::pair<std::string, std::string>>& pairs);

// `id` as one path segment: everything but letters, digits, '-', '.', '_' and '~' is
// percent-encoded, so a '/', '?' or '#' in it cannot change the address. nullopt for "",
// "." and "..", which no encoding keeps from being read as a step up the path (HTTP
// clients decode %2E).
std::optional<std::string> encodePathSegment(std::string_view id);

}  // namespace velmora::http
