// The OAuth client the connector signs in as: an installed-application client of Google's
// (its identifier and secret). These are settings, never part of the code: a
// drive-client.json in the per-user configuration folder, beside allowed-folders.json,
//   {"client_id": "….apps.googleusercontent.com", "client_secret": "…"}
// and otherwise the values the build was configured with (VELMORA_GDRIVE_CLIENT_ID and
// VELMORA_GDRIVE_CLIENT_SECRET). Read at every use, so a changed file counts at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::drive {

inline constexpr const char* kClientFileName = "drive-client.json";

struct OAuthClient {
  std::string id;
  std::string secret;
};

// The client of a drive-client.json text, or what is wrong with it.
std::variant<OAuthClient, std::string> parseClientFile(std::string_view text);

// The file's client when the file exists, else the build's; with neither, or a file that
// cannot be used, the error text to answer.
std::variant<OAuthClient, std::string> loadOAuthClient(
    const std::optional<std::filesystem::path>& configDir);

}  // namespace velmora::drive
