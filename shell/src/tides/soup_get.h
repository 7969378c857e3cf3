// The tide command's HTTP client: libsoup 3, TLS certificates always verified, a fresh
// session per request, driven on the calling worker thread.
#pragma once

#include "tides/tide_fetch.h"

namespace velmora::tides {

HttpAnswer soupGet(const std::string& url, const std::string& key);

}  // namespace velmora::tides
