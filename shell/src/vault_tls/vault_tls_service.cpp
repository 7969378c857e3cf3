/*
 * Answers two page commands about the certificate of the note vault's HTTPS address: one pins a
 * pasted certificate once the user agrees, the other reports the pin held for that host. Both
 * first reduce the configured origin to a loopback host through vaultAddress, so a pin is stored
 * and looked up under the same key. Trusting runs on a worker because it blocks on the dialog; the
 * status query only reads and stays on the main thread.
 */
#include "vault_tls/vault_tls_service.h"

#include <glib.h>

#include "vault_tls/certificate_pem.h"
#include "vault_tls/vault_tls_texts.h"

namespace velmora {

namespace {

namespace t = vault_tls_text;

struct VaultAddress {
  std::string host;     // as WebKit keys its allowed certificates
  std::string display;  // host:port as the user reads it
  std::string error;
};

// The host a pin may be made for: the vault's https address, and only on this computer.
VaultAddress vaultAddress(const std::string& origin) {
  if (origin.empty()) return {{}, {}, t::kNoEndpoint};
  GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  // The null test must come first, as the getters need a parsed GUri. A URI that parsed but is
  // refused still has to be unreferenced here.
  if (!uri || g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") != 0 || !g_uri_get_host(uri)) {
    if (uri) g_uri_unref(uri);
    return {{}, {}, t::kNotHttps + origin};
  }
  // Copied, because the text GLib returns belongs to `uri` and goes with the unref below.
  std::string host = g_uri_get_host(uri);
  const int port = g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 443;
  g_uri_unref(uri);
  if (!isLoopbackHost(host)) return {{}, {}, t::kNotLoopback + origin};
  const bool ipv6 = host.find(':') != std::string::npos;
  return {host, (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port), {}};
}

}  // namespace

void VaultTlsService::registerCommands(CommandTable& table) {
  table.add({"trust_vault_certificate",
             {{"pem", ArgType::Text}},
             Kind::Worker,  // waits for the user's answer
             [this](const Json& a, CommandContext&) { return trust(a); }});
  table.add({"vault_certificate_status", {}, Kind::Main, [this](const Json&, CommandContext&) {
               return status();
             }});
}

Outcome VaultTlsService::trust(const Json& args) {
  const CertificateResult parsed = parseCertificatePem(argText(args, "pem"));
  if (!parsed.ok()) return Outcome::failure(parsed.error);
  const VaultAddress address = vaultAddress(origin_);
  if (!address.error.empty()) return Outcome::failure(address.error);

  const ParsedCertificate& cert = *parsed.certificate;
  const std::string message =
      "The note vault at " + address.display +
      " presents its own certificate. Trust it only if this SHA-256 fingerprint is the one of "
      "the certificate your vault's Local REST API plugin made:\n\n" +
      cert.sha256 + "\n\nFrom then on Velmora accepts exactly this certificate for " +
      address.host + ".";
  const platform::ConfirmAnswer answer =
      dialogs_.confirm(t::kConfirmTitle, message, t::kConfirmLabel);
  if (answer.error) return Outcome::failure(*answer.error);
  // Declining is not a failure: the answer is a success without host or fingerprint, and the pins
  // stay as they were.
  if (!answer.confirmed) return Outcome::success();

  if (auto err = pins_.pin({address.host, cert.pem, cert.sha256})) {
    return Outcome::failure(t::kSaveFailed + *err);
  }
  return Outcome::success(Json{{"host", address.host}, {"sha256", cert.sha256}});
}

Outcome VaultTlsService::status() const {
  const VaultAddress address = vaultAddress(origin_);
  // An unusable address reads the same as no pin here, while trust() answers its error text.
  if (!address.error.empty()) return Outcome::success();
  const auto pin = pins_.forHost(address.host);
  if (!pin) return Outcome::success();
  return Outcome::success(Json{{"host", pin->host}, {"sha256", pin->sha256}});
}

}  // namespace velmora
