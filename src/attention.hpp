#pragma once
// What the scheduler needs to know of the person at the desktop: whether they
// are away (time away is a break, so no countdown runs), and whether a card
// that comes due must wait (a window fills the screen, or the desktop holds
// notifications back). The desktop tells what it sees through the shell; this
// turns it into those two facts and asks the desktop to watch no more than
// they need at the moment, so that a desktop at rest is not polled.
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/clock.hpp"
#include "platform/signals.hpp"
#include "shell/shell.hpp"
#include "src/store/store.hpp"

namespace stillwend {

// A source that pokes its subscribers whenever what it tells may have changed.
class Attention final : public SignalSource {
 public:
  Attention(shell::Shell& shell, PresenceSettings settings, Clock& clock = RealClock());
  Attention(const Attention&) = delete;
  Attention& operator=(const Attention&) = delete;

  // Main thread: asks the desktop to watch what the settings need.
  void Watch();
  // Main thread: the desktop's report of a change.
  void Report(const shell::Presence& presence);

  // Any thread but under no lock: the settings as the store now holds them,
  // watched from now on.
  void Configure(PresenceSettings settings);
  // Any thread but under no lock: a card has come due (true) or is no longer
  // waiting (false). While one waits, busyness is watched; the result is
  // Busy() as the desktop tells it now.
  bool HoldCard(bool due);

  // Locked, or without input for the away time, none of it in front of a
  // window filling the screen. It lasts until the first input or the unlock.
  bool Away();
  // The instant at which Away() turns true if nothing else changes (the
  // away time counting from the end of a full screen or from an unlock);
  // none when no such instant lies ahead.
  std::optional<std::chrono::system_clock::time_point> AwayAt();
  // A due card must wait.
  bool Busy() const;

 private:
  // What is to be watched now; the caller holds mu.
  shell::PresenceWatch wanted() const;
  // Watches what is wanted, taking the desktop's answers, until they ask for
  // nothing else; main thread.
  void rewatch();
  // Settles Away at the current time, watching anew if the user has left.
  void settleNow();
  // Takes a presence as it is at `now`; the caller holds mu.
  void take(const shell::Presence& presence, std::chrono::system_clock::time_point now);
  // Turns Away on once its conditions hold at `now`; the caller holds mu.
  void settle(std::chrono::system_clock::time_point now);
  std::chrono::system_clock::duration awayTime() const;

  shell::Shell& shell;
  Clock& clock;

  mutable std::mutex mu;
  PresenceSettings settings;
  shell::PresenceWatch watching;
  shell::Presence presence;
  bool cardDue = false;
  bool away = false;
  // Idle time counts from here rather than from the last input: the end of a
  // full screen or an unlock that came while there was no input.
  std::optional<std::chrono::system_clock::time_point> countFrom;
};

}  // namespace stillwend
