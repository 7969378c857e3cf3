// The footage commands: scan_proxy_folder and read_file_range over the authorised folder
// scope, and pick_video_folder, whose chosen folder joins the scope.
#pragma once

#include <atomic>

#include "core/command.h"

namespace velmora {

class FolderScope;
namespace platform {
class Dialogs;
}

class VideoService final : public Service {
 public:
  VideoService(platform::Dialogs& dialogs, FolderScope& scope) : dialogs_(dialogs), scope_(scope) {}
  void registerCommands(CommandTable& table) override;
  // A scan still running ends at its next entry, and a folder dialog still open is
  // answered as an error, so the workers running them can finish.
  void shutdown() override;

 private:
  platform::Dialogs& dialogs_;
  FolderScope& scope_;
  std::atomic<bool> stopping_{false};
};

}  // namespace velmora
