/*
 * Turns raw token endpoint answers into readings the caller can act on, and converts the token
 * record to and from JSON. readExchange and readRefresh both pass through tokenBody, which settles
 * send failures and non-JSON bodies before the status is looked at. Outside words in their error
 * texts go through quoteSafely, given the secrets the request sent. No state is kept here, and
 * storing, revoking or forgetting tokens is left to the caller.
 */
#include "drive/token_answer.h"

#include "core/outside_text.h"
#include "drive/drive_texts.h"
#include "http/url_text.h"

namespace velmora::drive {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

bool success(unsigned status) { return status >= 200 && status <= 299; }

// A value of the wrong type counts as missing, so callers have a single case to handle.
std::optional<std::string> text(const json& doc, const char* key) {
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A missing, negative, fractional or quoted expires_in gives the default of 3600; zero is accepted
// as it is.
std::uint64_t lifetime(const json& doc) {
  if (!doc.is_object()) return kDefaultLifetimeSeconds;
  const auto it = doc.find("expires_in");
  if (it == doc.end()) return kDefaultLifetimeSeconds;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Covers a non-negative value held as a signed integer, as in a json built from an int; the
  // parser stores such numbers as unsigned.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return kDefaultLifetimeSeconds;
}

std::string dumpBody(const json& doc) {
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The body as JSON, or the parse failure's text.
std::variant<json, std::string> parseBody(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return jsonReaderComplaint(e);
  }
}

// A token endpoint's answer as JSON, or the error text of a request that never got
// one or of a body that is not JSON; both readings start the same way.
std::variant<json, std::string> tokenBody(const std::optional<std::string>& sendFailure,
                                          std::string_view body,
                                          const std::vector<std::string>& sent) {
  // Checked first, since without an answer the body means nothing.
  if (sendFailure) return quoteSafely(drive_text::kTokenSendFailed, *sendFailure, sent);
  auto parsed = parseBody(body);
  if (auto* why = std::get_if<std::string>(&parsed))
    return quoteSafely(drive_text::kTokenNotJson, *why, sent);
  return parsed;
}

}  // namespace

std::string quoteSafely(std::string_view prefix, std::string_view words,
                        const std::vector<std::string>& sent) {
  std::vector<std::string> encoded;
  encoded.reserve(sent.size());
  for (const std::string& secret : sent) encoded.push_back(http::formEncode(secret));
  // These views borrow from `sent` and `encoded`, so `encoded` is filled before they are taken;
  // growing it later could leave them dangling.
  std::vector<std::string_view> forms(sent.begin(), sent.end());
  forms.insert(forms.end(), encoded.begin(), encoded.end());
  // Only `words` is filtered; the prefix goes out unchanged, so it must not carry outside text.
  return std::string(prefix) + outsideErrorText(words, forms);
}

std::string recordJson(const TokenRecord& record) {
  ordered_json doc;
  doc["access_token"] = record.accessToken;
  doc["refresh_token"] = record.refreshToken;
  doc["expires_at"] = record.expiresAt;
  doc["scope"] = record.scope;
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::variant<TokenRecord, std::string> parseRecord(std::string_view text) {
  try {
    const json doc = json::parse(text);
    // at() throws on a missing key and get() on a value of an incompatible type, so an incomplete
    // record ends in the same catch as broken JSON.
    return TokenRecord{
        doc.at("access_token").get<std::string>(), doc.at("refresh_token").get<std::string>(),
        doc.at("expires_at").get<std::uint64_t>(), doc.at("scope").get<std::string>()};
  } catch (const std::exception& e) {
    return drive_text::kRecordNotJson + jsonReaderComplaint(e);
  }
}

bool needsRefresh(std::uint64_t now, std::uint64_t expiresAt) {
  // With now = 1000, an expiry of 1300 is renewed and 1301 is not, so exactly 300 seconds left
  // already counts. Adding the margin to `now` avoids the unsigned wrap that subtracting it from a
  // small `expiresAt` would cause.
  return !(now + kRefreshMarginSeconds < expiresAt);
}

ExchangeReading readExchange(const std::optional<std::string>& sendFailure, unsigned status,
                             std::string_view body, const std::vector<std::string>& sent) {
  ExchangeReading r;
  auto parsed = tokenBody(sendFailure, body, sent);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    r.error = *error;
    return r;
  }
  const json& doc = std::get<json>(parsed);
  if (!success(status)) {
    r.error = quoteSafely(drive_text::kExchangeRejected, dumpBody(doc), sent);
    return r;
  }
  // Both tokens are read before either is judged, so an answer with an access token but no refresh
  // token still hands over the one it had.
  r.accessToken = text(doc, "access_token");
  r.refreshToken = text(doc, "refresh_token");
  if (!r.accessToken) {
    r.error = drive_text::kNoAccessToken;
  } else if (!r.refreshToken) {
    r.error = drive_text::kNoRefreshToken;
  }
  r.lifetime = lifetime(doc);
  // An answer that names no scope is recorded with kScope.
  r.scope = text(doc, "scope").value_or(drive_text::kScope);
  return r;
}

RefreshReading readRefresh(const std::optional<std::string>& sendFailure, unsigned status,
                           std::string_view body, const std::vector<std::string>& sent) {
  RefreshReading r;
  auto parsed = tokenBody(sendFailure, body, sent);
  // `kind` is still Kept here, so an HTML error page or a lost connection never costs the user the
  // stored grant, whatever the status.
  if (auto* error = std::get_if<std::string>(&parsed)) {
    r.error = *error;
    return r;
  }
  const json& doc = std::get<json>(parsed);
  if (success(status)) {
    const auto access = text(doc, "access_token");
    if (!access) {
      r.error = drive_text::kRefreshNoAccessToken;
      return r;
    }
    r.kind = RefreshReading::Kind::Renewed;
    r.accessToken = *access;
    // Stays empty when the answer brings no new refresh token, which tells the caller that none
    // was issued.
    r.refreshToken = text(doc, "refresh_token");
    r.lifetime = lifetime(doc);
    return r;
  }
  // Only the provider's word that the grant itself is no good (expired, revoked, the
  // password changed) ends the connection. A busy or failing endpoint, or a refusal of the
  // client (invalid_client, unauthorized_client: the build's client settings, which fixing
  // them heals) leaves the grant as it was.
  const std::string statusText = std::to_string(status) + " — " + dumpBody(doc);
  // The status and the error code must both match: 400 with invalid_grant is Revoked, 400 with
  // invalid_client falls to the last branch, and 503 is a matter for later. A missing error field
  // compares unequal.
  if ((status == 400 || status == 401) && text(doc, "error") == "invalid_grant") {
    r.kind = RefreshReading::Kind::Revoked;
    r.error = quoteSafely(drive_text::kReconnect, dumpBody(doc), sent);
  } else if (status == 408 || status == 429 || status >= 500) {
    r.error = quoteSafely(drive_text::kRefreshLater, statusText, sent);
  } else {
    r.error = quoteSafely(drive_text::kRefreshRefused, statusText, sent);
  }
  return r;
}

}  // namespace velmora::drive
