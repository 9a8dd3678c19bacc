/*
 * Turns the compositor's rings into one idle flag and calls changed_ when it flips. Set
 * subscribes, adds an idle watch and reads the idle time before it returns; from then on the main
 * loop drives everything. An idle ring asks for a user-active watch, whose ring ends the idle
 * state. Reply handlers hold a raw pointer to the object, so the destructor cancels their calls
 * and they check for that first.
 */
#include "shell/gtk/program/mutter_idle_watch.hpp"

#include <algorithm>
#include <utility>

namespace stillwend::shell::gtk {

namespace {

constexpr const char* kName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kInterface = "org.gnome.Mutter.IdleMonitor";
constexpr int kQueryTimeoutMs = 1000;

// The reply of a finished call; none when it failed. `cancelled` tells
// whether the watch that made the call has gone, and the caller's data
// with it.
Variant Finish(GObject* bus, GAsyncResult* result, bool& cancelled) {
  GError* error = nullptr;
  Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
  cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  return reply;
}

}  // namespace

std::unique_ptr<MutterIdleWatch> MutterIdleWatch::Set(GDBusConnection* session, std::chrono::milliseconds after,
                                                      std::function<void()> changed) {
  if (!session) return nullptr;
  std::unique_ptr<MutterIdleWatch> watch(new MutterIdleWatch(session, after, std::move(changed)));
  // A watch whose Start failed is destroyed here, and its destructor undoes what was set up: an
  // idle watch added before GetIdletime failed is removed again.
  if (!watch->Start()) return nullptr;
  return watch;
}

// Raising the threshold to at least 1 ms matters for the later casts: at 0 every idle time would
// count as idle, and -5 as a guint64 would be a huge interval.
MutterIdleWatch::MutterIdleWatch(GDBusConnection* session, std::chrono::milliseconds after,
                                 std::function<void()> changed)
    : bus_(Retain(session)),
      after_(std::max(after, std::chrono::milliseconds(1))),
      changed_(std::move(changed)),
      cancel_(g_cancellable_new()) {}

bool MutterIdleWatch::Start() {
  // Subscribed before the watch is added, so that no ring falls between the two. Signals arrive
  // through the main loop, so Signalled cannot run before Start has stored the watch's id.
  subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), kName, kInterface, "WatchFired", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &MutterIdleWatch::Signalled, this,
                                                     nullptr);
  GError* error = nullptr;
  Variant added(g_dbus_connection_call_sync(bus_.get(), kName, kPath, kInterface, "AddIdleWatch",
                                            g_variant_new("(t)", guint64(after_.count())), G_VARIANT_TYPE("(u)"),
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, nullptr, &error));
  if (!added) {
    g_error_free(error);
    return false;
  }
  g_variant_get(added.get(), "(u)", &idleWatch_);
  Variant idleTime(g_dbus_connection_call_sync(bus_.get(), kName, kPath, kInterface, "GetIdletime", nullptr,
                                               G_VARIANT_TYPE("(t)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                               kQueryTimeoutMs, nullptr, &error));
  if (!idleTime) {
    g_error_free(error);
    return false;
  }
  guint64 milliseconds = 0;
  g_variant_get(idleTime.get(), "(t)", &milliseconds);
  // The user may be away already: with after_ at 300000 and an idle time of 420000, idle_ starts
  // true. changed_ is not called for this, so the creator has to read Idle() itself.
  idle_ = milliseconds >= guint64(after_.count());
  if (idle_) Call("AddUserActiveWatch", nullptr, &MutterIdleWatch::ActiveWatchAdded);
  // A compositor that restarts (GNOME Shell on X11 does, at the user's
  // word) forgets its watches.
  nameWatch_ = g_bus_watch_name_on_connection(bus_.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &MutterIdleWatch::Appeared, &MutterIdleWatch::Vanished, this, nullptr);
  return true;
}

MutterIdleWatch::~MutterIdleWatch() {
  // Cancelled calls still reach their handlers later, with G_IO_ERROR_CANCELLED, and these return
  // without using the pointer to this object.
  g_cancellable_cancel(cancel_.get());
  if (nameWatch_ != 0) g_bus_unwatch_name(nameWatch_);
  g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  RemoveWatch(idleWatch_);
  RemoveWatch(activeWatch_);
}

void MutterIdleWatch::Call(const char* method, GVariant* arguments, GAsyncReadyCallback answered) {
  g_dbus_connection_call(bus_.get(), kName, kPath, kInterface, method, arguments, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, cancel_.get(), answered, this);
}

// Sent without cancel_: the destructor has cancelled it by the time it removes the watches, and a
// call made with it would fail at once.
void MutterIdleWatch::RemoveWatch(guint32 id) {
  if (id == 0) return;
  // Nobody waits for the answer.
  g_dbus_connection_call(bus_.get(), kName, kPath, kInterface, "RemoveWatch", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, nullptr, nullptr, nullptr);
}

void MutterIdleWatch::Became(bool idle) {
  if (idle == idle_) return;
  idle_ = idle;
  changed_();
}

void MutterIdleWatch::Signalled(GDBusConnection*, const char*, const char*, const char*, const char*,
                                GVariant* parameters, gpointer data) {
  auto* self = static_cast<MutterIdleWatch*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
  guint32 id = 0;
  g_variant_get(parameters, "(u)", &id);
  // 0 marks an unset id in both fields, so a signal carrying 0 would match a watch that is not
  // there.
  if (id == 0) return;
  if (id == self->activeWatch_) {
    // A user-active watch rings once and is gone.
    self->activeWatch_ = 0;
    self->Became(false);
  } else if (id == self->idleWatch_) {
    // The idle watch keeps its id for the next idle spell; only the user-active one has to be set
    // anew.
    self->Call("AddUserActiveWatch", nullptr, &MutterIdleWatch::ActiveWatchAdded);
    self->Became(true);
  }
}

void MutterIdleWatch::IdleWatchAdded(GObject* bus, GAsyncResult* result, gpointer data) {
  bool cancelled = false;
  Variant reply = Finish(bus, result, cancelled);
  if (cancelled || !reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(u)"))) return;
  g_variant_get(reply.get(), "(u)", &static_cast<MutterIdleWatch*>(data)->idleWatch_);
}

void MutterIdleWatch::ActiveWatchAdded(GObject* bus, GAsyncResult* result, gpointer data) {
  bool cancelled = false;
  Variant reply = Finish(bus, result, cancelled);
  if (cancelled || !reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(u)"))) return;
  auto* self = static_cast<MutterIdleWatch*>(data);
  self->RemoveWatch(self->activeWatch_);
  g_variant_get(reply.get(), "(u)", &self->activeWatch_);
  // Input between the ring of the idle watch and this one's start would
  // otherwise wait for the input after it.
  self->Call("GetIdletime", nullptr, &MutterIdleWatch::IdleTimeRead);
}

void MutterIdleWatch::IdleTimeRead(GObject* bus, GAsyncResult* result, gpointer data) {
  bool cancelled = false;
  Variant reply = Finish(bus, result, cancelled);
  if (cancelled || !reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(t)"))) return;
  auto* self = static_cast<MutterIdleWatch*>(data);
  guint64 milliseconds = 0;
  g_variant_get(reply.get(), "(t)", &milliseconds);
  // An idle time still at or above after_ means no input came, and activeWatch_ at 0 means its
  // ring was already handled. Otherwise, say 40 read against 300000, the input came before the
  // watch was set, and the lines below do the ring's work.
  if (milliseconds >= guint64(self->after_.count()) || self->activeWatch_ == 0) return;
  self->RemoveWatch(std::exchange(self->activeWatch_, 0));
  self->Became(false);
}

void MutterIdleWatch::Appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  auto* self = static_cast<MutterIdleWatch*>(data);
  // GDBus also reports the owner that is there when the name watch begins. Start has added that
  // one's idle watch, so there_ begins true to keep this first report from adding a second.
  if (self->there_) return;
  self->there_ = true;
  self->Call("AddIdleWatch", g_variant_new("(t)", guint64(self->after_.count())), &MutterIdleWatch::IdleWatchAdded);
}

void MutterIdleWatch::Vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<MutterIdleWatch*>(data);
  self->there_ = false;
  // The ids belonged to the monitor that has gone; if kept, they could match or remove a watch of
  // its successor.
  self->idleWatch_ = self->activeWatch_ = 0;
  self->Became(false);
}

}  // namespace stillwend::shell::gtk
