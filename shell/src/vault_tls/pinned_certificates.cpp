/*
 * Keeps one pinned certificate per host in memory, backed by a JSON file in the configuration
 * folder. Loading checks each stored entry again before accepting it; pinning writes the file,
 * then updates memory, then tells the listener. Where both locks are needed, listenerMutex_ is
 * taken before mutex_. Without a configuration folder, pins live in memory alone.
 */
#include "vault_tls/pinned_certificates.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "vault_tls/certificate_pem.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoreFile = "pinned-certificates.json";

// A stored entry is used only when it still reads as what a pin was made from.
std::optional<CertificatePin> checkedPin(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // A missing or non-string field reads as empty text, which the checks below refuse.
  const auto text = [&](const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string host = text("host");
  const CertificateResult parsed = parseCertificatePem(text("pem"));
  if (!isLoopbackHost(host) || !parsed.ok() || parsed.certificate->sha256 != text("sha256")) {
    return std::nullopt;
  }
  return CertificatePin{host, parsed.certificate->pem, parsed.certificate->sha256};
}

std::string dump(const std::map<std::string, CertificatePin>& pins) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [host, p] : pins)
    list.push_back({{"host", p.host}, {"pem", p.pem}, {"sha256", p.sha256}});
  return list.dump(2) + "\n";
}

}  // namespace

void PinnedCertificates::load(const std::optional<fs::path>& configDir) {
  if (!configDir) return;
  std::error_code ec;
  fs::create_directories(*configDir, ec);  // a failure shows when a pin is saved
  std::map<std::string, CertificatePin> loaded;
  std::string text;
  // An unreadable file or one that is not a JSON array leaves no pins, and a bad entry is dropped
  // alone. If a host appears twice, the last valid entry wins.
  if (!readWholeFile(*configDir / kStoreFile, text)) {
    const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_array()) {
      for (const auto& entry : doc) {
        if (auto p = checkedPin(entry)) loaded[p->host] = *p;
      }
    }
  }
  std::lock_guard lock(mutex_);
  storePath_ = *configDir / kStoreFile;
  pins_ = std::move(loaded);
}

std::optional<std::string> PinnedCertificates::pin(const CertificatePin& pin) {
  // Held until the listener returns, so listeners hear of pins in the order they were made. mutex_
  // is released before that call, which lets a listener read the pins, but it must not call pin or
  // setListener.
  std::lock_guard listening(listenerMutex_);
  {
    std::lock_guard lock(mutex_);
    // Changes go into a copy, so a failed write leaves the current pins as they were and the
    // listener uncalled.
    auto next = pins_;
    next[pin.host] = pin;
    // Written before it is used, so a pin the window trusts is one the next start trusts.
    if (storePath_) {
      if (auto err = writeFileAtomically(*storePath_, dump(next))) return err;
    }
    pins_ = std::move(next);
  }
  if (listener_) listener_(pin);
  return std::nullopt;
}

std::optional<CertificatePin> PinnedCertificates::forHost(const std::string& host) const {
  std::lock_guard lock(mutex_);
  const auto it = pins_.find(host);
  if (it == pins_.end()) return std::nullopt;
  return it->second;
}

std::vector<CertificatePin> PinnedCertificates::all() const {
  std::lock_guard lock(mutex_);
  std::vector<CertificatePin> out;
  for (const auto& [host, p] : pins_) out.push_back(p);
  return out;
}

void PinnedCertificates::setListener(Listener listener) {
  // Waits for a pin in progress, so the old listener is not running once this returns. Pins
  // already held are not replayed to the new one.
  std::lock_guard listening(listenerMutex_);
  listener_ = std::move(listener);
}

std::optional<fs::path> PinnedCertificates::storePath() const {
  std::lock_guard lock(mutex_);
  return storePath_;
}

}  // namespace velmora
