// The family listing: every Bluetooth LE descriptor, and whether this build downloads it.
#include <libdivecomputer/descriptor.h>
#include <libdivecomputer/iterator.h>

#ifdef VELMORA_COMPAT
#include <velmora_compat.h>
#endif

#include "engine.h"

namespace velmora {

std::string SupportedFamiliesJson() {
  std::string json = "[";
  dc_context_t* context = nullptr;
  dc_iterator_t* iterator = nullptr;
  // Nothing has been created yet, so there is nothing to free. If just the iterator fails, the
  // result is also an empty array.
  if (dc_context_new(&context) != DC_STATUS_SUCCESS) return "[]";
  if (dc_descriptor_iterator_new(&iterator, context) == DC_STATUS_SUCCESS) {
    dc_descriptor_t* d = nullptr;
    while (dc_iterator_next(iterator, &d) == DC_STATUS_SUCCESS) {
      // The transports are a bit mask: a model that also has other links is still listed.
      if (dc_descriptor_get_transports(d) & DC_TRANSPORT_BLE) {
#ifdef VELMORA_COMPAT
        const bool supported = velmora_compat_family_supported(dc_descriptor_get_type(d));
#else
        const bool supported = true;
#endif
        // A length above 1 means an object already follows the opening bracket, so a comma is due.
        if (json.size() > 1) json += ",";
        json += std::string(R"({"vendor":")") + dc_descriptor_get_vendor(d) + R"(","product":")" +
                dc_descriptor_get_product(d) + R"(","supported":)" +
                (supported ? "true" : "false") + "}";
      }
      // The iterator hands over ownership, so descriptors without Bluetooth are freed here too.
      dc_descriptor_free(d);
    }
    dc_iterator_free(iterator);
  }
  dc_context_free(context);
  return json + "]";
}

}  // namespace velmora
