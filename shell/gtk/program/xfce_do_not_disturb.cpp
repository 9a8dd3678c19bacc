/*
 * Describes one xfconf property as a FlagProtocol and gives it to BusFlag::Watch: how to ask for
 * the value, how to read the reply, and how to tell from a signal what the value has become.
 */
#include "shell/gtk/program/xfce_do_not_disturb.hpp"

namespace stillwend::shell::gtk {

namespace {

constexpr const char* kXfconf = "org.xfce.Xfconf";
constexpr const char* kChannel = "xfce4-notifyd";
constexpr const char* kProperty = "/do-not-disturb";

// Callers check the signal's type first, since this reads the first two children as strings. Both
// signals begin with channel and property, so one test serves them.
bool IsOurs(GVariant* parameters) {
  const char* channel = nullptr;
  const char* property = nullptr;
  g_variant_get_child(parameters, 0, "&s", &channel);
  g_variant_get_child(parameters, 1, "&s", &property);
  return g_strcmp0(channel, kChannel) == 0 && g_strcmp0(property, kProperty) == 0;
}

const FlagProtocol kDoNotDisturb{
    kXfconf, kXfconf, "GetProperty", [] { return g_variant_new("(ss)", kChannel, kProperty); },
    &BooleanReply,
    [](const char* interface, const char* member, GVariant* parameters) -> FlagProtocol::Heard {
      if (g_strcmp0(interface, kXfconf) != 0) return {};
      if (g_strcmp0(member, "PropertyChanged") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")) &&
          IsOurs(parameters)) {
        Variant value(g_variant_get_child_value(parameters, 2));
        // A new value that yields no boolean counts as off.
        return {FlagProtocol::Heard::value, BooleanIn(value.get()).value_or(false)};
      }
      if (g_strcmp0(member, "PropertyRemoved") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")) &&
          IsOurs(parameters)) {
        // Removal carries no value; a property that is gone counts as off.
        return {FlagProtocol::Heard::value, false};
      }
      return {};
    }};

}  // namespace

std::unique_ptr<BusFlag> WatchXfceDoNotDisturb(GDBusConnection* session, std::function<void()> changed) {
  return BusFlag::Watch(session, kDoNotDisturb, "/org/xfce/Xfconf", std::move(changed));
}

}  // namespace stillwend::shell::gtk
