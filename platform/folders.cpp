/*
 * Matches a folder name against a fixed, case-sensitive set and builds its path on a base taken
 * from the environment or given by the caller. File-system failures come back as Error values.
 */
#include "platform/folders.hpp"

#include <cctype>
#include <string>
#include <system_error>

namespace stillwend {
namespace {

// The portable text for the error ("permission denied" rather than a Windows
// sentence), lower-cased as the program's own texts are.
std::string ErrorText(const std::error_code& ec) {
  std::string text = ec.default_error_condition().message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Result<std::filesystem::path> Created(std::filesystem::path dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{"mkdir " + dir.string() + ": " + ErrorText(ec)};
  // Follows symbolic links, so a link to a folder passes; a failed query also yields false and
  // ends here.
  if (!std::filesystem::is_directory(dir, ec)) {
    return Error{"mkdir " + dir.string() + ": not a directory"};
  }
  return dir;
}

}  // namespace

Result<std::filesystem::path> ResolveFolderIn(const std::filesystem::path& appData, std::string_view name) {
  // Handed back unchecked and not created; asking for "userData" or "logs" creates it if missing,
  // as a parent.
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
