/*
 * Answers dialog requests from a JSON script on disk. Each public method describes its request as
 * JSON and passes it to next, which logs it and has take remove the first script entry; the method
 * then reads that entry as a path or a button. Failures to read or update the script come back as
 * text and end up in the answer's error field, like a scripted error.
 */
#include "dialogs/scripted_dialogs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <variant>

#include <nlohmann/json.hpp>

#include "files/files.h"

namespace velmora {

namespace {

using Json = nlohmann::json;

class ScriptedDialogs final : public platform::Dialogs {
 public:
  explicit ScriptedDialogs(std::filesystem::path file) : file_(std::move(file)) {}

  platform::PathAnswer pickFolder(const std::string& title,
                                  const std::optional<std::string>& defaultPath) override {
    Json request{{"kind", "pick_folder"}, {"title", title}, {"defaultPath", nullptr}};
    if (defaultPath) request["defaultPath"] = *defaultPath;
    return pathAnswer(next(request));
  }

  platform::PathAnswer saveFile(const std::string& title, const std::string& defaultName) override {
    return pathAnswer(
        next({{"kind", "save_file"}, {"title", title}, {"defaultName", defaultName}}));
  }

  platform::ConfirmAnswer confirm(const std::string& title, const std::string& message,
                                  const std::string& confirmLabel) override {
    const auto answer = next({{"kind", "confirm"},
                              {"title", title},
                              {"message", message},
                              {"confirmLabel", confirmLabel}});
    if (const auto* err = std::get_if<std::string>(&answer)) return {false, *err};
    const Json& a = std::get<Json>(answer);
    // The keys are tried in the order error, cancel, confirm, so {"cancel": true, "confirm": true}
    // counts as a cancel.
    if (a.contains("error") && a["error"].is_string())
      return {false, a["error"].get<std::string>()};
    if (a.value("cancel", false) == true) return {false, std::nullopt};
    if (a.contains("confirm") && a["confirm"].is_boolean()) {
      return {a["confirm"].get<bool>(), std::nullopt};
    }
    // An entry meant for another dialog, such as {"path": "/a"}, becomes an error and not a silent
    // no, so a script out of step with its requests shows up.
    return {false, "scripted answer does not fit a message box: " + a.dump()};
  }

 private:
  static platform::PathAnswer pathAnswer(const std::variant<Json, std::string>& answer) {
    if (const auto* err = std::get_if<std::string>(&answer)) return {std::nullopt, *err};
    const Json& a = std::get<Json>(answer);
    if (a.contains("error") && a["error"].is_string()) {
      return {std::nullopt, a["error"].get<std::string>()};
    }
    // A cancel leaves both fields empty, which is how callers tell it from an error.
    if (a.value("cancel", false) == true) return {std::nullopt, std::nullopt};
    if (a.contains("path") && a["path"].is_string()) {
      return {a["path"].get<std::string>(), std::nullopt};
    }
    return {std::nullopt, "scripted answer does not fit a file dialog: " + a.dump()};
  }

  // Logs the request, then takes the first answer off the script: the answer object, or
  // the error text the dialog should end with.
  std::variant<Json, std::string> next(const Json& request) {
    // The mutex orders threads of this process; the file lock below orders processes.
    std::lock_guard lock(mutex_);
    // Several processes may share one script (one command-line call each); an exclusive
    // lock on the log keeps every log-and-take whole.
    const std::string logPath = file_.string() + ".log";
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (logFd >= 0) {
      ::flock(logFd, LOCK_EX);
      // Invalid UTF-8 in a title or path is replaced, because the default dump would throw on it.
      const std::string line = request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
      (void)!::write(logFd, line.data(), line.size());
    }
    // The take happens before the log is closed, so the next process to get the lock reads the
    // script already shortened. If the log could not be opened, the answer is still taken.
    auto result = take();
    if (logFd >= 0) ::close(logFd);  // also releases the lock
    return result;
  }

  std::variant<Json, std::string> take() {
    std::string text;
    if (auto err = readWholeFile(file_, text)) {
      return "cannot read the dialog script " + file_.string() + ": " + *err;
    }
    // With exceptions off, malformed text gives a discarded value that is not an array, so it gets
    // the same error as valid JSON of another type.
    Json script = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!script.is_array()) {
      return "the dialog script " + file_.string() + " is not a JSON array";
    }
    if (script.empty()) return std::string("no scripted dialog answer left");
    // Copied out first, since the erase would invalidate a reference to the front element.
    Json answer = script.front();
    script.erase(script.begin());
    // The shortened script is written before the answer is given out; if that fails the answer is
    // withheld, so no entry is used while it still stands in the file.
    if (auto err = writeFileAtomically(file_, script.dump())) {
      return "cannot update the dialog script " + file_.string() + ": " + *err;
    }
    // A wrong entry is already used up here: with [5, {"cancel": true}] the first request fails
    // and the second is cancelled.
    if (!answer.is_object()) return "scripted answer is not an object: " + answer.dump();
    return answer;
  }

  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<platform::Dialogs> makeScriptedDialogs(const std::filesystem::path& scriptFile) {
  return std::make_unique<ScriptedDialogs>(scriptFile);
}

}  // namespace velmora
