/*
 * Runs the two native picker commands and turns each dialog answer into a command outcome. Both
 * handlers are Worker commands that block on the dialog, add the accepted folder to the scope, and
 * only then answer, so the page never learns a path before its folder has been offered to the
 * scope. Shutdown cancels open dialogs so that blocked workers return.
 */
#include "dialogs/dialog_service.h"

#include <filesystem>

#include "dialogs/dialogs.h"
#include "files/scope.h"

namespace velmora {

namespace {

Outcome answerPath(const platform::PathAnswer& answer) {
  // The error is tested first, so it wins over a path; a cancel is a success with null, which the
  // page can tell from a failure.
  if (answer.error) return Outcome::failure(*answer.error);
  if (!answer.path) return Outcome::success(nullptr);
  return Outcome::success(*answer.path);
}

}  // namespace

void DialogService::registerCommands(CommandTable& table) {
  platform::Dialogs& dialogs = dialogs_;
  FolderScope& scope = scope_;
  table.add({"pick_folder",
             {{"title", ArgType::Text}, {"defaultPath", ArgType::Text, true}},
             Kind::Worker,
             [&dialogs, &scope](const Json& a, CommandContext&) {
               const auto answer = dialogs.pickFolder(argText(a, "title"), argOptionalText(a, "defaultPath"));
               if (answer.path && !answer.error) scope.addRoot(*answer.path);
               return answerPath(answer);
             }});
  table.add({"save_file_dialog",
             {{"title", ArgType::Text}, {"defaultName", ArgType::Text}},
             Kind::Worker,
             [&dialogs, &scope](const Json& a, CommandContext&) {
               const auto answer = dialogs.saveFile(argText(a, "title"), argText(a, "defaultName"));
               // The file is written by a later write_text_file, which must be admitted.
               if (answer.path && !answer.error) {
                 const std::filesystem::path chosen(*answer.path);
                 // /home/u/out/report.md adds /home/u/out, while a bare report.md has no parent
                 // and adds nothing.
                 if (chosen.has_parent_path()) scope.addRoot(chosen.parent_path().string());
               }
               return answerPath(answer);
             }});
}

void DialogService::shutdown() { dialogs_.cancelPending(); }

}  // namespace velmora
