// Opening a store from any bytes, as the settings file and as the legacy file
// of older versions. Every input opens or fails with an error text, the same
// in both places; a store that opens saves a text that opens again to a store
// saving the very same bytes. The JSON reader underneath takes at least what a
// strict parser takes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/store/settings_file.hpp"
#include "src/store/store.hpp"
#include "src/store/store_json.hpp"

namespace {

namespace fs = std::filesystem;
using stillwend::NotifyItem;
using stillwend::Result;
using stillwend::Store;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// One folder for the whole run, in memory where possible, removed at exit.
// The path is never destroyed, so that it outlives the removal.
const fs::path& AppData() {
  static const fs::path* const folder = [] {
    const fs::path parent = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "stillwend-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fault("cannot make a folder for the run");
    const fs::path* made = new fs::path(pattern);
    std::atexit([] { fs::remove_all(AppData()); });
    return made;
  }();
  return *folder;
}

// Read once: every opening reads the same catalogue, and reading it would
// cost more than the rest of a run.
const std::vector<NotifyItem>& BuiltIns() {
  static const std::vector<NotifyItem> items = [] {
    Result<std::vector<NotifyItem>> read = stillwend::ReadCatalogue(kCatalogueJson);
    if (!read) Fault("the built-in catalogue does not read: " + read.error().message);
    return std::move(*read);
  }();
  return items;
}

void Write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Result<std::unique_ptr<Store>> OpenWith(const fs::path& place, const fs::path& other, std::string_view bytes) {
  fs::remove(other);
  Write(place, bytes);
  return Store::Open([](std::string_view name) { return stillwend::ResolveFolderIn(AppData(), name); }, BuiltIns());
}

// The message without the path of the file it came from.
std::string_view Cause(const std::string& message, const fs::path& place) {
  std::string_view cause(message);
  const std::string prefix = place.string() + ": ";
  if (cause.starts_with(prefix)) cause.remove_prefix(prefix.size());
  return cause;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Whatever a strict JSON parser takes, the lenient reader takes too (the
  // strict one stops at a NUL byte, as at the end of a C string).
  stillwend::JsonReader reader(bytes);
  reader.Skip();
  reader.Finish();
  if (reader.failed() && bytes.find('\0') == std::string_view::npos && nlohmann::json::accept(bytes)) {
    Fault("JSON that the reader refuses: " + reader.error());
  }
  const fs::path current = AppData() / "Stillwend" / "settings.json";
  const fs::path legacy = AppData() / "com.fenmarsh.stillwend" / "settings.json";

  Result<std::unique_ptr<Store>> opened = OpenWith(current, legacy, bytes);
  Result<std::unique_ptr<Store>> openedLegacy = OpenWith(legacy, current, bytes);
  if (opened.ok() != openedLegacy.ok()) Fault("the two places disagree on whether the text opens");
  if (!opened) {
    if (Cause(opened.error().message, current).empty()) Fault("an error without a text");
    if (Cause(opened.error().message, current) != Cause(openedLegacy.error().message, legacy)) {
      Fault("the two places give different errors: " + opened.error().message + " / " + openedLegacy.error().message);
    }
    return 0;
  }

  const std::string saved = (*opened)->SettingsText();
  if ((*openedLegacy)->SettingsText() != saved) Fault("the two places open to different stores");
  Result<std::unique_ptr<Store>> reopened = Store::FromText(current, saved, BuiltIns());
  if (!reopened) Fault("a saved text does not open: " + reopened.error().message + "\n" + saved);
  const std::string savedAgain = (*reopened)->SettingsText();
  if (savedAgain != saved) Fault("saving a reopened store changes the text:\n" + saved + "\n---\n" + savedAgain);
  return 0;
}
