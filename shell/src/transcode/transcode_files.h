// The files one encode touches, opened by the shell and handed to the encoder as open
// descriptors: the input beneath the originals folder, the output beneath the held
// proxies folder. What the folder holds under a video's name is not trusted: a link, a
// named pipe or a device is refused before the encoder ever sees it.
#pragma once

#include <string>

#include "core/fd.h"

namespace velmora {

// An input opened for the encoder, or why it is not encoded. `skipped` tells the two
// kinds of refusal apart: not a camera file at all (a link, a pipe, a folder: skipped),
// or a file that cannot be read or named (counted as failed).
struct ProxyInput {
  UniqueFd fd;
  std::string reason;
  bool skipped = false;
};

// Opens `name` directly inside the open folder `folderFd`: a regular file reached through
// no symbolic link, opened without blocking (a named pipe never holds the batch up).
ProxyInput openProxyInput(int folderFd, const std::string& name);

// Creates the encoder's output `partialName` inside the open proxies folder, empty and
// new (one left by a shell killed mid-encode is removed first). The descriptor, or -errno.
int createPartialOutput(int proxiesFd, const std::string& partialName);

}  // namespace velmora
