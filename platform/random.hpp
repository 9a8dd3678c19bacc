#pragma once
// Randomness of the store: a fast process-wide generator for timing and
// picking, and the operating system's secure source for custom item keys.
#include <cstddef>
#include <cstdint>
#include <string>

namespace stillwend {

// A uniform integer from 0 to bound inclusive. Safe to call from any thread.
std::uint64_t RandomUpTo(std::uint64_t bound);

// Fills the buffer from the operating system's secure source.
void SecureBytes(unsigned char* buffer, std::size_t size);

// "custom-" followed by 26 lower-case RFC 4648 base32 characters made from
// 26 bytes of the secure source.
std::string NewCustomKey();

}  // namespace stillwend
