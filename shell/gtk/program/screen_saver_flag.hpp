#pragma once
// Whether a screen saver on the session bus runs, which is also how a
// locked screen shows there: its ActiveChanged signal, and GetActive for the
// state at the start.
#include <gio/gio.h>

#include <functional>
#include <memory>

#include "shell/gtk/program/bus_flag.hpp"

namespace stillwend::shell::gtk {

// The freedesktop.org screen saver (KDE, Xfce and others) and GNOME's own.
enum class ScreenSaver { freedesktop, gnome };

std::unique_ptr<BusFlag> WatchScreenSaver(GDBusConnection* session, ScreenSaver which, std::function<void()> changed);

}  // namespace stillwend::shell::gtk
