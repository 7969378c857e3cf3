// The Petrel-family download: identity, the manifest of dive headers (newest first), then
// each dive's compressed record stream, stopping at the caller's fingerprint.
#include <cstring>
#include <new>

#include "petrel.h"
#include "protocol.h"

namespace shearwater {
namespace {

constexpr uint32_t kManifestAddress = 0xE0000000;
constexpr uint32_t kManifestSize = 0x600;
constexpr uint32_t kDiveSize = 0xFFFFFF;
constexpr size_t kHeaderSize = 32;
constexpr size_t kHeadersPerPage = kManifestSize / kHeaderSize;
constexpr unsigned kLive = 0xA5C4;
constexpr unsigned kDeleted = 0x5A23;
// Far more dives than any unit holds; a computer that keeps sending full pages past this is
// not listing dives.
constexpr unsigned kMaxPages = 256;
constexpr unsigned kSteps = 10000;
constexpr unsigned kUnknownMaximum = 0xFFFFFFFF;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

unsigned ModelOf(unsigned hardware) {
  switch (hardware) {
    case 0x0101:
    case 0x0202:
      return 2;
    case 0x0404:
    case 0x0909:
      return 3;
    case 0x0505:
    case 0x0808:
    case 0x0838:
    case 0x08A5:
    case 0x0B0B:
    case 0x7828:
    case 0x7B2C:
    case 0x8838:
      return 3;
    case 0x0606:
    case 0x0A0A:
      return 4;
    case 0x0707:
      return 5;
    case 0x0C0D:
    case 0x7C2D:
    case 0x8D6C:
      return 6;
    case 0x0E0D:
    case 0x7E2D:
      return 7;
    case 0x0F0F:
    case 0x1F0A:
    case 0x1F0F:
      return 8;
    case 0x1512:
      return 9;
    case 0xB407:
      return 10;
    case 0x704C:
    case 0xC407:
    case 0xC964:
    case 0x9C64:
      return 11;
    case 0xC0E0:
      return 12;
    case 0x1712:
      return 13;
    default:
      return 0;
  }
}

class PetrelDevice : public dc_device_t {
 public:
  PetrelDevice(dc_context_t* context, dc_iostream_t* stream)
      : dc_device_t(context, DC_FAMILY_SHEARWATER_PETREL), link_(context, stream) {}

  dc_status_t set_fingerprint(const unsigned char data[], unsigned int size) override {
    return dc_compat_store_fingerprint(fingerprint_, data, size);
  }

  dc_status_t foreach_dive(dc_dive_callback_t callback, void* userdata) override;

  dc_status_t close() override {
    // Ends the computer's download session; it sends no answer.
    return link_.Transfer({0x2E, 0x90, 0x20, 0x00}, nullptr);
  }

 private:
  dc_status_t Identify(uint32_t* base);
  dc_status_t Read(unsigned id, std::vector<uint8_t>& value);
  dc_status_t ReadModel(unsigned* model);
  void Progress(unsigned current, unsigned maximum) {
    dc_event_progress_t progress{current, maximum};
    emit(DC_EVENT_PROGRESS, &progress);
  }

  Link link_;
  uint8_t fingerprint_[4] = {0, 0, 0, 0};
};

dc_status_t PetrelDevice::Read(unsigned id, std::vector<uint8_t>& value) {
  dc_status_t rc = link_.ReadById(id, value);
  // Only the model number may be refused; without any other the download cannot go on, and
  // it is not a computer this build cannot speak to.
  return rc == DC_STATUS_UNSUPPORTED ? DC_STATUS_PROTOCOL : rc;
}

dc_status_t PetrelDevice::ReadModel(unsigned* model) {
  std::vector<uint8_t> value;
  dc_status_t rc = link_.ReadById(kIdModel, value);
  if (rc == DC_STATUS_SUCCESS) {
    if (value.size() != 1) {
      DC_LOG_ERROR(context, "Unexpected model number length (%u).",
                   static_cast<unsigned>(value.size()));
      return DC_STATUS_PROTOCOL;
    }
    *model = value[0];
    return DC_STATUS_SUCCESS;
  }
  if (rc != DC_STATUS_UNSUPPORTED) return rc;
  // Older firmware knows only its hardware identifier.
  rc = Read(kIdHardware, value);
  if (rc != DC_STATUS_SUCCESS) return rc;
  const unsigned hardware_id = value.size() >= 2 ? (value[0] << 8) | value[1] : 0;
  *model = ModelOf(hardware_id);
  if (!*model) DC_LOG_WARNING(context, "Unknown hardware type 0x%04x.", hardware_id);
  return DC_STATUS_SUCCESS;
}

dc_status_t PetrelDevice::Identify(uint32_t* base) {
  std::vector<uint8_t> serial, firmware, logupload;
  dc_status_t rc = Read(kIdSerial, serial);
  if (rc != DC_STATUS_SUCCESS) return rc;
  if (serial.size() < 8) {
    DC_LOG_ERROR(context, "Failed to convert the serial number.");
    return DC_STATUS_DATAFORMAT;
  }
  uint32_t serial_number = 0;
  for (size_t i = 0; i < 8; ++i) {
    const int digit = HexDigit(serial[i]);
    if (digit < 0) {
      DC_LOG_ERROR(context, "Failed to convert the serial number.");
      return DC_STATUS_DATAFORMAT;
    }
    serial_number = (serial_number << 4) | static_cast<uint32_t>(digit);
  }
  rc = Read(kIdFirmware, firmware);
  if (rc != DC_STATUS_SUCCESS) return rc;
  // The version text has one leading letter, then its number.
  unsigned firmware_number = 0;
  for (size_t i = 1; i < firmware.size() && firmware[i] >= '0' && firmware[i] <= '9'; ++i) {
    firmware_number = firmware_number * 10 + (firmware[i] - '0');
  }
  unsigned model = 0;
  rc = ReadModel(&model);
  if (rc != DC_STATUS_SUCCESS) return rc;

  dc_event_devinfo_t devinfo{model, firmware_number, serial_number};
  emit(DC_EVENT_DEVINFO, &devinfo);

  rc = Read(kIdLogUpload, logupload);
  if (rc != DC_STATUS_SUCCESS) return rc;
  if (logupload.size() < 5) {
    DC_LOG_ERROR(context, "Failed to read the logbook type.");
    return DC_STATUS_DATAFORMAT;
  }
  *base = Be32(logupload.data() + 1);
  switch (*base) {
    case 0x80000000:
      return DC_STATUS_SUCCESS;
    case 0xDD000000:
    case 0xC0000000:
    case 0x90000000:
      *base = 0xC0000000;
      return DC_STATUS_SUCCESS;
    default:
      DC_LOG_ERROR(context, "Unknown logbook format %08x", static_cast<unsigned>(*base));
      return DC_STATUS_DATAFORMAT;
  }
}

dc_status_t PetrelDevice::foreach_dive(dc_dive_callback_t callback, void* userdata) {
  Progress(0, kUnknownMaximum);
  uint32_t base = 0;
  dc_status_t rc = Identify(&base);
  if (rc != DC_STATUS_SUCCESS) return rc;

  // Newest first; a page that is full may be followed by another one. Each entry is marked
  // live or deleted; any other mark ends the list.
  struct Entry {
    uint32_t address;
    uint8_t fingerprint[4];
  };
  std::vector<Entry> entries;
  unsigned pages = 0;
  std::vector<uint8_t> page;
  for (bool more = true; more;) {
    if (pages == kMaxPages) {
      DC_LOG_ERROR(context, "The manifest does not end after %u full pages.", kMaxPages);
      return DC_STATUS_PROTOCOL;
    }
    rc = link_.Upload(kManifestAddress, kManifestSize, false, page);
    if (rc != DC_STATUS_SUCCESS) {
      DC_LOG_ERROR(context, "Failed to download the manifest.");
      return rc;
    }
    ++pages;
    size_t headers = 0;
    for (size_t at = 0; at + kHeaderSize <= page.size(); at += kHeaderSize, ++headers) {
      const uint8_t* header = page.data() + at;
      const unsigned mark = (header[0] << 8) | header[1];
      if (mark == kDeleted) continue;
      if (mark != kLive) break;
      if (std::memcmp(header + 4, fingerprint_, sizeof fingerprint_) == 0) break;
      Entry entry{Be32(header + 20), {}};
      std::memcpy(entry.fingerprint, header + 4, sizeof entry.fingerprint);
      entries.push_back(entry);
    }
    more = headers == kHeadersPerPage;
  }

  const unsigned total = pages + static_cast<unsigned>(entries.size());
  unsigned done = pages;
  Progress(kSteps * done, kSteps * total);

  std::vector<uint8_t> dive;
  for (const Entry& entry : entries) {
    rc = link_.Upload(base + entry.address, kDiveSize, true, dive);
    if (rc != DC_STATUS_SUCCESS) {
      DC_LOG_ERROR(context, "Failed to download the dive.");
      return rc;
    }
    Progress(kSteps * ++done, kSteps * total);
    // A dive keeps its start, the fingerprint, at 12; one too short to hold it is still
    // handed on (its parse fails alone), under the manifest's copy of the start.
    const uint8_t* fingerprint = dive.size() >= 16 ? dive.data() + 12 : entry.fingerprint;
    if (callback && !callback(dive.data(), static_cast<unsigned>(dive.size()), fingerprint,
                              sizeof fingerprint_, userdata)) {
      break;
    }
  }
  return DC_STATUS_SUCCESS;
}

}  // namespace

dc_status_t OpenPetrel(dc_device_t** out, dc_context_t* context, dc_iostream_t* stream) {
  auto* device = new (std::nothrow) PetrelDevice(context, stream);
  if (!device) return DC_STATUS_NOMEMORY;
  *out = device;
  return DC_STATUS_SUCCESS;
}

}  // namespace shearwater
