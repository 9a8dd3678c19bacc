/*
 * Builds one flag for each screen saver service in a fixed table, all of them reporting through
 * the same callback. Each entry pairs an object path with a protocol, which names the query for
 * the state and the function that reads signals.
 */
#include "shell/gtk/program/screen_saver_flag.hpp"

namespace stillwend::shell::gtk {

namespace {

FlagProtocol::Heard ActiveChanged(const char*, const char* member, GVariant* parameters) {
  // Other signals, and an ActiveChanged without a readable boolean, give an empty result instead
  // of false.
  if (g_strcmp0(member, "ActiveChanged") != 0) return {};
  auto active = BooleanReply(parameters);
  if (!active) return {};
  return {FlagProtocol::Heard::value, *active};
}

// One name serves as both bus name and interface.
constexpr FlagProtocol Saver(const char* name) { return {name, name, "GetActive", nullptr, &BooleanReply, &ActiveChanged}; }

struct Known {
  FlagProtocol protocol;
  const char* path;
};

const Known kSavers[] = {
    {Saver("org.freedesktop.ScreenSaver"), "/org/freedesktop/ScreenSaver"},
    {Saver("org.gnome.ScreenSaver"), "/org/gnome/ScreenSaver"},
    {Saver("org.xfce.ScreenSaver"), "/org/xfce/ScreenSaver"},
    {Saver("org.mate.ScreenSaver"), "/org/mate/ScreenSaver"},
    {Saver("org.cinnamon.ScreenSaver"), "/org/cinnamon/ScreenSaver"},
};

}  // namespace

std::vector<std::unique_ptr<BusFlag>> WatchScreenSavers(GDBusConnection* session, const std::function<void()>& changed) {
  std::vector<std::unique_ptr<BusFlag>> flags;
  for (const Known& saver : kSavers) flags.push_back(BusFlag::Watch(session, saver.protocol, saver.path, changed));
  return flags;
}

}  // namespace stillwend::shell::gtk
