/*
 * Keeps a simulated time and a list of pending timers behind one mutex, so one thread can move
 * time while others start, query and drop timers. A timer shares its flags with its pending entry:
 * the clock sets them and the timer reads them under the clock's mutex. Timers hold a reference to
 * the clock, so the clock must outlive them.
 */
#include "simulated_clock.hpp"

#include <algorithm>

namespace stillwend::testing {

class SimulatedTimer final : public Timer {
 public:
  SimulatedTimer(SimulatedClock& clock, std::uint64_t id, std::shared_ptr<SimulatedClock::Flags> flags)
      : clock_(clock), id_(id), flags_(std::move(flags)) {}
  // Stops the timer if it is still pending; once it has fired, its entry is gone and this erases
  // nothing.
  ~SimulatedTimer() override { clock_.cancel(id_); }
  bool Fired() const override {
    std::lock_guard lock(clock_.mu_);
    return flags_->fired;
  }
  bool SleptThroughSuspend() const override {
    std::lock_guard lock(clock_.mu_);
    return flags_->suspended;
  }
  // The clock pokes the wakeup when this fires.
  void Sleep(Wakeup& wakeup) override { wakeup.Wait(); }

 private:
  SimulatedClock& clock_;
  std::uint64_t id_;
  std::shared_ptr<SimulatedClock::Flags> flags_;
};

SimulatedClock::SimulatedClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point SimulatedClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::unique_ptr<Timer> SimulatedClock::StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup> wakeup) {
  auto flags = std::make_shared<Flags>();
  std::lock_guard lock(mu_);
  std::uint64_t id = ++started_;
  // In auto mode the timer is returned already fired, never becomes pending and pokes no wakeup.
  if (auto_) {
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(after);
    flags->fired = true;
  } else {
    pending_.push_back({id, now_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(after),
                        std::move(wakeup), flags});
  }
  return std::make_unique<SimulatedTimer>(*this, id, flags);
}

void SimulatedClock::Advance(std::chrono::nanoseconds by) {
  std::vector<std::shared_ptr<Wakeup>> due;
  {
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    // A deadline equal to now_ is due: a 10 s timer fires on Advance(10 s).
    auto firing = std::partition(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.deadline > now_; });
    for (auto it = firing; it != pending_.end(); ++it) {
      it->flags->fired = true;
      due.push_back(it->wakeup);
    }
    pending_.erase(firing, pending_.end());
  }
  // Poked after the lock is released, since a woken thread may call Fired(), which takes mu_.
  for (auto& wakeup : due) wakeup->Poke();
}

void SimulatedClock::Suspend(std::chrono::nanoseconds length) {
  const auto by = std::chrono::duration_cast<std::chrono::system_clock::duration>(length);
  std::vector<std::shared_ptr<Wakeup>> sleepers;
  {
    std::lock_guard lock(mu_);
    now_ += by;
    for (Pending& timer : pending_) {
      // The deadline moves with the clock: 10 minutes left before an hour's suspend are still 10
      // minutes left after it.
      timer.deadline += by;
      timer.flags->suspended = true;
      sleepers.push_back(timer.wakeup);
    }
  }
  for (auto& wakeup : sleepers) wakeup->Poke();
}

void SimulatedClock::SetAutoAdvance(bool on) {
  std::lock_guard lock(mu_);
  auto_ = on;
}

std::size_t SimulatedClock::PendingTimers() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

std::uint64_t SimulatedClock::TimersStarted() const {
  std::lock_guard lock(mu_);
  return started_;
}

void SimulatedClock::cancel(std::uint64_t id) {
  std::lock_guard lock(mu_);
  std::erase_if(pending_, [&](const Pending& p) { return p.id == id; });
}

}  // namespace stillwend::testing
