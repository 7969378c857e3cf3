#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/beneath.h"
#include "core/os_error.h"
#include "files/scope.h"

namespace velmora {

namespace fs = std::filesystem;

bool isValidUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

namespace {

// The part after the last dot; a name whose only dot is its first character has none.
bool hasMdExtension(std::string_view name) {
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "md";
}

// A note that cannot be read as UTF-8 text is listed empty rather than failing the list;
// anything but a regular file (a folder, a FIFO that would block) is skipped unread.
std::string noteContent(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string text;
  if (readAll(fd, text) || !isValidUtf8(text)) return {};
  return text;
}

// A link in the listed folder is read only where the scope admits its target, exactly as
// if its path had been asked for by name.
std::string linkedNoteContent(const FolderScope& scope, const fs::path& path) {
  ScopedResult scoped = scope.open(path.string());
  if (!scoped.ok()) return {};
  UniqueFd fd(openBeneath(scoped.scoped->root.get(), scoped.scoped->below,
                          O_RDONLY | O_NONBLOCK | O_NOCTTY));
  return noteContent(fd.get());
}

// The folder that holds `path`'s target, opened beneath its root, and the target's name
// in it; or the error text. The root itself has no such folder inside the scope, so it
// cannot be written or removed.
struct HeldTarget {
  UniqueFd folder;
  std::string name;
  std::string error;
};

HeldTarget holdTarget(const FolderScope& scope, const std::string& path, bool create) {
  ScopedResult scoped = scope.open(path);
  if (!scoped.ok()) return {UniqueFd(), {}, scoped.error};
  const ScopedPath& target = *scoped.scoped;
  if (target.below.empty()) return {UniqueFd(), {}, osErrorText(EISDIR)};
  const fs::path folder = target.below.parent_path();
  const int raw = create ? makeFoldersBeneath(target.root.get(), folder)
                         : openBeneath(target.root.get(), folder, O_RDONLY | O_DIRECTORY);
  if (raw < 0) return {UniqueFd(), {}, osErrorText(-raw)};
  return {UniqueFd(raw), target.below.filename().string(), {}};
}

}  // namespace

std::optional<std::string> readWholeFile(const fs::path& path, std::string& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return osErrorText(errno);
  return readAll(fd.get(), out);
}

std::optional<std::string> writeFileAtomically(const fs::path& path, std::string_view content) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return osErrorText(errno);
  return writeAtomicallyAt(dir.get(), path.filename().string(), content);
}

Outcome listMdFiles(const FolderScope& scope, const std::string& folder) {
  ScopedResult scoped = scope.open(folder);
  if (!scoped.ok()) return Outcome::failure(scoped.error);
  const int raw = openBeneath(scoped.scoped->root.get(), scoped.scoped->below, O_RDONLY | O_DIRECTORY);
  if (raw < 0) return Outcome::failure(osErrorText(-raw));
  DIR* dir = ::fdopendir(raw);
  if (dir == nullptr) {
    const int err = errno;
    ::close(raw);
    return Outcome::failure(osErrorText(err));
  }
  const int dirFd = ::dirfd(dir);

  // Written straight as JSON text: the whole folder's notes travel in this one answer,
  // and the contents are already known to be valid UTF-8.
  std::string entries = "[";
  std::vector<size_t> itemEnds;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!hasMdExtension(name)) {
      removeIfStaleTemporary(dirFd, entry->d_name);
      continue;
    }
    struct stat st {};
    std::string content;
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        content = linkedNoteContent(scope, scoped.scoped->resolved / entry->d_name);
      } else if (S_ISREG(st.st_mode)) {
        UniqueFd fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        content = noteContent(fd.get());
      }
    }
    if (entries.size() > 1) entries += ',';
    entries += "{\"content\":";
    appendJsonString(entries, content);
    entries += ",\"name\":";
    appendJsonString(entries, isValidUtf8(name) ? name : std::string_view());
    entries += '}';
    itemEnds.push_back(entries.size());
  }
  ::closedir(dir);
  if (err != 0) return Outcome::failure(osErrorText(err));
  entries += ']';
  return Outcome::successJsonArray(std::move(entries), std::move(itemEnds));
}

Outcome readTextFile(const FolderScope& scope, const std::string& path) {
  ScopedResult scoped = scope.open(path);
  if (!scoped.ok()) return Outcome::failure(scoped.error);
  const int raw = openBeneath(scoped.scoped->root.get(), scoped.scoped->below, O_RDONLY | O_NOCTTY);
  if (raw < 0) return Outcome::failure(osErrorText(-raw));
  UniqueFd fd(raw);
  std::string text;
  if (auto err = readAll(fd.get(), text)) return Outcome::failure(*err);
  if (!isValidUtf8(text)) return Outcome::failure(kNotUtf8Text);
  return Outcome::success(std::move(text));
}

Outcome writeTextFile(const FolderScope& scope, const std::string& path,
                      const std::string& content) {
  // The temporary file is made only in the target's own folder, once that folder has been
  // reached beneath the root.
  HeldTarget target = holdTarget(scope, path, /*create=*/true);
  if (!target.folder.valid()) return Outcome::failure(target.error);
  if (auto err = writeAtomicallyAt(target.folder.get(), target.name, content)) return Outcome::failure(*err);
  return Outcome::success();
}

Outcome removeFile(const FolderScope& scope, const std::string& path) {
  HeldTarget target = holdTarget(scope, path, /*create=*/false);
  if (!target.folder.valid()) return Outcome::failure(target.error);
  // unlinkat without AT_REMOVEDIR never removes a folder (EISDIR), which is the point; a
  // link is removed itself, never its target.
  if (::unlinkat(target.folder.get(), target.name.c_str(), 0) != 0) return Outcome::failure(osErrorText(errno));
  return Outcome::success();
}

}  // namespace velmora
