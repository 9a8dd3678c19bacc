#pragma once
// Xfce's do-not-disturb: the property "/do-not-disturb" of the channel
// "xfce4-notifyd", read from the settings daemon xfconf on the session bus
// and followed through its PropertyChanged and PropertyRemoved signals.
#include <gio/gio.h>

#include <functional>
#include <memory>

#include "shell/gtk/program/bus_flag.hpp"

namespace stillwend::shell::gtk {

std::unique_ptr<BusFlag> WatchXfceDoNotDisturb(GDBusConnection* session, std::function<void()> changed);

}  // namespace stillwend::shell::gtk
