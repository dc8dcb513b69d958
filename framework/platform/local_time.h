#pragma once
// The current local wall-clock time (GetLocalTime), for time stamps.

namespace vell::platform {

struct LocalTime {
  int year = 0;    // e.g. 2009
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60
};

// False when the local time cannot be had (the conversion of the system time failed).
bool getLocalTime(LocalTime& out);

}  // namespace vell::platform
