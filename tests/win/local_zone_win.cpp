/*
 * Reports zone switching as unsupported and leaves the process's zone alone.
 */
#include "local_zone.hpp"

namespace stillwend::testing_support {

bool LocalZone::Supported() { return false; }

LocalZone::LocalZone(const char*) {}

LocalZone::~LocalZone() = default;

}  // namespace stillwend::testing_support
