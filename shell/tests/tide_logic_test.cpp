// The tide command's reasoning without a network: reading the service's answers, the
// nearest station and its range, status texts, and the station id in the path.
#include "tides/tide_logic.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

using namespace velmora::tides;

// An error must start with one of these; the reader's own description follows it.
const std::string kStationsPrefix = "Could not parse Admiralty stations response: ";
const std::string kEventsPrefix = "Could not parse Admiralty tidal events response: ";

// A latitude `km` due north of `lat` on the haversine sphere.
double northBy(double lat, double km) { return lat + km / 6371.0 * 180.0 / std::numbers::pi; }

TEST(TideStations, GeoJsonFeaturesReadInOrderWithLongitudeFirst) {
  const auto parsed = parseStations(R"j({"type":"FeatureCollection","features":[
    {"type":"Feature","geometry":{"type":"Point","coordinates":[-4.185,50.368]},
     "properties":{"Id":"0014","Name":"Plymouth (Devonport)","Country":"England"}},
    {"type":"Feature","geometry":{"type":"Point","coordinates":[-3.05,53.45]},
     "properties":{"Id":"0491","Name":"Liverpool"}}]})j");
  // Index 0 holds the stations and index 1 the error text. The message after << is evaluated only
  // when the check fails, so std::get<1> does not throw on a good result.
  ASSERT_EQ(parsed.index(), 0u) << std::get<1>(parsed);
  const auto& stations = std::get<0>(parsed);
  ASSERT_EQ(stations.size(), 2u);
  // Ids are text, and their leading zeros must survive because the id goes into the events URL.
  EXPECT_EQ(stations[0].id, "0014");
  EXPECT_EQ(stations[0].name, "Plymouth (Devonport)");
  EXPECT_DOUBLE_EQ(stations[0].lat, 50.368);
  EXPECT_DOUBLE_EQ(stations[0].lng, -4.185);
  EXPECT_EQ(stations[1].id, "0491");
}

TEST(TideStations, UnexpectedBodiesNameTheReadersCause) {
  struct Case {
    const char* body;
    const char* cause;  // part of the reader's description
  };
  // The bodies fail at successive depths: not JSON, empty, no features, features of the wrong
  // type, too few coordinates, and an id that is a number. The number 7 is refused, not turned
  // into "7".
  const Case cases[] = {
      {"<html>Service unavailable</html>", "syntax error while parsing value"},
      {"", "unexpected end of input"},
      {R"j({"type":"FeatureCollection"})j", "key 'features' not found"},
      {R"j({"features":{}})j", "type must be array"},
      {R"j({"features":[{"geometry":{"coordinates":[1]},"properties":{"Id":"1","Name":"A"}}]})j",
       "station coordinates hold 1 values"},
      {R"j({"features":[{"geometry":{"coordinates":[1,2]},"properties":{"Id":7,"Name":"A"}}]})j",
       "type must be string, but is number"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseStations(c.body);
    ASSERT_EQ(parsed.index(), 1u) << c.body;
    const std::string& error = std::get<1>(parsed);
    EXPECT_EQ(error.rfind(kStationsPrefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
  // An empty list is a valid answer here; the fetch reports the lack of stations itself.
  EXPECT_EQ(std::get<0>(parseStations(R"j({"features":[]})j")).size(), 0u);
}

TEST(TideStations, NearestIsStrictlyNearerAndTheFirstWinsATie) {
  const double lat = 50.0, lng = -4.0;
  // East and west of the position at the same distance, then a nearer one, then a tie
  // with that one.
  const std::vector<Station> tie = {{"E", "East", lat, lng + 0.5}, {"W", "West", lat, lng - 0.5}};
  // Both stations lie half a degree of longitude away. A later one replaces the best only if
  // strictly nearer, so E stays; accepting equal distances would give W.
  EXPECT_EQ(nearestStation(tie, lat, lng)->station.id, "E");
  std::vector<Station> more = tie;
  // About 0.09 degrees north and south make 10 km each. N beats E, then S ties with N and loses.
  more.push_back({"N", "North", northBy(lat, 10), lng});
  more.push_back({"S", "South", northBy(lat, -10), lng});
  const auto nearest = nearestStation(more, lat, lng);
  EXPECT_EQ(nearest->station.id, "N");
  // northBy uses the same 6371 km radius as the distance, so the 10 km come back with only
  // rounding error.
  EXPECT_NEAR(nearest->km, 10.0, 1e-9);
  // With no stations there is no nearest one, so callers must check the result before using it.
  EXPECT_EQ(nearestStation({}, lat, lng), std::nullopt);
}

TEST(TideStations, ReachEndsAt400Km) {
  auto far = [](const char* km) {
    return "No Admiralty station within range (Rockall is " + std::string(km) +
           " km away) — Discovery only covers UK and Ireland waters.";
  };
  struct Case {
    double km;
    std::optional<std::string> error;
  };
  // The limit is tested on the exact distance, and only the text rounds it. So 399.6 passes, while
  // 400.4 is refused with a message that says 400 km.
  const Case cases[] = {{399.6, std::nullopt}, {400.4, far("400")}, {1234.6, far("1235")}};
  for (const auto& c : cases) {
    // The station is due north of the position, so the great-circle distance depends on latitude
    // alone and equals the km given.
    const auto nearest =
        nearestStation({{"9999", "Rockall", northBy(56.0, c.km), -13.0}}, 56.0, -13.0);
    EXPECT_NEAR(nearest->km, c.km, 1e-6);
    EXPECT_EQ(outOfRange(*nearest), c.error) << c.km;
  }
  // Exactly 400 km is still in reach.
  EXPECT_EQ(outOfRange({{"9999", "Rockall", 0, 0}, 400.0}), std::nullopt);
  // The next double above 400 is already refused, so the limit is inclusive with no tolerance.
  EXPECT_NE(outOfRange({{"9999", "Rockall", 0, 0}, std::nextafter(400.0, 401.0)}), std::nullopt);
}

TEST(TideEvents, OnlyHighAndLowWatersWithTimeAndHeightRemainInOrder) {
  // Two of the six entries remain, the first and the last. The others lack a height, have a null
  // height, are neither high nor low water, or lack a time; each is skipped without failing the
  // whole answer.
  const auto parsed = parseEvents(R"j([
    {"EventType":"LowWater","DateTime":"2026-12-15T03:12:00","IsApproximateTime":false,"Height":1.1},
    {"EventType":"HighWater","DateTime":"2026-12-15T09:30:00"},
    {"EventType":"HighWater","DateTime":"2026-12-15T09:31:00","Height":null},
    {"EventType":"Slack","DateTime":"2026-12-15T10:00:00","Height":2.0},
    {"EventType":"LowWater","Height":0.9},
    {"EventType":"HighWater","DateTime":"2026-12-15T21:45:00","Height":5}])j");
  ASSERT_EQ(parsed.index(), 0u) << std::get<1>(parsed);
  const auto& events = std::get<0>(parsed);
  ASSERT_EQ(events.size(), 2u);
  // Compared as text, so the order of the fields counts. The height 5 comes out as 5.0 because it
  // is held as a double.
  EXPECT_EQ(tideResult({"0014", "Plymouth (Devonport)", 0, 0}, events).dump(),
            R"j({"stationId":"0014","stationName":"Plymouth (Devonport)","events":[)j"
            R"j({"type":"low","timeISO":"2026-12-15T03:12:00","heightM":1.1},)j"
            R"j({"type":"high","timeISO":"2026-12-15T21:45:00","heightM":5.0}]})j");
  // No events must still give an empty array, not null or a missing field.
  EXPECT_EQ(tideResult({"1", "A", 0, 0}, {}).dump(),
            R"j({"stationId":"1","stationName":"A","events":[]})j");
}

TEST(TideEvents, UnexpectedBodiesNameTheReadersCause) {
  struct Case {
    const char* body;
    const char* cause;
  };
  // A missing or null height only drops its event, but a height of the wrong type fails the whole
  // answer, and so does an entry without EventType.
  const Case cases[] = {
      {"not json", "syntax error while parsing value"},
      {R"j({"EventType":"HighWater"})j", "type must be array, but is object"},
      {R"j([{"DateTime":"2026-12-15T09:30:00","Height":4.2}])j", "key 'EventType' not found"},
      {R"j([{"EventType":"HighWater","DateTime":"2026-12-15T09:30:00","Height":"4.2"}])j",
       "type must be number, but is string"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseEvents(c.body);
    ASSERT_EQ(parsed.index(), 1u) << c.body;
    const std::string& error = std::get<1>(parsed);
    EXPECT_EQ(error.rfind(kEventsPrefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
}

TEST(TideRequests, StatusesKeysAndStationIdsInThePath) {
  // Only 200 counts as success. 204 and 302 are errors too, since neither brings the JSON body the
  // next step reads.
  const std::pair<unsigned, std::optional<std::string>> statuses[] = {
      {200, std::nullopt},
      {401, "Admiralty API key is missing or invalid — check Settings."},
      {403, "Admiralty API quota exceeded for this key (Discovery tier: 10k/month)."},
      {404, "Admiralty station not found."},
      {429, "Too many requests to the Admiralty API — try again shortly."},
      {204, "Admiralty API returned HTTP 204"},
      {302, "Admiralty API returned HTTP 302"},
      {500, "Admiralty API returned HTTP 500"},
  };
  for (const auto& [status, text] : statuses) EXPECT_EQ(statusError(status), text) << status;

  // Blank is decided before Malformed: a key of only whitespace is Blank even with a newline in
  // it. A line break among other characters is Malformed, as it could start a second header line.
  // Spaces inside or around a key leave it Usable.
  const std::pair<const char*, KeyCheck> keys[] = {
      {"", KeyCheck::Blank},           {"   ", KeyCheck::Blank},
      {" \t\n", KeyCheck::Blank},      {"0a1b2c", KeyCheck::Usable},
      {" 0a1b 2c ", KeyCheck::Usable}, {"ab\r\nX-Other: 1", KeyCheck::Malformed},
  };
  for (const auto& [key, check] : keys) EXPECT_EQ(checkKey(key), check) << key;

  // Letters, digits and - . _ ~ stay; other bytes are percent-encoded one at a time, so the two
  // bytes of é give %C3%A9. The slash in "../Other" becomes %2F, which keeps the id a single
  // segment. "." and ".." would pass unchanged and be read as steps in the path, so they give no
  // segment, and neither does an empty id.
  const std::pair<const char*, std::optional<std::string>> ids[] = {
      {"0001", "0001"},
      {"0240A", "0240A"},
      {"1.2_x~y-z", "1.2_x~y-z"},
      {"../Other", "..%2FOther"},
      {"a b?c#d%", "a%20b%3Fc%23d%25"},
      {"\xc3\xa9", "%C3%A9"},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, segment] : ids) EXPECT_EQ(encodePathSegment(id), segment) << id;
}

}  // namespace
