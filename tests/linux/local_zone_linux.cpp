/*
 * Sets the process-wide TZ for an object's lifetime, then restores the old value or its absence,
 * with tzset applying each change.
 */
#include "local_zone.hpp"

#include <cstdlib>
#include <ctime>

namespace stillwend::testing_support {

bool LocalZone::Supported() { return true; }

LocalZone::LocalZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) old_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

LocalZone::~LocalZone() {
  if (old_) {
    setenv("TZ", old_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace stillwend::testing_support
