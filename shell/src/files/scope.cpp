#include "files/scope.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "files/beneath.h"
#include "files/files.h"
#include "core/os_error.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoreFile = "allowed-folders.json";
constexpr const char* kIdentityFile = "allowed-folders-identity.json";
constexpr const char* kNotAbsolute = "Refused: path is not absolute";
constexpr const char* kDotDot = "Refused: path contains '..'";
constexpr const char* kUnresolvable = "could not resolve path";
constexpr const char* kOutside =
    "Refused: path is outside the authorised dive folders — re-select the folder in Settings.";

// Whole components, so a root ".../Dives" admits itself and what is below it but not a
// sibling ".../Dives2".
bool isWithin(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root adds nothing
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool existsFollowingLinks(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// The identity of the folder at `path`, opened with no link in any component: a stored
// root that has become a link (or sits below one) is not the folder that was chosen.
std::optional<FolderIdentity> identityOf(const fs::path& path) {
  UniqueFd fd(openWithoutLinks(path, O_PATH | O_DIRECTORY));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  return FolderIdentity{st.st_dev, st.st_ino};
}

std::map<std::string, FolderIdentity> readIdentities(const fs::path& file) {
  std::map<std::string, FolderIdentity> out;
  std::string text;
  if (readWholeFile(file, text)) return out;
  const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return out;
  for (const auto& [path, id] : doc.items()) {
    if (id.is_array() && id.size() == 2 && id[0].is_number_unsigned() && id[1].is_number_unsigned()) {
      out[path] = {static_cast<dev_t>(id[0].get<unsigned long long>()),
                   static_cast<ino_t>(id[1].get<unsigned long long>())};
    }
  }
  return out;
}

}  // namespace

void FolderScope::load(const std::optional<fs::path>& configDir) {
  if (!configDir) return;
  std::error_code ec;
  fs::create_directories(*configDir, ec);  // a failure only means nothing can be stored

  const fs::path file = *configDir / kStoreFile;
  const auto known = readIdentities(*configDir / kIdentityFile);
  bool learned = false;  // a root from before identities were kept
  std::map<std::string, FolderIdentity> unused;
  std::string text;
  if (!readWholeFile(file, text)) {
    const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    bool usable = doc.is_array();
    if (usable) {
      for (const auto& e : doc) usable = usable && e.is_string();
    }
    if (usable) {
      std::lock_guard lock(rootsMutex_);
      for (const auto& e : doc) {
        const std::string stored = e.get<std::string>();
        // A folder that is gone or on an unmounted volume is skipped for this run, and so
        // is one that is now reached through a link or is another folder under the old
        // name: the grant was for the folder, not for whatever the name points at now.
        const auto was = known.find(stored);
        const std::optional<FolderIdentity> id = identityOf(stored);
        std::error_code canonError;
        const fs::path canon = id ? fs::canonical(stored, canonError) : fs::path();
        if (!id || canonError || (was != known.end() && !(was->second == *id))) {
          // Still listed, so its identity is kept too: a volume mounted again later is
          // checked against the folder that was chosen, not learned afresh.
          if (was != known.end()) unused.insert(*was);
          continue;
        }
        learned = learned || was == known.end();
        roots_.emplace(canon, *id);
      }
    }
  }

  std::lock_guard lock(storeMutex_);
  storePath_ = file;
  unusedIdentities_ = std::move(unused);
  // Only the identities: the list keeps entries this run could not use until a new root
  // is added.
  if (learned) persistLocked(/*identitiesOnly=*/true);
}

void FolderScope::addRoot(const std::string& path) {
  std::error_code ec;
  const fs::path canon = fs::canonical(path, ec);
  if (ec) return;
  const std::optional<FolderIdentity> id = identityOf(canon);
  if (!id) return;

  {
    std::lock_guard lock(rootsMutex_);
    auto [it, inserted] = roots_.emplace(canon, *id);
    // Known already: leave the file alone. Picking a folder that replaced the one chosen
    // before under the same name grants the new one.
    if (!inserted && it->second == *id) return;
    it->second = *id;
  }

  std::lock_guard storeLock(storeMutex_);
  persistLocked(/*identitiesOnly=*/false);
}

void FolderScope::persistLocked(bool identitiesOnly) const {
  if (!storePath_) return;
  Json list = Json::array();
  Json identities = Json::object();
  if (identitiesOnly) {
    for (const auto& [root, id] : unusedIdentities_) {
      identities[root] = Json::array(
          {static_cast<unsigned long long>(id.dev), static_cast<unsigned long long>(id.ino)});
    }
  }
  {
    std::lock_guard rootsLock(rootsMutex_);
    for (const auto& [root, id] : roots_) {
      list.push_back(root.string());
      identities[root.string()] = Json::array(
          {static_cast<unsigned long long>(id.dev), static_cast<unsigned long long>(id.ino)});
    }
  }
  // Paths are bytes; the files are UTF-8 JSON, so a bad byte becomes U+FFFD.
  const auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  // Not being able to persist only costs the grant at the next start. Identities first:
  // a root listed without one is learned again at the next start, never refused.
  (void)writeFileAtomically(storePath_->parent_path() / kIdentityFile, dump(identities));
  if (identitiesOnly) return;
  // The list no longer names the entries this run could not use, so neither do these.
  unusedIdentities_.clear();
  (void)writeFileAtomically(*storePath_, dump(list));
}

AuthorizeResult FolderScope::authorize(const std::string& path) const {
  return resolve(path, nullptr, nullptr);
}

AuthorizeResult FolderScope::resolve(const std::string& path, fs::path* rootOut,
                                     FolderIdentity* identityOut) const {
  const fs::path input(path);
  if (!input.is_absolute()) return {std::nullopt, kNotAbsolute};

  fs::path clean;
  for (const auto& part : input) {
    if (part == "..") return {std::nullopt, kDotDot};
    if (part.empty() || part == ".") continue;
    clean /= part;
  }

  fs::path current = clean;
  std::vector<fs::path> tail;  // missing components, last one first
  fs::path resolved;
  for (;;) {
    if (existsFollowingLinks(current)) {
      std::error_code ec;
      resolved = fs::canonical(current, ec);
      if (ec) return {std::nullopt, osErrorText(ec)};
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) resolved /= *it;
      break;
    }
    fs::path last = current.filename();
    if (last.empty() || !current.has_relative_path()) return {std::nullopt, kUnresolvable};
    tail.push_back(std::move(last));
    current = current.parent_path();
  }

  std::lock_guard lock(rootsMutex_);
  for (const auto& [root, id] : roots_) {
    if (isWithin(resolved, root)) {
      if (rootOut) *rootOut = root;
      if (identityOut) *identityOut = id;
      return {resolved, {}};
    }
  }
  return {std::nullopt, kOutside};
}

ScopedResult FolderScope::open(const std::string& path) const {
  fs::path root;
  FolderIdentity id;
  AuthorizeResult auth = resolve(path, &root, &id);
  if (!auth.ok()) return {std::nullopt, auth.error};

  const int raw = openWithoutLinks(root, O_PATH | O_DIRECTORY);
  if (raw < 0) {
    // Gone, or replaced by a link or a file: the folder that was chosen is not there.
    if (raw == -ENOENT || raw == -ELOOP || raw == -ENOTDIR) return {std::nullopt, kOutside};
    return {std::nullopt, osErrorText(-raw)};
  }
  UniqueFd rootFd(raw);
  struct stat st {};
  if (::fstat(rootFd.get(), &st) != 0) return {std::nullopt, osErrorText(errno)};
  if (!(FolderIdentity{st.st_dev, st.st_ino} == id)) return {std::nullopt, kOutside};

  ScopedPath scoped;
  scoped.root = std::move(rootFd);
  scoped.resolved = *auth.path;
  const fs::path below = auth.path->lexically_relative(root);
  if (below != ".") scoped.below = below;
  return {std::move(scoped), {}};
}

std::vector<std::string> FolderScope::roots() const {
  std::lock_guard lock(rootsMutex_);
  std::vector<std::string> out;
  for (const auto& [root, id] : roots_) out.push_back(root.string());
  return out;
}

std::optional<fs::path> FolderScope::storePath() const {
  std::lock_guard lock(storeMutex_);
  return storePath_;
}

std::optional<fs::path> FolderScope::identityPath() const {
  std::lock_guard lock(storeMutex_);
  if (!storePath_) return std::nullopt;
  return storePath_->parent_path() / kIdentityFile;
}

std::optional<fs::path> defaultConfigDir() {
  // XDG asks that a relative XDG_CONFIG_HOME be ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / kBundleId;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / kBundleId;
  return std::nullopt;
}

}  // namespace velmora
