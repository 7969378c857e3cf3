// The tide command's reasoning, apart from the network: reading the service's answers,
// choosing the nearest station, and what each HTTP status means to the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/url_text.h"

namespace velmora::tides {

struct Station {
  std::string id;
  std::string name;
  double lat = 0;
  double lng = 0;
};

struct TideEvent {
  bool high = false;
  std::string timeIso;
  double heightM = 0;
};

// Each reader answers its records, or the error text the user sees.
using StationsOrError = std::variant<std::vector<Station>, std::string>;
using EventsOrError = std::variant<std::vector<TideEvent>, std::string>;

// The stations of a GeoJSON feature collection, in list order.
StationsOrError parseStations(std::string_view body);
// High and low waters that carry both a time and a height, in the order received.
EventsOrError parseEvents(std::string_view body);

// Great-circle distance in km on a sphere of radius 6,371 km.
double haversineKm(double lat1, double lng1, double lat2, double lng2);

struct Nearest {
  Station station;
  double km = 0;
};
// The nearest station; on equal distances the earlier one. nullopt for an empty list.
std::optional<Nearest> nearestStation(const std::vector<Station>& stations, double lat, double lng);

// The refusal for a station beyond the free tier's reach, or nullopt within 400 km.
std::optional<std::string> outOfRange(const Nearest& nearest);

// The error text of a response status, or nullopt for 200.
std::optional<std::string> statusError(unsigned status);

// A key the request may carry: not blank, and nothing a header line cannot hold.
enum class KeyCheck { Usable, Blank, Malformed };
KeyCheck checkKey(std::string_view key);

// A station id as one path segment (see http/url_text.h).
using http::encodePathSegment;

// The command's answer: stationId, stationName, events (type, timeISO, heightM), in order.
nlohmann::ordered_json tideResult(const Station& station, const std::vector<TideEvent>& events);

}  // namespace velmora::tides
