// The EON Steel-family download: the handshake and identity, the listing of 0:/dives (one
// file per dive, named by its start time), then each dive file, newest first, stopping at
// the caller's fingerprint.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "eonsteel.h"
#include "protocol.h"

namespace suunto {
namespace {

constexpr char kDiveDirectory[] = "0:/dives";
constexpr uint32_t kTypeFile = 1;
constexpr size_t kIdentitySize = 0x30;
// A dive file is tens of kilobytes; a stat far beyond this is a fault, not a dive.
constexpr uint32_t kMaxFileSize = 16u << 20;
// Bounds a listing from a unit that never says its last part.
constexpr unsigned kMaxDirectoryParts = 4096;
constexpr unsigned kReadEcho = 1234;
constexpr unsigned kSteps = 10000;
constexpr unsigned kUnknownMaximum = 0xFFFFFFFF;

struct DiveFile {
  uint32_t stamp;  // the start, wall-clock seconds since 1970; also the fingerprint
  std::string name;
};

// "5A1B2C3D.LOG" → its stamp; anything else is not a dive file.
bool StampOf(const std::string& name, uint32_t* stamp) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot > 8 || dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (ext != ".LOG") return false;
  uint32_t value = 0;
  for (size_t i = 0; i < dot; ++i) {
    const char c = name[i];
    int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  *stamp = value;
  return true;
}

std::vector<uint8_t> PathArgument(const std::string& path) {
  std::vector<uint8_t> data(4, 0);
  data.insert(data.end(), path.begin(), path.end());
  data.push_back(0);
  return data;
}

unsigned ModelOfName(const uint8_t* name, size_t size, unsigned fallback) {
  const std::string text(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), size));
  if (text == "EON Steel") return 0;
  if (text == "EON Core") return 1;
  if (text == "D5") return 2;
  if (text == "EON Steel Black") return 3;
  return fallback;
}

class EonSteelDevice : public dc_device_t {
 public:
  EonSteelDevice(dc_context_t* context, dc_iostream_t* stream, unsigned model)
      : dc_device_t(context, DC_FAMILY_SUUNTO_EONSTEEL), link_(context, stream), model_(model) {}

  dc_status_t Open() {
    dc_status_t rc = link_.Init(identity_);
    if (rc != DC_STATUS_SUCCESS) DC_LOG_ERROR(context, "Unable to initialize the device.");
    return rc;
  }

  dc_status_t set_fingerprint(const unsigned char data[], unsigned int size) override {
    return dc_compat_store_fingerprint(fingerprint_, data, size);
  }

  dc_status_t foreach_dive(dc_dive_callback_t callback, void* userdata) override;
  // The unit keeps no download session to end.
  dc_status_t close() override { return DC_STATUS_SUCCESS; }

 private:
  void Identify();
  dc_status_t ListDives(std::vector<DiveFile>& dives);
  dc_status_t ReadFile(const std::string& path, std::vector<uint8_t>& out, unsigned done,
                       unsigned total);
  void Progress(unsigned current, unsigned maximum) {
    dc_event_progress_t progress{current, maximum};
    emit(DC_EVENT_PROGRESS, &progress);
  }

  Link link_;
  unsigned model_;
  std::vector<uint8_t> identity_;
  uint8_t fingerprint_[4] = {0, 0, 0, 0};
};

// The handshake's answer: the model name at 0x00, the serial in decimal digits at 0x10,
// the firmware as a big-endian word at 0x20.
void EonSteelDevice::Identify() {
  std::vector<uint8_t> id = identity_;
  if (id.size() < kIdentitySize) {
    DC_LOG_WARNING(context, "Short identity block (%u bytes).", static_cast<unsigned>(id.size()));
    id.resize(kIdentitySize, 0);
  }
  uint32_t serial = 0;  // wraps like the maker's own tools for over-long serials
  for (size_t i = 0x10; i < 0x20 && id[i] >= '0' && id[i] <= '9'; ++i) {
    serial = serial * 10 + (id[i] - '0');
  }
  const uint32_t firmware = (uint32_t{id[0x20]} << 24) | (uint32_t{id[0x21]} << 16) |
                            (uint32_t{id[0x22]} << 8) | id[0x23];
  dc_event_devinfo_t devinfo{ModelOfName(id.data(), 0x10, model_), firmware, serial};
  emit(DC_EVENT_DEVINFO, &devinfo);
}

dc_status_t EonSteelDevice::ListDives(std::vector<DiveFile>& dives) {
  std::vector<uint8_t> answer;
  dc_status_t rc = link_.Transfer(kCmdDirOpen, PathArgument(kDiveDirectory), answer);
  if (rc != DC_STATUS_SUCCESS) {
    DC_LOG_ERROR(context, "Unable to open the dive directory.");
    return rc;
  }
  bool last = false;
  for (unsigned part = 0; !last; ++part) {
    if (part == kMaxDirectoryParts) {
      DC_LOG_ERROR(context, "The dive directory never ends.");
      return DC_STATUS_PROTOCOL;
    }
    rc = link_.Transfer(kCmdDirRead, {}, answer);
    if (rc != DC_STATUS_SUCCESS) return rc;
    if (answer.size() < 8) {
      DC_LOG_ERROR(context, "Short directory answer.");
      return DC_STATUS_PROTOCOL;
    }
    last = Le32(answer.data() + 4) != 0;
    // Entries: type, name length, the name and its NUL.
    size_t at = 8;
    while (answer.size() - at > 8) {
      const uint32_t type = Le32(answer.data() + at);
      const uint32_t length = Le32(answer.data() + at + 4);
      if (length > answer.size() - at - 9 || answer[at + 8 + length] != 0) {
        // A listing we cannot read whole could hide a dive; stop rather than skip it.
        DC_LOG_ERROR(context, "Corrupt directory entry.");
        return DC_STATUS_PROTOCOL;
      }
      const std::string name(reinterpret_cast<const char*>(answer.data() + at + 8), length);
      at += 9 + length;
      uint32_t stamp = 0;
      if (type != kTypeFile) continue;  // subdirectories hold no dives
      if (!StampOf(name, &stamp)) {
        DC_LOG_WARNING(context, "Not a dive file: %s", name.c_str());
        continue;
      }
      dives.push_back({stamp, name});
    }
  }
  rc = link_.Transfer(kCmdDirClose, {}, answer);
  if (rc != DC_STATUS_SUCCESS) return rc;
  // Newest first: the names are the start times.
  std::sort(dives.begin(), dives.end(),
            [](const DiveFile& a, const DiveFile& b) { return a.stamp > b.stamp; });
  return DC_STATUS_SUCCESS;
}

dc_status_t EonSteelDevice::ReadFile(const std::string& path, std::vector<uint8_t>& out,
                                     unsigned done, unsigned total) {
  std::vector<uint8_t> answer;
  dc_status_t rc = link_.Transfer(kCmdFileOpen, PathArgument(path), answer);
  if (rc != DC_STATUS_SUCCESS) {
    DC_LOG_ERROR(context, "Unable to open %s.", path.c_str());
    return rc;
  }
  rc = link_.Transfer(kCmdFileStat, {}, answer);
  if (rc != DC_STATUS_SUCCESS) return rc;
  if (answer.size() < 8) {
    DC_LOG_ERROR(context, "Short stat answer for %s.", path.c_str());
    return DC_STATUS_PROTOCOL;
  }
  const uint32_t size = Le32(answer.data() + 4);
  if (size > kMaxFileSize) {
    DC_LOG_ERROR(context, "Implausible size %u for %s.", size, path.c_str());
    return DC_STATUS_PROTOCOL;
  }
  while (out.size() - 4 < size) {
    const uint32_t want = std::min<uint32_t>(size - static_cast<uint32_t>(out.size() - 4),
                                             static_cast<uint32_t>(kReadSize));
    std::vector<uint8_t> request;
    PutLe32(request, kReadEcho);
    PutLe32(request, want);
    rc = link_.Transfer(kCmdFileRead, request, answer);
    if (rc != DC_STATUS_SUCCESS) return rc;
    if (answer.size() < 8 || Le32(answer.data()) != kReadEcho) {
      DC_LOG_ERROR(context, "Unexpected read answer for %s.", path.c_str());
      return DC_STATUS_PROTOCOL;
    }
    const uint32_t got = Le32(answer.data() + 4);
    // The unit ends a file early with an empty read; what came is the file.
    if (got == 0) break;
    if (got > want || got > answer.size() - 8) {
      DC_LOG_ERROR(context, "Read answer of %u bytes for %u asked.", got, want);
      return DC_STATUS_PROTOCOL;
    }
    out.insert(out.end(), answer.begin() + 8, answer.begin() + 8 + got);
    Progress(kSteps * done + static_cast<unsigned>(uint64_t{kSteps} * (out.size() - 4) / size),
             kSteps * total);
  }
  rc = link_.Transfer(kCmdFileClose, {}, answer);
  if (rc != DC_STATUS_SUCCESS) DC_LOG_ERROR(context, "Unable to close %s.", path.c_str());
  return rc;
}

dc_status_t EonSteelDevice::foreach_dive(dc_dive_callback_t callback, void* userdata) {
  Progress(0, kUnknownMaximum);
  Identify();

  std::vector<DiveFile> dives;
  dc_status_t rc = ListDives(dives);
  if (rc != DC_STATUS_SUCCESS) return rc;
  // Only the dives newer than the fingerprint are fetched, so only they count.
  size_t count = 0;
  while (count < dives.size()) {
    uint8_t stamp[4];
    for (int i = 0; i < 4; ++i) stamp[i] = static_cast<uint8_t>(dives[count].stamp >> (8 * i));
    if (std::memcmp(stamp, fingerprint_, sizeof fingerprint_) == 0) break;
    ++count;
  }
  const unsigned total = static_cast<unsigned>(count);
  if (total == 0) return DC_STATUS_SUCCESS;
  Progress(0, kSteps * total);

  std::vector<uint8_t> dive;
  for (unsigned i = 0; i < total; ++i) {
    // The parser finds the start in front of the file, as the fingerprint.
    dive.clear();
    PutLe32(dive, dives[i].stamp);
    rc = ReadFile(std::string(kDiveDirectory) + "/" + dives[i].name, dive, i, total);
    if (rc != DC_STATUS_SUCCESS) {
      DC_LOG_ERROR(context, "Failed to download the dive %s.", dives[i].name.c_str());
      return rc;
    }
    Progress(kSteps * (i + 1), kSteps * total);
    if (callback && !callback(dive.data(), static_cast<unsigned>(dive.size()), dive.data(),
                              sizeof fingerprint_, userdata)) {
      break;
    }
  }
  return DC_STATUS_SUCCESS;
}

}  // namespace

dc_status_t OpenEonSteel(dc_device_t** out, dc_context_t* context, dc_iostream_t* stream,
                         unsigned model) {
  auto* device = new (std::nothrow) EonSteelDevice(context, stream, model);
  if (!device) return DC_STATUS_NOMEMORY;
  dc_status_t rc = device->Open();
  if (rc != DC_STATUS_SUCCESS) {
    delete device;
    return rc;
  }
  *out = device;
  return DC_STATUS_SUCCESS;
}

}  // namespace suunto
