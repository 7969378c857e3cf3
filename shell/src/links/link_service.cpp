/*
 * Puts two commands in the table, one passing an address to the opener and one answering with the
 * version constant.
 */
#include "links/link_service.h"

#include "core/app_info.h"
#include "links/url_opener.h"

namespace velmora {

void LinkService::registerCommands(CommandTable& table) {
  platform::UrlOpener& opener = opener_;
  table.add({"open_url", {{"url", ArgType::Text}}, Kind::Main, [&opener](const Json& a, CommandContext&) {
               const std::string& url = argText(a, "url");
               if (url.size() < 8 || url.rfind("https://", 0) != 0) {
                 return Outcome::failure("only https URLs may be opened");
               }
               if (auto err = opener.open(url)) return Outcome::failure(*err);
               return Outcome::success();
             }});
  table.add({"get_app_version", {}, Kind::Main,
             [](const Json&, CommandContext&) { return Outcome::success(kAppVersion); }});
}

}  // namespace velmora
