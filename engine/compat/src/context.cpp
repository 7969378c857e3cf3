/*
 * Implements the library context, which here carries the log settings: a level, a handler and the
 * handler's userdata. The public functions store these, and dc_compat_log reads them each time the
 * layer has something to report, so a change takes effect with the next message.
 */
#include <cstdarg>
#include <cstdio>
#include <new>

#include <libdivecomputer/version.h>

#include "internal.h"

extern "C" {

dc_status_t dc_context_new(dc_context_t** context) {
  if (!context) return DC_STATUS_INVALIDARGS;
  *context = new (std::nothrow) dc_context_t();
  // With nothrow, a failed allocation yields NULL and becomes a status, so no exception crosses
  // the C interface.
  return *context ? DC_STATUS_SUCCESS : DC_STATUS_NOMEMORY;
}

dc_status_t dc_context_free(dc_context_t* context) {
  delete context;
  return DC_STATUS_SUCCESS;
}

dc_status_t dc_context_set_loglevel(dc_context_t* context, dc_loglevel_t loglevel) {
  if (!context) return DC_STATUS_INVALIDARGS;
  context->level = loglevel;
  return DC_STATUS_SUCCESS;
}

dc_status_t dc_context_set_logfunc(dc_context_t* context, dc_logfunc_t logfunc, void* userdata) {
  if (!context) return DC_STATUS_INVALIDARGS;
  context->logfunc = logfunc;
  context->userdata = userdata;
  return DC_STATUS_SUCCESS;
}

const char* dc_version(dc_version_t* version) {
  if (version) *version = dc_version_t{0, 9, 0};
  return "0.9.0 (velmora compat)";
}

}  // extern "C"

void dc_compat_log(dc_context_t* context, dc_loglevel_t level, const char* file, unsigned int line,
                   const char* function, const char* format, ...) {
  // Filters before any formatting is done. At DC_LOGLEVEL_WARNING (2), an error (1) passes and an
  // info message (3) is dropped.
  if (!context || !context->logfunc || level > context->level) return;
  char message[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off, and the result is still terminated.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  context->logfunc(context, level, file, line, function, message, context->userdata);
}
