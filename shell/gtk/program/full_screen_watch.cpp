// Kept apart: the X headers define names (Status, None, Window) that clash
// with the program's own.
#include "shell/gtk/program/full_screen_watch.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <vector>

namespace stillwend::shell::gtk {

namespace {

// Property changes bring the window's state and type, structure events its moves and resizes;
// Filter needs both to know when to count again.
constexpr long kForeignEvents = PropertyChangeMask | StructureNotifyMask;

Atom AtomOf(GdkDisplay* display, const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); }

// The 32-bit items of a window's property, none when it has none.
std::vector<unsigned long> Property(GdkDisplay* display, ::Window window, const char* name, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The window may belong to another program and vanish at any moment. Untrapped, the resulting X
  // error would by default end this process.
  gdk_x11_display_error_trap_push(display);
  // Reads at most 64 items. A property of another type than the one asked for comes back without
  // items.
  const int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), window, AtomOf(display, name), 0, 64, False,
                                        type, &actualType, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  std::vector<unsigned long> items;
  if (status == Success && actualType == type && format == 32 && data) {
    // Xlib hands out 32-bit items as an array of longs, 8 bytes each on 64-bit systems, so reading
    // them as 32-bit integers would go wrong.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  return items;
}

bool Holds(const std::vector<unsigned long>& items, Atom atom) {
  for (unsigned long item : items) {
    if (item == atom) return true;
  }
  return false;
}

// The window manager's frame around a window: its ancestor just below the
// root, or the window itself where nothing frames it.
::Window Frame(::Display* x, ::Window window) {
  // Climbs one parent at a time: for a client inside a frame inside the root, the second round
  // returns the frame. If a window vanishes on the way, the last one reached is returned and the
  // caller's geometry request then fails. Runs under the caller's error trap.
  for (;;) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == 0 || parent == root) return window;
    window = parent;
  }
}

}  // namespace

std::unique_ptr<FullScreenWatch> FullScreenWatch::Start(std::function<void()> changed) {
  GdkDisplay* display = gdk_display_get_default();
  // Under Wayland, for example, GDK's display is not an X11 one, and the X calls below would not
  // be valid on it.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return std::unique_ptr<FullScreenWatch>(new FullScreenWatch(display, std::move(changed)));
}

FullScreenWatch::FullScreenWatch(GdkDisplay* display, std::function<void()> changed)
    : display_(Retain(display)), changed_(std::move(changed)) {
  ::Display* x = GDK_DISPLAY_XDISPLAY(display);
  root_ = DefaultRootWindow(x);
  // Added to what the toolkit hears of the root window, and left there: the
  // toolkit may come to want it too.
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, root_, &attributes)) {
    // XSelectInput replaces this client's whole mask on the window, so the present mask is kept;
    // without it the toolkit would lose its own root events.
    XSelectInput(x, root_, attributes.your_event_mask | PropertyChangeMask);
  }
  // A filter on the null window sees the events of all windows, also of foreign ones that GDK has
  // no object for. The destructor must remove it with the same function and data, or it would be
  // called with a dead pointer.
  gdk_window_add_filter(nullptr, &FullScreenWatch::Filter, this);
  Follow();
  telling_ = true;
}

FullScreenWatch::~FullScreenWatch() {
  gdk_window_remove_filter(nullptr, &FullScreenWatch::Filter, this);
  // A window of our own is left alone here, as clearing its mask would deafen the toolkit to it.
  if (active_ != 0 && !activeIsOurs_) {
    gdk_x11_display_error_trap_push(display_.get());
    XSelectInput(GDK_DISPLAY_XDISPLAY(display_.get()), active_, NoEventMask);
    gdk_x11_display_error_trap_pop_ignored(display_.get());
  }
  // Xlib buffers requests; this sends the deselection now rather than with some later request.
  gdk_display_flush(display_.get());
}

void FullScreenWatch::Follow() {
  GdkDisplay* display = display_.get();
  ::Display* x = GDK_DISPLAY_XDISPLAY(display);
  // An absent property and a value of 0 both come out as no active window.
  const auto named = Property(display, root_, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  const ::Window active = named.empty() ? 0 : named.front();
  if (active != active_) {
    gdk_x11_display_error_trap_push(display);
    // Another program's window is heard only while it has the focus.
    if (active_ != 0 && !activeIsOurs_) XSelectInput(x, active_, NoEventMask);
    active_ = active;
    activeIsOurs_ = active != 0 && gdk_x11_window_lookup_for_display(display, active) != nullptr;
    // Selected before Recount reads the window's properties, so that a change made after the
    // reading still arrives as an event.
    if (active_ != 0 && !activeIsOurs_) XSelectInput(x, active_, kForeignEvents);
    gdk_x11_display_error_trap_pop_ignored(display);
  }
  // Also done when the window is the same as before; Recount stays silent if the answer has not
  // changed.
  Recount();
}

void FullScreenWatch::Recount() {
  const bool fullScreen = active_ != 0 && Fills(active_);
  if (fullScreen == fullScreen_) return;
  // Stored before the callback runs, so that FullScreen() already gives the new answer inside it.
  fullScreen_ = fullScreen;
  if (telling_) changed_();
}

bool FullScreenWatch::Fills(unsigned long window) const {
  GdkDisplay* display = display_.get();
  const auto types = Property(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  // Desktops and docks can span a monitor without anything being full screen. Tested before the
  // state, so that such a window does not count whatever its state says.
  if (Holds(types, AtomOf(display, "_NET_WM_WINDOW_TYPE_DESKTOP")) ||
      Holds(types, AtomOf(display, "_NET_WM_WINDOW_TYPE_DOCK"))) {
    return false;
  }
  const auto state = Property(display, window, "_NET_WM_STATE", XA_ATOM);
  if (Holds(state, AtomOf(display, "_NET_WM_STATE_FULLSCREEN"))) return true;
  // A maximised window on a screen without panels covers it too, yet it is
  // where the user works.
  if (Holds(state, AtomOf(display, "_NET_WM_STATE_HIDDEN")) ||
      Holds(state, AtomOf(display, "_NET_WM_STATE_MAXIMIZED_VERT")) ||
      Holds(state, AtomOf(display, "_NET_WM_STATE_MAXIMIZED_HORZ"))) {
    return false;
  }
  ::Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  // Measured at the frame because X positions are relative to the parent: a framed client would
  // report its offset inside the frame, while the frame's parent is the root.
  const ::Window frame = Frame(x, window);
  ::Window root = 0;
  int left = 0;
  int top = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  const bool placed = XGetGeometry(x, frame, &root, &left, &top, &width, &height, &border, &depth);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!placed) return false;
  // X gives the width without the border, which lies on both sides: at left 0, a width of 1916
  // with a border of 2 ends at 1920.
  const int right = left + int(width + 2 * border);
  const int bottom = top + int(height + 2 * border);
  // The monitors in the X server's pixels.
  for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK measures monitors in scaled units: 1920 by 1080 at scale 2 is 3840 by 2160 here. The
    // window may reach beyond the monitor, but has to cover all of it.
    if (left <= area.x * scale && top <= area.y * scale && right >= (area.x + area.width) * scale &&
        bottom >= (area.y + area.height) * scale) {
      return true;
    }
  }
  return false;
}

GdkFilterReturn FullScreenWatch::Filter(GdkXEvent* event, GdkEvent*, gpointer data) {
  auto* self = static_cast<FullScreenWatch*>(data);
  const auto* x = static_cast<const XEvent*>(event);
  GdkDisplay* display = self->display_.get();
  if (x->type == PropertyNotify && x->xproperty.window == self->root_ &&
      x->xproperty.atom == AtomOf(display, "_NET_ACTIVE_WINDOW")) {
    self->Follow();
  } else if (self->active_ != 0 && x->type == PropertyNotify && x->xproperty.window == self->active_ &&
             (x->xproperty.atom == AtomOf(display, "_NET_WM_STATE") ||
              x->xproperty.atom == AtomOf(display, "_NET_WM_WINDOW_TYPE"))) {
    self->Recount();
  } else if (self->active_ != 0 && x->type == ConfigureNotify && x->xconfigure.window == self->active_) {
    self->Recount();
  }
  // The toolkit still has to handle these events itself, so none is swallowed.
  return GDK_FILTER_CONTINUE;
}

}  // namespace stillwend::shell::gtk
