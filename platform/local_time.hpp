#pragma once
// The local calendar and clock reading of an instant, in the system's time
// zone, with that zone's offset from UTC at the instant.
#include <chrono>

namespace stillwend {

struct LocalTime {
  int year = 1970;
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utcOffsetSeconds = 0;  // east of Greenwich is positive
};

// Whole seconds of `instant` (rounded down) in local time.
LocalTime ToLocalTime(std::chrono::system_clock::time_point instant);

}  // namespace stillwend
