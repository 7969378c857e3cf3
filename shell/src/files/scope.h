// The authorised folder scope: the allow-list of folder roots every path-taking command
// must pass, persisted in allowed-folders.json in the per-user configuration folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/fd.h"

namespace velmora {

// authorize's answer: the resolved canonical path, or the refusal text to pass on unchanged.
struct AuthorizeResult {
  std::optional<std::filesystem::path> path;
  std::string error;
  bool ok() const { return path.has_value(); }
};

// A path the scope admitted, held beneath an open descriptor of its root so that what
// the command then does cannot leave the root whatever is renamed meanwhile.
struct ScopedPath {
  UniqueFd root;                  // the root folder, opened through no link (O_PATH)
  std::filesystem::path below;    // the resolved path relative to the root; empty for it
  std::filesystem::path resolved; // the whole resolved path, for messages and types
};

struct ScopedResult {
  std::optional<ScopedPath> scoped;
  std::string error;
  bool ok() const { return scoped.has_value(); }
};

// A folder's identity: the same path holding another folder is not the folder the user
// chose.
struct FolderIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderIdentity&) const = default;
};

class FolderScope {
 public:
  // Set-up step: read the persisted roots from `configDir`/allowed-folders.json. Never
  // fails; `configDir` absent means roots are kept in memory only.
  void load(const std::optional<std::filesystem::path>& configDir);
  // Called after a dialog answer; never fails, never reports.
  void addRoot(const std::string& path);
  AuthorizeResult authorize(const std::string& path) const;
  // authorize, then the root it lies in opened with no link on the way and checked to be
  // the very folder that was authorised. Every file command works through this.
  ScopedResult open(const std::string& path) const;

  std::vector<std::string> roots() const;
  std::optional<std::filesystem::path> storePath() const;
  // Where the roots' identities are kept, beside the store.
  std::optional<std::filesystem::path> identityPath() const;

 private:
  // The resolved path and the root that admits it, or the refusal text.
  AuthorizeResult resolve(const std::string& path, std::filesystem::path* root,
                          FolderIdentity* identity) const;
  // Writes the identities and, unless told otherwise, the list; the caller holds
  // storeMutex_.
  void persistLocked(bool identitiesOnly) const;

  // Lock order when both are held: storeMutex_ first, then rootsMutex_.
  mutable std::mutex storeMutex_;
  std::optional<std::filesystem::path> storePath_;
  // Identities of listed roots this run could not use (unmounted, or not the folder that
  // was chosen), kept on file while the list still names them.
  mutable std::map<std::string, FolderIdentity> unusedIdentities_;
  mutable std::mutex rootsMutex_;
  std::map<std::filesystem::path, FolderIdentity> roots_;
};

// The per-user configuration folder of the bundle identifier: --config-dir when given,
// else $XDG_CONFIG_HOME/com.morvasti.orvane, else ~/.config/com.morvasti.orvane.
std::optional<std::filesystem::path> defaultConfigDir();

}  // namespace velmora
