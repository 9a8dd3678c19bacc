#include "platform/local_time.hpp"

#include <windows.h>

#include <cstdint>

namespace stillwend {
namespace {

using std::chrono::seconds;

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11'644'473'600;
constexpr std::int64_t kFileTimeStepsPerSecond = 10'000'000;

SYSTEMTIME UtcSystemTime(std::int64_t unixSeconds) {
  const std::uint64_t steps = static_cast<std::uint64_t>(unixSeconds + kUnixEpochInFileTimeSeconds) * kFileTimeStepsPerSecond;
  FILETIME file{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&file, &utc);
  return utc;
}

std::int64_t FileTimeSeconds(const SYSTEMTIME& time) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  const std::uint64_t steps = (std::uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime;
  return static_cast<std::int64_t>(steps / kFileTimeStepsPerSecond);
}

// The zone's offset from UTC at the instant, in seconds east. The zone's
// rules are those of the instant's year where Windows keeps rules by year;
// the conversion works for any year Windows can name, before 1970 as well
// (which the C library's localtime_s refuses).
int UtcOffsetAt(std::int64_t unixSeconds) {
  // Outside the years 1601 to 9999 the nearest rules stand.
  constexpr std::int64_t kFirst = -kUnixEpochInFileTimeSeconds + 366 * 86400;
  constexpr std::int64_t kLast = 253'402'300'799;  // 9999-12-31T23:59:59Z
  const std::int64_t clamped = unixSeconds < kFirst ? kFirst : unixSeconds > kLast ? kLast : unixSeconds;
  const SYSTEMTIME utc = UtcSystemTime(clamped);
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  TIME_ZONE_INFORMATION rules{};
  const bool haveZone = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
                        GetTimeZoneInformationForYear(utc.wYear, &zone, &rules);
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(haveZone ? &rules : nullptr, &utc, &local)) return 0;
  return static_cast<int>(FileTimeSeconds(local) - FileTimeSeconds(utc));
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
  const auto whole = std::chrono::floor<seconds>(instant);
  const int offset = UtcOffsetAt(whole.time_since_epoch().count());
  const auto local = whole + seconds(offset);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(local - day);
  return LocalTime{static_cast<int>(date.year()),           static_cast<int>(static_cast<unsigned>(date.month())),
                   static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
                   static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                   offset};
}

}  // namespace stillwend
