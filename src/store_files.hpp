#pragma once
// Whole-file reads and crash-safe replacement of the settings file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/error.hpp"

namespace stillwend {

// The largest settings file that is read. Decades of daily statistics fit in
// it many times over; a larger file (a wrong file put in its place, a link to
// an endless device) is refused before it fills the memory.
inline constexpr std::size_t kMaxSettingsBytes = 16u << 20;

// The file's bytes, or no value when it does not exist; an error when it
// holds more than maxBytes.
Result<std::optional<std::string>> ReadFileIfPresent(const std::filesystem::path& path, std::size_t maxBytes);

// Writes bytes to path + ".tmp" (mode 0644 before the umask), flushes it to
// disk, renames it over path and flushes the folder, so that a crash leaves
// either the old file or the new one, never a torn one. A failure before the
// rename leaves the old file as it was (and no part-written copy); once the
// rename is done the save has succeeded.
Status ReplaceFileDurably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace stillwend
