// Dive computers keep local wall-clock time as a count of seconds that carries no zone;
// this turns such a count into the calendar date and time it names.
#ifndef VELMORA_COMPAT_CIVIL_TIME_H
#define VELMORA_COMPAT_CIVIL_TIME_H

#include <cstdint>

#include <libdivecomputer/datetime.h>

namespace compat {

// Days since 1970-01-01 to a proleptic Gregorian date.
inline void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

inline void WallClock(int64_t seconds, dc_datetime_t* out) {
  const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t rest = seconds - days * 86400;
  CivilFromDays(days, &out->year, &out->month, &out->day);
  out->hour = static_cast<int>(rest / 3600);
  out->minute = static_cast<int>(rest / 60 % 60);
  out->second = static_cast<int>(rest % 60);
  out->timezone = DC_TIMEZONE_NONE;
}

}  // namespace compat

#endif
