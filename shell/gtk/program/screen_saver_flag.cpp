#include "shell/gtk/program/screen_saver_flag.hpp"

namespace stillwend::shell::gtk {

namespace {

FlagProtocol::Heard ActiveChanged(const char* interface, const char* member, GVariant* parameters,
                                  const char* saverInterface) {
  if (g_strcmp0(interface, saverInterface) != 0 || g_strcmp0(member, "ActiveChanged") != 0) return {};
  auto active = BooleanReply(parameters);
  if (!active) return {};
  return {FlagProtocol::Heard::value, *active};
}

constexpr const char* kFreedesktop = "org.freedesktop.ScreenSaver";
constexpr const char* kGnome = "org.gnome.ScreenSaver";

const FlagProtocol kFreedesktopSaver{
    kFreedesktop, kFreedesktop, "GetActive", nullptr, &BooleanReply,
    [](const char* interface, const char* member, GVariant* parameters) {
      return ActiveChanged(interface, member, parameters, kFreedesktop);
    }};

const FlagProtocol kGnomeSaver{kGnome, kGnome, "GetActive", nullptr, &BooleanReply,
                               [](const char* interface, const char* member, GVariant* parameters) {
                                 return ActiveChanged(interface, member, parameters, kGnome);
                               }};

}  // namespace

std::unique_ptr<BusFlag> WatchScreenSaver(GDBusConnection* session, ScreenSaver which, std::function<void()> changed) {
  if (which == ScreenSaver::gnome) return BusFlag::Watch(session, kGnomeSaver, "/org/gnome/ScreenSaver", std::move(changed));
  return BusFlag::Watch(session, kFreedesktopSaver, "/org/freedesktop/ScreenSaver", std::move(changed));
}

}  // namespace stillwend::shell::gtk
