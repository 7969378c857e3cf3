/*
 * Makes the random and derived text values of a sign-in. makeSignInSecrets draws two independent
 * runs of kernel random bytes, encodes each with base64Url, and passes the encoded verifier
 * through codeChallenge, which hashes it and encodes the digest the same way. Nothing is kept
 * between calls, and a failing random source ends the whole call with its error text, so no partly
 * filled result comes back.
 */
#include "drive/pkce.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "drive/drive_texts.h"

namespace velmora::drive {

std::string base64Url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact unpadded length: 32 bytes give (128 + 2) / 3 = 43, 16 give 22.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The unsigned casts keep a byte of 0x80 or more from sign-extending over its neighbours.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte gives two characters (0xFF becomes "_w"), two give three; no "=" follows.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::variant<std::string, std::string> secureRandomBytes(size_t count) {
  std::string bytes(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    // getrandom may fill only part of the buffer, so each round asks for the remainder.
    const ssize_t n = getrandom(bytes.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Both alternatives are std::string, so only the index tells failure (1) from bytes (0).
      return std::variant<std::string, std::string>(
          std::in_place_index<1>, drive_text::kNoRandom + std::string(std::strerror(errno)));
    }
    filled += static_cast<size_t>(n);
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(bytes));
}

std::string codeChallenge(std::string_view verifier) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(verifier.data()),
                    static_cast<gssize>(verifier.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  return base64Url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::variant<SignInSecrets, std::string> makeSignInSecrets() {
  auto verifierBytes = secureRandomBytes(32);
  if (verifierBytes.index() == 1) return std::get<1>(verifierBytes);
  auto stateBytes = secureRandomBytes(16);
  if (stateBytes.index() == 1) return std::get<1>(stateBytes);
  SignInSecrets s;
  s.verifier = base64Url(std::get<0>(verifierBytes));
  // The hash covers the encoded text, not the 32 raw bytes, because that text is what the server
  // later receives and hashes.
  s.challenge = codeChallenge(s.verifier);
  s.state = base64Url(std::get<0>(stateBytes));
  return s;
}

}  // namespace velmora::drive
