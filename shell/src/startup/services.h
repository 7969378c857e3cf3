// The shell's features, made in start-up order, and the one command table they fill.
// Adding a feature is a folder of its own under shell/src/ and one line in services.cpp.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/endpoints.h"

namespace velmora {

class FolderScope;
class PinnedCertificates;
namespace platform {
class Dialogs;
class UrlOpener;
}  // namespace platform

// The managed state and platform services the features are built on; they outlive the
// features.
struct ServiceParts {
  FolderScope& scope;
  platform::Dialogs& dialogs;
  platform::UrlOpener& opener;
  // The certificates the user trusts for the note vault's HTTPS port.
  PinnedCertificates& pins;
  // The ffmpeg the proxy batch runs: a path, or a name looked up on PATH.
  std::string encoder = "ffmpeg";
  // The effective endpoints file, for services the shell itself calls (the tidal API).
  Endpoints endpoints;
  // The per-user configuration folder (settings files such as drive-client.json), if any.
  std::optional<std::filesystem::path> configDir;
};

class Services {
 public:
  explicit Services(const ServiceParts& parts);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  const CommandTable& table() const { return table_; }
  // Every feature's shutdown, in reverse start-up order; safe to call more than once.
  void shutdown();

 private:
  std::vector<std::unique_ptr<Service>> services_;
  CommandTable table_;
  bool stopped_ = false;
};

}  // namespace velmora
