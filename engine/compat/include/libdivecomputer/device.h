// Devices, their events and the dive download (libdivecomputer 0.9 API subset).
#ifndef DC_DEVICE_H
#define DC_DEVICE_H

#include "descriptor.h"
#include "iostream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dc_device_t dc_device_t;

// Single bits, so that several can be joined in the events mask of dc_device_set_events: progress
// and devinfo together are 2 | 4 = 6.
typedef enum dc_event_type_t {
  DC_EVENT_WAITING = (1 << 0),
  DC_EVENT_PROGRESS = (1 << 1),
  DC_EVENT_DEVINFO = (1 << 2),
  DC_EVENT_CLOCK = (1 << 3),
  DC_EVENT_VENDOR = (1 << 4)
} dc_event_type_t;

// Progress is the ratio of current to maximum; the units are the driver's own, so neither number
// means much alone.
typedef struct dc_event_progress_t {
  unsigned int current;
  unsigned int maximum;
} dc_event_progress_t;

typedef struct dc_event_devinfo_t {
  unsigned int model;
  unsigned int firmware;
  unsigned int serial;
} dc_event_devinfo_t;

// The event decides the type behind data: dc_event_progress_t for DC_EVENT_PROGRESS,
// dc_event_devinfo_t for DC_EVENT_DEVINFO. Check it before casting.
typedef void (*dc_event_callback_t)(dc_device_t* device, dc_event_type_t event, const void* data,
                                    void* userdata);

// Returns non-zero to go on with the next dive.
typedef int (*dc_dive_callback_t)(const unsigned char* data, unsigned int size,
                                  const unsigned char* fingerprint, unsigned int fsize,
                                  void* userdata);

dc_status_t dc_device_open(dc_device_t** device, dc_context_t* context, dc_descriptor_t* descriptor,
                           dc_iostream_t* iostream);
dc_family_t dc_device_get_type(dc_device_t* device);
// Register before dc_device_foreach, as events are raised while the download runs.
dc_status_t dc_device_set_events(dc_device_t* device, unsigned int events,
                                 dc_event_callback_t callback, void* userdata);
// Marks the last dive already held, using the fingerprint bytes an earlier dive callback received,
// so that a download can stop there. It too must be set before dc_device_foreach.
dc_status_t dc_device_set_fingerprint(dc_device_t* device, const unsigned char data[],
                                      unsigned int size);
// Calls back once per dive, during this call; a callback that returns zero ends the download
// early.
dc_status_t dc_device_foreach(dc_device_t* device, dc_dive_callback_t callback, void* userdata);
dc_status_t dc_device_close(dc_device_t* device);

#ifdef __cplusplus
}
#endif
#endif
