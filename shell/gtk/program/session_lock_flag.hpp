#pragma once
// Whether logind holds this login session locked: its Lock and Unlock
// signals and the session's LockedHint, whichever spoke last. Found through
// the system bus; none where logind is not there or knows no session of this
// process.
#include <functional>
#include <memory>

#include "shell/gtk/program/bus_flag.hpp"

namespace stillwend::shell::gtk {

std::unique_ptr<BusFlag> WatchSessionLock(std::function<void()> changed);

}  // namespace stillwend::shell::gtk
