/*
 * Describes a boolean D-Bus property for BusFlag to watch: a Properties.Get call asks for its
 * value, and PropertyHeard picks its changes out of the signals heard.
 */
#include "shell/gtk/program/notification_inhibition.hpp"

namespace stillwend::shell::gtk {

namespace {

// Names both the service and the interface that holds the property.
constexpr const char* kNotifications = "org.freedesktop.Notifications";

const FlagProtocol kInhibition{
    kNotifications, "org.freedesktop.DBus.Properties", "Get",
    [] { return g_variant_new("(ss)", kNotifications, "Inhibited"); },
    &BooleanReply,
    [](const char* interface, const char* member, GVariant* parameters) {
      return PropertyHeard(interface, member, parameters, kNotifications, "Inhibited");
    }};

}  // namespace

std::unique_ptr<BusFlag> WatchNotificationInhibition(GDBusConnection* session, std::function<void()> changed) {
  return BusFlag::Watch(session, kInhibition, "/org/freedesktop/Notifications", std::move(changed));
}

}  // namespace stillwend::shell::gtk
