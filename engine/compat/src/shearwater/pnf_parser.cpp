// A Petrel-family dive log, in either of its two layouts.
// Petrel Native Format: a run of 32-byte records, each led by its type. Opening records carry
// the settings and start time, closing records the totals, type 0x01 records one sample each
// and type 0x02 records four freedive samples of 8 bytes.
// The older layout (earlier Petrel firmware, Predator-like, led by FF FF): a 128-byte header
// holding what the opening records hold, untyped 32-byte samples, then a 128-byte footer with
// the totals and a 128-byte final block. Its sample fields sit one byte earlier, where the
// native format has its type byte.
#include <new>

#include "../civil_time.h"
#include "petrel.h"

namespace shearwater {
namespace {

constexpr size_t kRecord = 32;
constexpr size_t kBlock = 128;
constexpr size_t kFreediveSample = 8;
constexpr unsigned kSample = 0x01;
constexpr unsigned kFreedive = 0x02;
constexpr unsigned kOpening = 0x10;
constexpr unsigned kClosing = 0x20;
constexpr size_t kAbsent = static_cast<size_t>(-1);
constexpr double kFoot = 0.3048;
constexpr unsigned kFixedGases = 10;
constexpr unsigned kOpenCircuit = 0x10;
constexpr unsigned kModeFreedive = 7;
// Freedive depths are absolute pressures; a log without its surface pressure or water
// density falls back to sea level and salt water.
constexpr unsigned kSeaLevelMbar = 1013;
constexpr unsigned kSaltDensity = 1025;
constexpr double kGravity = 9.80665;

unsigned Be16(const uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }
unsigned Be24(const uint8_t* p) { return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2]; }
uint32_t Be32(const uint8_t* p) { return (uint32_t{Be16(p)} << 16) | Be16(p + 2); }

bool IsCcrMode(unsigned mode) { return mode == 0 || mode == 4 || mode == 5; }

// Unused sample slots are zero-filled.
bool IsEmpty(const uint8_t* p, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (p[i]) return false;
  return true;
}

struct Gas {
  unsigned o2, he;
  bool diluent, enabled, active;
};

class PnfParser : public dc_parser_t {
 public:
  using dc_parser_t::dc_parser_t;

  dc_status_t datetime(dc_datetime_t* out) override {
    dc_status_t rc = Index();
    if (rc != DC_STATUS_SUCCESS) return rc;
    // The computer keeps local wall-clock time; the seconds count carries no zone.
    compat::WallClock(Be32(&bytes[opening_[0] + 12]), out);
    return DC_STATUS_SUCCESS;
  }

  dc_status_t field(dc_field_type_t type, unsigned int flags, void* value) override {
    dc_status_t rc = Index();
    if (rc != DC_STATUS_SUCCESS) return rc;
    if (!value) return DC_STATUS_SUCCESS;
    const uint8_t* closing = &bytes[closing_[0]];
    switch (type) {
      case DC_FIELD_DIVETIME:
        // The older footer counts whole minutes.
        *static_cast<unsigned*>(value) = native_ ? Be24(closing + 6) : Be16(closing + 6) * 60u;
        return DC_STATUS_SUCCESS;
      case DC_FIELD_MAXDEPTH:
        // The native format counts tenths, the older footer whole metres or feet.
        *static_cast<double*>(value) = Metres(Be16(closing + 4)) / (native_ ? 10.0 : 1.0);
        return DC_STATUS_SUCCESS;
      case DC_FIELD_GASMIX_COUNT:
        *static_cast<unsigned*>(value) = static_cast<unsigned>(gases_.size());
        return DC_STATUS_SUCCESS;
      case DC_FIELD_GASMIX: {
        if (flags >= gases_.size()) return DC_STATUS_INVALIDARGS;
        auto* mix = static_cast<dc_gasmix_t*>(value);
        mix->oxygen = gases_[flags].o2 / 100.0;
        mix->helium = gases_[flags].he / 100.0;
        mix->nitrogen = 1.0 - mix->oxygen - mix->helium;
        mix->usage = gases_[flags].diluent ? DC_USAGE_DILUENT : DC_USAGE_NONE;
        return DC_STATUS_SUCCESS;
      }
      default:
        return DC_STATUS_UNSUPPORTED;
    }
  }

  dc_status_t samples(dc_sample_callback_t callback, void* userdata) override;

 private:
  dc_status_t Index();
  dc_status_t FindBlocks();
  double Metres(unsigned value) const { return imperial_ ? value * kFoot : value; }
  void DiveSample(const uint8_t* p, unsigned time_ms, dc_sample_callback_t callback,
                  void* userdata) const;
  void FreediveSample(const uint8_t* p, unsigned time_ms, dc_sample_callback_t callback,
                      void* userdata) const;

  bool indexed_ = false;
  bool native_ = true;
  bool imperial_ = false;
  bool freedive_ = false;
  unsigned interval_ms_ = 10000;
  unsigned surface_mbar_ = kSeaLevelMbar, density_ = kSaltDensity;
  // The records that may hold samples: [begin_, end_).
  size_t begin_ = 0, end_ = 0;
  size_t opening_[8], closing_[8];
  std::vector<Gas> gases_;
};

// Where the samples lie; in the older layout, also the header and footer, whose fields are
// read through opening_ and closing_ at the same offsets as the native records'.
dc_status_t PnfParser::FindBlocks() {
  for (size_t i = 0; i < 8; ++i) opening_[i] = closing_[i] = kAbsent;
  const size_t size = bytes.size();
  if (size < 2) {
    DC_LOG_ERROR(context, "Dive too short (%u bytes).", static_cast<unsigned>(size));
    return DC_STATUS_DATAFORMAT;
  }
  native_ = Be16(bytes.data()) != 0xFFFF;
  if (native_) {
    begin_ = 0, end_ = size;
    return DC_STATUS_SUCCESS;
  }
  if (size < 3 * kBlock || size % kRecord) {
    DC_LOG_ERROR(context,
                 "Older-layout dive of %u bytes is not a header, whole samples, a footer "
                 "and a final block.",
                 static_cast<unsigned>(size));
    return DC_STATUS_DATAFORMAT;
  }
  begin_ = kBlock, end_ = size - 2 * kBlock;
  for (size_t i = 0; i <= 4; ++i) opening_[i] = 0, closing_[i] = end_;
  return DC_STATUS_SUCCESS;
}

dc_status_t PnfParser::Index() {
  if (indexed_) return DC_STATUS_SUCCESS;
  dc_status_t rc = FindBlocks();
  if (rc != DC_STATUS_SUCCESS) return rc;
  const size_t field = native_ ? 1 : 0;
  Gas fixed[kFixedGases] = {};
  std::vector<Gas> seen;
  unsigned logversion = 0, mode = 1;
  bool ccr_seen = false, freedive_seen = false;
  if (!native_) {
    logversion = bytes[kBlock - 1];
    for (unsigned i = 0; i < kFixedGases; ++i) {
      fixed[i] = Gas{bytes[20 + i], bytes[30 + i], i >= 5, true, false};
    }
  }
  for (size_t at = begin_; at + kRecord <= end_; at += kRecord) {
    const uint8_t* r = &bytes[at];
    if (IsEmpty(r, kRecord)) continue;
    const unsigned type = native_ ? r[0] : kSample;
    if (type >= kOpening && type < kOpening + 8) opening_[type - kOpening] = at;
    if (type >= kClosing && type < kClosing + 8) closing_[type - kClosing] = at;
    if (type == kOpening) {
      for (unsigned i = 0; i < kFixedGases; ++i) fixed[i].o2 = r[20 + i], fixed[i].diluent = i >= 5;
      fixed[0].he = r[30], fixed[1].he = r[31];
    } else if (type == kOpening + 1) {
      for (unsigned i = 2; i < kFixedGases; ++i) fixed[i].he = r[1 + i - 2];
    } else if (type == kOpening + 4) {
      logversion = r[16];
      const unsigned enabled = Be16(r + 17);
      for (unsigned i = 0; i < kFixedGases; ++i) fixed[i].enabled = (enabled >> i) & 1;
      if (logversion >= 8) mode = r[1];
    } else if (type == kOpening + 5 && logversion >= 9) {
      const unsigned interval = Be16(r + 23);
      if (interval) interval_ms_ = interval;
    } else if (type == kSample) {
      const uint8_t* p = r + field;
      const bool ccr = (p[11] & kOpenCircuit) == 0;
      ccr_seen = ccr_seen || ccr;
      if (p[7] || p[8]) seen.push_back(Gas{p[7], p[8], ccr, false, true});
    } else if (type == kFreedive) {
      freedive_seen = true;
    }
  }
  for (unsigned i = 0; i <= 4; ++i) {
    if (opening_[i] == kAbsent || closing_[i] == kAbsent) {
      DC_LOG_ERROR(context, "Opening or closing record %u not found.", i);
      return DC_STATUS_DATAFORMAT;
    }
  }
  // The older header keeps the dive mode where the native format's fifth opening record does.
  if (!native_ && logversion >= 8) mode = bytes[112];
  if (logversion < 8 && ccr_seen) mode = 0;
  // A freedive breathes no gas from the computer's list.
  freedive_ = freedive_seen || mode == kModeFreedive;
  // Gases breathed but not configured come after the configured ones, in order of use.
  std::vector<Gas> all(fixed, fixed + kFixedGases);
  for (const Gas& g : seen) {
    bool known = false;
    for (Gas& f : all) {
      if (f.o2 == g.o2 && f.he == g.he && f.diluent == g.diluent) f.active = known = true;
    }
    if (!known) all.push_back(g);
  }
  for (const Gas& g : all) {
    if (freedive_) break;
    if ((g.o2 == 0 && g.he == 0) || (!g.enabled && !g.active)) continue;
    if (g.diluent && !IsCcrMode(mode)) continue;
    gases_.push_back(g);
  }
  imperial_ = bytes[opening_[0] + 8] == 1;
  const unsigned surface = Be16(&bytes[opening_[1] + (native_ ? 16 : 47)]);
  const unsigned density = Be16(&bytes[opening_[3] + (native_ ? 3 : 83)]);
  if (surface) surface_mbar_ = surface;
  if (density) density_ = density;
  indexed_ = true;
  return DC_STATUS_SUCCESS;
}

dc_status_t PnfParser::samples(dc_sample_callback_t callback, void* userdata) {
  dc_status_t rc = Index();
  if (rc != DC_STATUS_SUCCESS) return rc;
  unsigned time_ms = 0;
  for (size_t at = begin_; at + kRecord <= end_; at += kRecord) {
    const uint8_t* r = &bytes[at];
    if (IsEmpty(r, kRecord)) continue;
    const unsigned type = native_ ? r[0] : kSample;
    if (type == kSample) {
      time_ms += interval_ms_;
      DiveSample(native_ ? r + 1 : r, time_ms, callback, userdata);
    } else if (type == kFreedive) {
      // Four samples to a record; the last record of a dive is padded with empty ones.
      for (size_t i = 0; i < kRecord / kFreediveSample; ++i) {
        const uint8_t* p = r + i * kFreediveSample;
        if (IsEmpty(p, kFreediveSample)) break;
        time_ms += interval_ms_;
        FreediveSample(p, time_ms, callback, userdata);
      }
    }
  }
  return DC_STATUS_SUCCESS;
}

// p: the sample's fields, past the native format's type byte.
void PnfParser::DiveSample(const uint8_t* p, unsigned time_ms, dc_sample_callback_t callback,
                           void* userdata) const {
  if (!callback) return;
  dc_sample_value_t v{};
  v.time = time_ms;
  callback(DC_SAMPLE_TIME, &v, userdata);

  v = dc_sample_value_t{};
  v.depth = Metres(Be16(p)) / 10.0;
  callback(DC_SAMPLE_DEPTH, &v, userdata);

  // Below freezing the computer stores the value offset by 102.
  int temperature = static_cast<int8_t>(p[13]);
  if (temperature < 0) temperature = temperature + 102 > 0 ? 0 : temperature + 102;
  v = dc_sample_value_t{};
  v.temperature = imperial_ ? (temperature - 32.0) * 5.0 / 9.0 : temperature;
  callback(DC_SAMPLE_TEMPERATURE, &v, userdata);

  const unsigned stop = Be16(p + 2);
  v = dc_sample_value_t{};
  v.deco.type = stop ? DC_DECO_DECOSTOP : DC_DECO_NDL;
  v.deco.depth = stop ? Metres(stop) : 0.0;
  v.deco.time = p[9] * 60u;
  v.deco.tts = Be16(p + 4) * 60u;
  callback(DC_SAMPLE_DECO, &v, userdata);
}

// An 8-byte freedive sample: absolute pressure in millibar at 1, tenths of a degree Celsius
// (signed) at 3.
void PnfParser::FreediveSample(const uint8_t* p, unsigned time_ms, dc_sample_callback_t callback,
                               void* userdata) const {
  if (!callback) return;
  dc_sample_value_t v{};
  v.time = time_ms;
  callback(DC_SAMPLE_TIME, &v, userdata);

  // Above the surface pressure there is no depth to speak of.
  const int gauge_mbar = static_cast<int>(Be16(p + 1)) - static_cast<int>(surface_mbar_);
  v = dc_sample_value_t{};
  v.depth = gauge_mbar > 0 ? gauge_mbar * 100.0 / (density_ * kGravity) : 0.0;
  callback(DC_SAMPLE_DEPTH, &v, userdata);

  v = dc_sample_value_t{};
  v.temperature = static_cast<int16_t>(Be16(p + 3)) / 10.0;
  callback(DC_SAMPLE_TEMPERATURE, &v, userdata);
}

}  // namespace

dc_status_t NewPnfParser(dc_parser_t** out, dc_context_t* context, const unsigned char* data,
                         size_t size) {
  auto* parser = new (std::nothrow) PnfParser(context, data, size);
  if (!parser) return DC_STATUS_NOMEMORY;
  *out = parser;
  return DC_STATUS_SUCCESS;
}

}  // namespace shearwater
