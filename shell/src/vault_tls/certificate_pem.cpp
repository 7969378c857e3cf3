/*
 * Turns pasted text into one certificate with its fingerprint, or into a refusal text, and decides
 * whether a host name means this computer. Checks on the raw text come first, then GIO parses it,
 * then the properties of the parsed object are tested. A result carries either a certificate or an
 * error, and nothing is kept between calls.
 */
#include "vault_tls/certificate_pem.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "vault_tls/vault_tls_texts.h"

namespace velmora {

namespace {

// The search resumes one character after each match, so markers sharing their dashes both count:
// "-----BEGIN CERTIFICATE-----BEGIN CERTIFICATE-----" gives 2.
size_t countOf(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

std::string sha256Fingerprint(std::string_view der) {
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(der.data()),
                    static_cast<gssize>(der.size()));
  g_checksum_get_digest(sum, digest.data(), &length);
  g_checksum_free(sum);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (gsize i = 0; i < length; ++i) {
    if (i) out += ':';
    // High half first: byte 0xAF becomes "AF". The 32 bytes make 64 digits and 31 colons, 95
    // characters in all.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

CertificateResult parseCertificatePem(std::string_view text) {
  namespace t = vault_tls_text;
  if (blank(text)) return {std::nullopt, t::kEmpty};
  // Checked on the text as well as on GIO's reading of it: a key in a block GIO skips
  // ("ENCRYPTED", an unusual label) is still a key that should never have been pasted.
  if (text.find("PRIVATE KEY-----") != std::string_view::npos)
    return {std::nullopt, t::kPrivateKey};
  const size_t certificates = countOf(text, "-----BEGIN CERTIFICATE-----");
  if (certificates > 1) return {std::nullopt, t::kSeveral};
  if (certificates == 0) return {std::nullopt, t::kNotPem};

  const std::string owned(text);
  GError* error = nullptr;
  GTlsCertificate* cert =
      g_tls_certificate_new_from_pem(owned.c_str(), static_cast<gssize>(owned.size()), &error);
  if (!cert) {
    g_clear_error(&error);
    return {std::nullopt, t::kNotPem};
  }
  GByteArray* der = nullptr;
  GByteArray* key = nullptr;
  gchar* pem = nullptr;
  GTlsCertificate* issuer = nullptr;
  // Each value read here is a reference or copy this function owns, so every branch below must
  // fall through to the releases at the end rather than return early.
  g_object_get(cert, "certificate", &der, "certificate-pem", &pem, "issuer", &issuer, "private-key",
               &key, nullptr);

  CertificateResult result;
  if (key) {
    result.error = t::kPrivateKey;
  } else if (issuer) {
    result.error = t::kSeveral;
  } else if (!der || der->len == 0 || !pem) {
    result.error = t::kNotPem;
  } else {
    result.certificate = ParsedCertificate{
        pem,
        sha256Fingerprint(std::string_view(reinterpret_cast<const char*>(der->data), der->len))};
  }
  if (der) g_byte_array_unref(der);
  if (key) g_byte_array_unref(key);
  g_free(pem);
  g_clear_object(&issuer);
  g_object_unref(cert);
  return result;
}

bool isLoopbackHost(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "127.0.0.1" || lower == "::1" || lower == "localhost";
}

}  // namespace velmora
