// What the vault certificate commands say when they refuse, and what the confirm box asks.
#pragma once

namespace velmora::vault_tls_text {

inline constexpr const char* kEmpty =
    "Paste the vault's certificate: the text from -----BEGIN CERTIFICATE----- to "
    "-----END CERTIFICATE-----.";
inline constexpr const char* kPrivateKey =
    "That text holds a private key. Paste only the certificate, and keep the key to yourself.";
inline constexpr const char* kSeveral =
    "That text holds more than one certificate. Paste only the vault's own certificate.";
inline constexpr const char* kNotPem = "That text is not a PEM certificate.";

inline constexpr const char* kNoEndpoint = "No HTTPS address is set for the note vault.";
// Followed by the address.
inline constexpr const char* kNotHttps = "The note vault's HTTPS address is not an https address: ";
// Followed by the address.
inline constexpr const char* kNotLoopback =
    "Only the certificate of a vault on this computer (127.0.0.1, ::1 or localhost) can be "
    "trusted; the note vault's HTTPS address is ";
// Followed by the OS error text.
inline constexpr const char* kSaveFailed = "Could not save the trusted certificate: ";

inline constexpr const char* kConfirmTitle = "Trust the vault's certificate?";
inline constexpr const char* kConfirmLabel = "Trust";

}  // namespace velmora::vault_tls_text
