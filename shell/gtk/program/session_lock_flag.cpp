/*
 * Finds this login session's object in logind over the system bus and sets up a flag that follows
 * its lock state. Connecting and looking up the session are both synchronous, so the caller waits
 * for them. If either fails the result is null.
 */
#include "shell/gtk/program/session_lock_flag.hpp"

#include <unistd.h>

#include <string>

namespace stillwend::shell::gtk {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kSession = "org.freedesktop.login1.Session";
// Bounds the session lookup: a logind that does not answer holds the caller for about a second.
constexpr int kQueryTimeoutMs = 1000;

const FlagProtocol kSessionLock{
    kLogin, "org.freedesktop.DBus.Properties", "Get",
    [] { return g_variant_new("(ss)", kSession, "LockedHint"); },
    &BooleanReply,
    [](const char* interface, const char* member, GVariant* parameters) -> FlagProtocol::Heard {
      // Lock and Unlock tell the state by their name alone, so their parameters are not read;
      // everything else goes on to PropertyHeard.
      if (g_strcmp0(interface, kSession) == 0 && g_strcmp0(member, "Lock") == 0) return {FlagProtocol::Heard::value, true};
      if (g_strcmp0(interface, kSession) == 0 && g_strcmp0(member, "Unlock") == 0) return {FlagProtocol::Heard::value, false};
      return PropertyHeard(interface, member, parameters, kSession, "LockedHint");
    }};

// The session's object: the one named in the environment, else the one this
// process belongs to.
std::string SessionPath(GDBusConnection* bus) {
  const char* id = g_getenv("XDG_SESSION_ID");
  GError* error = nullptr;
  Variant reply(g_dbus_connection_call_sync(
      bus, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", id ? "GetSession" : "GetSessionByPID",
      id ? g_variant_new("(s)", id) : g_variant_new("(u)", guint32(getpid())), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, nullptr, &error));
  if (!reply) {
    g_error_free(error);
    return {};
  }
  const char* path = nullptr;
  // The & makes `path` point into `reply` without a copy; the returned string copies it before
  // `reply` is released.
  g_variant_get(reply.get(), "(&o)", &path);
  return path;
}

}  // namespace

std::unique_ptr<BusFlag> WatchSessionLock(std::function<void()> changed) {
  GError* error = nullptr;
  Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (!bus) {
    g_error_free(error);
    return nullptr;
  }
  std::string path = SessionPath(bus.get());
  if (path.empty()) return nullptr;
  return BusFlag::Watch(bus.get(), kSessionLock, std::move(path), std::move(changed));
}

}  // namespace stillwend::shell::gtk
