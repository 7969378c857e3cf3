// The one-time values of a sign-in (RFC 7636, method S256): the code verifier, its
// challenge, and the state value that ties the browser's redirect to this sign-in.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace velmora::drive {

// base64url without padding (RFC 4648 §5).
std::string base64Url(std::string_view bytes);

// `count` bytes from the kernel's secure source (getrandom), or the failure text.
std::variant<std::string, std::string> secureRandomBytes(size_t count);

// base64url(SHA-256(verifier's ASCII)), 43 characters.
std::string codeChallenge(std::string_view verifier);

struct SignInSecrets {
  std::string verifier;   // 32 random bytes, 43 characters
  std::string challenge;  // 43 characters
  std::string state;      // 16 random bytes, 22 characters
};

// Fresh values, or the failure text of the random source.
std::variant<SignInSecrets, std::string> makeSignInSecrets();

}  // namespace velmora::drive
