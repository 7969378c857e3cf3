/*
 * Turns the tide service's answers into the command's result or into an error text. The fetch
 * checks the key, reads the stations, takes the nearest by great-circle distance, refuses it if it
 * is too far away, and only then reads that station's events. Helpers report bad input by
 * throwing; the two parse functions catch that and answer with text. No state is shared, so each
 * function depends on its arguments alone.
 */
#include "tides/tide_logic.h"

#include <cmath>
#include <numbers>

#include "core/outside_text.h"
#include "tides/tide_texts.h"

namespace velmora::tides {

namespace {

using nlohmann::json;

constexpr double kEarthRadiusKm = 6371.0;
// The Discovery tier covers UK and Irish waters; beyond this the nearest station says
// nothing useful about the tide at the position.
constexpr double kRangeKm = 400.0;

// The array in `value`; otherwise the reader's own complaint, as a json::exception.
json::array_t asList(const json& value) { return value.get<json::array_t>(); }

Station readStation(const json& feature) {
  const json::array_t coordinates = asList(feature.at("geometry").at("coordinates"));
  // Anything but a pair, such as a position with an altitude, fails the whole list and not just
  // this station.
  if (coordinates.size() != 2) {
    throw std::runtime_error("station coordinates hold " + std::to_string(coordinates.size()) +
                             " values, not a longitude and a latitude");
  }
  // GeoJSON puts longitude first and Station latitude first, so the pair is swapped: [-1.5, 50.8]
  // becomes lat 50.8, lng -1.5.
  const json& properties = feature.at("properties");
  return Station{properties.at("Id").get<std::string>(), properties.at("Name").get<std::string>(),
                 coordinates[1].get<double>(), coordinates[0].get<double>()};
}

// A member that may be missing; null counts as missing.
const json* optionalMember(const json& object, const char* name) {
  // The pointer answered reaches into `object` and is good only while that lives.
  const auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

StationsOrError parseStations(std::string_view body) {
  try {
    std::vector<Station> stations;
    // asList hands back a copy that the loop keeps alive; a reference into the parsed temporary
    // could dangle.
    for (const json& feature : asList(json::parse(body).at("features")))
      stations.push_back(readStation(feature));
    return stations;
  } catch (const std::exception& e) {
    // The fetch cuts this prefix off by its length before quoting the rest, so the text must begin
    // with exactly kBadStations; parseEvents owes the same with kBadEvents.
    return std::string(tide_text::kBadStations) + jsonReaderComplaint(e);
  }
}

EventsOrError parseEvents(std::string_view body) {
  try {
    std::vector<TideEvent> events;
    for (const json& raw : asList(json::parse(body))) {
      const std::string type = raw.at("EventType").get<std::string>();
      const json* time = optionalMember(raw, "DateTime");
      const json* height = optionalMember(raw, "Height");
      // Read before filtering, so a wrongly typed member is reported wherever it is.
      const std::string timeIso = time ? time->get<std::string>() : std::string();
      // The 0.0 never reaches a result, because an event without a height is skipped below.
      const double heightM = height ? height->get<double>() : 0.0;
      if ((type != "HighWater" && type != "LowWater") || !time || !height) continue;
      events.push_back({type == "HighWater", timeIso, heightM});
    }
    return events;
  } catch (const std::exception& e) {
    return std::string(tide_text::kBadEvents) + jsonReaderComplaint(e);
  }
}

double haversineKm(double lat1, double lng1, double lat2, double lng2) {
  constexpr double rad = std::numbers::pi / 180.0;
  const double dLat = (lat2 - lat1) * rad;
  const double dLng = (lng2 - lng1) * rad;
  const double sLat = std::sin(dLat / 2);
  const double sLng = std::sin(dLng / 2);
  // The squared sine makes the date line harmless: from 179 to -179 on the equator dLng is -358
  // degrees, which gives the same `a` as 2 degrees, about 222 km.
  const double a = sLat * sLat + std::cos(lat1 * rad) * std::cos(lat2 * rad) * sLng * sLng;
  return kEarthRadiusKm * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

std::optional<Nearest> nearestStation(const std::vector<Station>& stations, double lat,
                                      double lng) {
  std::optional<Nearest> best;
  for (const Station& s : stations) {
    const double km = haversineKm(lat, lng, s.lat, s.lng);
    if (!best || km < best->km) best = Nearest{s, km};
  }
  return best;
}

std::optional<std::string> outOfRange(const Nearest& nearest) {
  if (nearest.km <= kRangeKm) return std::nullopt;
  // Only the text is rounded, so 412.6 reads as 413. The fetch passes a copy whose station name is
  // already quoted.
  return "No Admiralty station within range (" + nearest.station.name + " is " +
         std::to_string(std::llround(nearest.km)) +
         " km away) — Discovery only covers UK and Ireland waters.";
}

std::optional<std::string> statusError(unsigned status) {
  switch (status) {
    case 200:
      return std::nullopt;
    case 401:
      return tide_text::kUnauthorized;
    case 403:
      return tide_text::kQuota;
    case 404:
      return tide_text::kStationNotFound;
    case 429:
      return tide_text::kTooMany;
    // Other success codes land here too: a 204 is reported as an error.
    default:
      return tide_text::kOtherStatus + std::to_string(status);
  }
}

KeyCheck checkKey(std::string_view key) {
  // Tested first, so a lone tab is Blank while a tab inside a key is Malformed.
  if (key.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return KeyCheck::Blank;
  // A control character would end the header line (or be refused by the client, which
  // then logs the value); such a key cannot be a subscription key anyway.
  for (unsigned char c : key) {
    // `c` is unsigned so that bytes from 0x80 up do not turn negative and count as control
    // characters.
    if (c < 0x20 || c == 0x7f) return KeyCheck::Malformed;
  }
  return KeyCheck::Usable;
}

nlohmann::ordered_json tideResult(const Station& station, const std::vector<TideEvent>& events) {
  nlohmann::ordered_json out;
  out["stationId"] = station.id;
  out["stationName"] = station.name;
  // Set before the loop, so a station without events gives [] and not null.
  out["events"] = nlohmann::ordered_json::array();
  for (const TideEvent& e : events) {
    nlohmann::ordered_json item;
    item["type"] = e.high ? "high" : "low";
    item["timeISO"] = e.timeIso;
    item["heightM"] = e.heightM;
    out["events"].push_back(std::move(item));
  }
  return out;
}

}  // namespace velmora::tides
