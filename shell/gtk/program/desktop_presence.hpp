#pragma once
// What the desktop tells of the person at it, gathered from each source it
// offers: idle time (GNOME's idle monitor, else the X server's), locking
// (the screen savers on the session bus and logind), full screen (the
// window manager) and do-not-disturb (GNOME's banners, the notification
// service's inhibition, Xfce's setting). Only what is asked for is
// watched, and every source tells its changes as events.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/gtk/owned.hpp"
#include "shell/shell.hpp"

namespace stillwend::shell::gtk {

class BannerSetting;
class BusFlag;
class FullScreenWatch;
class MutterIdleWatch;
class XIdleAlarm;

class DesktopPresence {
 public:
  // `changed` runs on the main thread with the whole presence each time a
  // watched field changes.
  explicit DesktopPresence(std::function<void(const Presence&)> changed);
  ~DesktopPresence();
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

  // Main thread: replaces what is watched; the watched fields as they are now.
  Presence Watch(const PresenceWatch& watch);

 private:
  void WatchIdle(std::chrono::milliseconds after);
  Presence Now() const;
  void SourceChanged();

  std::function<void(const Presence&)> changed_;
  Object<GDBusConnection> session_;
  PresenceWatch watch_;
  Presence told_;
  std::unique_ptr<MutterIdleWatch> mutterIdle_;
  std::unique_ptr<XIdleAlarm> xIdle_;
  std::vector<std::unique_ptr<BusFlag>> locks_;
  std::unique_ptr<FullScreenWatch> fullScreen_;
  std::unique_ptr<BannerSetting> banners_;
  std::vector<std::unique_ptr<BusFlag>> quiet_;
  bool noIdleTold_ = false;
};

}  // namespace stillwend::shell::gtk
