// The content-security policy every page of the app origin is served with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/endpoints.h"

namespace velmora {

// scheme://host[:port] of an absolute http(s) URL, lower-cased; a "{s}." tile-subdomain
// placeholder in the host becomes "*.". nullopt for anything that is not such a URL or
// whose host carries characters that could break out of a policy source.
std::optional<std::string> originOf(std::string_view url);

// The policy, directive by directive, with the service origins taken from the effective
// endpoints where `policy` places their keys, and media served from `mediaOrigin` (the
// loopback media server). Keys the table leaves out, and native-only ones, are not listed.
std::string buildContentSecurityPolicy(const Endpoints& endpoints, const EndpointPolicy& policy,
                                       const std::string& mediaOrigin);

}  // namespace velmora
