#pragma once
// A clock whose time moves only when a test says so, or, in auto mode, jumps
// to each timer's deadline as soon as the timer starts: a 25-minute countdown
// passes in microseconds.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.hpp"

namespace stillwend::testing {

class SimulatedClock final : public Clock {
 public:
  // 2025-03-01 08:00:00 UTC unless told otherwise.
  explicit SimulatedClock(std::chrono::system_clock::time_point start = std::chrono::sys_days{
                              std::chrono::year{2025} / 3 / 1} + std::chrono::hours{8});

  std::chrono::system_clock::time_point Now() const override;
  std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup> wakeup) override;

  // Moves time forward and fires every timer that is then due.
  void Advance(std::chrono::nanoseconds by);
  // The computer sleeps for `length` and resumes: the wall clock moves on,
  // the timers (counting time that stops in suspend) do not come nearer their
  // end, and each timer then pending wakes its sleeper having slept through it.
  void Suspend(std::chrono::nanoseconds length);
  void SetAutoAdvance(bool on);
  // Timers started and not yet fired or stopped.
  std::size_t PendingTimers() const;
  std::uint64_t TimersStarted() const;

 private:
  friend class SimulatedTimer;
  struct Flags {
    bool fired = false;
    bool suspended = false;
  };
  struct Pending {
    std::uint64_t id;
    std::chrono::system_clock::time_point deadline;
    std::shared_ptr<Wakeup> wakeup;
    std::shared_ptr<Flags> flags;
  };
  void cancel(std::uint64_t id);

  mutable std::mutex mu_;
  std::chrono::system_clock::time_point now_;
  bool auto_ = false;
  std::uint64_t started_ = 0;
  std::vector<Pending> pending_;
};

}  // namespace stillwend::testing
