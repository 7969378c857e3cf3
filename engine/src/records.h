// Text of the record lines and of values inside diagnostics.
#ifndef VELMORA_RECORDS_H
#define VELMORA_RECORDS_H

#include <libdivecomputer/common.h>
#include <libdivecomputer/datetime.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

std::string StatusName(dc_status_t status);
std::string ToHex(const unsigned char* data, size_t size);
// False for odd length or a character outside 0-9, a-f, A-F.
bool FromHex(const std::string& text, std::vector<uint8_t>& out);

std::string DevinfoRecord(unsigned model, unsigned firmware, unsigned serial);
std::string ProgressRecord(unsigned current, unsigned maximum);
std::string FingerprintRecord(const std::string& hex);

struct DiveSummary {
  unsigned n = 0;
  bool has_datetime = false;
  dc_datetime_t datetime{};
  unsigned divetime = 0;
  double maxdepth = 0;
  bool has_gas = false;
  double o2 = 0, he = 0;
};
std::string DiveStartRecord(const DiveSummary& dive);

struct Waypoint {
  unsigned t = 0;
  double d = 0;
  bool has_temp = false, has_ndl = false;
  double temp = 0, ndl = 0;
};
std::string WaypointRecord(const Waypoint& w);
std::string DecoEventRecord(unsigned t, const char* kind, double depth);
std::string DiveEndRecord();
// With the dive's clock time when the parser could read it, so the diver is told
// which dive could not be read.
std::string DiveErrorRecord(unsigned n, bool has_datetime = false, const dc_datetime_t& datetime = {});
std::string EndRecord(dc_status_t status, unsigned dives, unsigned errors);

}  // namespace velmora

#endif
