/*
 * Turns GDK's monitor data into Display values for placing windows. ScreenOf does the conversion;
 * PrimaryScreen and ScreenAt choose the monitor, and without a display or a monitor both end in
 * all zeros.
 */
#include "shell/gtk/screens.hpp"

namespace stillwend::shell::gtk {

namespace {

Rect ToRect(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

Display ScreenOf(GdkMonitor* monitor) {
  GdkRectangle bounds{};
  GdkRectangle workArea{};
  gdk_monitor_get_geometry(monitor, &bounds);
  gdk_monitor_get_workarea(monitor, &workArea);
  return {ToRect(bounds), ToRect(workArea)};
}

Display PrimaryScreen() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor ? ScreenOf(monitor) : Display{};
}

Display ScreenAt(const Rect& rect) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || gdk_display_get_n_monitors(display) == 0) return PrimaryScreen();
  // The centre decides for a rectangle that spans two monitors: x 1800 with width 400 gives 2000,
  // past a screen covering 0 to 1919.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, rect.x + rect.width / 2, rect.y + rect.height / 2);
  return monitor ? ScreenOf(monitor) : PrimaryScreen();
}

}  // namespace stillwend::shell::gtk
