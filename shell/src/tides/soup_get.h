// The tide command's GET over the shell's HTTP client (http/soup_client.h).
#pragma once

#include <gio/gio.h>

#include "tides/tide_fetch.h"

namespace velmora::tides {

// Ends early, as a failure, once `cancellable` (may be null) is cancelled.
HttpAnswer soupGet(const std::string& url, const std::string& key, GCancellable* cancellable);

}  // namespace velmora::tides
