#include "shell/gtk/program/resume_watch.hpp"

namespace stillwend::shell::gtk {

ResumeWatch::ResumeWatch(std::function<void()> onResume)
    : onResume_(std::move(onResume)), cancel_(g_cancellable_new()) {
  // Connecting takes round trips; the start of the program does not wait for them.
  g_bus_get(G_BUS_TYPE_SYSTEM, cancel_.get(), &ResumeWatch::Connected, this);
}

ResumeWatch::~ResumeWatch() {
  g_cancellable_cancel(cancel_.get());
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void ResumeWatch::Connected(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    // Cancelled (the watch is gone) or no system bus: nothing to listen to.
    g_error_free(error);
    return;
  }
  auto* self = static_cast<ResumeWatch*>(data);
  self->bus_ = Object<GDBusConnection>(bus);
  self->subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &ResumeWatch::Signalled, self, nullptr);
}

void ResumeWatch::Signalled(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean sleeping = FALSE;
  g_variant_get(parameters, "(b)", &sleeping);
  if (!sleeping) static_cast<ResumeWatch*>(data)->onResume_();
}

}  // namespace stillwend::shell::gtk
