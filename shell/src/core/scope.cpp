#include "core/scope.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/os_error.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoreFile = "allowed-folders.json";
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

}  // namespace

void FolderScope::load(const std::optional<fs::path>& configDir) {
  if (!configDir) return;
  std::error_code ec;
  fs::create_directories(*configDir, ec);  // a failure only means nothing can be stored

  const fs::path file = *configDir / kStoreFile;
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
        // A folder that is gone or on an unmounted volume is skipped for this run.
        const fs::path canon = fs::canonical(e.get<std::string>(), ec);
        if (!ec) roots_.insert(canon);
      }
    }
  }

  std::lock_guard lock(storeMutex_);
  storePath_ = file;
}

void FolderScope::addRoot(const std::string& path) {
  std::error_code ec;
  const fs::path canon = fs::canonical(path, ec);
  if (ec) return;

  {
    std::lock_guard lock(rootsMutex_);
    if (!roots_.insert(canon).second) return;  // known already: leave the file alone
  }

  std::lock_guard storeLock(storeMutex_);
  if (!storePath_) return;
  Json list = Json::array();
  {
    std::lock_guard rootsLock(rootsMutex_);
    for (const auto& root : roots_) list.push_back(root.string());
  }
  // Paths are bytes; the file is UTF-8 JSON, so a bad byte becomes U+FFFD.
  const std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Not being able to persist only costs the grant at the next start.
  (void)writeFileAtomically(*storePath_, text);
}

AuthorizeResult FolderScope::authorize(const std::string& path) const {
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
  for (const auto& root : roots_) {
    if (isWithin(resolved, root)) return {resolved, {}};
  }
  return {std::nullopt, kOutside};
}

std::vector<std::string> FolderScope::roots() const {
  std::lock_guard lock(rootsMutex_);
  std::vector<std::string> out;
  for (const auto& root : roots_) out.push_back(root.string());
  return out;
}

std::optional<fs::path> FolderScope::storePath() const {
  std::lock_guard lock(storeMutex_);
  return storePath_;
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
