// Kept apart: the X headers define names (Status, None, Window) that clash
// with the program's own.
#include "shell/gtk/page_host/input_focus.hpp"

#include <gdk/gdkx.h>

namespace stillwend::shell::gtk {

namespace {

bool Within(Display* display, ::Window focus, ::Window ours) {
  // The toolkit keeps the focus on a child window of its own, and the window
  // manager's frame lies above: walk up until one or the other is met.
  while (focus != None && focus != PointerRoot) {
    if (focus == ours) return true;
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

}  // namespace

bool HoldsInputFocus(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (!native || !GDK_IS_X11_WINDOW(native)) return false;
  GdkDisplay* gdkDisplay = gdk_window_get_display(native);
  Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
  // Another client's window may go away while it is looked at.
  gdk_x11_display_error_trap_push(gdkDisplay);
  ::Window focus = None;
  int revertTo = 0;
  XGetInputFocus(display, &focus, &revertTo);
  const bool within = Within(display, focus, GDK_WINDOW_XID(native));
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  return within;
}

}  // namespace stillwend::shell::gtk
