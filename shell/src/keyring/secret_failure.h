// A failed credential-store call as the user reads it. Shared by every feature that keeps
// a secret in the desktop keyring; the secret itself is never part of it.
#pragma once

#include <string>

#include "keyring/keyring_texts.h"
#include "keyring/secret_backend.h"

namespace velmora {

inline std::string secretFailureText(const platform::SecretResult& r) {
  if (r.status == platform::SecretResult::Status::Unavailable) return keyring_text::kUnavailable;
  return keyring_text::kFailedPrefix + r.message;
}

}  // namespace velmora
