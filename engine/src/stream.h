// The caller's transport as the library's custom stream sees it.
#ifndef VELMORA_STREAM_H
#define VELMORA_STREAM_H

#include <libdivecomputer/custom.h>

#include "engine.h"

namespace velmora {

// A transport that hands back more than was asked for keeps the rest for the next read, so
// the library sees at most what it asked for and never bytes of two packets joined.
struct TransportStream {
  EngineTransport* transport;
  std::vector<uint8_t> pending;
};

// read, write, sleep and close over a TransportStream; the rest stays unsupported, so no
// driver can reach line control or serial settings.
dc_custom_cbs_t TransportCallbacks();

}  // namespace velmora

#endif
