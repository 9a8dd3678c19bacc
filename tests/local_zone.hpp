#pragma once
// Sets the local time zone, as a POSIX TZ text ("CST-8"), for one scope.
#include <optional>
#include <string>

namespace stillwend::testing_support {

class LocalZone {
 public:
  // False where the system's zone cannot be set per test: Windows takes it
  // from the system's settings and never from TZ.
  static bool Supported();
  static constexpr const char* kUnsupported = "the time zone cannot be set per test on this system";

  explicit LocalZone(const char* tz);
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace stillwend::testing_support
