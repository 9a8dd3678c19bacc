#pragma once
// Temporary folders and file helpers for the store's tests and benchmark.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "src/folders.hpp"

namespace stillwend::testing_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stillwend-store-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

  // The program's folders as if this folder were the user's configuration folder.
  FolderLookup Folders() const {
    return [appData = path_](std::string_view name) { return ResolveFolderIn(appData, name); };
  }
  std::filesystem::path SettingsPath() const { return path_ / "Stillwend" / "settings.json"; }
  std::filesystem::path LegacyPath() const { return path_ / "com.fenmarsh.stillwend" / "settings.json"; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace stillwend::testing_support
