#pragma once
// When the web engine runs, for every backend: it starts when a page is
// needed (the backend's windows ask for it) or a lead before an expected
// page, and ends once no page has been on screen for a grace, so that at
// rest the program holds no web engine at all. The backend owns the engine
// and the main loop's timers; this decides.
#include <chrono>
#include <optional>

namespace stillwend::shell {

// The main loop's clock and its two one-shot timers, whose firing the
// backend passes on to EnginePolicy::Fired.
class EngineTimers {
 public:
  enum class Which { grace, due };
  virtual ~EngineTimers() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  // Fires once, `after` from now, in place of the one set before, if any.
  virtual void Set(Which timer, std::chrono::milliseconds after) = 0;
  virtual void Cancel(Which timer) = 0;
};

// What a fired timer asks of the backend.
enum class EngineStep { keep, start, end };

// Main thread only.
class EnginePolicy {
 public:
  // How long the engine outlives the last page on screen: a panel reopened
  // within it, or the panel looked at after answering a card, opens at once.
  static constexpr std::chrono::milliseconds kGrace{60'000};
  // How long before an expected page the engine starts, so that it has
  // started, and the panel's page has loaded, by then.
  static constexpr std::chrono::milliseconds kLead{5'000};
  // A card whose countdown ended this long ago may still be on its way to
  // the main loop: the grace keeps the engine for it as for one due.
  static constexpr std::chrono::milliseconds kRecentlyDue{1'000};

  explicit EnginePolicy(EngineTimers& timers, std::chrono::milliseconds grace = kGrace);

  // The engine started or ended, or what is on screen changed: `busy` when
  // a page is on screen or asked to be. The grace runs from the moment a
  // running engine has no such page.
  void Changed(bool running, bool busy);
  // A page is expected this long from now, or none any more.
  void Expect(std::optional<std::chrono::nanoseconds> after);
  EngineStep Fired(EngineTimers::Which timer);
  // The main loop ends: no timer is left set.
  void Stop();

 private:
  EngineTimers& timers_;
  std::chrono::milliseconds grace_;
  bool graceSet_ = false;
  std::optional<std::chrono::steady_clock::time_point> due_;
};

}  // namespace stillwend::shell
