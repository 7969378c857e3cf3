// Device descriptors (libdivecomputer 0.9 API subset).
#ifndef DC_DESCRIPTOR_H
#define DC_DESCRIPTOR_H

#include "context.h"
#include "iterator.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dc_descriptor_t dc_descriptor_t;

// Each dc_iterator_next on this iterator hands out a dc_descriptor_t pointer, which the caller
// releases with dc_descriptor_free; the iterator itself goes to dc_iterator_free.
dc_status_t dc_descriptor_iterator_new(dc_iterator_t** iterator, dc_context_t* context);
void dc_descriptor_free(dc_descriptor_t* descriptor);
const char* dc_descriptor_get_vendor(dc_descriptor_t* descriptor);
const char* dc_descriptor_get_product(dc_descriptor_t* descriptor);
dc_family_t dc_descriptor_get_type(dc_descriptor_t* descriptor);
unsigned int dc_descriptor_get_model(dc_descriptor_t* descriptor);
// A mask of dc_transport_t bits: a model with serial and BLE gives 1 | 32 = 33.
unsigned int dc_descriptor_get_transports(dc_descriptor_t* descriptor);

#ifdef __cplusplus
}
#endif
#endif
