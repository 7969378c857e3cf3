// The token endpoint's answers and the token record, as data: what a code exchange or a
// refresh came to, and the record kept in the credential store. Error texts built here
// never hold a secret: the JSON reader's own message loses the text it last read, and a
// quoted answer loses every secret the request sent (a server may echo them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::drive {

// A token is renewed when fewer than this many seconds of it remain.
inline constexpr std::uint64_t kRefreshMarginSeconds = 300;
// When the endpoint gives no usable expires_in.
inline constexpr std::uint64_t kDefaultLifetimeSeconds = 3600;

// GDriveTokenRecord: kept as one compact JSON text, keys in this order.
struct TokenRecord {
  std::string accessToken;
  std::string refreshToken;
  std::uint64_t expiresAt = 0;  // seconds since 1970-01-01 UTC
  std::string scope;
};

std::string recordJson(const TokenRecord& record);
// The record, or "stored Google Drive token record was not valid JSON: " and why.
std::variant<TokenRecord, std::string> parseRecord(std::string_view text);

// Whether a token expiring at `expiresAt` must be renewed at `now`.
bool needsRefresh(std::uint64_t now, std::uint64_t expiresAt);

// An error text: `prefix`, then `words` from outside (an answer, the client's failure) with
// the secrets the request sent hidden (as they are and as a form carries them), stripped
// of control characters and cut to length.
std::string quoteSafely(std::string_view prefix, std::string_view words,
                        const std::vector<std::string>& sent);

// What a code exchange came to. On a failure, whichever tokens the answer did hold, so the
// caller can revoke them.
struct ExchangeReading {
  std::optional<std::string> error;
  std::optional<std::string> accessToken;
  std::optional<std::string> refreshToken;
  std::uint64_t lifetime = kDefaultLifetimeSeconds;
  std::string scope;
};
// `sendFailure` is the client's failure text, when the request did not get an answer;
// `sent` the secrets the request carried.
ExchangeReading readExchange(const std::optional<std::string>& sendFailure, unsigned status,
                             std::string_view body, const std::vector<std::string>& sent = {});

// What a refresh came to, and what it means for the stored grant.
struct RefreshReading {
  enum class Kind {
    Renewed,  // a new access token (and maybe a new refresh token)
    Kept,     // failed, but the grant may still be good: keep the record
    Revoked,  // the grant is gone (invalid_grant): forget the record
  };
  Kind kind = Kind::Kept;
  std::string error;
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::uint64_t lifetime = kDefaultLifetimeSeconds;
};
RefreshReading readRefresh(const std::optional<std::string>& sendFailure, unsigned status,
                           std::string_view body, const std::vector<std::string>& sent = {});

}  // namespace velmora::drive
