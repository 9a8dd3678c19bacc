#pragma once
// Whole-file reads and crash-safe replacement of the settings file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/error.hpp"

namespace stillwend {

// The file's bytes, or no value when it does not exist.
Result<std::optional<std::string>> ReadFileIfPresent(const std::filesystem::path& path);

// Writes bytes to path + ".tmp" (mode 0644 before the umask), flushes it to
// disk, renames it over path and flushes the folder, so that a crash leaves
// either the old file or the new one, never a torn one. A failure before the
// rename leaves the old file as it was (and no part-written copy); once the
// rename is done the save has succeeded.
Status ReplaceFileDurably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace stillwend
