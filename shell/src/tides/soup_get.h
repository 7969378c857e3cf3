// The tide command's HTTP client: libsoup 3, TLS certificates always verified, a fresh
// session per request, driven on the calling worker thread.
#pragma once

#include <gio/gio.h>

#include "tides/tide_fetch.h"

namespace velmora::tides {

// Ends early, as a failure, once `cancellable` (may be null) is cancelled.
HttpAnswer soupGet(const std::string& url, const std::string& key, GCancellable* cancellable);

}  // namespace velmora::tides
