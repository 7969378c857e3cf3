// The caller-supplied stream. Operations the caller left out answer "unsupported", which
// keeps line control and serial settings out of reach of every driver.
#include <new>

#include "internal.h"

extern "C" {

// The callback table is copied, so the caller may discard its own once this returns; userdata and
// context are kept as bare pointers and must stay valid for as long as the stream uses them. On
// failure *iostream is left as it was.
dc_status_t dc_custom_open(dc_iostream_t** iostream, dc_context_t* context,
                           dc_transport_t transport, const dc_custom_cbs_t* callbacks,
                           void* userdata) {
  if (!iostream || !callbacks) return DC_STATUS_INVALIDARGS;
  auto* stream = new (std::nothrow) dc_iostream_t();
  if (!stream) return DC_STATUS_NOMEMORY;
  stream->context = context;
  stream->transport = transport;
  stream->callbacks = *callbacks;
  stream->userdata = userdata;
  *iostream = stream;
  return DC_STATUS_SUCCESS;
}

dc_transport_t dc_iostream_get_transport(dc_iostream_t* iostream) {
  return iostream ? iostream->transport : DC_TRANSPORT_NONE;
}

dc_status_t dc_iostream_read(dc_iostream_t* iostream, void* data, size_t size, size_t* actual) {
  if (actual) *actual = 0;
  if (!iostream) return DC_STATUS_INVALIDARGS;
  if (!iostream->callbacks.read) return DC_STATUS_UNSUPPORTED;
  size_t n = 0;
  // The count goes to a local because actual may be null, while the check below needs it either
  // way. A successful read of 0 bytes for a request of 20 becomes a timeout; a request for 0 bytes
  // stays a success.
  dc_status_t rc = iostream->callbacks.read(iostream->userdata, data, size, &n);
  // Nothing read is a silent device, never a success the driver would spin on.
  if (rc == DC_STATUS_SUCCESS && n == 0 && size > 0) rc = DC_STATUS_TIMEOUT;
  if (actual) *actual = n;
  return rc;
}

dc_status_t dc_iostream_write(dc_iostream_t* iostream, const void* data, size_t size,
                              size_t* actual) {
  if (actual) *actual = 0;
  if (!iostream) return DC_STATUS_INVALIDARGS;
  if (!iostream->callbacks.write) return DC_STATUS_UNSUPPORTED;
  size_t n = 0;
  dc_status_t rc = iostream->callbacks.write(iostream->userdata, data, size, &n);
  // The count is passed on even when the callback fails, so a partial write stays visible to the
  // caller.
  if (actual) *actual = n;
  return rc;
}

dc_status_t dc_iostream_sleep(dc_iostream_t* iostream, unsigned int milliseconds) {
  if (!iostream) return DC_STATUS_INVALIDARGS;
  if (!iostream->callbacks.sleep) return DC_STATUS_UNSUPPORTED;
  return iostream->callbacks.sleep(iostream->userdata, milliseconds);
}

dc_status_t dc_iostream_close(dc_iostream_t* iostream) {
  if (!iostream) return DC_STATUS_SUCCESS;
  dc_status_t rc = DC_STATUS_SUCCESS;
  if (iostream->callbacks.close) rc = iostream->callbacks.close(iostream->userdata);
  // The handle is freed even when the close callback reports an error, so it must not be used or
  // closed again, whatever is returned.
  delete iostream;
  return rc;
}

}  // extern "C"
