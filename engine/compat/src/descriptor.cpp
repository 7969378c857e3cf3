// The families this layer knows, named as libdivecomputer names them. The Shearwater
// Petrel and Suunto EON Steel families have drivers here; the others open as unsupported.
#include <cstring>
#include <new>

#include <velmora_compat.h>
#include "internal.h"

namespace {

constexpr unsigned int kBle = DC_TRANSPORT_BLE;
constexpr unsigned int kBt = DC_TRANSPORT_BLUETOOTH;
constexpr unsigned int kUsbHid = DC_TRANSPORT_USBHID;

const dc_descriptor_t kDescriptors[] = {
    // Classic Bluetooth and serial only: no driver here, so a run asked for it ends
    // "unsupported", as a family the build cannot speak must.
    {"Shearwater", "Predator", DC_FAMILY_SHEARWATER_PREDATOR, 2, DC_TRANSPORT_SERIAL | kBt},
    {"Shearwater", "Petrel", DC_FAMILY_SHEARWATER_PETREL, 3, DC_TRANSPORT_SERIAL | kBt},
    {"Shearwater", "Petrel 2", DC_FAMILY_SHEARWATER_PETREL, 3, DC_TRANSPORT_SERIAL | kBt | kBle},
    {"Shearwater", "Nerd", DC_FAMILY_SHEARWATER_PETREL, 4, DC_TRANSPORT_SERIAL | kBt},
    {"Shearwater", "Perdix", DC_FAMILY_SHEARWATER_PETREL, 5, DC_TRANSPORT_SERIAL | kBt | kBle},
    {"Shearwater", "Perdix AI", DC_FAMILY_SHEARWATER_PETREL, 6, kBle},
    {"Shearwater", "Nerd 2", DC_FAMILY_SHEARWATER_PETREL, 7, kBle},
    {"Shearwater", "Teric", DC_FAMILY_SHEARWATER_PETREL, 8, kBle},
    {"Shearwater", "Peregrine", DC_FAMILY_SHEARWATER_PETREL, 9, kBle},
    {"Shearwater", "Petrel 3", DC_FAMILY_SHEARWATER_PETREL, 10, kBle},
    {"Shearwater", "Perdix 2", DC_FAMILY_SHEARWATER_PETREL, 11, kBle},
    {"Shearwater", "Tern", DC_FAMILY_SHEARWATER_PETREL, 12, kBle},
    {"Shearwater", "Peregrine TX", DC_FAMILY_SHEARWATER_PETREL, 13, kBle},
    {"Suunto", "EON Steel", DC_FAMILY_SUUNTO_EONSTEEL, 0, kUsbHid | kBle},
    {"Suunto", "EON Core", DC_FAMILY_SUUNTO_EONSTEEL, 1, kUsbHid | kBle},
    {"Suunto", "D5", DC_FAMILY_SUUNTO_EONSTEEL, 2, kUsbHid | kBle},
    {"Suunto", "EON Steel Black", DC_FAMILY_SUUNTO_EONSTEEL, 3, kUsbHid | kBle},
};
constexpr size_t kCount = sizeof kDescriptors / sizeof kDescriptors[0];

}  // namespace

struct dc_iterator_t {
  size_t next = 0;
};

bool velmora_compat_family_supported(dc_family_t family) {
  return family == DC_FAMILY_SHEARWATER_PETREL || family == DC_FAMILY_SUUNTO_EONSTEEL;
}

extern "C" {

dc_status_t dc_descriptor_iterator_new(dc_iterator_t** iterator, dc_context_t*) {
  if (!iterator) return DC_STATUS_INVALIDARGS;
  *iterator = new (std::nothrow) dc_iterator_t();
  return *iterator ? DC_STATUS_SUCCESS : DC_STATUS_NOMEMORY;
}

dc_status_t dc_iterator_next(dc_iterator_t* iterator, void* item) {
  if (!iterator || !item) return DC_STATUS_INVALIDARGS;
  if (iterator->next >= kCount) return DC_STATUS_DONE;
  // Each descriptor handed out is a copy the caller frees, as with the real library.
  auto* copy = new (std::nothrow) dc_descriptor_t(kDescriptors[iterator->next++]);
  if (!copy) return DC_STATUS_NOMEMORY;
  *static_cast<dc_descriptor_t**>(item) = copy;
  return DC_STATUS_SUCCESS;
}

dc_status_t dc_iterator_free(dc_iterator_t* iterator) {
  delete iterator;
  return DC_STATUS_SUCCESS;
}

void dc_descriptor_free(dc_descriptor_t* descriptor) { delete descriptor; }
const char* dc_descriptor_get_vendor(dc_descriptor_t* d) { return d ? d->vendor : nullptr; }
const char* dc_descriptor_get_product(dc_descriptor_t* d) { return d ? d->product : nullptr; }
dc_family_t dc_descriptor_get_type(dc_descriptor_t* d) { return d ? d->family : DC_FAMILY_NULL; }
unsigned int dc_descriptor_get_model(dc_descriptor_t* d) { return d ? d->model : 0; }
unsigned int dc_descriptor_get_transports(dc_descriptor_t* d) { return d ? d->transports : 0; }

}  // extern "C"
