// File operations that cannot leave a folder they were given as an open descriptor.
//
// The folder scope decides that a path lies inside a root; if a command then reopened
// that path by name, a folder swapped for a symbolic link between the check and the use
// would take the command outside. So every command works relative to an open descriptor
// of its root, and what lies below the root is opened with no symbolic link followed at
// all (the scope hands over a canonical path, which has none): a swap shows up as an
// error, never as a file somewhere else.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/fd.h"

namespace velmora {

// Opens `below` (relative; empty means the folder itself) beneath `dirFd`, following no
// symbolic link on the way or at the end. Linux openat2 with RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS; where the kernel lacks it, a walk of one
// O_NOFOLLOW open per component. Answers the descriptor, or -errno.
int openBeneath(int dirFd, const std::filesystem::path& below, int flags, mode_t mode = 0);

// Opens an absolute path with no symbolic link in any component; -errno on failure.
int openWithoutLinks(const std::filesystem::path& absolute, int flags);

// Opens the folder `below` beneath `dirFd`, creating every missing folder on the way with
// default permissions, one component at a time and never through a link. -errno on failure.
int makeFoldersBeneath(int dirFd, const std::filesystem::path& below);

// Reads everything from an open descriptor; answers the OS error text on failure.
std::optional<std::string> readAll(int fd, std::string& out);

// Replaces `name` in the open folder `folderFd` with `content` so that a reader never
// sees a partial file: a temporary file in the same folder, flushed, then renamed over
// the target, and the folder flushed. An existing file's permission bits are kept; one
// that nobody may write is refused with the permission error and left untouched. The
// temporary file is removed on any failure. Answers the OS error text on failure.
std::optional<std::string> writeAtomicallyAt(int folderFd, const std::string& name,
                                             std::string_view content);

// Whether `name` is a temporary file of writeAtomicallyAt's naming.
bool isOurTemporaryName(std::string_view name);

// Removes `name` from the open folder when it is a temporary file of our naming that a
// write killed half-way left behind; one younger than a few minutes may still be another
// process's unfinished write and stays. Answers whether it was removed.
bool removeIfStaleTemporary(int folderFd, const char* name);

namespace testing {
// Makes openBeneath take the component walk it falls back on where openat2 is missing,
// so tests hold both to the same guarantees.
void useComponentWalk(bool walk);
}  // namespace testing

}  // namespace velmora
