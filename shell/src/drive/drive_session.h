// What every drive operation works with, and the operations they share: the token record
// behind the drive lock, a valid access token (renewed when needed), revoking a token, and
// Drive's JSON requests with the bearer header.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "drive/drive_client.h"
#include "drive/drive_endpoints.h"
#include "drive/drive_state.h"
#include "drive/token_store.h"
#include "http/http_client.h"

namespace velmora::drive {

struct DriveSession {
  GDriveState& state;
  TokenStore& store;
  http::Send send;
  DriveEndpoints endpoints;
  // The OAuth client as configured now, or why there is none.
  std::function<std::variant<OAuthClient, std::string>()> client;
  // Seconds since 1970-01-01 UTC.
  std::function<std::uint64_t()> now;
};

// An error text, kept apart from answers that are texts themselves.
struct Fail {
  std::string text;
};
template <typename T>
using OrError = std::variant<T, Fail>;

// The stored access token, renewed first when fewer than 300 s of it remain. Holds the
// drive lock throughout, so concurrent callers renew once.
OrError<std::string> validAccessToken(DriveSession& session);

// Posts `token` to the revocation endpoint; the outcome is of no consequence.
void revokeToken(DriveSession& session, const std::string& token);

// POSTs a form to the token endpoint.
http::Answer postTokenForm(DriveSession& session,
                           const std::vector<std::pair<std::string, std::string>>& form);

// A Drive request answering JSON: GET, or POST with `jsonBody`. Errors name the URL.
OrError<nlohmann::json> driveJson(DriveSession& session, const std::string& url,
                                  const std::string& accessToken,
                                  const std::optional<std::string>& jsonBody = std::nullopt);

// The bearer header of `accessToken`.
std::pair<std::string, std::string> bearer(const std::string& accessToken);

}  // namespace velmora::drive
