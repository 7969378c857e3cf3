/*
 * Builds the sign-in address and the token forms as ordered name and value pairs; nothing here
 * sends them. The sign-in and the code exchange belong together: both must carry the same
 * redirect, and the verifier posted later must be the one the challenge was made from.
 */
#include "drive/oauth_request.h"

#include "drive/drive_texts.h"
#include "http/url_text.h"

namespace velmora::drive {

std::string redirectUri(std::uint16_t port) {
  return drive_text::kRedirectPrefix + std::to_string(port);
}

std::string authorizationUrl(const std::string& endpoint, const std::string& clientId,
                             const std::string& redirect, const std::string& challenge,
                             const std::string& state) {
  const FormPairs query{{"client_id", clientId},
                        {"redirect_uri", redirect},
                        {"response_type", "code"},
                        {"scope", drive_text::kScope},
                        {"code_challenge", challenge},
                        {"code_challenge_method", "S256"},
                        {"state", state},
                        {"access_type", "offline"},
                        {"prompt", "consent"}};
  // An endpoint that already has a query is extended with "&" instead of starting a second one:
  // "e?a=1" becomes "e?a=1&client_id=...", while plain "e" becomes "e?client_id=...".
  return endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + http::formBody(query);
}

FormPairs exchangeForm(const OAuthClient& client, const std::string& code,
                       const std::string& verifier, const std::string& redirect) {
  return {{"client_id", client.id},
          {"client_secret", client.secret},
          {"code", code},
          {"code_verifier", verifier},
          {"grant_type", "authorization_code"},
          {"redirect_uri", redirect}};
}

// Needs neither redirect nor verifier, since the refresh token stands in for the code.
FormPairs refreshForm(const OAuthClient& client, const std::string& refreshToken) {
  return {{"client_id", client.id},
          {"client_secret", client.secret},
          {"refresh_token", refreshToken},
          {"grant_type", "refresh_token"}};
}

FormPairs revokeForm(const std::string& token) { return {{"token", token}}; }

}  // namespace velmora::drive
