// An EON Steel-family dive: its start (the stamp in front of the file), the header's gases,
// duration and depth, and the samples (time, depth, temperature, NDL, ceiling), gas
// switches and stop notifications.
#include <cstring>
#include <new>
#include <string>

#include "../civil_time.h"
#include "eonsteel.h"
#include "protocol.h"
#include "sbem.h"

namespace suunto {
namespace {

constexpr size_t kMaxGases = 16;
// These markers are compared with the raw number, before it is scaled to metres or degrees.
constexpr uint16_t kNoDepth = 0xFFFF;
constexpr int16_t kNoTemperature = -3000;
constexpr uint16_t kNoValue16 = 0xFFFF;

// The cast brings back the sign: 0xFFFF becomes -1, which the temperature and NDL checks rely on.
int16_t Int16(const uint8_t* p) { return static_cast<int16_t>(Le16(p)); }

float Float32(const uint8_t* p) {
  const uint32_t bits = Le32(p);
  float value;
  // Copying the bits avoids reading an integer through a float pointer, which the language does
  // not allow.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string Text(const Field& f) {
  const char* p = reinterpret_cast<const char*>(f.data);
  // A text may fill its field without a closing NUL, so the search for one is bounded by the
  // field's size.
  return std::string(p, strnlen(p, f.size));
}

// "enum:0=NoFly Time,1=Depth,…,7=Safety Stop" → the name of value.
std::string EnumName(const std::string& format, unsigned value) {
  if (format.compare(0, 5, "enum:") != 0) return "";
  size_t at = 5;
  while (at < format.size()) {
    size_t end = format.find(',', at);
    if (end == std::string::npos) end = format.size();
    const std::string item = format.substr(at, end - at);
    const size_t eq = item.find('=');
    // One to three characters, all digits, must stand before the '=', so stoul can neither throw
    // nor overflow. For "enum:0=NoFly Time,1=Depth" and value 1, the second item has its '=' at
    // index 1 and returns "Depth".
    if (eq != std::string::npos && eq > 0 && eq < 4 &&
        item.find_first_not_of("0123456789") == eq &&
        static_cast<unsigned>(std::stoul(item.substr(0, eq))) == value) {
      return item.substr(eq + 1);
    }
    at = end + 1;
  }
  return "";
}

// Whole percentages, as the file gives them; field() turns them into fractions.
struct Gas {
  unsigned o2 = 0, he = 0;
};

// Reads the file in two passes. Index gathers the summary values once and keeps them; samples()
// walks the records again and reports them as they come, using the gas list from the first pass.
class SbemParser : public dc_parser_t {
 public:
  using dc_parser_t::dc_parser_t;

  // Needs nothing but the first four bytes and does not call Index, so a dive with broken records
  // can still tell when it started.
  dc_status_t datetime(dc_datetime_t* out) override {
    if (bytes.size() < 4) return DC_STATUS_DATAFORMAT;
    // The file's name, the start in the computer's own clock, rides in front of it.
    compat::WallClock(Le32(bytes.data()), out);
    return DC_STATUS_SUCCESS;
  }

  dc_status_t field(dc_field_type_t type, unsigned int flags, void* value) override;
  dc_status_t samples(dc_sample_callback_t callback, void* userdata) override;

 private:
  dc_status_t Index();

  // Set before the walk, so a failure is remembered too and later calls return the same status_
  // without adding to the totals again.
  bool indexed_ = false;
  dc_status_t status_ = DC_STATUS_SUCCESS;
  // Milliseconds are summed in 64 bits, so long dives do not wrap.
  uint64_t sample_ms_ = 0;
  bool has_samples_ = false;
  uint32_t duration_ = 0;
  double maxdepth_ = 0;
  // In file order; gas numbers in the samples count from 1 into this list.
  std::vector<Gas> gases_;
  std::string name_, serial_, firmware_;
};

dc_status_t SbemParser::Index() {
  if (indexed_) return status_;
  indexed_ = true;
  SbemReader reader(context, bytes);
  status_ = reader.Walk([this](const std::vector<Field>& fields) {
    for (const Field& f : fields) {
      switch (f.type->value) {
        case Value::kTime:
          sample_ms_ += Le16(f.data);
          has_samples_ = true;
          break;
        // Depths are in hundredths of a metre: 1234 gives 12.34. This case and the header's
        // maximum both only raise maxdepth_, so it does not matter which is read first.
        case Value::kDepth:
          if (Le16(f.data) != kNoDepth && Le16(f.data) / 100.0 > maxdepth_)
            maxdepth_ = Le16(f.data) / 100.0;
          break;
        case Value::kDuration:
          duration_ = Le32(f.data);
          break;
        case Value::kMaxDepth:
          // Deeper than any sample only when the header knows better; never a wild float.
          if (Float32(f.data) > maxdepth_ && Float32(f.data) < 1000) maxdepth_ = Float32(f.data);
          break;
        // Opens a new gas that the oxygen and helium values after it fill in. Values that come
        // before the first gas, or above 100 percent, are ignored.
        case Value::kGasState:
          if (gases_.size() < kMaxGases) gases_.push_back(Gas{});
          break;
        case Value::kGasOxygen:
          if (!gases_.empty() && f.data[0] <= 100) gases_.back().o2 = f.data[0];
          break;
        case Value::kGasHelium:
          if (!gases_.empty() && f.data[0] <= 100) gases_.back().he = f.data[0];
          break;
        case Value::kDeviceName:
          name_ = Text(f);
          break;
        case Value::kDeviceSerial:
          serial_ = Text(f);
          break;
        case Value::kDeviceFirmware:
          firmware_ = Text(f);
          break;
        default:
          break;
      }
    }
  });
  return status_;
}

dc_status_t SbemParser::field(dc_field_type_t type, unsigned int flags, void* value) {
  // The index comes first, so a file that cannot be walked reports its own error whatever field is
  // asked for.
  dc_status_t rc = Index();
  if (rc != DC_STATUS_SUCCESS) return rc;
  if (!value) return DC_STATUS_INVALIDARGS;
  switch (type) {
    // Whole seconds, rounded down: 125900 ms gives 125.
    case DC_FIELD_DIVETIME:
      // The samples' own clock; the header's duration for a dive without samples.
      *static_cast<unsigned*>(value) =
          has_samples_ ? static_cast<unsigned>(sample_ms_ / 1000) : duration_;
      return DC_STATUS_SUCCESS;
    case DC_FIELD_MAXDEPTH:
      *static_cast<double*>(value) = maxdepth_;
      return DC_STATUS_SUCCESS;
    case DC_FIELD_GASMIX_COUNT:
      *static_cast<unsigned*>(value) = static_cast<unsigned>(gases_.size());
      return DC_STATUS_SUCCESS;
    case DC_FIELD_GASMIX: {
      // Here flags is the zero-based gas index, so a dive without gases rejects index 0.
      if (flags >= gases_.size()) return DC_STATUS_INVALIDARGS;
      auto* mix = static_cast<dc_gasmix_t*>(value);
      mix->oxygen = gases_[flags].o2 / 100.0;
      mix->helium = gases_[flags].he / 100.0;
      // Nitrogen is what remains: 21 percent oxygen and 35 percent helium leave 0.44.
      mix->nitrogen = 1.0 - mix->oxygen - mix->helium;
      mix->usage = DC_USAGE_NONE;
      return DC_STATUS_SUCCESS;
    }
    case DC_FIELD_STRING: {
      const std::string* texts[] = {&serial_, &firmware_, &name_};
      static const char* const kNames[] = {"Serial", "FW Version", "Model"};
      // The two arrays run in parallel, with flags as the index into both. An empty text counts as
      // unsupported, so a caller should not take the first gap as the end of the list.
      if (flags >= 3 || texts[flags]->empty()) return DC_STATUS_UNSUPPORTED;
      auto* out = static_cast<dc_field_string_t*>(value);
      out->desc = kNames[flags];
      // Points into the parser's own string, so it is valid only as long as the parser lives.
      out->value = texts[flags]->c_str();
      return DC_STATUS_SUCCESS;
    }
    default:
      return DC_STATUS_UNSUPPORTED;
  }
}

dc_status_t SbemParser::samples(dc_sample_callback_t callback, void* userdata) {
  // Must run before the walk below: gas switches are checked against gases_, which Index fills.
  dc_status_t rc = Index();
  if (rc != DC_STATUS_SUCCESS) return rc;
  auto emit = [&](dc_sample_type_t type, const dc_sample_value_t& v) {
    if (callback) callback(type, &v, userdata);
  };
  // The clock and the last notification name outlive a single record; the variables inside the
  // callback start afresh for each one.
  uint64_t time_ms = 0;
  std::string notify;
  SbemReader reader(context, bytes);
  return reader.Walk([&](const std::vector<Field>& fields) {
    bool sample = false, has_ndl = false;
    unsigned tts = 0;
    double ceiling = 0;
    for (const Field& f : fields) {
      dc_sample_value_t v{};
      switch (f.type->value) {
        case Value::kTime:
          time_ms += Le16(f.data);
          sample = true;
          // Sample time is reported in milliseconds, the running sum of the steps: 1000 and then
          // 1000 give 1000 and 2000.
          v.time = static_cast<unsigned>(time_ms);
          emit(DC_SAMPLE_TIME, v);
          break;
        case Value::kDepth:
          if (Le16(f.data) == kNoDepth) break;
          v.depth = Le16(f.data) / 100.0;
          emit(DC_SAMPLE_DEPTH, v);
          break;
        case Value::kTemperature:
          if (Int16(f.data) <= kNoTemperature) break;
          v.temperature = Int16(f.data) / 10.0;
          emit(DC_SAMPLE_TEMPERATURE, v);
          break;
        case Value::kNdl:
          // A negative value means no limit is given. has_ndl then stays false, which leaves room
          // for the decompression stop after the loop.
          if (Int16(f.data) < 0) break;
          has_ndl = true;
          v.deco.type = DC_DECO_NDL;
          v.deco.time = static_cast<unsigned>(Int16(f.data)) * 60;
          emit(DC_SAMPLE_DECO, v);
          break;
        case Value::kCeiling:
          // Ceiling and time to surface are only noted here, because an NDL later in the same
          // record would rule the stop out.
          if (Le16(f.data) != kNoValue16) ceiling = Le16(f.data) / 100.0;
          break;
        case Value::kTimeToSurface:
          if (Le16(f.data) != kNoValue16) tts = Le16(f.data);
          break;
        case Value::kGasSwitch: {
          const unsigned gas = Le16(f.data);
          // Gas 1 is index 0, so 0 and numbers beyond the known gases are dropped.
          if (gas < 1 || gas > gases_.size()) break;
          v.gasmix = gas - 1;
          emit(DC_SAMPLE_GASMIX, v);
          break;
        }
        case Value::kNotifyType:
          // The number's meaning comes from the enum list in the file's own descriptor, so the
          // names are matched, not the numbers. The name waits here for the Active field.
          notify = EnumName(f.type->format, f.data[0]);
          break;
        case Value::kNotifyActive: {
          const unsigned kind = notify == "Safety Stop" ? SAMPLE_EVENT_SAFETYSTOP
                                : notify == "Deep Stop"  ? SAMPLE_EVENT_DEEPSTOP
                                                         : SAMPLE_EVENT_NONE;
          // Other notifications, or an Active value with no known name before it, report no event.
          if (kind == SAMPLE_EVENT_NONE) break;
          v.event.type = kind;
          v.event.time = static_cast<unsigned>(time_ms / 1000);
          v.event.flags = f.data[0] ? SAMPLE_FLAGS_BEGIN : SAMPLE_FLAGS_END;
          emit(DC_SAMPLE_EVENT, v);
          break;
        }
        default:
          break;
      }
    }
    // Outside the no-stop limit the computer gives a ceiling instead: a stop to make.
    if (sample && !has_ndl && ceiling > 0) {
      dc_sample_value_t v{};
      v.deco.type = DC_DECO_DECOSTOP;
      v.deco.time = tts;
      v.deco.depth = ceiling;
      emit(DC_SAMPLE_DECO, v);
    }
  });
}

}  // namespace

dc_status_t NewSbemParser(dc_parser_t** out, dc_context_t* context, const unsigned char* data,
                          size_t size) {
  auto* parser = new (std::nothrow) SbemParser(context, data, size);
  // On failure *out is left as it was; on success the caller owns the parser.
  if (!parser) return DC_STATUS_NOMEMORY;
  *out = parser;
  return DC_STATUS_SUCCESS;
}

}  // namespace suunto
