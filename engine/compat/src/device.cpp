// Handles of the API, dispatched to the family drivers this layer has.
#include "internal.h"
#include "shearwater/petrel.h"
#include "suunto/eonsteel.h"

extern "C" {

// Once the arguments pass, *device is null until a driver fills it, so a failed open leaves no
// stale handle. The Suunto driver is told the model here; the Petrel one asks the computer for it
// during the download.
dc_status_t dc_device_open(dc_device_t** device, dc_context_t* context, dc_descriptor_t* descriptor,
                           dc_iostream_t* iostream) {
  if (!device || !descriptor || !iostream) return DC_STATUS_INVALIDARGS;
  *device = nullptr;
  if (descriptor->family == DC_FAMILY_SHEARWATER_PETREL) {
    return shearwater::OpenPetrel(device, context, iostream);
  }
  if (descriptor->family == DC_FAMILY_SUUNTO_EONSTEEL) {
    return suunto::OpenEonSteel(device, context, iostream, descriptor->model);
  }
  DC_LOG_ERROR(context, "No driver for %s %s in this build.", descriptor->vendor,
               descriptor->product);
  return DC_STATUS_UNSUPPORTED;
}

dc_family_t dc_device_get_type(dc_device_t* device) {
  return device ? device->family : DC_FAMILY_NULL;
}

// A device holds one callback, and a second call replaces it together with its mask. Set it before
// dc_device_foreach, from which the Petrel driver emits its progress and identity events.
dc_status_t dc_device_set_events(dc_device_t* device, unsigned int events,
                                 dc_event_callback_t callback, void* userdata) {
  if (!device) return DC_STATUS_INVALIDARGS;
  device->events = events;
  device->events_callback = callback;
  device->events_userdata = userdata;
  return DC_STATUS_SUCCESS;
}

// The Petrel driver compares the stored value while it lists the dives, so it has to be set before
// dc_device_foreach to shorten that download.
dc_status_t dc_device_set_fingerprint(dc_device_t* device, const unsigned char data[],
                                      unsigned int size) {
  if (!device) return DC_STATUS_INVALIDARGS;
  return device->set_fingerprint(data, size);
}

dc_status_t dc_device_foreach(dc_device_t* device, dc_dive_callback_t callback, void* userdata) {
  if (!device) return DC_STATUS_INVALIDARGS;
  return device->foreach_dive(callback, userdata);
}

dc_status_t dc_device_close(dc_device_t* device) {
  if (!device) return DC_STATUS_SUCCESS;
  // The driver closes before its object goes: the Petrel one still sends a command over the
  // stream, which must therefore stay open until this returns.
  dc_status_t rc = device->close();
  delete device;
  return rc;
}

// The device's family picks the parser, so data must be a log of that family. The parser is given
// the context pointer, not the device.
dc_status_t dc_parser_new(dc_parser_t** parser, dc_device_t* device, const unsigned char data[],
                          size_t size) {
  if (!parser || !device || (!data && size)) return DC_STATUS_INVALIDARGS;
  *parser = nullptr;
  if (device->family == DC_FAMILY_SHEARWATER_PETREL) {
    return shearwater::NewPnfParser(parser, device->context, data, size);
  }
  if (device->family == DC_FAMILY_SUUNTO_EONSTEEL) {
    return suunto::NewSbemParser(parser, device->context, data, size);
  }
  return DC_STATUS_UNSUPPORTED;
}

dc_status_t dc_parser_get_datetime(dc_parser_t* parser, dc_datetime_t* datetime) {
  if (!parser || !datetime) return DC_STATUS_INVALIDARGS;
  return parser->datetime(datetime);
}

dc_status_t dc_parser_get_field(dc_parser_t* parser, dc_field_type_t type, unsigned int flags,
                                void* value) {
  if (!parser) return DC_STATUS_INVALIDARGS;
  // A null value is left to the parser; the Petrel one answers success without writing anything,
  // provided the log indexes. For a gas mix, flags is the zero-based index, so 1 asks for the
  // second mix.
  return parser->field(type, flags, value);
}

dc_status_t dc_parser_samples_foreach(dc_parser_t* parser, dc_sample_callback_t callback,
                                      void* userdata) {
  if (!parser) return DC_STATUS_INVALIDARGS;
  return parser->samples(callback, userdata);
}

dc_status_t dc_parser_destroy(dc_parser_t* parser) {
  delete parser;
  return DC_STATUS_SUCCESS;
}

}  // extern "C"
