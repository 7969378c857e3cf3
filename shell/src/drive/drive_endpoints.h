// Where the connector's requests go. The paths are Google's published ones; the three
// origins come from the endpoints file (googleAccounts, googleOAuth, googleApis), so tests
// and deployments can point them elsewhere.
#pragma once

#include <string>
#include <variant>

#include "core/endpoints.h"

namespace velmora::drive {

struct DriveEndpoints {
  std::string authorize;  // consent page, opened in the browser
  std::string token;
  std::string revoke;
  std::string files;   // Drive v3 files collection
  std::string upload;  // Drive v3 upload collection
  std::string about;   // Drive v3 about resource
};

// The six addresses, or why they cannot be made: a key missing, or an origin that is not
// https. Tokens and the client secret travel to these, so plain http is accepted only on
// this computer (127.0.0.1, ::1, localhost).
std::variant<DriveEndpoints, std::string> driveEndpoints(const Endpoints& endpoints);

}  // namespace velmora::drive
