/*
 * Registers the tide command and joins the fetch to the HTTP client, with one cancellable shared
 * by its requests.
 */
#include "tides/tide_service.h"

#include "tides/soup_get.h"
#include "tides/tide_fetch.h"

namespace velmora {

TideService::~TideService() { g_object_unref(stopping_); }

// The cancellable is never reset, so a request begun after this fails as well.
void TideService::shutdown() { g_cancellable_cancel(stopping_); }

// The handler captures `this`, so the service must outlive any call made through the table.
void TideService::registerCommands(CommandTable& table) {
  table.add({"fetch_tide_events",
             {{"lat", ArgType::Number}, {"lng", ArgType::Number}, {"apiKey", ArgType::Text}},
             Kind::Worker,
             [this](const Json& a, CommandContext&) {
               return tides::fetchTideEvents(
                   base_, a.at("lat").get<double>(), a.at("lng").get<double>(),
                   argText(a, "apiKey"), [this](const std::string& url, const std::string& key) {
                     return tides::soupGet(url, key, stopping_);
                   });
             }});
}

}  // namespace velmora
