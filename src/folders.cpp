/*
 * Turns a folder's name into a path below the user's configuration directory, which is read from
 * the environment at each call; a folder that cannot be found or made comes back as an Error.
 */
#include "src/folders.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace stillwend {
namespace {

Result<std::filesystem::path> AppDataFromEnvironment() {
  // An empty or relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg);
  }
  // With XDG_CONFIG_HOME=conf and HOME=/home/u the relative value is passed over and the result is
  // /home/u/.config.
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".config";
  }
  return Error{"neither XDG_CONFIG_HOME nor HOME is set"};
}

Result<std::filesystem::path> Created(std::filesystem::path dir) {
  std::error_code ec;
  // The return value is no test of success, being false for a folder that already exists too; ec
  // tells a failure.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{"mkdir " + dir.string() + ": " + ec.message()};
  if (!std::filesystem::is_directory(dir, ec)) {
    return Error{"mkdir " + dir.string() + ": not a directory"};
  }
  return dir;
}

}  // namespace

Result<std::filesystem::path> ResolveFolderIn(const std::filesystem::path& appData, std::string_view name) {
  // Handed back as it is, neither created nor checked, unlike the two below.
  if (name == "appData") return appData;
  if (name == "userData") return Created(appData / kAppName);
  if (name == "logs") return Created(appData / kAppName / "logs");
  return Error{"unknown folder: " + std::string(name)};
}

Result<std::filesystem::path> ResolveFolder(std::string_view name) {
  auto appData = AppDataFromEnvironment();
  if (!appData) return appData.error();
  return ResolveFolderIn(*appData, name);
}

}  // namespace stillwend
