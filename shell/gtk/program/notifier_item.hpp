#pragma once
// The tray icon as a StatusNotifierItem: an object on the session bus that a
// watcher lists and the desktop's tray hosts draw (Wayland sessions, KDE
// Plasma, GNOME with AppIndicator support, waybar, ...). A host's
// activation is the left click, and the other requests do nothing; a menu,
// which has no entries, is offered only to the host that wants one.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/owned.hpp"
#include "shell/gtk/program/empty_menu.hpp"
#include "shell/gtk/program/symbolic_icon.hpp"
#include "shell/gtk/program/tray_host.hpp"
#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

class NotifierItem {
 public:
  // The point a host gave with its activation; none when it gave (0, 0),
  // which hosts send when they cannot tell.
  using Activated = std::function<void(std::optional<Point>)>;

  // Exported on the bus under a name of its own, with what `offer` holds. A
  // template picture is drawn black, or white on a dark desktop; hosts that
  // recolour symbolic icons draw `symbolic` instead, in their text colour.
  NotifierItem(GDBusConnection* bus, ItemOffer offer, GdkPixbuf* picture, bool isTemplate,
               std::optional<SymbolicIcon> symbolic, std::string tooltip, Activated activated);
  ~NotifierItem();
  NotifierItem(const NotifierItem&) = delete;
  NotifierItem& operator=(const NotifierItem&) = delete;

  // Asks the watcher on the bus to list the item; `done` gets whether it
  // did, unless the item is gone by then.
  void Register(std::function<void(bool)> done);

  // Whether a watcher's list of items (RegisteredStatusNotifierItems) holds
  // this one.
  bool IsAmong(const std::vector<std::string>& listed) const;

  const ItemOffer& Offer() const { return offer_; }

 private:
  static void MethodCalled(GDBusConnection*, const char*, const char* sender, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* PropertyRead(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                GError** error, gpointer self);
  static void ThemeChanged(GObject*, GParamSpec*, gpointer self);
  static void ShellAppeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void ShellVanished(GDBusConnection*, const char*, gpointer self);
  GVariant* Pixmaps() const;

  Object<GDBusConnection> bus_;
  ItemOffer offer_;
  Object<GdkPixbuf> picture_;
  bool isTemplate_;
  SymbolicIcon symbolic_;
  std::string tooltip_;
  Activated activated_;
  Object<GtkSettings> settings_;
  Object<GCancellable> cancel_;
  std::unique_ptr<EmptyMenu> menu_;  // only where the offer holds a menu
  std::string name_;
  guint registration_ = 0;
  guint shellWatch_ = 0;
  std::string shellOwner_;  // the unique name of GNOME Shell on the bus, while it runs
};

// Whether an entry of a watcher's list names the item owning `busName`, or
// the connection `uniqueName` (watchers write "NAME", "NAME/PATH" or
// "NAME@PATH").
bool ListsItem(std::string_view entry, std::string_view busName, std::string_view uniqueName);

// The picture as a StatusNotifierItem pixmap list: ARGB32 in network byte
// order, at its own size and at two and three times that, pixels repeated.
GVariant* NotifierPixmaps(GdkPixbuf* picture);

}  // namespace stillwend::shell::gtk
