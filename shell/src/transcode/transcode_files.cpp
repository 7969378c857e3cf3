#include "transcode/transcode_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"
#include "files/beneath.h"
#include "files/files.h"
#include "transcode/transcode_texts.h"

namespace velmora {

namespace {

// The reason for an entry that is not a plain file, by what it is.
ProxyInput notAFile(mode_t mode) {
  ProxyInput refused;
  refused.skipped = true;
  refused.reason = S_ISLNK(mode) ? transcode_text::kLink : transcode_text::kNotAFile;
  return refused;
}

ProxyInput failed(std::string reason) {
  ProxyInput refused;
  refused.reason = std::move(reason);
  return refused;
}

}  // namespace

ProxyInput openProxyInput(int folderFd, const std::string& name) {
  // The encoder is never given the name, but the page, the progress and the proxy's own
  // name are, and they are text.
  if (!isValidUtf8(name)) return failed(transcode_text::kInvalidSource);
  // Looked at first, so a device is never opened (opening some has effects of its own).
  struct stat st {};
  if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failed(osErrorText(errno));
  if (!S_ISREG(st.st_mode)) return notAFile(st.st_mode);

  // Then opened without following any link, and looked at again: the entry may have been
  // swapped since.
  const int fd = openBeneath(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd == -ELOOP) return notAFile(S_IFLNK);
  if (fd < 0) return failed(osErrorText(-fd));
  ProxyInput opened;
  opened.fd = UniqueFd(fd);
  if (::fstat(fd, &st) != 0) return failed(osErrorText(errno));
  if (!S_ISREG(st.st_mode)) return notAFile(st.st_mode);
  return opened;
}

int createPartialOutput(int proxiesFd, const std::string& partialName) {
  // A partial file is ours to replace; nothing of anyone else's is ever written through.
  ::unlinkat(proxiesFd, partialName.c_str(), 0);
  // 0666 through the umask, as the encoder creating it itself would make it.
  const int fd = ::openat(proxiesFd, partialName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : -errno;
}

}  // namespace velmora
