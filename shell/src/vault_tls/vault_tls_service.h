// trust_vault_certificate and vault_certificate_status: pinning the self-signed certificate
// of the note vault's HTTPS port (Obsidian's Local REST API plugin) after the user has
// compared its fingerprint in a native box. Verification stays on: the window accepts
// exactly the pinned certificate for that one loopback host, and nothing else changes.
#pragma once

#include <string>

#include "core/command.h"
#include "dialogs/dialogs.h"
#include "vault_tls/pinned_certificates.h"

namespace velmora {

class VaultTlsService final : public Service {
 public:
  // `origin` is the endpoints file's `obsidianHttps` address.
  VaultTlsService(platform::Dialogs& dialogs, PinnedCertificates& pins, std::string origin)
      : dialogs_(dialogs), pins_(pins), origin_(std::move(origin)) {}
  void registerCommands(CommandTable& table) override;

 private:
  Outcome trust(const Json& args);
  Outcome status() const;

  platform::Dialogs& dialogs_;
  PinnedCertificates& pins_;
  std::string origin_;
};

}  // namespace velmora
