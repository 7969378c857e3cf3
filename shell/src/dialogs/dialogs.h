// Native dialogs behind an interface, so the command line and the tests can run the
// same commands with scripted answers. The scripted double is chosen only by a
// start-up option; nothing the page sends can select it.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace velmora::platform {

// A dialog answer: the chosen path, nullopt when cancelled, or an error text when the
// dialog ended without an answer.
struct PathAnswer {
  std::optional<std::string> path;
  std::optional<std::string> error;
};

struct ConfirmAnswer {
  bool confirmed = false;
  std::optional<std::string> error;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // May be called from any thread; implementations show the dialog on the UI thread and
  // block the caller until it is answered.
  virtual PathAnswer pickFolder(const std::string& title,
                                const std::optional<std::string>& defaultPath) = 0;
  virtual PathAnswer saveFile(const std::string& title, const std::string& defaultName) = 0;
  virtual ConfirmAnswer confirm(const std::string& title, const std::string& message,
                                const std::string& confirmLabel) = 0;
  // The shell is stopping: answer every dialog still awaited with an error, and any
  // asked for from now on.
  virtual void cancelPending() {}
};

}  // namespace velmora::platform
