#include "src/clock.hpp"

namespace stillwend {
namespace {

class SteadyTimer final : public Timer {
 public:
  explicit SteadyTimer(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}
  bool Fired() const override { return std::chrono::steady_clock::now() >= deadline_; }
  // One wait in the kernel that ends at the deadline or at a poke, never earlier.
  void Sleep(Wakeup& wakeup) override { wakeup.WaitUntil(deadline_); }

 private:
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

std::chrono::system_clock::time_point SystemClock::Now() const { return std::chrono::system_clock::now(); }

std::unique_ptr<Timer> SystemClock::StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup>) {
  return std::make_unique<SteadyTimer>(std::chrono::steady_clock::now() + after);
}

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace stillwend
