// The cloud drive connector (gdrive_*): one Google Drive account, signed in through the
// browser, its tokens in the desktop keyring and never anywhere the page can reach. Status
// reads the keyring on the main thread; everything that talks to Google runs on a worker.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/command.h"
#include "core/endpoints.h"
#include "drive/drive_endpoints.h"
#include "drive/drive_state.h"
#include "drive/token_store.h"

namespace velmora {

namespace platform {
class Dialogs;
class UrlOpener;
}  // namespace platform

class DriveService final : public Service {
 public:
  // `configDir` holds drive-client.json, when there is one.
  DriveService(platform::Dialogs& dialogs, platform::UrlOpener& opener, const Endpoints& endpoints,
               std::optional<std::filesystem::path> configDir,
               std::unique_ptr<platform::SecretBackend> backend);
  ~DriveService() override;
  DriveService(const DriveService&) = delete;
  DriveService& operator=(const DriveService&) = delete;

  void registerCommands(CommandTable& table) override;
  // Ends a sign-in still waiting for the browser and requests in flight.
  void shutdown() override;

 private:
  struct Session;
  // A session for one command, or the error every command answers (endpoints unusable).
  std::variant<std::unique_ptr<Session>, std::string> session();
  Outcome status();
  Outcome disconnect();

  platform::Dialogs& dialogs_;
  platform::UrlOpener& opener_;
  std::variant<drive::DriveEndpoints, std::string> endpoints_;
  std::optional<std::filesystem::path> configDir_;
  std::unique_ptr<platform::SecretBackend> backend_;
  drive::TokenStore store_;
  drive::GDriveState state_;
  GCancellable* stopping_ = g_cancellable_new();
};

}  // namespace velmora
