#pragma once
// A new folder of a name no other folder has, for one test's files.
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace stillwend::testing_support {

inline std::filesystem::path CreateUniqueFolder(const std::filesystem::path& parent, std::string_view stem) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 random(std::random_device{}());
  for (;;) {
    std::string name(stem);
    name += '-';
    for (int i = 0; i < 10; ++i) name += kDigits[random() % 36];
    const std::filesystem::path folder = parent / name;
    std::error_code ec;
    if (std::filesystem::create_directory(folder, ec)) return folder;
    if (ec) throw std::filesystem::filesystem_error("mkdir", folder, ec);
  }
}

}  // namespace stillwend::testing_support
