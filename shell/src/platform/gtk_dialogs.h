// The native dialogs on GTK: GtkFileChooserNative for the folder and save choosers (the
// desktop portal's chooser where one runs), GtkMessageDialog for confirmations.
#pragma once

#include <functional>
#include <thread>

#include <gtk/gtk.h>

#include "platform/dialogs.h"

namespace velmora::platform {

class GtkDialogs final : public Dialogs {
 public:
  // Must be constructed on the thread that runs the GTK main loop. `parent` names the
  // window dialogs are attached to (may answer null); it is asked on the main thread.
  explicit GtkDialogs(std::function<GtkWindow*()> parent = {});

  PathAnswer pickFolder(const std::string& title, const std::optional<std::string>& defaultPath) override;
  PathAnswer saveFile(const std::string& title, const std::string& defaultName) override;
  ConfirmAnswer confirm(const std::string& title, const std::string& message,
                        const std::string& confirmLabel) override;

 private:
  std::function<GtkWindow*()> parent_;
  std::thread::id mainThread_;
};

}  // namespace velmora::platform
