#include "platform/random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <random>

namespace stillwend {

// The system's preferred generator, falling back to the standard library's
// device only if it refuses.
void SecureBytes(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size - filled, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      std::random_device device;
      for (; filled < size; ++filled) buffer[filled] = static_cast<unsigned char>(device());
      return;
    }
    filled += chunk;
  }
}

}  // namespace stillwend
