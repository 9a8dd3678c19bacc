#pragma once
// The desktop backend of this platform, behind the portable shell interface.
#include <memory>
#include <optional>

#include "shell/shell_base.hpp"

namespace stillwend::shell {

// Call it before any thread runs: the backend sets the environment that its
// libraries read.
std::unique_ptr<ShellBase> CreateDesktopShell();

// A process that the backend started as a helper of the program runs its
// role here, before anything of the program's own: its exit status. None
// for the program itself.
std::optional<int> RunHelperRole(int argc, char** argv);

}  // namespace stillwend::shell
