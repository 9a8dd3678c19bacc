#include "shell/gtk/program/symbolic_icon.hpp"

#include <glib.h>

#include <string_view>
#include <system_error>

#include "platform/files.hpp"
#include "platform/folders.hpp"

extern const std::string_view kSymbolicIconSvg;

namespace stillwend::shell::gtk {
namespace {

std::string IconName() { return std::string(kAppId) + "-symbolic"; }

// The icon's place inside a folder of icon themes.
std::filesystem::path InTheme(const std::filesystem::path& themes) {
  return themes / "hicolor" / "symbolic" / "apps" / (IconName() + ".svg");
}

Status WriteIfChanged(const std::filesystem::path& path) {
  auto present = ReadFileIfPresent(path, kSymbolicIconSvg.size() + 1);
  if (present && *present && **present == kSymbolicIconSvg) return Ok();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Error{path.parent_path().string() + ": " + ec.message()};
  return ReplaceFileDurably(path, kSymbolicIconSvg);
}

}  // namespace

std::filesystem::path ProgramRuntimeFolder() {
  return std::filesystem::path(g_get_user_runtime_dir()) / std::string(kAppId);
}

Result<SymbolicIcon> PrepareSymbolicIcon(const std::filesystem::path& runtimeFolder) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto installed = program.parent_path().parent_path() / "share" / "icons";
    if (std::filesystem::is_regular_file(InTheme(installed), ec)) return SymbolicIcon{IconName(), installed.string()};
  }
  const auto themes = runtimeFolder / "icons";
  // In the hicolor theme for hosts that read themes; loose at the top too,
  // for those that find the theme's index nowhere and take the folder as a
  // plain list of pictures.
  for (const auto& path : {InTheme(themes), themes / (IconName() + ".svg")}) {
    if (Status failed = WriteIfChanged(path)) return *failed;
  }
  return SymbolicIcon{IconName(), themes.string()};
}

}  // namespace stillwend::shell::gtk
