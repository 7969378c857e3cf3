// The native folder and save dialogs (pick_folder, save_file_dialog). A folder the user
// picks, and the folder of a file they choose to save, join the authorised scope.
#pragma once

#include "core/command.h"

namespace velmora {

class FolderScope;
namespace platform {
class Dialogs;
}

class DialogService final : public Service {
 public:
  DialogService(platform::Dialogs& dialogs, FolderScope& scope) : dialogs_(dialogs), scope_(scope) {}
  void registerCommands(CommandTable& table) override;
  // A dialog still open when the shell stops is answered as an error, so the worker
  // waiting for it can finish.
  void shutdown() override;

 private:
  platform::Dialogs& dialogs_;
  FolderScope& scope_;
};

}  // namespace velmora
