#pragma once
// Whole-file reads, crash-safe replacement of a file, and appends of whole lines.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace stillwend {

// The file's bytes, or no value when it does not exist; an error when it
// holds more than maxBytes.
Result<std::optional<std::string>> ReadFileIfPresent(const std::filesystem::path& path, std::size_t maxBytes);

// Writes bytes to path + ".tmp" (on Linux mode 0644 before the umask),
// flushes it to disk, renames it over path and flushes the folder, so that a
// crash leaves either the old file or the new one, never a torn one. A
// failure leaves the old file as it was and no temporary copy; once the
// rename is done the save has succeeded.
Status ReplaceFileDurably(const std::filesystem::path& path, std::string_view bytes);

// Appends bytes to the end of path in one write, creating the file when it
// is missing; the file is opened for this write alone, so it may be moved or
// deleted between two appends.
Status AppendToFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace stillwend
