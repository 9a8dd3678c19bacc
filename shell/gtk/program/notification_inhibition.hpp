#pragma once
// Whether the desktop's notification service holds notifications back, as
// KDE's do-not-disturb does: the service's "Inhibited" property and its
// PropertiesChanged signal. A service without the property tells no.
#include <gio/gio.h>

#include <functional>
#include <memory>

#include "shell/gtk/program/bus_flag.hpp"

namespace stillwend::shell::gtk {

std::unique_ptr<BusFlag> WatchNotificationInhibition(GDBusConnection* session, std::function<void()> changed);

}  // namespace stillwend::shell::gtk
