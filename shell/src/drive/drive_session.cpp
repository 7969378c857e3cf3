/*
 * Supplies a usable Drive access token and sends JSON requests with it. validAccessToken loads the
 * stored record and returns its token while that still serves; otherwise it posts the refresh form
 * through postTokenForm and saves the changed record before returning. driveJson takes the token
 * as an argument and touches neither the store nor the lock, so a caller gets the token first.
 */
#include "drive/drive_session.h"

#include "core/outside_text.h"
#include "drive/drive_texts.h"
#include "drive/oauth_request.h"
#include "http/url_text.h"

namespace velmora::drive {

using nlohmann::json;

std::pair<std::string, std::string> bearer(const std::string& accessToken) {
  return {"Authorization", "Bearer " + accessToken};
}

http::Answer postTokenForm(DriveSession& session,
                           const std::vector<std::pair<std::string, std::string>>& form) {
  http::Request request;
  request.method = "POST";
  request.url = session.endpoints.token;
  request.contentType = "application/x-www-form-urlencoded";
  request.body = http::formBody(form);
  return session.send(request);
}

void revokeToken(DriveSession& session, const std::string& token) {
  http::Request request;
  request.method = "POST";
  request.url = session.endpoints.revoke;
  request.contentType = "application/x-www-form-urlencoded";
  request.body = http::formBody(revokeForm(token));
  (void)session.send(request);
}

// The mutex is not recursive, so a caller must not already hold the drive lock. It stays held
// across the network request too.
OrError<std::string> validAccessToken(DriveSession& session) {
  std::lock_guard hold(session.state.lock);
  LoadedRecord loaded = session.store.load();
  if (loaded.error) return Fail{*loaded.error};
  if (!loaded.record) return Fail{drive_text::kNotConnected};
  TokenRecord record = std::move(*loaded.record);

  const std::uint64_t now = session.now();
  if (!needsRefresh(now, record.expiresAt)) return record.accessToken;

  // Asked for only when a renewal is due, so a token that still serves needs no configured client.
  auto client = session.client();
  if (auto* why = std::get_if<std::string>(&client)) return Fail{*why};
  const OAuthClient& oauth = std::get<OAuthClient>(client);
  const http::Answer answer = postTokenForm(session, refreshForm(oauth, record.refreshToken));
  RefreshReading reading =
      readRefresh(answer.failure, answer.status, answer.body, {oauth.secret, record.refreshToken});
  switch (reading.kind) {
    // The stored record is left as it was, so a later call can try the same refresh token again.
    case RefreshReading::Kind::Kept:
      return Fail{reading.error};
    case RefreshReading::Kind::Revoked:
      // From now on the app reads as disconnected; a failure to forget changes nothing
      // the user can act on.
      (void)session.store.clear();
      return Fail{reading.error};
    case RefreshReading::Kind::Renewed:
      break;
  }
  record.accessToken = reading.accessToken;
  if (reading.refreshToken) record.refreshToken = *reading.refreshToken;
  // `now` was read before the request, so waiting for the answer cannot stretch the recorded life:
  // 1000 with a lifetime of 3600 gives 4600, even if the answer came at 1005.
  record.expiresAt = now + reading.lifetime;
  if (auto error = session.store.save(record)) return Fail{*error};
  return record.accessToken;
}

OrError<json> driveJson(DriveSession& session, const std::string& url,
                        const std::string& accessToken,
                        const std::optional<std::string>& jsonBody) {
  http::Request request;
  request.url = url;
  request.headers = {bearer(accessToken)};
  if (jsonBody) {
    request.method = "POST";
    request.contentType = "application/json";
    request.body = *jsonBody;
  }
  const http::Answer answer = session.send(request);
  // Errors quote the answer; the bearer token must not come back in them.
  const std::vector<std::string> sent{accessToken};
  if (answer.failure) {
    return Fail{quoteSafely(drive_text::kDriveSendPrefix + url + drive_text::kDriveSendMiddle,
                            *answer.failure, sent)};
  }
  json doc;
  try {
    // Parsing comes before the status check, so an HTML page sent with a 502 is reported as a
    // parse error, without its status.
    doc = json::parse(answer.body);
  } catch (const json::exception& e) {
    return Fail{
        quoteSafely(drive_text::kDriveParsePrefix + url + ": ", jsonReaderComplaint(e), sent)};
  }
  if (answer.status < 200 || answer.status > 299) {
    return Fail{quoteSafely(
        drive_text::kDriveRejectedPrefix + url + ": HTTP " + std::to_string(answer.status) + " — ",
        doc.dump(-1, ' ', false, json::error_handler_t::replace), sent)};
  }
  return doc;
}

}  // namespace velmora::drive
