// Linux's side of the tests' helpers.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store_test_support.hpp"

namespace stillwend::testing_support {

// Linux keeps capabilities per thread, so the work gets a thread of its own: what is dropped here
// ends with it and the caller keeps its own.
void WithoutPermissionOverride(const std::function<void()>& work) {
  std::thread thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, caps) == 0) {
      for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // With these out of the effective set, file modes bind even root, so a folder without
        // write permission refuses it too.
        caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
      }
      ::syscall(SYS_capset, &header, caps);
    }
    work();
  });
  thread.join();
}

std::filesystem::path FastTempParent() {
  return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
}

// Reading the device never reaches an end, and a plain open of the pipe for reading blocks until a
// writer comes.
std::vector<SpecialFile> SpecialFiles() {
  return {
      {"a link to an endless device", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"a named pipe that no one writes", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
}

}  // namespace stillwend::testing_support
