#pragma once
// The program's named folders: "appData" (the user's configuration folder),
// "userData" (the program's own folder inside it) and "logs" (inside that).
#include <filesystem>
#include <functional>
#include <string_view>

#include "src/error.hpp"

namespace stillwend {

inline constexpr std::string_view kAppName = "Stillwend";
inline constexpr std::string_view kAppId = "com.fenmarsh.stillwend";
inline constexpr std::string_view kAppVersion = "0.1.0";

using FolderLookup = std::function<Result<std::filesystem::path>(std::string_view name)>;

// Resolves a named folder from the environment: "appData" is $XDG_CONFIG_HOME,
// else $HOME/.config; "userData" and "logs" are created with their parents.
Result<std::filesystem::path> ResolveFolder(std::string_view name);

// The same rules against a given "appData" folder (tests use a temporary one).
Result<std::filesystem::path> ResolveFolderIn(const std::filesystem::path& appData, std::string_view name);

}  // namespace stillwend
