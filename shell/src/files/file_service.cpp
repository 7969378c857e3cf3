/*
 * Binds four file commands to free functions that open each path through the folder scope before
 * touching the disk.
 */
#include "files/file_service.h"

#include "files/files.h"
#include "files/scope.h"

namespace velmora {

void FileService::registerCommands(CommandTable& table) {
  // Handlers capture the scope object itself, not this service, so it must outlive the table's use
  // of them.
  const FolderScope& scope = scope_;
  table.add({"list_md_files", {{"folder", ArgType::Text}}, Kind::Main,
             [&scope](const Json& a, CommandContext&) { return listMdFiles(scope, argText(a, "folder")); }});
  table.add({"read_text_file", {{"path", ArgType::Text}}, Kind::Main,
             [&scope](const Json& a, CommandContext&) { return readTextFile(scope, argText(a, "path")); }});
  table.add({"write_text_file",
             {{"path", ArgType::Text}, {"content", ArgType::Text}},
             Kind::Main,
             [&scope](const Json& a, CommandContext&) {
               // Missing parent folders are created beneath the root here, whereas remove_file
               // fails on them.
               return writeTextFile(scope, argText(a, "path"), argText(a, "content"));
             }});
  table.add({"remove_file", {{"path", ArgType::Text}}, Kind::Main,
             [&scope](const Json& a, CommandContext&) { return removeFile(scope, argText(a, "path")); }});
}

}  // namespace velmora
