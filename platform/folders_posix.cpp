#include <cstdlib>

#include "platform/folders.hpp"

namespace stillwend {

Result<std::filesystem::path> AppDataFromEnvironment() {
  // An empty or relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".config";
  }
  return Error{"neither XDG_CONFIG_HOME nor HOME is set"};
}

}  // namespace stillwend
