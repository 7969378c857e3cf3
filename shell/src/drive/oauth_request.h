// The requests of the sign-in and of token upkeep, as texts: the consent page's address
// and the forms posted to the token and revocation endpoints.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drive/drive_client.h"

namespace velmora::drive {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// "http://127.0.0.1:" and the port: the loopback listener, no path.
std::string redirectUri(std::uint16_t port);

// The consent page: `endpoint` with client_id, redirect_uri, response_type, scope,
// code_challenge, code_challenge_method, state, access_type and prompt, form-encoded, in
// that order. access_type=offline with prompt=consent makes Google issue a refresh token
// every time.
std::string authorizationUrl(const std::string& endpoint, const std::string& clientId,
                             const std::string& redirect, const std::string& challenge,
                             const std::string& state);

FormPairs exchangeForm(const OAuthClient& client, const std::string& code,
                       const std::string& verifier, const std::string& redirect);
FormPairs refreshForm(const OAuthClient& client, const std::string& refreshToken);
FormPairs revokeForm(const std::string& token);

}  // namespace velmora::drive
