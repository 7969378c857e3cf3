// I/O streams (libdivecomputer 0.9 API subset).
#ifndef DC_IOSTREAM_H
#define DC_IOSTREAM_H

#include <stddef.h>

#include "context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dc_iostream_t dc_iostream_t;

// Parity, stop bits and flow control matter to serial links; a custom stream receives them through
// its configure callback.
typedef enum dc_parity_t {
  DC_PARITY_NONE,
  DC_PARITY_ODD,
  DC_PARITY_EVEN,
  DC_PARITY_MARK,
  DC_PARITY_SPACE
} dc_parity_t;

typedef enum dc_stopbits_t {
  DC_STOPBITS_ONE,
  DC_STOPBITS_ONEPOINTFIVE,
  DC_STOPBITS_TWO
} dc_stopbits_t;

typedef enum dc_flowcontrol_t {
  DC_FLOWCONTROL_NONE,
  DC_FLOWCONTROL_HARDWARE,
  DC_FLOWCONTROL_SOFTWARE
} dc_flowcontrol_t;

// Bits rather than a plain list: ALL is 1 | 2 = 3, so test a direction with & and not with ==.
typedef enum dc_direction_t {
  DC_DIRECTION_INPUT = 0x01,
  DC_DIRECTION_OUTPUT = 0x02,
  DC_DIRECTION_ALL = DC_DIRECTION_INPUT | DC_DIRECTION_OUTPUT
} dc_direction_t;

dc_transport_t dc_iostream_get_transport(dc_iostream_t* iostream);
// Look at actual as well as the status, since fewer than size bytes may have arrived.
dc_status_t dc_iostream_read(dc_iostream_t* iostream, void* data, size_t size, size_t* actual);
dc_status_t dc_iostream_write(dc_iostream_t* iostream, const void* data, size_t size,
                              size_t* actual);
// Waiting through the stream lets a custom stream supply its own way to sleep.
dc_status_t dc_iostream_sleep(dc_iostream_t* iostream, unsigned int milliseconds);
dc_status_t dc_iostream_close(dc_iostream_t* iostream);

#ifdef __cplusplus
}
#endif
#endif
