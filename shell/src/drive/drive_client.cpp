/*
 * Finds the OAuth client for a sign-in, first in the configuration folder's file and then in the
 * values compiled in. A file that is found but cannot be used is an error and does not fall
 * through to the build's values, so a mistake in it is reported. Failures are returned as text.
 */
#include "drive/drive_client.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "drive/drive_build_client.h"
#include "drive/drive_texts.h"
#include "files/files.h"

namespace velmora::drive {

namespace {

using Result = std::variant<OAuthClient, std::string>;

Result unusable(const std::string& why) {
  return Result(std::in_place_index<1>,
                drive_text::kClientFileUnusable + std::string(kClientFileName) + ": " + why);
}

// A value that can travel in a form and a URL as it is meant: text, not blank, no control
// characters.
bool usableValue(const nlohmann::json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.find_first_not_of(" \t") == std::string::npos) return false;
  // Read as unsigned so that UTF-8 bytes pass: 0xC3 is 195 here, but would be -61 as a signed char
  // and fail the test for control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::variant<OAuthClient, std::string> parseClientFile(std::string_view text) {
  // Text that does not parse gives a discarded value, which also fails the object test.
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return unusable("not a JSON object");
  for (const char* key : {"client_id", "client_secret"}) {
    const auto it = doc.find(key);
    if (it == doc.end() || !usableValue(*it))
      return unusable(std::string("no usable \"") + key + "\" text");
  }
  return OAuthClient{doc["client_id"].get<std::string>(), doc["client_secret"].get<std::string>()};
}

std::variant<OAuthClient, std::string> loadOAuthClient(
    const std::optional<std::filesystem::path>& configDir) {
  if (configDir) {
    const std::filesystem::path file = *configDir / kClientFileName;
    std::error_code ec;
    // This overload does not throw; a check that fails gives false and leads on to the build's
    // values.
    if (std::filesystem::exists(file, ec)) {
      std::string text;
      if (auto err = readWholeFile(file, text)) return unusable(*err);
      return parseClientFile(text);
    }
  }
  // One value without the other counts as not configured.
  if (*kBuildClientId && *kBuildClientSecret)
    return OAuthClient{kBuildClientId, kBuildClientSecret};
  return Result(std::in_place_index<1>, drive_text::kNotConfigured);
}

}  // namespace velmora::drive
