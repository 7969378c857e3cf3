/*
 * Builds the connector's six addresses from three configured origins, checking each origin before
 * a path is joined to it. The origins are checked in turn, and the first one missing or refused
 * decides the error.
 */
#include "drive/drive_endpoints.h"

#include <glib.h>

#include "drive/drive_texts.h"

namespace velmora::drive {

namespace {

bool loopbackHost(const char* host) {
  return g_strcmp0(host, "127.0.0.1") == 0 || g_strcmp0(host, "::1") == 0 ||
         g_ascii_strcasecmp(host ? host : "", "localhost") == 0;
}

// The origin of `key` without a trailing '/', or the refusal.
std::variant<std::string, std::string> origin(const Endpoints& endpoints, const char* key) {
  using Result = std::variant<std::string, std::string>;
  const auto value = endpoint(endpoints, key);
  if (!value || value->empty())
    return Result(std::in_place_index<1>, drive_text::kEndpointMissing + std::string(key));
  GUri* uri = g_uri_parse(value->c_str(), G_URI_FLAGS_NONE, nullptr);
  bool usable = false;
  if (uri) {
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    usable = host && *host &&
             (g_ascii_strcasecmp(scheme, "https") == 0 ||
              (g_ascii_strcasecmp(scheme, "http") == 0 && loopbackHost(host)));
    // scheme and host point into uri, so they must not be used after this.
    g_uri_unref(uri);
  }
  if (!usable)
    return Result(std::in_place_index<1>, drive_text::kEndpointNotHttps + std::string(key));
  std::string text = *value;
  while (!text.empty() && text.back() == '/') text.pop_back();
  // Both alternatives are strings, so only the index tells an origin from a refusal.
  return Result(std::in_place_index<0>, std::move(text));
}

}  // namespace

std::variant<DriveEndpoints, std::string> driveEndpoints(const Endpoints& endpoints) {
  const auto accounts = origin(endpoints, "googleAccounts");
  if (accounts.index() == 1) return std::get<1>(accounts);
  const auto oauth = origin(endpoints, "googleOAuth");
  if (oauth.index() == 1) return std::get<1>(oauth);
  const auto apis = origin(endpoints, "googleApis");
  if (apis.index() == 1) return std::get<1>(apis);
  const std::string& a = std::get<0>(accounts);
  const std::string& o = std::get<0>(oauth);
  const std::string& g = std::get<0>(apis);
  return DriveEndpoints{
      a + "/o/oauth2/v2/auth",      o + "/token",         o + "/revoke", g + "/drive/v3/files",
      g + "/upload/drive/v3/files", g + "/drive/v3/about"};
}

}  // namespace velmora::drive
