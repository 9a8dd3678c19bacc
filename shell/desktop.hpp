#pragma once
// The desktop backend of this platform, behind the portable shell interface.
#include <memory>

#include "shell/shell_base.hpp"

namespace stillwend::shell {

// Call it before any thread runs: the backend sets the environment that its
// libraries read.
std::unique_ptr<ShellBase> CreateDesktopShell();

}  // namespace stillwend::shell
