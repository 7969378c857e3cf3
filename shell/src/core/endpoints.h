// The outside origins the front end talks to. Defaults ship with the front end
// (endpoints.json in the embedded asset table); `--endpoints FILE` overrides them key by
// key, which is how tests and deployments point every service somewhere else.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora {

// Key order is kept so the served file reads like the shipped one.
using Endpoints = nlohmann::ordered_json;

// A refused endpoints file; what() is the one line to print, naming the file.
class EndpointsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses an endpoints document: a JSON object whose values are all texts. Throws
// EndpointsError with the reason (no file name) otherwise.
Endpoints parseEndpoints(std::string_view text);

// The defaults embedded with the front end. Throws std::runtime_error when they are
// missing or malformed (a broken build).
Endpoints defaultEndpoints();

// `defaults` with every key of `overrideFile` replacing its value. Throws EndpointsError
// when the file cannot be read or parsed, or is not an object of texts.
Endpoints mergeEndpointsFile(const Endpoints& defaults, const std::filesystem::path& overrideFile);

// Where the page may reach each endpoint: a policy directive ("img-src", "connect-src")
// naming its keys in order, or "native-only" for services only native commands call. The
// table ships beside the defaults (endpoint-policy.json), so the keys are named once for
// the shell and the front end alike.
using EndpointPolicy = nlohmann::ordered_json;

// Parses the policy table: an object of arrays of texts. Throws EndpointsError otherwise.
EndpointPolicy parseEndpointPolicy(std::string_view text);

// The table embedded with the front end; std::runtime_error when missing or malformed.
EndpointPolicy defaultEndpointPolicy();

// The value of `key`, when present and a text.
std::optional<std::string> endpoint(const Endpoints& endpoints, std::string_view key);

}  // namespace velmora
