// Reading a pasted certificate: exactly one PEM certificate and nothing secret, and the
// SHA-256 fingerprint a person compares with the one their vault's settings show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct ParsedCertificate {
  std::string pem;     // the certificate as GIO writes it back, without surrounding text
  std::string sha256;  // of the DER bytes: upper-case hex pairs joined by colons
};

struct CertificateResult {
  std::optional<ParsedCertificate> certificate;
  std::string error;
  bool ok() const { return certificate.has_value(); }
};

// One certificate, or the refusal text: blank text, a private key anywhere in it, more
// than one certificate, or anything GIO cannot read as a certificate.
CertificateResult parseCertificatePem(std::string_view text);

// The fingerprint as `openssl x509 -fingerprint -sha256` prints it (after the "=").
std::string sha256Fingerprint(std::string_view der);

// The hosts that are this computer whatever the network says: a pin never reaches
// beyond it.
bool isLoopbackHost(std::string_view host);

}  // namespace velmora
