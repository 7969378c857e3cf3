// The objects behind the opaque handles of the API, shared by the compat sources only.
#ifndef VELMORA_COMPAT_INTERNAL_H
#define VELMORA_COMPAT_INTERNAL_H

#include <libdivecomputer/custom.h>
#include <libdivecomputer/device.h>
#include <libdivecomputer/parser.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct dc_context_t {
  dc_loglevel_t level = DC_LOGLEVEL_WARNING;
  dc_logfunc_t logfunc = nullptr;
  void* userdata = nullptr;
};

// The format string is parameter 6 and its values start at 7, which is what the attribute tells
// the compiler to check; adding or moving a parameter means changing both numbers.
void dc_compat_log(dc_context_t* context, dc_loglevel_t level, const char* file, unsigned int line,
                   const char* function, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

#define DC_LOG_ERROR(ctx, ...) \
  dc_compat_log((ctx), DC_LOGLEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define DC_LOG_WARNING(ctx, ...) \
  dc_compat_log((ctx), DC_LOGLEVEL_WARNING, __FILE__, __LINE__, __func__, __VA_ARGS__)

// The table in descriptor.cpp fills these fields by position, so their order matters. The two
// strings are borrowed pointers: copies of a descriptor share them, and freeing a copy leaves them
// alone.
struct dc_descriptor_t {
  const char* vendor;
  const char* product;
  dc_family_t family;
  unsigned int model;
  unsigned int transports;
};

struct dc_iostream_t {
  dc_context_t* context = nullptr;
  dc_transport_t transport = DC_TRANSPORT_NONE;
  // Value-initialised, so each callback starts null, which the stream functions test for before
  // calling.
  dc_custom_cbs_t callbacks{};
  void* userdata = nullptr;
};

// One family's driver; dc_device_t is the handle the API hands out.
struct dc_device_t {
  explicit dc_device_t(dc_context_t* ctx, dc_family_t fam) : context(ctx), family(fam) {}
  // Virtual because dc_device_close deletes the driver through this base type.
  virtual ~dc_device_t() = default;
  virtual dc_status_t set_fingerprint(const unsigned char data[], unsigned int size) = 0;
  virtual dc_status_t foreach_dive(dc_dive_callback_t callback, void* userdata) = 0;
  virtual dc_status_t close() = 0;

  // Calls back synchronously, and only when a callback is set and the event's bit is in the mask.
  // The Petrel driver passes structures from its own stack, so a callback must copy what it wants
  // to keep.
  void emit(dc_event_type_t event, const void* data) {
    if (events_callback && (events & event)) events_callback(this, event, data, events_userdata);
  }

  dc_context_t* context;
  dc_family_t family;
  unsigned int events = 0;
  dc_event_callback_t events_callback = nullptr;
  void* events_userdata = nullptr;
};

// Sets the fingerprint a download stops at (a dive's 4-byte stamp); none clears it.
inline dc_status_t dc_compat_store_fingerprint(uint8_t (&slot)[4], const unsigned char data[],
                                               unsigned int size) {
  // Checked before anything is written, so a wrong length leaves the earlier fingerprint in place.
  if (size && size != sizeof slot) return DC_STATUS_INVALIDARGS;
  if (size)
    std::memcpy(slot, data, size);
  else
    std::memset(slot, 0, sizeof slot);
  return DC_STATUS_SUCCESS;
}

struct dc_parser_t {
  // Copies the log into bytes, so a parser can index and reread it after the caller's buffer is
  // gone. Null data is acceptable with size 0 and gives an empty log.
  explicit dc_parser_t(dc_context_t* ctx, const unsigned char* data, size_t size)
      : context(ctx), bytes(data, data + size) {}
  virtual ~dc_parser_t() = default;
  virtual dc_status_t datetime(dc_datetime_t* out) = 0;
  virtual dc_status_t field(dc_field_type_t type, unsigned int flags, void* value) = 0;
  virtual dc_status_t samples(dc_sample_callback_t callback, void* userdata) = 0;

  dc_context_t* context;
  std::vector<uint8_t> bytes;
};

#endif
