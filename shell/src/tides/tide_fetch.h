// fetch_tide_events from key check to answer: the station list, the nearest station, its
// events. The HTTP client is passed in, so the order of requests (and the ones never
// made) is the same whatever client runs them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/command.h"

namespace velmora::tides {

// One GET as the command needs it: the client's failure text, or a status and a body.
struct HttpAnswer {
  std::optional<std::string> failure;
  unsigned status = 0;
  std::string body;
};
// GETs `url` with the subscription key in its header.
using HttpGet = std::function<HttpAnswer(const std::string& url, const std::string& key)>;

// `base` is the service's address ending in /uktidalapi/api/V1.
Outcome fetchTideEvents(const std::string& base, double lat, double lng, const std::string& key,
                        const HttpGet& get);

}  // namespace velmora::tides
