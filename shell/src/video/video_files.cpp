#include "video/video_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/os_error.h"
#include "files/beneath.h"
#include "files/files.h"
#include "files/scope.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// The largest byte position the page can name exactly: a JavaScript number is exact up
// to 2^53.
constexpr double kLargestExactNumber = 9007199254740992.0;
constexpr uint64_t kLargestPosition = 9007199254740992ULL;

constexpr std::array<std::string_view, 6> kVideoExtensions = {"mp4", "mov", "m4v",
                                                              "avi", "mkv", "webm"};

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void appendNumber(std::string& out, uint64_t n) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Whole milliseconds since 1970; 0 before it.
uint64_t modifiedMs(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

struct ScanWalk {
  std::string rootPrefix;  // the scanned folder's canonical path and a '/'; empty when not UTF-8
  const std::atomic<bool>* stop;
  std::string out = "[";
  std::string rel;  // the folder being read, below the scanned one, ending in '/' unless empty
  bool stopped = false;
  std::string scratch, pathBuf;

  void addEntry(int dirFd, const char* name, std::string_view nameView, const struct stat* known) {
    struct stat st {};
    bool haveStat = known != nullptr;
    if (known) {
      st = *known;
    } else if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // Swapped for something else since it was listed: not a video file any more.
      if (!S_ISREG(st.st_mode)) return;
      haveStat = true;
    }
    if (out.size() > 1) out += ',';
    out += "{\"modified\":";
    appendNumber(out, haveStat ? modifiedMs(st) : 0);
    out += ",\"name\":";
    appendJsonString(out, nameView);
    // Both paths are put together in one buffer kept across entries: thousands of
    // entries, no allocation each.
    scratch.assign(rel);
    scratch += nameView;
    const std::string_view relPath = scratch;
    out += ",\"path\":";
    if (rootPrefix.empty()) {
      out += "\"\"";
    } else {
      pathBuf.assign(rootPrefix);
      pathBuf += relPath;
      appendJsonString(out, pathBuf);
    }
    out += ",\"relPath\":";
    appendJsonString(out, relPath);
    out += ",\"size\":";
    appendNumber(out, haveStat && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0);
    out += '}';
  }

  // Reads the open folder `dirFd` (owned) at `level`.
  void read(int dirFd, int level) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
      ::close(dirFd);
      return;
    }
    const int fd = ::dirfd(dir);
    for (;;) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        stopped = true;
        break;
      }
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;  // the end, or a folder that stopped listing part-way
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;

      unsigned char type = entry->d_type;
      struct stat st {};
      bool haveStat = false;
      if (type == DT_UNKNOWN) {
        // A file system that does not give types in the listing: ask each entry.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        haveStat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        // A path the page cannot name is of no use to it, nor is anything below one.
        if (level + 1 > kVideoScanMaxDepth || !isValidUtf8(name)) continue;
        const int sub = openBeneath(fd, entry->d_name, O_RDONLY | O_DIRECTORY);
        if (sub < 0) continue;  // cannot be listed, or no longer a folder: skipped
        const size_t mark = rel.size();
        rel.append(name);
        rel += '/';
        read(sub, level + 1);
        rel.resize(mark);
        if (stopped) break;
        continue;
      }
      // Links, FIFOs, sockets and devices are never video files.
      if (type != DT_REG) continue;
      // The resource forks a Mac leaves on shared drives carry the clip's name and
      // extension but no video.
      if (startsWith(name, "._")) continue;
      if (!hasVideoExtension(name) || !isValidUtf8(name)) continue;
      addEntry(fd, entry->d_name, name, haveStat ? &st : nullptr);
    }
    ::closedir(dir);
  }
};

// offset and len: JSON numbers that are whole, not negative and at most 2^53.
std::optional<uint64_t> bytePosition(const Json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n <= kLargestPosition) return n;
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n >= 0) return static_cast<uint64_t>(n);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < 0 || d > kLargestExactNumber || std::floor(d) != d)
      return std::nullopt;
    return static_cast<uint64_t>(d);
  }
  return std::nullopt;
}

std::string positionError(const char* name) {
  return std::string("argument `") + name +
         "` of read_file_range must be a whole number of bytes from 0 to 9007199254740992";
}

}  // namespace

bool hasVideoExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() < 3 || ext.size() > 4) return false;
  char lower[4];
  for (size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view low(lower, ext.size());
  for (const auto known : kVideoExtensions) {
    if (low == known) return true;
  }
  return false;
}

Outcome scanProxyFolder(const FolderScope& scope, const std::string& folder,
                        const std::atomic<bool>* stop) {
  ScopedResult scoped = scope.open(folder);
  if (!scoped.ok()) return Outcome::failure(scoped.error);
  ScanWalk walk;
  walk.stop = stop;
  const std::string& resolved = scoped.scoped->resolved.native();
  if (isValidUtf8(resolved)) {
    walk.rootPrefix = resolved;
    if (walk.rootPrefix.back() != '/') walk.rootPrefix += '/';
  }
  walk.out.reserve(64 * 1024);
  // A folder below that cannot be listed adds nothing; the scanned one itself is another
  // matter: an empty list would tell the page the folder holds no videos.
  const int top =
      openBeneath(scoped.scoped->root.get(), scoped.scoped->below, O_RDONLY | O_DIRECTORY);
  if (top < 0) return Outcome::failure(osErrorText(-top));
  walk.read(top, 0);
  if (walk.stopped) return Outcome::failure(kScanStoppedText);
  walk.out += ']';
  return Outcome::successJsonText(std::move(walk.out));
}

Outcome readFileRange(const FolderScope& scope, const std::string& path, const Json& offsetArg,
                      const Json& lenArg) {
  const auto offset = bytePosition(offsetArg);
  if (!offset) return Outcome::failure(positionError("offset"));
  const auto len = bytePosition(lenArg);
  if (!len) return Outcome::failure(positionError("len"));

  ScopedResult scoped = scope.open(path);
  if (!scoped.ok()) return Outcome::failure(scoped.error);
  // O_NONBLOCK: a FIFO named like a clip must answer at once, not wait for a writer.
  const int raw = openBeneath(scoped.scoped->root.get(), scoped.scoped->below,
                              O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return Outcome::failure(osErrorText(-raw));
  UniqueFd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Outcome::failure(osErrorText(errno));
  if (S_ISDIR(st.st_mode)) return Outcome::failure(osErrorText(EISDIR));
  if (!S_ISREG(st.st_mode)) return Outcome::failure(kNotRegularFileText);

  const size_t want = static_cast<size_t>(std::min<uint64_t>(*len, kReadRangeMaxBytes));
  std::vector<unsigned char> buf(want);
  size_t got = 0;
  while (got < want) {
    const ssize_t n =
        ::pread(fd.get(), buf.data() + got, want - got, static_cast<off_t>(*offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Outcome::failure(osErrorText(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }

  // Written straight as JSON text: a megabyte of bytes is a million array elements.
  std::string out;
  out.reserve(got * 4 + 2);
  out += '[';
  for (size_t i = 0; i < got; ++i) {
    if (i) out += ',';
    appendNumber(out, buf[i]);
  }
  out += ']';
  return Outcome::successJsonText(std::move(out));
}

}  // namespace velmora
