#pragma once
// The tray icon as a StatusNotifierItem: an object on the session bus that a
// watcher lists and the desktop's tray hosts draw (Wayland sessions, KDE
// Plasma, GNOME with AppIndicator support, waybar, ...). It has no menu: a
// host's activation is the left click, and the other requests do nothing.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/owned.hpp"
#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

class NotifierItem {
 public:
  // The point a host gave with its activation; none when it gave (0, 0),
  // which hosts send when they cannot tell.
  using Activated = std::function<void(std::optional<Point>)>;

  // Exported on the bus under a name of its own. A template picture is drawn
  // black, or white on a dark desktop; hosts that recolour symbolic icons
  // draw the installed symbolic icon instead, in their text colour.
  NotifierItem(GDBusConnection* bus, GdkPixbuf* picture, bool isTemplate, std::string tooltip, Activated activated);
  ~NotifierItem();
  NotifierItem(const NotifierItem&) = delete;
  NotifierItem& operator=(const NotifierItem&) = delete;

  // Asks the watcher on the bus to list the item; `done` gets whether it
  // did, unless the item is gone by then.
  void Register(std::function<void(bool)> done);

 private:
  static void MethodCalled(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* PropertyRead(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                GError** error, gpointer self);
  static void ThemeChanged(GObject*, GParamSpec*, gpointer self);
  GVariant* Pixmaps() const;

  Object<GDBusConnection> bus_;
  Object<GdkPixbuf> picture_;
  bool isTemplate_;
  std::string tooltip_;
  Activated activated_;
  Object<GtkSettings> settings_;
  Object<GCancellable> cancel_;
  std::string name_;
  std::string iconName_, iconThemePath_;
  guint registration_ = 0;
};

// The symbolic icon installed beside the program (in ../share/icons from its
// folder): the icon name and the theme folder, or none when it is missing.
struct InstalledIcon {
  std::string name;
  std::string themePath;
};
std::optional<InstalledIcon> FindSymbolicIcon();

// The picture as a StatusNotifierItem pixmap list: ARGB32 in network byte
// order, at its own size and at two and three times that, pixels repeated.
GVariant* NotifierPixmaps(GdkPixbuf* picture);

}  // namespace stillwend::shell::gtk
