#pragma once
// Screens as GDK's monitors describe them, in logical pixels.
#include <gdk/gdk.h>

#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

Display ScreenOf(GdkMonitor* monitor);
// The primary monitor, else the first, else all zeros.
Display PrimaryScreen();
// The monitor under the rectangle's centre, else the nearest one.
Display ScreenAt(const Rect& rect);

}  // namespace stillwend::shell::gtk
