#pragma once
// Time as the scheduler sees it: the wall clock that dates a countdown, and
// one-shot timers that end it. The real ones sleep in the kernel until their
// deadline; tests put a simulated clock in their place.
#include <chrono>
#include <memory>

#include "platform/signals.hpp"

namespace stillwend {

class Timer {
 public:
  virtual ~Timer() = default;  // stops it if it has not fired
  virtual bool Fired() const = 0;
  // True once the computer has been suspended since the timer started. A
  // timer counts time that stops in suspend, so its deadline then lies later
  // than the wall-clock end that the countdown announced.
  virtual bool SleptThroughSuspend() const = 0;
  // Sleeps on `wakeup` until it is poked, this timer fires, or the computer
  // resumes from a suspend, whichever is first.
  virtual void Sleep(Wakeup& wakeup) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // A timer that fires once, `after` from now. A timer that cannot end a
  // sleep by itself pokes `wakeup` when it fires, and when the computer
  // resumes from a suspend.
  virtual std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup> wakeup) = 0;
};

// The system's clocks: wall time from the system clock, timers on the steady
// clock, so a change of the system time neither shortens nor stretches them.
// A timer notices a suspend by the time that one of the system's clocks
// counted through it and another did not (on Linux the boot-time and the
// monotonic clock, on Windows the interrupt time with and without its
// suspend bias). On Linux its sleep ends when the kernel reports the resume,
// without relying on the session's login manager; on Windows, where the
// shell's resume event is the prompt signal, a sleep looks for a suspend
// every half minute.
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override;
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup> wakeup) override;
};

// The one system clock of the process.
Clock& RealClock();

}  // namespace stillwend
