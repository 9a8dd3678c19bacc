#pragma once
// Time as the scheduler sees it: the wall clock that dates a countdown, and
// one-shot timers that end it. The real ones sleep in the kernel until their
// deadline; tests put a simulated clock in their place.
#include <chrono>
#include <memory>

#include "src/signals.hpp"

namespace stillwend {

class Timer {
 public:
  virtual ~Timer() = default;  // stops it if it has not fired
  virtual bool Fired() const = 0;
  // Sleeps on `wakeup` until it is poked or this timer fires, whichever is first.
  virtual void Sleep(Wakeup& wakeup) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // A timer that fires once, `after` from now. A timer that cannot end a
  // sleep by itself pokes `wakeup` when it fires.
  virtual std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup> wakeup) = 0;
};

// The system's clocks: wall time from the system clock, timers on the steady
// clock, so a change of the system time neither shortens nor stretches them.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override;
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup> wakeup) override;
};

// The one system clock of the process.
Clock& RealClock();

}  // namespace stillwend
