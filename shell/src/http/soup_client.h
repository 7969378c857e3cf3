// The shell's HTTP client: libsoup 3 with the system's TLS database (a certificate that does
// not verify fails the request), a fresh session per request, no redirects followed (a
// credential header would go wherever one points), on a main context of the caller's own,
// so it runs on a worker thread and never touches the GTK main loop.
#pragma once

#include <gio/gio.h>

#include "http/http_client.h"

namespace velmora::http {

// Ends early, as a failure, once `cancellable` (may be null) is cancelled. Only http and
// https addresses are sent.
Answer soupSend(const Request& request, GCancellable* cancellable);

}  // namespace velmora::http
