// Generic iterator (libdivecomputer 0.9 API subset).
#ifndef DC_ITERATOR_H
#define DC_ITERATOR_H

#include "common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dc_iterator_t dc_iterator_t;

// DC_STATUS_DONE once every item has been handed out.
dc_status_t dc_iterator_next(dc_iterator_t* iterator, void* item);
dc_status_t dc_iterator_free(dc_iterator_t* iterator);

#ifdef __cplusplus
}
#endif
#endif
