// The registry of native commands. Each group registers itself in one function, so adding
// a group is one function and one call in commandTable().
#include <filesystem>

#include "core/command.h"
#include "core/files.h"
#include "core/scope.h"
#include "core/services.h"
#include "platform/dialogs.h"
#include "platform/url_opener.h"

namespace velmora {

namespace {

// The reference points into `args` and lasts no longer than it. at() throws on a missing key, so
// this is for required arguments, which validation has already found present and of type text.
const std::string& text(const Json& args, const char* name) {
  return args.at(name).get_ref<const std::string&>();
}

// Absent and null both read as nullopt, matching what validation lets through for an optional
// argument.
std::optional<std::string> optionalText(const Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// Each handler here hands the scope on together with the path, and captures nothing, so the table
// holds no reference to the services.
void addFileCommands(CommandTable& table) {
  table.add(
      {"list_md_files", {{"folder", ArgType::Text}}, Kind::Main, [](const Json& a, Services& s) {
         return listMdFiles(s.scope, text(a, "folder"));
       }});
  table.add(
      {"read_text_file", {{"path", ArgType::Text}}, Kind::Main, [](const Json& a, Services& s) {
         return readTextFile(s.scope, text(a, "path"));
       }});
  table.add({"write_text_file",
             {{"path", ArgType::Text}, {"content", ArgType::Text}},
             Kind::Main,
             [](const Json& a, Services& s) {
               return writeTextFile(s.scope, text(a, "path"), text(a, "content"));
             }});
  table.add({"remove_file", {{"path", ArgType::Text}}, Kind::Main, [](const Json& a, Services& s) {
               return removeFile(s.scope, text(a, "path"));
             }});
}

// The error is looked at first, so a path that comes with one is dropped. Neither error nor path
// is still a success, answered as null, which lets the page tell it from a failure.
Outcome answerPath(const platform::PathAnswer& answer) {
  if (answer.error) return Outcome::failure(*answer.error);
  if (!answer.path) return Outcome::success(nullptr);
  return Outcome::success(*answer.path);
}

void addDialogCommands(CommandTable& table) {
  table.add({"pick_folder",
             {{"title", ArgType::Text}, {"defaultPath", ArgType::Text, true}},
             Kind::Worker,
             [](const Json& a, Services& s) {
               const auto answer =
                   s.dialogs.pickFolder(text(a, "title"), optionalText(a, "defaultPath"));
               // The root is added before the answer goes out, so the folder is already in scope
               // when the page sends its path back.
               if (answer.path && !answer.error) s.scope.addRoot(*answer.path);
               return answerPath(answer);
             }});
  table.add({"save_file_dialog",
             {{"title", ArgType::Text}, {"defaultName", ArgType::Text}},
             Kind::Worker,
             [](const Json& a, Services& s) {
               const auto answer = s.dialogs.saveFile(text(a, "title"), text(a, "defaultName"));
               // The file is written by a later write_text_file, which must be admitted.
               if (answer.path && !answer.error) {
                 const std::filesystem::path chosen(*answer.path);
                 // The scope takes the chosen file's folder, not the file: /docs/out/a.md adds
                 // /docs/out. A bare a.md has no parent, so nothing is added.
                 if (chosen.has_parent_path()) s.scope.addRoot(chosen.parent_path().string());
               }
               return answerPath(answer);
             }});
  table.add({"open_url", {{"url", ArgType::Text}}, Kind::Main, [](const Json& a, Services& s) {
               const std::string& url = text(a, "url");
               if (url.size() < 8 || url.rfind("https://", 0) != 0) {
                 return Outcome::failure("only https URLs may be opened");
               }
               if (auto err = s.opener.open(url)) return Outcome::failure(*err);
               return Outcome::success();
             }});
  table.add({"get_app_version", {}, Kind::Main, [](const Json&, Services&) {
               return Outcome::success(kAppVersion);
             }});
}

// The mobile shell's storage-access commands exist here only so both shells offer the same
// command surface; the desktop reads the arguments like any command, then refuses.
void addAndroidCommands(CommandTable& table) {
  const ArgSpec folder{"folder", ArgType::TextOrObject};  // the mobile folder handle
  const ArgSpec filename{"filename", ArgType::Text};
  const ArgSpec content{"content", ArgType::Text};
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
  // Validation runs before the refusal, so the argument lists still matter: android_read_file
  // without a filename is answered with the missing argument, not with the refusal.
  for (const auto& [name, args] : commands) {
    table.add({name, args, Kind::Worker, [](const Json&, Services&) {
                 return Outcome::failure("SAF folder access is Android-only.");
               }});
  }
}

// No name appears in two groups, so the order of these calls does not matter.
CommandTable buildTable() {
  CommandTable table;
  addFileCommands(table);
  addDialogCommands(table);
  addAndroidCommands(table);
  return table;
}

}  // namespace

// Built on the first call, and C++ lets only one thread do it while others wait. The table is
// const from then on, so look-ups from several threads need no lock.
const CommandTable& commandTable() {
  static const CommandTable table = buildTable();
  return table;
}

}  // namespace velmora
