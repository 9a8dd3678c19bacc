#pragma once
// The program's named folders: "appData" (the user's configuration folder),
// "userData" (the program's own folder inside it) and "logs" (inside that).
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/error.hpp"

namespace stillwend {

inline constexpr std::string_view kAppName = "Stillwend";
inline constexpr std::string_view kAppId = "com.fenmarsh.stillwend";
inline constexpr std::string_view kAppVersion = "0.1.0";

using FolderLookup = std::function<Result<std::filesystem::path>(std::string_view name)>;

// The user's configuration folder as the environment names it: on Linux
// $XDG_CONFIG_HOME, else $HOME/.config; on Windows the roaming
// application-data folder, %AppData%.
Result<std::filesystem::path> AppDataFromEnvironment();

// Resolves a named folder: "appData" from the environment; "userData" and
// "logs" inside it, created with their parents.
Result<std::filesystem::path> ResolveFolder(std::string_view name);

// The same rules against a given "appData" folder (tests use a temporary one).
Result<std::filesystem::path> ResolveFolderIn(const std::filesystem::path& appData, std::string_view name);

}  // namespace stillwend
