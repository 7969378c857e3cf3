#include "files/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <random>
#include <vector>

#include "core/os_error.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A write killed this long ago is not coming back; anything younger may be another
// process still writing.
constexpr time_t kStaleTemporaryAge = 10 * 60;
constexpr size_t kTemporarySuffixLength = 10;
constexpr char kTemporaryChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// Set once the kernel turns openat2 down, so the walk is used from then on.
std::atomic<bool> gNoOpenat2{false};

int openat2Beneath(int dirFd, const char* rel, int flags, mode_t mode, unsigned long long resolve) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dirFd, rel, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: the kernel saw a concurrent rename and could not vouch for the walk.
    if (errno == EINTR || (errno == EAGAIN && attempt < 8)) continue;
    return -errno;
  }
}

// The fallback for kernels before 5.6: one component at a time, none of them a link.
int walkBeneath(int dirFd, const fs::path& below, int flags, mode_t mode) {
  std::vector<std::string> parts;
  for (const auto& part : below) {
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") return -EXDEV;
    parts.push_back(part.string());
  }
  if (parts.empty()) {
    const int fd = ::openat(dirFd, ".", flags | O_CLOEXEC, mode);
    return fd >= 0 ? fd : -errno;
  }
  UniqueFd current;
  int at = dirFd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH | O_NOFOLLOW | O_DIRECTORY refuses a link (ENOTDIR) instead of following it.
    const int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -errno;
    current = UniqueFd(next);
    at = current.get();
  }
  const int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd >= 0 ? fd : -errno;
}

std::string temporarySuffix() {
  std::random_device rd;
  std::uniform_int_distribution<int> pick(0, sizeof kTemporaryChars - 2);
  std::string s;
  for (size_t i = 0; i < kTemporarySuffixLength; ++i) s += kTemporaryChars[pick(rd)];
  return s;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int openBeneath(int dirFd, const fs::path& below, int flags, mode_t mode) {
  const std::string rel = below.empty() ? std::string(".") : below.string();
  if (!gNoOpenat2.load(std::memory_order_relaxed)) {
    const int fd = openat2Beneath(dirFd, rel.c_str(), flags, mode,
                                  RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    // ENOSYS: an older kernel; EPERM: a seccomp filter that does not know the call.
    if (fd != -ENOSYS && fd != -EPERM) return fd;
    gNoOpenat2.store(true, std::memory_order_relaxed);
  }
  return walkBeneath(dirFd, below, flags, mode);
}

int openWithoutLinks(const fs::path& absolute, int flags) {
  if (!absolute.is_absolute()) return -EINVAL;
  UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top.valid()) return -errno;
  return openBeneath(top.get(), absolute.relative_path(), flags);
}

int makeFoldersBeneath(int dirFd, const fs::path& below) {
  UniqueFd current(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return -errno;
  for (const auto& part : below) {
    if (part.empty() || part == "." || part == "/") continue;
    if (part == "..") return -EXDEV;
    const char* name = part.c_str();
    int next = ::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), name, 0777) != 0 && errno != EEXIST) return -errno;
      next = ::openat(current.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) return -errno;
    current = UniqueFd(next);
  }
  // A readable descriptor, so the caller can flush the folder after a rename.
  const int fd = ::openat(current.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

std::optional<std::string> readAll(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osErrorText(errno);
    }
    if (n == 0) return std::nullopt;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool isOurTemporaryName(std::string_view name) {
  // "." + up to 100 bytes of the target's name + "." + suffix + ".tmp"
  constexpr std::string_view kTail = ".tmp";
  const size_t minimum = 1 + 1 + kTemporarySuffixLength + kTail.size();
  if (name.size() <= minimum || name.front() != '.' || name.substr(name.size() - kTail.size()) != kTail) {
    return false;
  }
  const std::string_view suffix =
      name.substr(name.size() - kTail.size() - kTemporarySuffixLength, kTemporarySuffixLength);
  if (name[name.size() - kTail.size() - kTemporarySuffixLength - 1] != '.') return false;
  return suffix.find_first_not_of(std::string_view(kTemporaryChars, sizeof kTemporaryChars - 1)) ==
         std::string_view::npos;
}

std::optional<std::string> writeAtomicallyAt(int folderFd, const std::string& name,
                                             std::string_view content) {
  struct stat old {};
  const bool exists = ::fstatat(folderFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  const bool replacingFile = exists && S_ISREG(old.st_mode);
  if (exists && S_ISDIR(old.st_mode)) return osErrorText(EISDIR);
  if (replacingFile) {
    // A rename ignores the old file's mode, so a note the user protected would be
    // replaced silently; ask the system first, and treat a note nobody may write as
    // protected even from a user (root) the system would let through.
    if (::faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
      return osErrorText(errno);
    }
    if ((old.st_mode & 0222) == 0) return osErrorText(EACCES);
  }

  // Keep the temporary name well under NAME_MAX whatever the note is called; it starts
  // with a dot and never ends in ".md", so a listing running meanwhile skips it.
  const std::string stem = name.substr(0, 100);
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = "." + stem + "." + temporarySuffix() + ".tmp";
    // 0666 through the umask, as a plain create would give a new note.
    raw = ::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return osErrorText(errno);
  }
  if (raw < 0) return osErrorText(EEXIST);

  UniqueFd fd(raw);
  auto fail = [&](int err) -> std::optional<std::string> {
    if (fd.valid()) fd.close();
    ::unlinkat(folderFd, temp.c_str(), 0);
    return osErrorText(err);
  };
  if (!writeAll(fd.get(), content)) return fail(errno);
  if (replacingFile && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here does not undo a completed write.
  ::fsync(folderFd);
  return std::nullopt;
}

bool removeIfStaleTemporary(int folderFd, const char* name) {
  if (!isOurTemporaryName(name)) return false;
  struct stat st {};
  if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_mtime > ::time(nullptr) - kStaleTemporaryAge) return false;
  return ::unlinkat(folderFd, name, 0) == 0;
}

namespace testing {
void useComponentWalk(bool walk) { gNoOpenat2.store(walk, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace velmora
