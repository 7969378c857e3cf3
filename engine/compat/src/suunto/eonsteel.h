// Entry points of the Suunto EON Steel-family driver (EON Steel, EON Steel Black, EON Core,
// D5).
#ifndef VELMORA_SUUNTO_EONSTEEL_H
#define VELMORA_SUUNTO_EONSTEEL_H

#include "../internal.h"

namespace suunto {

// model: the descriptor's, used when the unit's own name is not one this driver knows.
dc_status_t OpenEonSteel(dc_device_t** out, dc_context_t* context, dc_iostream_t* stream,
                         unsigned model);
dc_status_t NewSbemParser(dc_parser_t** out, dc_context_t* context, const unsigned char* data,
                          size_t size);

}  // namespace suunto

#endif
