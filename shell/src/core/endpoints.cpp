/*
 * Loads two JSON documents, the endpoint URLs and the policy table, from the embedded assets, and
 * lays an override file over the URLs. Both parsers check the shape and throw EndpointsError
 * without saying which document failed; the code that calls them here catches it and adds the
 * name. A malformed embedded document surfaces as a plain std::runtime_error, a malformed override
 * file as EndpointsError.
 */
#include "core/endpoints.h"

#include <fstream>
#include <sstream>

#include "core/assets.h"

namespace velmora {

namespace {

// A file shipped with the front end, read with `parse`. Missing or unusable means a broken
// build, not a user's mistake.
template <typename Parse>
auto parseEmbedded(const char* name, Parse parse) {
  const EmbeddedAsset* asset = findEmbeddedAsset(name);
  if (!asset) throw std::runtime_error(std::string("the embedded front end has no ") + name);
  try {
    return parse(inflateAsset(*asset));
  } catch (const EndpointsError& e) {
    throw std::runtime_error(std::string("the embedded ") + name + " is unusable: " + e.what());
  }
}

}  // namespace

Endpoints parseEndpoints(std::string_view text) {
  Endpoints doc = Endpoints::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) throw EndpointsError("not valid JSON");
  if (!doc.is_object()) throw EndpointsError("not a JSON object");
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) throw EndpointsError("the value of \"" + key + "\" is not a text");
  }
  return doc;
}

Endpoints defaultEndpoints() { return parseEmbedded("endpoints.json", parseEndpoints); }

EndpointPolicy parseEndpointPolicy(std::string_view text) {
  EndpointPolicy doc = EndpointPolicy::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) throw EndpointsError("not a JSON object");
  for (const auto& [directive, keys] : doc.items()) {
    // Starts false for a row that is not an array, and the && keeps it so whatever the loop finds.
    // An empty array passes, as a directive without keys.
    bool texts = keys.is_array();
    for (const auto& k : keys) texts = texts && k.is_string();
    if (!texts) throw EndpointsError("\"" + directive + "\" is not a list of endpoint keys");
  }
  return doc;
}

EndpointPolicy defaultEndpointPolicy() { return parseEmbedded("endpoint-policy.json", parseEndpointPolicy); }

Endpoints mergeEndpointsFile(const Endpoints& defaults, const std::filesystem::path& overrideFile) {
  const std::string name = overrideFile.string();
  std::ifstream in(overrideFile, std::ios::binary);
  std::ostringstream text;
  // An empty file sets the fail bit of `text`, not of `in`, so it passes the check below and the
  // parser refuses it as invalid JSON. Opening a folder can succeed on Linux, hence the separate
  // test for one.
  if (in) text << in.rdbuf();
  if (!in || in.bad() || std::filesystem::is_directory(overrideFile)) {
    throw EndpointsError("velmora: cannot read endpoints file " + name);
  }
  Endpoints overrides;
  try {
    overrides = parseEndpoints(text.str());
  } catch (const EndpointsError& e) {
    throw EndpointsError("velmora: endpoints file " + name + " is unusable: " + e.what());
  }
  Endpoints merged = defaults;
  // A known key keeps its place and takes the new value; an unknown one is appended.
  for (const auto& [key, value] : overrides.items()) merged[key] = value;
  return merged;
}

std::optional<std::string> endpoint(const Endpoints& endpoints, std::string_view key) {
  auto it = endpoints.find(key);
  if (it == endpoints.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace velmora
