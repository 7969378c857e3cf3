/*
 * Registers a fixed list of storage commands that share one handler, which ignores its arguments
 * and answers with the same failure.
 */
#include "mobile/mobile_service.h"

#include <utility>
#include <vector>

namespace velmora {

void MobileService::registerCommands(CommandTable& table) {
  const ArgSpec folder{"folder", ArgType::TextOrObject};  // the mobile folder handle
  const ArgSpec filename{"filename", ArgType::Text};
  const ArgSpec content{"content", ArgType::Text};
  // Each row pairs a command name with its argument specs; the loop below turns rows into table
  // entries, so adding a command with the same refusal takes one more row here.
  const std::pair<const char*, std::vector<ArgSpec>> commands[] = {
      {"android_pick_folder", {{"offerDefault", ArgType::Boolean}}},
      {"android_folder_name", {folder}},
      {"android_list_md_files", {folder, {"sinceMs", ArgType::Number, true}}},
      {"android_list_filenames", {folder}},
      {"android_read_file", {folder, filename}},
      {"android_write_file", {folder, filename, content}},
      {"android_delete_file", {folder, filename}},
      {"android_write_uri", {{"uri", ArgType::Text}, content}},
  };
  for (const auto& [name, args] : commands) {
    table.add({name, args, Kind::Worker, [](const Json&, CommandContext&) {
                 return Outcome::failure("SAF folder access is Android-only.");
               }});
  }
}

}  // namespace velmora
