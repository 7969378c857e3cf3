// fetch_tide_events' order of requests over a scripted client: which requests are made,
// with which key, and which never are.
#include "tides/tide_fetch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using velmora::Json;
using velmora::Outcome;
using velmora::tides::fetchTideEvents;
using velmora::tides::HttpAnswer;

// GeoJSON puts longitude first, so Plymouth lies at latitude 50.368, longitude -4.185. Both
// stations are needed to show that the nearest is picked and not simply the first.
const char* kStations = R"j({"features":[
  {"geometry":{"coordinates":[-4.185,50.368]},"properties":{"Id":"0014","Name":"Plymouth (Devonport)"}},
  {"geometry":{"coordinates":[-1.111,50.802]},"properties":{"Id":"0065","Name":"Portsmouth"}}]})j";

// Stands in for the HTTP client: hands out the prepared answers in order and records each request.
// Use a new one per run, since the count of recorded requests is also the position in the answers.
struct Script {
  std::vector<HttpAnswer> answers;
  std::vector<std::pair<std::string, std::string>> requests;  // url, key

  Outcome run(double lat, double lng, const std::string& key,
              const std::string& base = "https://t.test/V1") {
    return fetchTideEvents(base, lat, lng, key,
                           [this](const std::string& url, const std::string& k) {
                             // Recorded before the answer is looked up, so the first request takes
                             // answer 0. A request beyond the script makes at() throw instead of
                             // passing unnoticed.
                             requests.emplace_back(url, k);
                             HttpAnswer a = answers.at(requests.size() - 1);
                             return a;
                           });
  }
};

TEST(TideFetch, StationsThenTheNearestStationsEventsWithTheKeyAsGiven) {
  Script s{{{std::nullopt, 200, kStations},
            {std::nullopt, 200,
             R"j([{"EventType":"HighWater","DateTime":"2026-12-15T09:30:00","Height":4.6}])j"}}};
  // The position is close to Portsmouth, the second station in the list. The base ends in a slash,
  // which must not be doubled in the URLs, and the key's outer spaces must reach the client
  // untrimmed.
  const Outcome out = s.run(50.79, -1.10, " key with spaces ", "https://t.test/uktidalapi/api/V1/");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(*out.jsonText, R"j({"stationId":"0065","stationName":"Portsmouth","events":[)j"
                           R"j({"type":"high","timeISO":"2026-12-15T09:30:00","heightM":4.6}]})j");
  using Request = std::pair<std::string, std::string>;
  EXPECT_EQ(
      s.requests,
      (std::vector<Request>{
          {"https://t.test/uktidalapi/api/V1/Stations", " key with spaces "},
          {"https://t.test/uktidalapi/api/V1/Stations/0065/TidalEvents", " key with spaces "}}));
}

TEST(TideFetch, FailuresStopBeforeTheEventsRequest) {
  struct Case {
    const char* name;
    std::string key;
    std::vector<HttpAnswer> answers;
    double lat;
    std::string error;
    // How far the command got: 0 when the key itself is refused, 1 when the stations answer ends
    // it, 2 when the events answer does.
    size_t requests;
  };
  // The blank and malformed keys have no answers scripted, since nothing may be sent with them. In
  // the "too far" case latitude 40.0 is 10.368 degrees south of Plymouth, at about 111.2 km a
  // degree, which gives the 1153 km in the text. The station id ".." is refused before it can
  // become part of an events URL.
  const Case cases[] = {
      {"blank key", "  \t", {}, 50.4, "No Admiralty API key configured.", 0},
      {"key with a line break",
       "k\r\nX: y",
       {},
       50.4,
       "Admiralty API key is missing or invalid — check Settings.",
       0},
      {"no connection",
       "k",
       {{"Connection refused", 0, {}}},
       50.4,
       "Admiralty request failed: Connection refused",
       1},
      {"quota",
       "k",
       {{std::nullopt, 403, "{}"}},
       50.4,
       "Admiralty API quota exceeded for this key (Discovery tier: 10k/month).",
       1},
      {"no stations",
       "k",
       {{std::nullopt, 200, R"j({"features":[]})j"}},
       50.4,
       "Admiralty returned no tidal stations.",
       1},
      {"too far",
       "k",
       {{std::nullopt, 200, kStations}},
       40.0,
       "No Admiralty station within range (Plymouth (Devonport) is 1153 km away) — Discovery only "
       "covers UK and "
       "Ireland waters.",
       1},
      {"station id that would climb the path",
       "k",
       {{std::nullopt, 200,
         R"j({"features":[{"geometry":{"coordinates":[-4.2,50.4]},"properties":{"Id":"..","Name":"Up"}}]})j"}},
       50.4,
       "Admiralty station not found.",
       1},
      {"events refused",
       "k",
       {{std::nullopt, 200, kStations}, {std::nullopt, 404, ""}},
       50.4,
       "Admiralty station not found.",
       2},
  };
  for (const auto& c : cases) {
    Script s{c.answers};
    const Outcome out = s.run(c.lat, -4.2, c.key);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name;
    // The error text alone would not show a needless extra request, so the count is checked too.
    EXPECT_EQ(s.requests.size(), c.requests) << c.name;
  }
}

TEST(TideFetch, AServiceThatEchoesTheKeyNeverPutsItInAnError) {
  // Quote and backslash included: a JSON writer would escape them on the way back.
  const std::string key = R"(KEY7d21"a\b)";
  // Includes the surrounding quotes, so it can be placed in a body as a complete JSON string.
  const std::string escaped = nlohmann::json(key).dump();
  // Once parsed, the station's name is the key itself, which the out-of-range text would quote.
  // The latitude of 40.0 in that case puts the station some 1156 km away and so brings that text
  // up.
  const std::string far =
      R"j({"features":[{"geometry":{"coordinates":[-4.2,50.4]},"properties":{"Id":"1","Name":)j" +
      escaped + "}}]}";
  const std::string near =
      R"j({"features":[{"geometry":{"coordinates":[-4.2,50.4]},"properties":{"Id":"1","Name":"P"}}]})j";
  // The cases cover the ways a key can come back: raw, JSON-escaped, as a parsed value and in
  // part. "events cut off" keeps nine characters of the escaped key: the opening quote, KEY7d21
  // and a backslash. The full key is not in that body, so replacing whole secrets cannot hide it;
  // what the JSON reader quotes as last read has to go as well.
  const struct {
    const char* kind;
    std::vector<HttpAnswer> answers;
    double lat;
    const char* prefix;
  } cases[] = {
      {"client failure",
       {{"Error reading header Ocp-Apim-Subscription-Key: " + key, 0, {}}},
       50.4,
       "Admiralty request failed: "},
      {"stations not JSON",
       {{std::nullopt, 200, "<html>" + key}},
       50.4,
       "Could not parse Admiralty stations response: "},
      {"stations cut off",
       {{std::nullopt, 200, R"j({"echo":")j" + key}},
       50.4,
       "Could not parse Admiralty stations response: "},
      {"stations of the wrong shape",
       {{std::nullopt, 200, "{\"features\":" + escaped + "}"}},
       50.4,
       "Could not parse Admiralty stations response: "},
      {"a far station named by the key",
       {{std::nullopt, 200, far}},
       40.0,
       "No Admiralty station within range ("},
      {"events cut off",
       {{std::nullopt, 200, near}, {std::nullopt, 200, "[{\"EventType\":" + escaped.substr(0, 9)}},
       50.4,
       "Could not parse Admiralty tidal events response: "},
      {"refused with the key in the body",
       {{std::nullopt, 401, key}},
       50.4,
       "Admiralty API key is missing"},
      {"other status", {{std::nullopt, 502, key}}, 50.4, "Admiralty API returned HTTP 502"},
  };
  for (const auto& c : cases) {
    Script s{c.answers};
    const Outcome out = s.run(c.lat, -4.2, key);
    ASSERT_FALSE(out.ok) << c.kind;
    // rfind with position 0 matches only at the start, so this tests for a prefix and shows that
    // the failure came from the intended step.
    EXPECT_EQ(out.error.rfind(c.prefix, 0), 0u) << c.kind << ": " << out.error;
    // KEY7d21 is the part that JSON escaping leaves alone, so one search finds the raw, the
    // escaped and the shortened key.
    EXPECT_EQ(out.error.find("KEY7d21"), std::string::npos) << c.kind << ": " << out.error;
  }
}

}  // namespace
