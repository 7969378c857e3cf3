#include "tides/tide_fetch.h"

#include "core/outside_text.h"
#include "tides/tide_logic.h"
#include "tides/tide_texts.h"

namespace velmora::tides {

namespace {

// Words from outside (the client's, the reader's, a station's name) as an error may quote
// them: a service that echoes the key header must not put the key on the plan panel.
std::string quoted(std::string_view words, const std::string& key,
                   size_t maxChars = kOutsideErrorChars) {
  return outsideErrorText(words, {key}, maxChars);
}

// `error` is `prefix` followed by the reader's complaint.
std::string readerError(std::string_view prefix, const std::string& error, const std::string& key) {
  return std::string(prefix) + quoted(std::string_view(error).substr(prefix.size()), key);
}

// The request step of both calls: fills `body` on a 200, otherwise answers the failure
// the user sees.
std::optional<std::string> admiraltyGet(const HttpGet& get, const std::string& url,
                                        const std::string& key, std::string& body) {
  HttpAnswer answer = get(url, key);
  if (answer.failure) return tide_text::kRequestFailed + quoted(*answer.failure, key);
  if (auto error = statusError(answer.status)) return error;
  body = std::move(answer.body);
  return std::nullopt;
}

}  // namespace

Outcome fetchTideEvents(const std::string& base, double lat, double lng, const std::string& key,
                        const HttpGet& get) {
  switch (checkKey(key)) {
    case KeyCheck::Blank:
      return Outcome::failure(tide_text::kNoKey);
    case KeyCheck::Malformed:
      return Outcome::failure(tide_text::kUnauthorized);
    case KeyCheck::Usable:
      break;
  }
  std::string root = base;
  while (!root.empty() && root.back() == '/') root.pop_back();

  std::string body;
  if (auto error = admiraltyGet(get, root + "/Stations", key, body))
    return Outcome::failure(*error);
  StationsOrError stations = parseStations(body);
  if (auto* error = std::get_if<std::string>(&stations))
    return Outcome::failure(readerError(tide_text::kBadStations, *error, key));

  const auto nearest = nearestStation(std::get<std::vector<Station>>(stations), lat, lng);
  if (!nearest) return Outcome::failure(tide_text::kNoStations);
  Nearest named = *nearest;
  named.station.name = quoted(named.station.name, key, kOutsideNameChars);
  if (auto refusal = outOfRange(named)) return Outcome::failure(*refusal);

  // A station that cannot be named in a path cannot be asked for.
  const auto segment = encodePathSegment(nearest->station.id);
  if (!segment) return Outcome::failure(tide_text::kStationNotFound);
  const std::string eventsUrl = root + "/Stations/" + *segment + "/TidalEvents";
  if (auto error = admiraltyGet(get, eventsUrl, key, body)) return Outcome::failure(*error);
  EventsOrError events = parseEvents(body);
  if (auto* error = std::get_if<std::string>(&events))
    return Outcome::failure(readerError(tide_text::kBadEvents, *error, key));

  // Written as text so the keys keep their order.
  return Outcome::successJsonText(
      tideResult(nearest->station, std::get<std::vector<TideEvent>>(events))
          .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace velmora::tides
