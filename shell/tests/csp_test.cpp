#include "core/csp.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "core/endpoints.h"

#include "test_support.h"

using velmora::testing_support::TempDir;

namespace {

using velmora::Endpoints;

TEST(Origins, AreSchemeHostAndPortOfTheEndpoint) {
  const std::map<std::string, std::optional<std::string>> cases = {
      {"https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png", "https://*.tile.openstreetmap.org"},
      {"http://127.0.0.1:27123", "http://127.0.0.1:27123"},
      {"http://127.0.0.1:4100/tiles/{z}/{x}/{y}.png", "http://127.0.0.1:4100"},
      {"https://raw.githubusercontent.com/", "https://raw.githubusercontent.com"},
      {"HTTPS://Api.Open-Meteo.com/v1/forecast?x=1", "https://api.open-meteo.com"},
      {"https://user:secret@host.example/path", "https://host.example"},
      {"https://[::1]:8080/x", "https://[::1]:8080"},
      {"ftp://files.example/", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"https://evil.example; script-src *", std::nullopt},
      {"https://a.*.example/", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(velmora::originOf(url), origin) << url;
}

TEST(Policy, ShippedEndpointsGiveEveryDirectiveInOrder) {
  const Endpoints endpoints = velmora::defaultEndpoints();
  EXPECT_EQ(velmora::buildContentSecurityPolicy(endpoints, velmora::defaultEndpointPolicy(), "http://127.0.0.1:40123"),
            "default-src 'self'; "
            "script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https://inaturalist-open-data.s3.amazonaws.com "
            "https://static.inaturalist.org "
            "https://*.tile.openstreetmap.org; "
            "media-src 'self' blob: asset: http://127.0.0.1:40123; "
            "connect-src 'self' ipc: http://127.0.0.1:27123 https://127.0.0.1:27124 "
            "https://nominatim.openstreetmap.org "
            "https://overpass-api.de https://raw.githubusercontent.com https://api.open-meteo.com "
            "https://marine-api.open-meteo.com https://velmora.app; "
            "object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'; "
            "worker-src 'self'");
}

TEST(Policy, FollowsOverriddenEndpointsAndNeverListsNativeOnlyServices) {
  Endpoints endpoints = velmora::defaultEndpoints();
  endpoints["tiles"] = "http://127.0.0.1:4100/{z}/{x}/{y}.png";
  endpoints["nominatim"] = "http://127.0.0.1:4200/search";
  endpoints["tidal"] = "http://127.0.0.1:4300/tides";
  endpoints["googleApis"] = "http://127.0.0.1:4400";
  endpoints.erase("updateFeed");
  const std::string policy =
      velmora::buildContentSecurityPolicy(endpoints, velmora::defaultEndpointPolicy(), "http://127.0.0.1:5000");

  EXPECT_NE(policy.find("https://static.inaturalist.org http://127.0.0.1:4100; media-src"),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("connect-src 'self' ipc: http://127.0.0.1:27123 https://127.0.0.1:27124 "
                        "http://127.0.0.1:4200 "),
            std::string::npos)
      << policy;
  for (const char* absent : {"tile.openstreetmap.org", "nominatim.openstreetmap.org", "4300",
                             "4400", "velmora.app", "googleapis", "admiralty", "accounts.google"}) {
    EXPECT_EQ(policy.find(absent), std::string::npos) << absent << " in " << policy;
  }
}

TEST(EndpointsFile, OverridesKeyByKeyAndKeepsTheRest) {
  TempDir dir;
  const Endpoints defaults = velmora::defaultEndpoints();
  const auto file = dir.write(
      "e.json", R"({"tiles": "http://127.0.0.1:9/{z}/{x}/{y}.png", "extra": "http://x"})");
  const Endpoints merged = velmora::mergeEndpointsFile(defaults, file);
  EXPECT_EQ(merged["tiles"], "http://127.0.0.1:9/{z}/{x}/{y}.png");
  EXPECT_EQ(merged["extra"], "http://x");
  EXPECT_EQ(merged["nominatim"], defaults["nominatim"]);
  EXPECT_EQ(merged.size(), defaults.size() + 1);
}

TEST(EndpointsFile, UnusableFilesAreRefusedWithTheirName) {
  TempDir dir;
  const Endpoints defaults = velmora::defaultEndpoints();
  const std::map<std::string, std::filesystem::path> cases = {
      {"missing", dir.path() / "absent.json"},
      {"folder", dir.path()},
      {"not json", dir.write("a.json", "{tiles:")},
      {"array", dir.write("b.json", R"(["https://x"])")},
      {"number value", dir.write("c.json", R"({"tiles": 4})")},
      {"null value", dir.write("d.json", R"({"tiles": null})")},
  };
  for (const auto& [label, path] : cases) {
    try {
      velmora::mergeEndpointsFile(defaults, path);
      ADD_FAILURE() << label << " was accepted";
    } catch (const velmora::EndpointsError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(path.string()), std::string::npos) << label << ": " << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << label;
    }
  }
}

}  // namespace

TEST(Policy, TheTablePlacesEachKey) {
  const Endpoints endpoints = velmora::parseEndpoints(
      R"({"a": "https://a.example/x", "b": "https://b.example", "c": "https://c.example", "d": "https://d.example"})");
  const auto table = velmora::parseEndpointPolicy(
      R"({"img-src": ["b", "a"], "connect-src": ["c", "missing"], "native-only": ["d"]})");
  const std::string policy = velmora::buildContentSecurityPolicy(endpoints, table, "");
  EXPECT_NE(policy.find("img-src 'self' data: https://b.example https://a.example;"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self' ipc: https://c.example;"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("d.example"), std::string::npos) << policy;

  for (const char* bad : {"[]", R"({"img-src": "tiles"})", R"({"img-src": [1]})", "{"}) {
    EXPECT_THROW(velmora::parseEndpointPolicy(bad), velmora::EndpointsError) << bad;
  }
}
