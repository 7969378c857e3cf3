/*
 * Connects the footage commands to the folder scope, the file work and the folder dialog. A folder
 * the user picks becomes a root of the scope that the scan and the ranged read check their paths
 * against. Shutdown raises a flag the scan polls and cancels the pending dialog.
 */
#include "video/video_service.h"

#include "dialogs/dialogs.h"
#include "files/scope.h"
#include "video/video_files.h"

namespace velmora {

namespace {

constexpr const char* kPickTitle = "Select video originals folder";

}  // namespace

void VideoService::registerCommands(CommandTable& table) {
  // The handlers capture these instead of `this`; `stop` points into the service, so the service
  // must outlive a running scan.
  platform::Dialogs& dialogs = dialogs_;
  FolderScope& scope = scope_;
  const std::atomic<bool>* stop = &stopping_;
  // Workers: a scan of thousands of clips, or a read from a slow drive, must never hold
  // up the window.
  table.add({"scan_proxy_folder",
             {{"folder", ArgType::Text}},
             Kind::Worker,
             [&scope, stop](const Json& a, CommandContext&) {
               return scanProxyFolder(scope, argText(a, "folder"), stop);
             }});
  table.add({"read_file_range",
             {{"path", ArgType::Text}, {"offset", ArgType::Number}, {"len", ArgType::Number}},
             Kind::Worker,
             [&scope](const Json& a, CommandContext&) {
               return readFileRange(scope, argText(a, "path"), a.at("offset"), a.at("len"));
             }});
  table.add(
      {"pick_video_folder", {}, Kind::Worker, [&dialogs, &scope](const Json&, CommandContext&) {
         const platform::PathAnswer answer = dialogs.pickFolder(kPickTitle, std::nullopt);
         if (answer.error) return Outcome::failure(*answer.error);
         // A cancelled dialog answers JSON null, distinct from an error.
         if (!answer.path) return Outcome::success(nullptr);
         // Added before the path is answered, so the page's next scan of it finds the root in
         // place.
         scope.addRoot(*answer.path);
         return Outcome::success(*answer.path);
       }});
}

void VideoService::shutdown() {
  // Relaxed order is enough: the flag publishes no other data.
  stopping_.store(true, std::memory_order_relaxed);
  dialogs_.cancelPending();
}

}  // namespace velmora
