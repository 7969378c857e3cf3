#include "tides/tide_service.h"

#include "tides/soup_get.h"
#include "tides/tide_fetch.h"

namespace velmora {

void TideService::registerCommands(CommandTable& table) {
  table.add({"fetch_tide_events",
             {{"lat", ArgType::Number}, {"lng", ArgType::Number}, {"apiKey", ArgType::Text}},
             Kind::Worker,
             [this](const Json& a, CommandContext&) {
               return tides::fetchTideEvents(base_, a.at("lat").get<double>(),
                                             a.at("lng").get<double>(), argText(a, "apiKey"),
                                             tides::soupGet);
             }});
}

}  // namespace velmora
