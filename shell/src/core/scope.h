// The authorised folder scope: the allow-list of folder roots every path-taking command
// must pass, persisted in allowed-folders.json in the per-user configuration folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// authorize's answer: the resolved canonical path, or the refusal text to pass on unchanged.
struct AuthorizeResult {
  std::optional<std::filesystem::path> path;
  std::string error;
  bool ok() const { return path.has_value(); }
};

class FolderScope {
 public:
  // Set-up step: read the persisted roots from `configDir`/allowed-folders.json. Never
  // fails; `configDir` absent means roots are kept in memory only.
  void load(const std::optional<std::filesystem::path>& configDir);
  // Called after a dialog answer; never fails, never reports.
  void addRoot(const std::string& path);
  AuthorizeResult authorize(const std::string& path) const;

  std::vector<std::string> roots() const;
  std::optional<std::filesystem::path> storePath() const;

 private:
  // Lock order when both are held: storeMutex_ first, then rootsMutex_.
  mutable std::mutex storeMutex_;
  std::optional<std::filesystem::path> storePath_;
  mutable std::mutex rootsMutex_;
  std::set<std::filesystem::path> roots_;
};

// The per-user configuration folder of the bundle identifier: --config-dir when given,
// else $XDG_CONFIG_HOME/com.morvasti.orvane, else ~/.config/com.morvasti.orvane.
std::optional<std::filesystem::path> defaultConfigDir();

inline constexpr const char* kBundleId = "com.morvasti.orvane";
inline constexpr const char* kAppVersion = "1.1.0";
inline constexpr const char* kProductName = "Velmora";

}  // namespace velmora
