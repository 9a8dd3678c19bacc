/*
 * Splits an instant into local calendar fields through the C library's reentrant localtime_r.
 */
#include "platform/local_time.hpp"

#include <ctime>

namespace stillwend {

LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
  // A cast would round towards zero before 1970: -0.5 s must become -1, not 0.
  const auto whole = std::chrono::floor<std::chrono::seconds>(instant);
  const std::time_t seconds = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm local{};
  localtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min,         local.tm_sec,     static_cast<int>(local.tm_gmtoff)};
}

}  // namespace stillwend
