// Windows's side of the tests' helpers.
#include "store_test_support.hpp"

namespace stillwend::testing_support {

// Windows has no user whose rights pass over a read-only file: nothing to drop.
void WithoutPermissionOverride(const std::function<void()>& work) { work(); }

std::filesystem::path FastTempParent() {
  const std::filesystem::path hostMemory = "Z:\\dev\\shm";
  std::error_code ec;
  return std::filesystem::is_directory(hostMemory, ec) ? hostMemory : std::filesystem::temp_directory_path();
}

// Devices and pipes do not live in folders on Windows.
std::vector<SpecialFile> SpecialFiles() { return {}; }

}  // namespace stillwend::testing_support
