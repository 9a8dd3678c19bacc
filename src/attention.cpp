#include "src/attention.hpp"

namespace stillwend {

Attention::Attention(shell::Shell& shell, PresenceSettings settings, Clock& clock)
    : shell(shell), clock(clock), settings(settings) {}

void Attention::Watch() { rewatch(); }

void Attention::Report(const shell::Presence& reported) {
  {
    std::lock_guard lock(mu);
    take(reported, clock.Now());
  }
  rewatch();
}

void Attention::Configure(PresenceSettings configured) {
  {
    std::lock_guard lock(mu);
    settings = configured;
  }
  shell.RunOnMainAndWait([this] { rewatch(); });
}

bool Attention::HoldCard(bool due) {
  bool watchChanges;
  {
    std::lock_guard lock(mu);
    cardDue = due;
    watchChanges = wanted() != watching;
  }
  if (watchChanges) shell.RunOnMainAndWait([this] { rewatch(); });
  return Busy();
}

bool Attention::Away() {
  settleNow();
  std::lock_guard lock(mu);
  return away;
}

std::optional<std::chrono::system_clock::time_point> Attention::AwayAt() {
  settleNow();
  std::lock_guard lock(mu);
  if (away || !countFrom || wanted() != watching || settings.awayMinutes <= 0) return std::nullopt;
  if (presence.locked || !presence.idle || presence.fullScreen) return std::nullopt;
  return *countFrom + awayTime();
}

// The away time can run out with nothing reported; the leaving then needs
// busyness watched no longer.
void Attention::settleNow() {
  bool left;
  {
    std::lock_guard lock(mu);
    const bool wasAway = away;
    settle(clock.Now());
    left = away && !wasAway && wanted() != watching;
  }
  if (left) shell.RunOnMainAndWait([this] { rewatch(); });
}

bool Attention::Busy() const {
  std::lock_guard lock(mu);
  return settings.holdWhenBusy && (presence.fullScreen || presence.doNotDisturb);
}

// Busyness is watched while a due card waits for it, and while there is no
// input until the user counts as away: whether idle time counts depends on
// whether a window fills the screen, and only then is that worth asking.
// Once away, only input or the unlock matters, so a long absence is watched
// as lightly as the desktop at rest.
shell::PresenceWatch Attention::wanted() const {
  shell::PresenceWatch watch;
  if (settings.awayMinutes > 0) watch.idleAfter = std::chrono::minutes(settings.awayMinutes);
  watch.busy = (settings.holdWhenBusy && cardDue) || (settings.awayMinutes > 0 && presence.idle && !away);
  return watch;
}

// Each answer is the desktop's state at the moment of the watch, and may ask
// for another watch in turn (idle time began or ended meanwhile).
void Attention::rewatch() {
  for (;;) {
    shell::PresenceWatch watch;
    {
      std::lock_guard lock(mu);
      watch = wanted();
      if (watch == watching) {
        settle(clock.Now());
        break;
      }
      watching = watch;
    }
    const shell::Presence answer = shell.WatchPresence(watch);
    std::lock_guard lock(mu);
    take(answer, clock.Now());
  }
  PokeSubscribers();
}

void Attention::take(const shell::Presence& reported, std::chrono::system_clock::time_point now) {
  const shell::Presence before = presence;
  presence = reported;
  // Idle time in front of a full screen is no break, nor is idle time that
  // an unlock interrupted: it counts afresh from the end of either.
  const bool unlocked = before.locked && !reported.locked;
  if (!reported.idle) countFrom.reset();
  else if (unlocked || (before.fullScreen && !reported.fullScreen)) countFrom = now;
  if (unlocked || !reported.idle) away = false;
  settle(now);
}

// Until the watch fits what is known, a field may be unwatched rather than
// false (full screen, when idle time has just begun): nothing is decided on it.
void Attention::settle(std::chrono::system_clock::time_point now) {
  if (settings.awayMinutes <= 0) {
    away = false;
    return;
  }
  if (wanted() != watching) return;
  if (presence.locked) {
    away = true;
  } else if (presence.idle && !presence.fullScreen && (!countFrom || now - *countFrom >= awayTime())) {
    away = true;
  }
}

std::chrono::system_clock::duration Attention::awayTime() const {
  return std::chrono::minutes(settings.awayMinutes);
}

}  // namespace stillwend
