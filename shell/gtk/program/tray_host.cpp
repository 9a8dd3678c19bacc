/*
 * Finds out what kind of tray host stands behind a watcher with two asynchronous bus calls in
 * turn: who owns GNOME Shell's name, then which process the watcher's connection belongs to, whose
 * command name comes from /proc. One heap-allocated Inquiry travels along as the callbacks' user
 * data, and each callback takes it back into a unique_ptr, then passes it to the next call or lets
 * it die. HostOf and OfferFor are plain mappings without state.
 */
#include "shell/gtk/program/tray_host.hpp"

#include <fstream>
#include <memory>

#include "shell/gtk/owned.hpp"

namespace stillwend::shell::gtk {
namespace {

struct Inquiry {
  Object<GDBusConnection> bus;
  std::string watcherOwner;
  Object<GCancellable> cancel;
  std::function<void(TrayHost)> found;
  bool ownsGnomeShell = false;
};

void AskBus(Inquiry* inquiry, const char* method, GVariant* parameters, const GVariantType* reply,
            GAsyncReadyCallback done) {
  g_dbus_connection_call(inquiry->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, parameters, reply, G_DBUS_CALL_FLAGS_NONE, -1, inquiry->cancel.get(), done, inquiry);
}

// The reply, or none; none too, and the inquiry ended, once cancelled.
GVariant* Answer(GObject* bus, GAsyncResult* result, std::unique_ptr<Inquiry>& inquiry) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // Cancellation alone ends the chain here, since `found` may refer to a caller that is gone by
  // then. After another error the reply is null and the inquiry goes on.
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) inquiry.reset();
  g_clear_error(&error);
  return reply;
}

// Empty when the file cannot be read, as for pid 0 or a process that has ended; HostOf then falls
// back to recolouring unless GNOME Shell's name has settled it.
std::string CommandOf(guint32 pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string command;
  std::getline(file, command);
  return command;
}

void ProcessKnown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Inquiry> inquiry(static_cast<Inquiry*>(data));
  GVariant* reply = Answer(bus, result, inquiry);
  if (!inquiry) return;
  std::string command;
  if (reply) {
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    command = CommandOf(pid);
  }
  inquiry->found(HostOf(command, inquiry->ownsGnomeShell));
}

void ShellOwnerKnown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Inquiry> inquiry(static_cast<Inquiry*>(data));
  GVariant* reply = Answer(bus, result, inquiry);
  if (!inquiry) return;
  if (reply) {
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // `owner` points into the reply, so the comparison has to come before the unref.
    inquiry->ownsGnomeShell = inquiry->watcherOwner == owner;
    g_variant_unref(reply);
  }
  // The next callback owns the inquiry from here. When nobody owns GNOME Shell's name the call
  // fails, and the process is still asked about, with ownsGnomeShell left false.
  Inquiry* next = inquiry.release();
  AskBus(next, "GetConnectionUnixProcessID", g_variant_new("(s)", next->watcherOwner.c_str()),
         G_VARIANT_TYPE("(u)"), &ProcessKnown);
}

}  // namespace

ItemOffer OfferFor(TrayHost host) {
  switch (host) {
    case TrayHost::gnomeShell:
      return {.menu = true, .symbolicName = true};
    case TrayHost::recolouring:
      return {.menu = false, .symbolicName = true};
    case TrayHost::drawsAsGiven:
      return {.menu = false, .symbolicName = false};
  }
  // Reached only by a value outside the enumerators, which gets the same offer as a recolouring
  // host.
  return {.menu = false, .symbolicName = true};
}

TrayHost HostOf(std::string_view command, bool ownsGnomeShell) {
  if (ownsGnomeShell || command == "gnome-shell") return TrayHost::gnomeShell;
  // Both look a named icon up and draw the file as it is: a symbolic icon
  // keeps its written grey, which reads on neither their default blue nor
  // a light bar; the pixmap follows the desktop's theme.
  if (command == "waybar" || command == "swaybar") return TrayHost::drawsAsGiven;
  return TrayHost::recolouring;
}

void IdentifyTrayHost(GDBusConnection* bus, const std::string& watcherOwner, GCancellable* cancel,
                      std::function<void(TrayHost)> found) {
  auto* inquiry = new Inquiry{Retain(bus), watcherOwner, Retain(cancel), std::move(found)};
  AskBus(inquiry, "GetNameOwner", g_variant_new("(s)", "org.gnome.Shell"), G_VARIANT_TYPE("(s)"), &ShellOwnerKnown);
}

}  // namespace stillwend::shell::gtk
