#pragma once
// Idle time as GNOME's compositor counts it (org.gnome.Mutter.IdleMonitor
// on the session bus), which sees the input to every window, X11 or
// Wayland: an idle watch rings as the idle time passes, and a user-active
// watch, set each time, rings at the next input.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {

class MutterIdleWatch {
 public:
  // None where no GNOME idle monitor is on the session bus. `changed` runs
  // on the main thread each time Idle() changes.
  static std::unique_ptr<MutterIdleWatch> Set(GDBusConnection* session, std::chrono::milliseconds after,
                                              std::function<void()> changed);
  ~MutterIdleWatch();
  MutterIdleWatch(const MutterIdleWatch&) = delete;
  MutterIdleWatch& operator=(const MutterIdleWatch&) = delete;

  bool Idle() const { return idle_; }

 private:
  MutterIdleWatch(GDBusConnection* session, std::chrono::milliseconds after, std::function<void()> changed);
  bool Start();
  void Became(bool idle);
  void Call(const char* method, GVariant* arguments, GAsyncReadyCallback answered);
  void RemoveWatch(guint32 id);
  static void Signalled(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer self);
  static void IdleWatchAdded(GObject* bus, GAsyncResult* result, gpointer self);
  static void ActiveWatchAdded(GObject* bus, GAsyncResult* result, gpointer self);
  static void IdleTimeRead(GObject* bus, GAsyncResult* result, gpointer self);
  static void Appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void Vanished(GDBusConnection*, const char* name, gpointer self);

  Object<GDBusConnection> bus_;
  std::chrono::milliseconds after_;
  std::function<void()> changed_;
  Object<GCancellable> cancel_;
  guint subscription_ = 0;
  guint nameWatch_ = 0;
  guint32 idleWatch_ = 0;
  guint32 activeWatch_ = 0;
  bool idle_ = false;
  bool there_ = true;  // the monitor's owner has not gone since the start
};

}  // namespace stillwend::shell::gtk
