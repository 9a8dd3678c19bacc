#include "platform/random.hpp"

#include <atomic>
#include <cstddef>

namespace stillwend {
namespace {

// SplitMix64 over one atomic counter: a single generator for the whole
// process that any thread can draw from without a lock.
std::atomic<std::uint64_t>& GeneratorState() {
  static std::atomic<std::uint64_t> state = [] {
    std::uint64_t seed = 0;
    SecureBytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed);
    return seed;
  }();
  return state;
}

std::uint64_t NextRandom() {
  constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15;
  std::uint64_t z = GeneratorState().fetch_add(kGamma, std::memory_order_relaxed) + kGamma;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

}  // namespace

std::uint64_t RandomUpTo(std::uint64_t bound) {
  if (bound == UINT64_MAX) return NextRandom();
  // Lemire's multiply-and-reject: unbiased without a division in the common case.
  const std::uint64_t range = bound + 1;
  unsigned __int128 product = static_cast<unsigned __int128>(NextRandom()) * range;
  if (static_cast<std::uint64_t>(product) < range) {
    const std::uint64_t threshold = -range % range;
    while (static_cast<std::uint64_t>(product) < threshold) {
      product = static_cast<unsigned __int128>(NextRandom()) * range;
    }
  }
  return static_cast<std::uint64_t>(product >> 64);
}

std::string NewCustomKey() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  unsigned char bytes[26];
  SecureBytes(bytes, sizeof bytes);
  std::string key = "custom-";
  for (const unsigned char b : bytes) key += kAlphabet[b & 0x1F];
  return key;
}

}  // namespace stillwend
