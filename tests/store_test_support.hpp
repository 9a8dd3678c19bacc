#pragma once
// Temporary folders and file helpers for the store's tests and benchmark.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/folders.hpp"
#include "temp_folder.hpp"

namespace stillwend::testing_support {

class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
      : path_(CreateUniqueFolder(parent, "stillwend-store")) {}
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

// A settings text holding `count` custom items with every member absent.
// Things that are not regular files, made in a file's place, that this
// system can have in a folder.
struct SpecialFile {
  const char* behaviour;
  std::function<void(const std::filesystem::path&)> make;
};
std::vector<SpecialFile> SpecialFiles();

inline std::string WithEmptyCustomItems(int count) {
  std::string text = R"({"custom_items":[)";
  for (int i = 0; i < count; ++i) text += i ? ",{}" : "{}";
  return text + "]}";
}

// Runs work as an ordinary user would: on Linux on a thread of its own that
// lacks the capabilities by which root passes over permission bits, so that
// a folder's mode holds as it does for any user. Capabilities belong to a
// thread: the rest of the process keeps them.
void WithoutPermissionOverride(const std::function<void()>& work);

// A memory-backed folder where there is one (Linux's /dev/shm, which wine
// shows as Z:\dev\shm): saves flush to disk, and tests that save thousands
// of times stay short on it.
std::filesystem::path FastTempParent();

}  // namespace stillwend::testing_support
