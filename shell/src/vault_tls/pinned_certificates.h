// The certificates the user has chosen to trust, one per loopback host, kept in
// pinned-certificates.json in the per-user configuration folder. The window hands each
// to WebKit as the one certificate that host may present; nothing else about TLS changes.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct CertificatePin {
  std::string host;    // as WebKit compares it: no port, no brackets
  std::string pem;     // one certificate
  std::string sha256;  // of its DER bytes, colon-separated hex
  bool operator==(const CertificatePin&) const = default;
};

class PinnedCertificates {
 public:
  using Listener = std::function<void(const CertificatePin&)>;

  // Reads the stored pins from `configDir`. Never fails: an entry that is not one valid
  // certificate for a loopback host with its own fingerprint is dropped (the file may
  // have been edited by hand). `configDir` absent keeps pins in memory only.
  void load(const std::optional<std::filesystem::path>& configDir);

  // Stores `pin`, replacing any pin of its host, then tells the listener. Answers the
  // error text when the file cannot be written; then nothing changes.
  std::optional<std::string> pin(const CertificatePin& pin);

  std::optional<CertificatePin> forHost(const std::string& host) const;
  std::vector<CertificatePin> all() const;

  // One listener (the window), called on the thread that pinned, after the pin is
  // stored. Setting an empty one waits for a call in progress, so the old listener's
  // state may be released afterwards.
  void setListener(Listener listener);

  std::optional<std::filesystem::path> storePath() const;

 private:
  // Lock order: listenerMutex_ before mutex_.
  mutable std::mutex listenerMutex_;
  Listener listener_;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> storePath_;
  std::map<std::string, CertificatePin> pins_;
};

}  // namespace velmora
