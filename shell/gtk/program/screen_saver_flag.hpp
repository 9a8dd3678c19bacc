#pragma once
// Whether a screen saver on the session bus runs, which is also how a
// locked screen shows there: its ActiveChanged signal, and GetActive for the
// state at the start. The freedesktop.org screen saver (KDE and others) and
// the desktops' own (GNOME, Xfce, MATE, Cinnamon) speak alike.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/gtk/program/bus_flag.hpp"

namespace stillwend::shell::gtk {

// One flag for each screen saver that a desktop may run.
std::vector<std::unique_ptr<BusFlag>> WatchScreenSavers(GDBusConnection* session, const std::function<void()>& changed);

}  // namespace stillwend::shell::gtk
