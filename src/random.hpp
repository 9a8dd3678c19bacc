#pragma once
// Randomness of the store: a fast process-wide generator for timing and
// picking, and the operating system's secure source for custom item keys.
#include <cstdint>
#include <string>

namespace stillwend {

// A uniform integer from 0 to bound inclusive. Safe to call from any thread.
std::uint64_t RandomUpTo(std::uint64_t bound);

// "custom-" followed by 26 lower-case RFC 4648 base32 characters made from
// 26 bytes of getrandom.
std::string NewCustomKey();

}  // namespace stillwend
