/*
 * Carries one Drive sign-in from the consent page to a saved token record, as a line of steps that
 * returns at the first failure. Client and sign-in secrets are made before the browser opens; the
 * code that comes back is exchanged for tokens, the access token fetches the account's email, and
 * the user confirms that account. From the exchange on, each failing exit hands the tokens held to
 * revokeHeld before it returns.
 */
#include "drive/drive_connect.h"

#include <nlohmann/json.hpp>

#include "core/outside_text.h"
#include "drive/drive_texts.h"
#include "drive/oauth_request.h"
#include "drive/pkce.h"

namespace velmora::drive {

namespace {

namespace t = drive_text;
using nlohmann::json;

// Whichever token we hold: revoking the refresh token ends the whole grant; without one,
// the access token at least stops working now rather than within the hour.
void revokeHeld(DriveSession& session, const std::optional<std::string>& refresh,
                const std::optional<std::string>& access) {
  // With neither token held, nothing is sent.
  if (refresh) {
    revokeToken(session, *refresh);
  } else if (access) {
    revokeToken(session, *access);
  }
}

// The account's email from the about resource, or the error text.
OrError<std::string> accountEmail(DriveSession& session, const std::string& accessToken) {
  http::Request request;
  // The v3 about resource requires a fields parameter; user is the only part read below.
  request.url = session.endpoints.about + "?fields=user";
  request.headers = {bearer(accessToken)};
  const http::Answer answer = session.send(request);
  // Errors quote the answer; the bearer token must not come back in them.
  const std::vector<std::string> sent{accessToken};
  if (answer.failure) return Fail{quoteSafely(t::kAccountFailed, *answer.failure, sent)};
  json doc;
  try {
    // The body is parsed before the status is checked, so a 502 with an HTML page is reported as
    // not JSON, while a 403 with a JSON body is reported as HTTP 403 with that body quoted.
    doc = json::parse(answer.body);
  } catch (const json::exception& e) {
    return Fail{quoteSafely(t::kAccountNotJson, jsonReaderComplaint(e), sent)};
  }
  if (answer.status < 200 || answer.status > 299) {
    return Fail{quoteSafely(
        std::string(t::kAccountFailed) + "HTTP " + std::to_string(answer.status) + " — ",
        answer.body, sent)};
  }
  // The key is looked for before it is indexed, because [] on a non-const json object would insert
  // a null and on an array or text would throw.
  const json* user = doc.is_object() && doc.contains("user") ? &doc["user"] : nullptr;
  if (!user || !user->is_object() || !user->contains("emailAddress") ||
      !(*user)["emailAddress"].is_string()) {
    return Fail{t::kNoEmail};
  }
  return (*user)["emailAddress"].get<std::string>();
}

}  // namespace

std::string connectMessage(const std::string& email) {
  return "Connect Velmora to this Google account?\n\n" + email +
         "\n\nVelmora will only be able to see and manage the files it creates in this Drive — not "
         "the rest of your files.\n\nIf this isn't the account you signed in with, cancel.";
}

Outcome connectDrive(DriveSession& session, platform::UrlOpener& opener, platform::Dialogs& dialogs,
                     GCancellable* cancellable, const ConsentLimits& limits) {
  // Nothing is opened for a build that cannot finish the sign-in.
  auto client = session.client();
  if (auto* why = std::get_if<std::string>(&client)) return Outcome::failure(*why);
  const OAuthClient& oauth = std::get<OAuthClient>(client);

  // The challenge and state go out in the consent URL; the verifier stays here until the exchange.
  auto secrets = makeSignInSecrets();
  if (auto* why = std::get_if<std::string>(&secrets)) return Outcome::failure(*why);
  const SignInSecrets& sign = std::get<SignInSecrets>(secrets);

  // Both outlive the block below because the exchange needs them after the listener has gone.
  std::string code;
  std::string redirect;
  {
    auto opened = LoopbackListener::open();
    if (auto* why = std::get_if<std::string>(&opened))
      return Outcome::failure(t::kBindFailed + *why);
    const auto& listener = std::get<0>(opened);
    // The port is known only once the listener is open. The same text goes into the consent URL
    // and the exchange, since OAuth requires the two redirect addresses to match.
    redirect = redirectUri(listener->port());
    const std::string url = authorizationUrl(session.endpoints.authorize, oauth.id, redirect,
                                             sign.challenge, sign.state);
    // The listener is already open at this point, so even an immediate redirect finds it.
    if (auto why = opener.open(url)) return Outcome::failure(t::kBrowserFailed + *why);
    ConsentResult consent = listener->wait(sign.state, cancellable, limits);
    if (!consent.code) return Outcome::failure(consent.error);
    code = std::move(*consent.code);
  }  // the listener is closed here, whatever came of the wait

  const http::Answer exchanged =
      postTokenForm(session, exchangeForm(oauth, code, sign.verifier, redirect));
  ExchangeReading tokens = readExchange(exchanged.failure, exchanged.status, exchanged.body,
                                        {oauth.secret, code, sign.verifier});
  // An error may still come with a token, so whatever the answer held is passed on for revoking.
  if (tokens.error) {
    revokeHeld(session, tokens.refreshToken, tokens.accessToken);
    return Outcome::failure(*tokens.error);
  }
  // Taken before the account lookup and the box, so waiting there uses up lifetime: with now 1000
  // and a lifetime of 3600 the record expires at 4600, even if the user takes 300 seconds to
  // confirm.
  const std::uint64_t now = session.now();

  // Relies on readExchange setting both tokens whenever it reports no error; the record below
  // dereferences the refresh token as well.
  auto email = accountEmail(session, *tokens.accessToken);
  if (auto* fail = std::get_if<Fail>(&email)) {
    revokeHeld(session, tokens.refreshToken, tokens.accessToken);
    return Outcome::failure(fail->text);
  }
  const std::string& account = std::get<std::string>(email);

  // No lock is held while the box waits for the user.
  const platform::ConfirmAnswer answer =
      dialogs.confirm(t::kConnectTitle, connectMessage(account), t::kConnectLabel);
  if (answer.error || !answer.confirmed) {
    revokeHeld(session, tokens.refreshToken, tokens.accessToken);
    if (answer.error) return Outcome::failure(*answer.error);
    return Outcome::failure(t::kConnectCancelled + account + ".");
  }

  const TokenRecord record{*tokens.accessToken, *tokens.refreshToken, now + tokens.lifetime,
                           tokens.scope};
  std::optional<std::string> saveError;
  {
    // Held for the save alone. Disconnect takes the same lock around its revoke and clear, so the
    // record cannot land between those two.
    std::lock_guard hold(session.state.lock);
    saveError = session.store.save(record);
  }
  if (saveError) {
    // Not kept, so not to be left usable either.
    revokeHeld(session, tokens.refreshToken, tokens.accessToken);
    return Outcome::failure(*saveError);
  }
  nlohmann::ordered_json result;
  result["connected"] = true;
  result["account_email"] = account;
  return Outcome::successJsonText(
      result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace velmora::drive
