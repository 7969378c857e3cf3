#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "core/os_error.h"
#include "core/scope.h"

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

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Close explicitly so a failing close (delayed write error) is seen.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// The part after the last dot; a name whose only dot is its first character has none.
bool hasMdExtension(const std::string& name) {
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "md") == 0;
}

// A note that cannot be read as UTF-8 text is listed empty rather than failing the list;
// anything but a regular file (a folder, a FIFO that would block) is skipped unread.
std::string noteContent(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string text;
  if (readWholeFile(path, text) || !isValidUtf8(text)) return {};
  return text;
}

std::string tempSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string s;
  for (int i = 0; i < 10; ++i) s += kChars[pick(rd)];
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

std::optional<std::string> readWholeFile(const fs::path& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return osErrorText(errno);
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osErrorText(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> writeFileAtomically(const fs::path& path, std::string_view content) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;

  // Keep the temporary name well under NAME_MAX whatever the note is called; it starts
  // with a dot and never ends in ".md", so a listing running meanwhile skips it.
  std::string stem = path.filename().string().substr(0, 100);
  fs::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = folder / ("." + stem + "." + tempSuffix() + ".tmp");
    // 0666 through the umask, as a plain create would give a new note.
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return osErrorText(errno);
  }
  if (raw < 0) return osErrorText(EEXIST);

  Fd fd(raw);
  auto fail = [&](int err) -> std::optional<std::string> {
    if (fd.get() >= 0) fd.close();
    ::unlink(temp.c_str());
    return osErrorText(err);
  };
  if (!writeAll(fd.get(), content)) return fail(errno);
  if (replacing && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here does not undo a completed write.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return std::nullopt;
}

Outcome listMdFiles(const FolderScope& scope, const std::string& folder) {
  const AuthorizeResult auth = scope.authorize(folder);
  if (!auth.ok()) return Outcome::failure(auth.error);

  std::error_code ec;
  fs::directory_iterator it(*auth.path, ec);
  if (ec) return Outcome::failure(osErrorText(ec));

  Json entries = Json::array();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entryPath = it->path();
    std::string name = entryPath.filename().string();
    if (!hasMdExtension(name)) continue;
    if (!isValidUtf8(name)) name.clear();
    entries.push_back({{"content", noteContent(entryPath)}, {"name", std::move(name)}});
  }
  if (ec) return Outcome::failure(osErrorText(ec));
  return Outcome::success(std::move(entries));
}

Outcome readTextFile(const FolderScope& scope, const std::string& path) {
  const AuthorizeResult auth = scope.authorize(path);
  if (!auth.ok()) return Outcome::failure(auth.error);
  std::string text;
  if (auto err = readWholeFile(*auth.path, text)) return Outcome::failure(*err);
  if (!isValidUtf8(text)) return Outcome::failure(kNotUtf8Text);
  return Outcome::success(std::move(text));
}

Outcome writeTextFile(const FolderScope& scope, const std::string& path,
                      const std::string& content) {
  const AuthorizeResult auth = scope.authorize(path);
  if (!auth.ok()) return Outcome::failure(auth.error);
  const fs::path& target = *auth.path;
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Outcome::failure(osErrorText(ec));
  }
  if (auto err = writeFileAtomically(target, content)) return Outcome::failure(*err);
  return Outcome::success();
}

Outcome removeFile(const FolderScope& scope, const std::string& path) {
  const AuthorizeResult auth = scope.authorize(path);
  if (!auth.ok()) return Outcome::failure(auth.error);
  // unlink never removes a folder (EISDIR), which is the point.
  if (::unlink(auth.path->c_str()) != 0) return Outcome::failure(osErrorText(errno));
  return Outcome::success();
}

}  // namespace velmora
