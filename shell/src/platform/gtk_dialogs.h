// The native dialogs on GTK: GtkFileChooserNative for the folder and save choosers (the
// desktop portal's chooser where one runs), GtkMessageDialog for confirmations.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <gtk/gtk.h>

#include "dialogs/dialogs.h"

namespace velmora::platform {

// Workers waiting for a dialog's answer, so that a shell stopping can answer them all.
class PendingDialogs {
 public:
  // nullopt once closed: no new wait may start.
  std::optional<unsigned long> add(std::function<void()> cancel);
  void remove(unsigned long ticket);
  void cancelAll();

 private:
  std::mutex mutex_;
  bool closed_ = false;
  unsigned long next_ = 0;
  std::map<unsigned long, std::function<void()>> waiters_;
};

class GtkDialogs final : public Dialogs {
 public:
  // Must be constructed on the thread that runs the GTK main loop. `parent` names the
  // window dialogs are attached to (may answer null); it is asked on the main thread.
  explicit GtkDialogs(std::function<GtkWindow*()> parent = {});

  PathAnswer pickFolder(const std::string& title, const std::optional<std::string>& defaultPath) override;
  PathAnswer saveFile(const std::string& title, const std::string& defaultName) override;
  ConfirmAnswer confirm(const std::string& title, const std::string& message,
                        const std::string& confirmLabel) override;
  void cancelPending() override;

 private:
  PendingDialogs pending_;
  std::function<GtkWindow*()> parent_;
  std::thread::id mainThread_;
};

}  // namespace velmora::platform
