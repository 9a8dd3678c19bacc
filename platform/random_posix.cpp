#include <sys/random.h>

#include <cerrno>
#include <random>

#include "platform/random.hpp"

namespace stillwend {

// getrandom, falling back to the standard library's device only if the
// kernel call is unavailable.
void SecureBytes(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::random_device device;
      for (; filled < size; ++filled) buffer[filled] = static_cast<unsigned char>(device());
      return;
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace stillwend
