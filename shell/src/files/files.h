// The dive folder's file commands (list_md_files, read_text_file, write_text_file,
// remove_file) and the small file helpers other native code shares with them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"

namespace velmora {

class FolderScope;

Outcome listMdFiles(const FolderScope& scope, const std::string& folder);
Outcome readTextFile(const FolderScope& scope, const std::string& path);
Outcome writeTextFile(const FolderScope& scope, const std::string& path,
                      const std::string& content);
Outcome removeFile(const FolderScope& scope, const std::string& path);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The text of every invalid-UTF-8 failure, for reads and listings alike.
inline constexpr const char* kNotUtf8Text = "stream did not contain valid UTF-8";

// Reads the whole file into `out`; answers the OS error text on failure.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::string& out);

// Replaces `path` with `content` so a reader never sees a partial file (writeAtomicallyAt
// in the path's folder). For the shell's own files; the dive folder's go through the
// scope. Answers the OS error text on failure.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& path,
                                               std::string_view content);

}  // namespace velmora
