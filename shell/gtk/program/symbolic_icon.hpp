#pragma once
// The tray's symbolic icon as tray hosts look it up: a name and a folder of
// icon themes holding it. Hosts that recolour symbolic icons draw it in the
// bar's text colour, so it reads on light and dark bars alike.
#include <filesystem>
#include <string>

#include "platform/error.hpp"

namespace stillwend::shell::gtk {

struct SymbolicIcon {
  std::string name;
  std::string themePath;
};

// The icon installed beside the program (../share/icons from its folder);
// else the copy the program carries, written to `runtimeFolder`/icons (kept
// when it is already there, byte for byte).
Result<SymbolicIcon> PrepareSymbolicIcon(const std::filesystem::path& runtimeFolder);

// The program's own folder in the user's runtime folder.
std::filesystem::path ProgramRuntimeFolder();

}  // namespace stillwend::shell::gtk
