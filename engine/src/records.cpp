/*
 * Builds the JSON lines a download run puts out, and the status names and hex text used in them
 * and in diagnostics. Each record function returns one complete object without a line break and
 * keeps no state, so the order of records is up to the caller. Most go through Format, which has a
 * fixed buffer. Optional values are left out of the object when their flag is false, except the
 * start time of a dive, which becomes null.
 */
#include "records.h"

#include <cstdarg>
#include <cstdio>

namespace velmora {
namespace {

// The separate declaration carries the attribute, which lets the compiler check arguments against
// the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  // Output beyond 255 characters is cut, which would leave broken JSON, so texts of open length
  // must not pass through here.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

std::string StatusName(dc_status_t status) {
  switch (status) {
    case DC_STATUS_SUCCESS:
      return "ok";
    case DC_STATUS_DONE:
      return "done";
    case DC_STATUS_UNSUPPORTED:
      return "unsupported";
    case DC_STATUS_INVALIDARGS:
      return "invalidargs";
    case DC_STATUS_NOMEMORY:
      return "nomemory";
    case DC_STATUS_NODEVICE:
      return "nodevice";
    case DC_STATUS_NOACCESS:
      return "noaccess";
    case DC_STATUS_IO:
      return "io";
    case DC_STATUS_TIMEOUT:
      return "timeout";
    case DC_STATUS_PROTOCOL:
      return "protocol";
    case DC_STATUS_DATAFORMAT:
      return "dataformat";
    case DC_STATUS_CANCELLED:
      return "cancelled";
  }
  // Reached for a status outside the list, for example one from a newer library: the number is
  // kept in the text.
  return "status " + std::to_string(static_cast<int>(status));
}

std::string ToHex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    // High half first: 0x3F becomes "3f".
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // An odd length returns before out is touched, but a bad character further on leaves the bytes
  // decoded so far in it. Empty text succeeds with no bytes.
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "3f" gives 3 * 16 + 15 = 63.
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

std::string DevinfoRecord(unsigned model, unsigned firmware, unsigned serial) {
  return Format(R"({"type":"devinfo","model":%u,"firmware":%u,"serial":%u})", model, firmware,
                serial);
}

std::string ProgressRecord(unsigned current, unsigned maximum) {
  return Format(R"({"type":"progress","current":%u,"maximum":%u})", current, maximum);
}

std::string FingerprintRecord(const std::string& hex) {
  // Joined directly rather than through Format, so a long fingerprint is not cut.
  return R"({"type":"newest_fingerprint","hex":")" + hex + "\"}";
}

namespace {
std::string DatetimeJson(bool known, const dc_datetime_t& t) {
  // The quotes belong to the result, so callers insert it bare and null does not turn into a
  // string.
  if (!known) return "null";
  return Format(R"("%04d-%02d-%02dT%02d:%02d:%02d")", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
}
}  // namespace

std::string DiveStartRecord(const DiveSummary& dive) {
  const std::string datetime = DatetimeJson(dive.has_datetime, dive.datetime);
  std::string line = Format(R"({"type":"dive_start","n":%u,"datetime":%s,"divetime":%u,)", dive.n,
                            datetime.c_str(), dive.divetime);
  line += Format(R"("maxdepth":%.2f)", dive.maxdepth);
  // The comma leads the optional part, so the object stays valid with or without it.
  if (dive.has_gas) line += Format(R"(,"o2":%.4f,"he":%.4f)", dive.o2, dive.he);
  return line + "}";
}

std::string WaypointRecord(const Waypoint& w) {
  std::string line = Format(R"({"type":"waypoint","t":%u,"d":%.2f)", w.t, w.d);
  if (w.has_temp) line += Format(R"(,"temp":%.1f)", w.temp);
  if (w.has_ndl) line += Format(R"(,"ndl":%.1f)", w.ndl);
  return line + "}";
}

std::string DecoEventRecord(unsigned t, const char* kind, double depth) {
  // kind goes in unescaped, so it must hold no quotes or backslashes.
  return Format(R"({"type":"deco_event","t":%u,"kind":"%s","depth":%.2f})", t, kind, depth);
}

std::string DiveEndRecord() { return R"({"type":"dive_end"})"; }

std::string DiveErrorRecord(unsigned n, bool has_datetime, const dc_datetime_t& datetime) {
  // Without a known time the key is absent here, unlike in the dive's start record, where it is
  // null.
  if (!has_datetime) return Format(R"({"type":"dive_error","n":%u})", n);
  return Format(R"({"type":"dive_error","n":%u,"datetime":%s})", n,
                DatetimeJson(true, datetime).c_str());
}

std::string EndRecord(dc_status_t status, unsigned dives, unsigned errors) {
  return Format(R"({"type":"end","status":"%s","dives":%u,"errors":%u})",
                StatusName(status).c_str(), dives, errors);
}

}  // namespace velmora
