/*
 * Reads the system clock and converts it to the process's time zone; `out` stays untouched unless
 * both steps succeed.
 */
#include "framework/platform/local_time.h"

#include <time.h>

namespace vell::platform {

bool getLocalTime(LocalTime& out) {
  const time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  tm t{};
  if (!localtime_r(&now, &t)) return false;
  out.year = t.tm_year + 1900;
  out.month = t.tm_mon + 1;
  out.day = t.tm_mday;
  out.hour = t.tm_hour;
  out.minute = t.tm_min;
  out.second = t.tm_sec;
  return true;
}

}  // namespace vell::platform
