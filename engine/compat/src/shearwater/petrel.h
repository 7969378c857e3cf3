// Entry points of the Shearwater Petrel-family driver.
#ifndef VELMORA_SHEARWATER_PETREL_H
#define VELMORA_SHEARWATER_PETREL_H

#include "../internal.h"

namespace shearwater {

dc_status_t OpenPetrel(dc_device_t** out, dc_context_t* context, dc_iostream_t* stream);
dc_status_t NewPnfParser(dc_parser_t** out, dc_context_t* context, const unsigned char* data,
                         size_t size);

}  // namespace shearwater

#endif
