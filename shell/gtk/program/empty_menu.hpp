#pragma once
// A menu with no entries, exported on the session bus with the
// com.canonical.dbusmenu interface. Tray hosts that take a status notifier
// item only together with its menu (GNOME Shell's AppIndicator extension
// among them) get one, and it opens nothing: a right click does nothing.
#include <gio/gio.h>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class EmptyMenu {
 public:
  static constexpr char kObjectPath[] = "/MenuBar";

  explicit EmptyMenu(GDBusConnection* bus);
  ~EmptyMenu();
  EmptyMenu(const EmptyMenu&) = delete;
  EmptyMenu& operator=(const EmptyMenu&) = delete;

  bool IsExported() const { return registration_ != 0; }

 private:
  static void MethodCalled(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* PropertyRead(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                GError** error, gpointer self);

  Object<GDBusConnection> bus_;
  guint registration_ = 0;
};

}  // namespace stillwend::shell::gtk
