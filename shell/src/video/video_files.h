// The footage commands' file work: the recursive scan of a video folder for video files
// and the ranged byte read that finds a clip's capture time without loading it. Both
// pass the authorised folder scope first and then work beneath an open descriptor of the
// root that admitted the path, following no symbolic link.
#pragma once

#include <atomic>
#include <string>

#include "core/command.h"

namespace velmora {

class FolderScope;

// Folders this far below the scanned one are read; deeper ones are not.
inline constexpr int kVideoScanMaxDepth = 8;
// The most bytes one read_file_range answers, whatever length is asked for.
inline constexpr size_t kReadRangeMaxBytes = 1048576;

inline constexpr const char* kNotRegularFileText = "Not a regular file";
inline constexpr const char* kScanStoppedText = "the shell is stopping";

// Whether `name` ends in one of the scan's video extensions (mp4 mov m4v avi mkv webm,
// any case); a name whose only dot is its first character has no extension.
bool hasVideoExtension(std::string_view name);

// scan_proxy_folder: every video file at most kVideoScanMaxDepth folders below `folder`,
// in listing order, as JSON objects {modified, name, path, relPath, size}. AppleDouble
// companions ("._" names) and names that are not UTF-8 are left out; links are never
// followed; folders that cannot be listed are skipped. `stop` ends a scan early when the
// shell stops.
Outcome scanProxyFolder(const FolderScope& scope, const std::string& folder,
                        const std::atomic<bool>* stop = nullptr);

// read_file_range: up to kReadRangeMaxBytes bytes of the regular file `path` from
// `offset`, as an array of byte values. `offset` and `len` are the JSON values the page
// sent; they are checked before the scope, and the scope before the file system.
Outcome readFileRange(const FolderScope& scope, const std::string& path, const Json& offset,
                      const Json& len);

}  // namespace velmora
