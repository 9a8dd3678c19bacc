/*
 * Merges several desktop sources into one Presence and reports it when the merged result changes.
 * Watch starts or stops the sources in two groups, idle time with locks and full screen with
 * do-not-disturb, and returns the state at that moment. Later each source calls SourceChanged,
 * which rebuilds the whole state through Now and compares it with told_, the state last given out.
 */
#include "shell/gtk/program/desktop_presence.hpp"

#include "shell/gtk/program/banner_setting.hpp"
#include "shell/gtk/program/bus_flag.hpp"
#include "shell/gtk/program/full_screen_watch.hpp"
#include "shell/gtk/program/mutter_idle_watch.hpp"
#include "shell/gtk/program/notification_inhibition.hpp"
#include "shell/gtk/program/screen_saver_flag.hpp"
#include "shell/gtk/program/session_lock_flag.hpp"
#include "shell/gtk/program/x_idle_alarm.hpp"
#include "shell/gtk/program/xfce_do_not_disturb.hpp"
#include "shell/gtk/said.hpp"

namespace stillwend::shell::gtk {

DesktopPresence::DesktopPresence(std::function<void(const Presence&)> changed) : changed_(std::move(changed)) {
  GError* error = nullptr;
  session_ = Object<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (error) g_error_free(error);
}

DesktopPresence::~DesktopPresence() = default;

Presence DesktopPresence::Watch(const PresenceWatch& watch) {
  const bool watchIdle = watch.idleAfter.count() > 0;
  // A new delay, say 300 seconds instead of 600, remakes only the idle watch; the lock sources
  // start only when idle watching goes from off to on.
  if (watch.idleAfter != watch_.idleAfter) WatchIdle(watchIdle ? watch.idleAfter : std::chrono::seconds(0));
  if (!watchIdle) {
    locks_.clear();
  } else if (watch_.idleAfter.count() <= 0) {
    auto changed = [this] { SourceChanged(); };
    if (session_) locks_ = WatchScreenSavers(session_.get(), changed);
    locks_.push_back(WatchSessionLock(changed));
    // Sources that could not be had come back null and are removed, as Now dereferences each entry
    // unchecked.
    std::erase(locks_, nullptr);
  }
  if (!watch.busy) {
    fullScreen_.reset();
    banners_.reset();
    quiet_.clear();
  } else if (!watch_.busy) {
    auto changed = [this] { SourceChanged(); };
    fullScreen_ = FullScreenWatch::Start(changed);
    banners_ = BannerSetting::Watch(changed);
    if (session_) {
      quiet_.push_back(WatchNotificationInhibition(session_.get(), changed));
      quiet_.push_back(WatchXfceDoNotDisturb(session_.get(), changed));
    }
    std::erase(quiet_, nullptr);
  }
  watch_ = watch;
  // The starting state goes to the caller as the return value, without a call to changed_; later
  // changes are measured against it.
  told_ = Now();
  return told_;
}

void DesktopPresence::WatchIdle(std::chrono::milliseconds after) {
  mutterIdle_.reset();
  xIdle_.reset();
  if (after.count() <= 0) return;
  auto changed = [this] { SourceChanged(); };
  // GNOME's compositor sees the input to every window; an X server only
  // the input that reaches it, which under XWayland leaves out the
  // desktop's own windows, so a user at work there would seem away.
  mutterIdle_ = MutterIdleWatch::Set(session_.get(), after, changed);
  if (mutterIdle_) return;
  if (!OnXWayland()) {
    xIdle_ = XIdleAlarm::Set(after, changed);
    if (xIdle_) return;
  }
  if (!noIdleTold_) {
    noIdleTold_ = true;
    Say("presence: this desktop tells no idle time that counts all input; time away counts only while the screen is "
        "locked");
  }
}

// A field without a source keeps its default. WatchIdle leaves at most one idle source, so neither
// overwrites the other.
Presence DesktopPresence::Now() const {
  Presence now;
  if (mutterIdle_) now.idle = mutterIdle_->Idle();
  if (xIdle_) now.idle = xIdle_->Idle();
  for (const auto& lock : locks_) now.locked = now.locked || lock->Value();
  if (fullScreen_) now.fullScreen = fullScreen_->FullScreen();
  if (banners_) now.doNotDisturb = banners_->BannersOff();
  for (const auto& quiet : quiet_) now.doNotDisturb = now.doNotDisturb || quiet->Value();
  return now;
}

// When two sources report the same lock, the first causes a call and the second finds the state
// equal to told_ and stays silent.
void DesktopPresence::SourceChanged() {
  const Presence now = Now();
  if (now == told_) return;
  told_ = now;
  changed_(now);
}

}  // namespace stillwend::shell::gtk
