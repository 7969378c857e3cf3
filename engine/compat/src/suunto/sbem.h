// The EON Steel family's dive files: "SBEM" and typed, self-describing records. Descriptor
// entries declare a record type's path and layout (<PTH>, <GRP>, <FRM>, <MOD> lines); data
// records of a declared type follow. Types this driver has no use for are skipped by their
// declared size.
#ifndef VELMORA_SUUNTO_SBEM_H
#define VELMORA_SUUNTO_SBEM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "../internal.h"

namespace suunto {

// What a record type means to the dive, from its path.
enum class Value {
  kOther,  // declared and sized, but not read
  kTime,   // a new sample: milliseconds since the previous one
  kDepth,
  kTemperature,
  kNdl,
  kCeiling,
  kTimeToSurface,
  kGasSwitch,
  kNotifyType,
  kNotifyActive,
  kDateTime,
  kDuration,
  kMaxDepth,
  kGasState,
  kGasOxygen,
  kGasHelium,
  kDeviceName,
  kDeviceSerial,
  kDeviceFirmware,
};

// The bytes a value needs to be read at all (texts take what they are given).
inline size_t WidthOf(Value value) {
  switch (value) {
    case Value::kDuration:
    case Value::kMaxDepth:
      return 4;
    case Value::kTime:
    case Value::kDepth:
    case Value::kTemperature:
    case Value::kNdl:
    case Value::kCeiling:
    case Value::kTimeToSurface:
    case Value::kGasSwitch:
      return 2;
    case Value::kNotifyType:
    case Value::kNotifyActive:
    case Value::kGasOxygen:
    case Value::kGasHelium:
      return 1;
    default:
      return 0;
  }
}

struct RecordType {
  std::string path, format;
  Value value = Value::kOther;
  size_t size = 0;                // fixed size in bytes; 0: the record's own length
  std::vector<unsigned> members;  // a group: these types laid end to end
  bool usable = true;
};

// One typed field of a data record, as the walk hands it out: never narrower than its
// value's width.
struct Field {
  const RecordType* type;
  const uint8_t* data;
  size_t size;
};

// Walks the records after the 4-byte start stamp the download puts in front of the file.
// `on_record` gets each data record of a usable type, split into its fields (one for a
// plain type, one per member for a group). DC_STATUS_DATAFORMAT: not a dive file, or a
// record that runs past the end.
class SbemReader {
 public:
  SbemReader(dc_context_t* context, const std::vector<uint8_t>& bytes)
      : context_(context), bytes_(bytes) {}
  dc_status_t Walk(const std::function<void(const std::vector<Field>&)>& on_record);

 private:
  bool Declare(unsigned type, const uint8_t* text, size_t size);

  dc_context_t* context_;
  const std::vector<uint8_t>& bytes_;
  std::unordered_map<unsigned, RecordType> types_;
  std::unordered_map<unsigned, bool> warned_;
};

}  // namespace suunto

#endif
