/*
 * Serves the library's C callbacks from a TransportStream passed as userdata. A read drains the
 * stream's pending bytes and asks the transport for more only when none are left, while writes and
 * sleeps go straight through. TransportCallbacks hands the functions over as one table.
 */
#include "stream.h"

#include <cstring>

namespace velmora {
namespace {

dc_status_t StreamRead(void* userdata, void* data, size_t size, size_t* actual) {
  auto* stream = static_cast<TransportStream*>(userdata);
  *actual = 0;
  if (stream->pending.empty()) stream->pending = stream->transport->Read(size);
  if (stream->pending.empty()) return DC_STATUS_TIMEOUT;
  // With 20 bytes pending, a request for 4 gives 4 and leaves 16; a request for 32 gives just the
  // 20, which the library learns from actual.
  const size_t n = stream->pending.size() < size ? stream->pending.size() : size;
  std::memcpy(data, stream->pending.data(), n);
  stream->pending.erase(stream->pending.begin(), stream->pending.begin() + n);
  *actual = n;
  return DC_STATUS_SUCCESS;
}

dc_status_t StreamWrite(void* userdata, const void* data, size_t size, size_t* actual) {
  static_cast<TransportStream*>(userdata)->transport->Write(static_cast<const uint8_t*>(data),
                                                            size);
  *actual = size;
  return DC_STATUS_SUCCESS;
}

dc_status_t StreamSleep(void* userdata, unsigned int milliseconds) {
  static_cast<TransportStream*>(userdata)->transport->Sleep(milliseconds);
  return DC_STATUS_SUCCESS;
}

// The caller owns the link and closes it itself.
dc_status_t StreamClose(void*) { return DC_STATUS_SUCCESS; }

}  // namespace

dc_custom_cbs_t TransportCallbacks() {
  dc_custom_cbs_t callbacks{};
  callbacks.read = StreamRead;
  callbacks.write = StreamWrite;
  callbacks.sleep = StreamSleep;
  callbacks.close = StreamClose;
  return callbacks;
}

}  // namespace velmora
