// Library context and its log handler (libdivecomputer 0.9 API subset).
#ifndef DC_CONTEXT_H
#define DC_CONTEXT_H

#include "common.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dc_context_t dc_context_t;

// Ordered from silent to most verbose; the numeric order matters, because a message is dropped
// when its level is greater than the context's.
typedef enum dc_loglevel_t {
  DC_LOGLEVEL_NONE,
  DC_LOGLEVEL_ERROR,
  DC_LOGLEVEL_WARNING,
  DC_LOGLEVEL_INFO,
  DC_LOGLEVEL_DEBUG,
  DC_LOGLEVEL_ALL
} dc_loglevel_t;

// The message arrives already formatted, in a buffer that lasts only for the call, so a handler
// that keeps it must copy it.
typedef void (*dc_logfunc_t)(dc_context_t* context, dc_loglevel_t loglevel, const char* file,
                             unsigned int line, const char* function, const char* message,
                             void* userdata);

dc_status_t dc_context_new(dc_context_t** context);
// Accepts NULL.
dc_status_t dc_context_free(dc_context_t* context);
dc_status_t dc_context_set_loglevel(dc_context_t* context, dc_loglevel_t loglevel);
dc_status_t dc_context_set_logfunc(dc_context_t* context, dc_logfunc_t logfunc, void* userdata);

#ifdef __cplusplus
}
#endif
#endif
