// The keyring commands' own texts: what the user sees, and what the keyring shows beside
// each stored secret.
#pragma once

namespace velmora::keyring_text {

// The `service` attribute of every secret the app stores; `account` is the secret's name.
inline constexpr const char* kServiceAttribute = "com.morvasti.orvane";

inline constexpr const char* kUnavailable = "The desktop keyring is not available.";
// Followed by the keyring's own description of the failure.
inline constexpr const char* kFailedPrefix = "Could not use the desktop keyring: ";
// Followed by the refused name.
inline constexpr const char* kUnknownName = "Unknown secret name: ";

}  // namespace velmora::keyring_text
