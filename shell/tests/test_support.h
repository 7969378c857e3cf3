// Helpers shared by the native tests: real temporary folders and whole-file reads/writes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/command.h"
#include "startup/services.h"
#include "vault_tls/pinned_certificates.h"

namespace velmora::testing_support {

inline const std::string kOutsideRefusal =
    "Refused: path is outside the authorised dive folders — re-select the folder in Settings.";

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "velmora-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path_ = std::filesystem::canonical(::mkdtemp(tmpl.data()));
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Commands that talk back to a page have none to talk to here.
struct NullSink : EventSink {
  void emit(const std::string&, const Json&) override {}
  void sendOnChannel(long long, const Json&) override {}
};

// The command surface the hosts build, over the given parts, for one dispatch. Built per
// call so a test may swap a part (dialogs) between calls.
inline Outcome dispatchOver(FolderScope& scope, platform::Dialogs& dialogs, platform::UrlOpener& opener,
                            std::string_view name, const Json& args) {
  NullSink sink;
  CommandContext context{sink};
  PinnedCertificates pins;
  Services services({scope, dialogs, opener, pins});
  Outcome out = services.table().dispatch(name, args, context);
  // Answers written as JSON text are read back, so every test looks at `value`.
  if (out.jsonText) out.value = Json::parse(*out.jsonText);
  return out;
}

// The whole table with parts that do nothing, for tests of the table itself.
const CommandTable& fullCommandTable();

}  // namespace velmora::testing_support
