/*
 * Walks a dive file held in memory and hands its data records to a callback as typed fields. Walk
 * checks the magic, then goes entry by entry: a descriptor goes to Declare, which stores the
 * layout in types_, and a data record is split by the layout stored under its type. A layout must
 * therefore come before the records that use it, and a group's members before the group. An entry
 * that runs past the end stops the walk with an error, while a bad layout just causes that type's
 * records to be skipped.
 */
#include "sbem.h"

#include <cstring>

#include "protocol.h"

namespace suunto {
namespace {

constexpr size_t kStamp = 4;
constexpr size_t kMagic = 8;  // "SBEM" and four NULs
// A first byte of 0xFF says that a wider number follows, so one byte alone carries 0 to 254.
constexpr uint8_t kExtended = 0xFF;
constexpr size_t kMaxMembers = 16;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

Value ValueOf(const std::string& path) {
  // Paths are compared whole, including the '+'. In the parser a '+' path opens something new:
  // Sample.Time starts a sample, Gas.State appends a gas and Notify.Type names the notification
  // that a later Active refers to.
  static const std::pair<const char*, Value> kPaths[] = {
      {"sml.DeviceLog.Samples+Sample.Time", Value::kTime},
      {"sml.DeviceLog.Samples.Sample.Depth", Value::kDepth},
      {"sml.DeviceLog.Samples.Sample.Temperature", Value::kTemperature},
      {"sml.DeviceLog.Samples.Sample.NoDecTime", Value::kNdl},
      {"sml.DeviceLog.Samples.Sample.Ceiling", Value::kCeiling},
      {"sml.DeviceLog.Samples.Sample.TimeToSurface", Value::kTimeToSurface},
      {"sml.DeviceLog.Samples.Sample.Events.GasSwitch.GasNumber", Value::kGasSwitch},
      {"sml.DeviceLog.Samples.Sample.Events+Notify.Type", Value::kNotifyType},
      {"sml.DeviceLog.Samples.Sample.Events.Notify.Active", Value::kNotifyActive},
      {"sml.DeviceLog.Header.DateTime", Value::kDateTime},
      {"sml.DeviceLog.Header.Duration", Value::kDuration},
      {"sml.DeviceLog.Header.Depth.Max", Value::kMaxDepth},
      {"sml.DeviceLog.Header.Diving.Gases+Gas.State", Value::kGasState},
      {"sml.DeviceLog.Header.Diving.Gases.Gas.Oxygen", Value::kGasOxygen},
      {"sml.DeviceLog.Header.Diving.Gases.Gas.Helium", Value::kGasHelium},
      {"sml.DeviceLog.Device.Name", Value::kDeviceName},
      {"sml.DeviceLog.Device.SerialNumber", Value::kDeviceSerial},
      {"sml.DeviceLog.Device.Info.SW", Value::kDeviceFirmware},
  };
  for (const auto& [name, value] : kPaths) {
    if (path == name) return value;
  }
  return Value::kOther;
}

// "uint16,precision=2" → 2; bool and enum are one byte; utf8 and unknown widths take the
// record's own length.
size_t SizeOf(const std::string& format) {
  if (StartsWith(format, "bool") || StartsWith(format, "enum")) return 1;
  if (StartsWith(format, "utf8")) return 0;
  const size_t digit = format.find_first_of("0123456789");
  // The digits must follow a short type name: "float32" has them at index 5 and gives 4 bytes. In
  // a bare "precision=2" the digit is at index 10, which is no width.
  if (digit == std::string::npos || digit > 8) return 0;
  unsigned bits = 0;
  for (size_t i = digit; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    bits = bits * 10 + static_cast<unsigned>(format[i] - '0');
    // Stopping above 64 keeps a long run of digits from overflowing bits.
    if (bits > 64) return 0;
  }
  return bits == 8 || bits == 16 || bits == 32 || bits == 64 ? bits / 8 : 0;
}

// Reads a one-byte count, or 0xFF and a wider one; false when the bytes run out.
bool ReadCount(const std::vector<uint8_t>& b, size_t& at, size_t wide, uint32_t* out) {
  if (at >= b.size()) return false;
  const uint8_t first = b[at++];
  if (first != kExtended) {
    *out = first;
    return true;
  }
  // The caller's position stays at or below b.size(), so this subtraction cannot wrap, whereas at
  // + wide might.
  if (b.size() - at < wide) return false;
  *out = wide == 2 ? Le16(&b[at]) : Le32(&b[at]);
  at += wide;
  return true;
}

}  // namespace

// Lines "<PTH>…", "<GRP>…", "<FRM>…", "<MOD>…". A type whose lines or group cannot be
// read stays declared but unusable: its records are skipped by their declared size.
bool SbemReader::Declare(unsigned type, const uint8_t* text, size_t size) {
  RecordType rt;
  std::string group;
  bool ok = true;
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    const std::string line(reinterpret_cast<const char*>(text + at), end - at);
    at = end + 1;
    if (line.empty()) continue;
    // The shortest accepted line is a bare tag such as "<PTH>", five characters with an empty
    // rest. A malformed line spoils the type, but the remaining lines are still read.
    if (line.size() < 5 || line[0] != '<' || line[4] != '>') {
      ok = false;
      continue;
    }
    const std::string tag = line.substr(1, 3), rest = line.substr(5);
    if (tag == "PTH") rt.path = rest;
    else if (tag == "GRP") group = rest;
    else if (tag == "FRM") rt.format = rest;
    else if (tag != "MOD") ok = false;
  }
  if (!group.empty()) {
    // Members must be declared earlier, fixed in size and plain: a group of groups or of
    // texts has no layout to read.
    size_t i = 0;
    while (ok && i < group.size()) {
      unsigned member = 0;
      size_t digits = 0;
      // Six digits at most keep member from overflowing; a seventh digit is then taken for a
      // missing comma and fails the group. "12,7" yields members 12 and 7.
      while (i < group.size() && group[i] >= '0' && group[i] <= '9' && digits < 6) {
        member = member * 10 + static_cast<unsigned>(group[i++] - '0');
        ++digits;
      }
      if (!digits || (i < group.size() && group[i++] != ',')) ok = false;
      auto found = types_.find(member);
      if (!ok || found == types_.end() || !found->second.usable || found->second.size == 0 ||
          !found->second.members.empty() || rt.members.size() == kMaxMembers) {
        ok = false;
        break;
      }
      rt.members.push_back(member);
      rt.size += found->second.size;
    }
    ok = ok && !rt.members.empty();
  } else {
    // Just plain types get a value from their path. A group keeps kOther, since its meaning lies
    // in its members.
    rt.value = ValueOf(rt.path);
    rt.size = SizeOf(rt.format);
  }
  rt.usable = ok;
  if (!ok) DC_LOG_WARNING(context_, "Unusable layout for record type %u.", type);
  // Stored even when unusable, and a later descriptor for the same type replaces the earlier one.
  types_[type] = rt;
  return ok;
}

dc_status_t SbemReader::Walk(const std::function<void(const std::vector<Field>&)>& on_record) {
  types_.clear();
  warned_.clear();
  const std::vector<uint8_t>& b = bytes_;
  // The size test comes first because the comparison reads bytes 4 to 11. memcmp is needed as the
  // magic contains NULs, where a string comparison would stop.
  if (b.size() < kStamp + kMagic || std::memcmp(&b[kStamp], "SBEM\0\0\0\0", kMagic) != 0) {
    DC_LOG_ERROR(context_, "Not a dive file.");
    return DC_STATUS_DATAFORMAT;
  }
  std::vector<Field> fields;
  size_t at = kStamp + kMagic;
  while (at < b.size()) {
    // A zero where a type would start marks a descriptor, so a one-byte record type runs from 1 to
    // 254.
    if (b[at] == 0) {
      // A descriptor: NUL, text length (counting the type), type, text.
      ++at;
      uint32_t length = 0;
      // The length includes the two type bytes, so less than 2 is impossible and 32 leaves 30
      // bytes of text.
      if (!ReadCount(b, at, 4, &length) || length < 2 || length > b.size() - at) {
        DC_LOG_ERROR(context_, "Truncated record descriptor.");
        return DC_STATUS_DATAFORMAT;
      }
      // The result is ignored on purpose of flow: an unusable type does not end the walk.
      Declare(Le16(&b[at]), &b[at + 2], length - 2);
      at += length;
      continue;
    }
    uint32_t type = 0, length = 0;
    if (!ReadCount(b, at, 2, &type) || !ReadCount(b, at, 4, &length) || length > b.size() - at) {
      DC_LOG_ERROR(context_, "Truncated record.");
      return DC_STATUS_DATAFORMAT;
    }
    const uint8_t* data = &b[at];
    // Moving on before the type is looked up lets the skip below continue straight at the next
    // record.
    at += length;
    auto found = types_.find(type);
    if (found == types_.end() || !found->second.usable) {
      if (!warned_[type]) DC_LOG_WARNING(context_, "Skipping records of undeclared type %u.", type);
      warned_[type] = true;
      continue;
    }
    const RecordType& rt = found->second;
    fields.clear();
    if (rt.members.empty()) {
      if (rt.size == 0) fields.push_back({&rt, data, length});
      else if (length >= rt.size) fields.push_back({&rt, data, rt.size});
    } else {
      size_t offset = 0;
      for (unsigned member : rt.members) {
        const RecordType& m = types_[member];
        // offset grows by sizes that fitted, so it never exceeds length. With members of 2, 2 and
        // 1 bytes, a 4-byte record yields the first two and drops the third.
        if (length - offset < m.size) break;
        fields.push_back({&m, data + offset, m.size});
        offset += m.size;
      }
    }
    if (fields.size() < (rt.members.empty() ? 1 : rt.members.size()) && !warned_[type]) {
      DC_LOG_WARNING(context_, "Record of type %u shorter than its layout.", type);
      warned_[type] = true;
    }
    // A value narrower than its kind (a depth declared as one byte) is not read.
    size_t kept = 0;
    // Compacts in place: kept never runs ahead of the field being read, so no unread field is
    // overwritten.
    for (const Field& f : fields) {
      if (f.size >= WidthOf(f.type->value)) fields[kept++] = f;
    }
    fields.resize(kept);
    // The fields vector is reused for the next record and a later descriptor can change the type
    // behind a field, so a callback must copy what it wants to keep.
    if (!fields.empty()) on_record(fields);
  }
  return DC_STATUS_SUCCESS;
}

}  // namespace suunto
