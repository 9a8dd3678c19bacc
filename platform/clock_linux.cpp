#include "platform/clock.hpp"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace stillwend {
namespace {

using namespace std::chrono_literals;

// Less than this between a timer's start and now is no suspend worth a new
// countdown (and more than the two clocks' readings can ever differ by).
constexpr auto kNoticeableSuspend = 1s;

std::chrono::nanoseconds Read(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How long the computer has been suspended since it booted: the boot-time
// clock counts that time, the monotonic clock under the steady clock does
// not. The boot-time reading is taken between two monotonic ones that lie
// close together, so that this thread being held up between the readings
// does not pass for a suspend.
std::chrono::nanoseconds SuspendedSoFar() {
  std::chrono::nanoseconds suspended{};
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto before = Read(CLOCK_MONOTONIC);
    const auto boot = Read(CLOCK_BOOTTIME);
    const auto after = Read(CLOCK_MONOTONIC);
    suspended = boot - after;
    if (after - before < 1ms) break;
  }
  return suspended;
}

// Pokes the sleepers of the system clock's timers when the computer resumes.
// The kernel cancels a realtime timer armed with TFD_TIMER_CANCEL_ON_SET
// whenever the realtime clock jumps against the monotonic one, which a resume
// does; so does setting the time, after which the sleepers find no suspend
// and sleep on. One thread waits for that, blocked in the kernel.
class ResumeNotice {
 public:
  // Started with the first timer; it lives as long as the process, as its
  // thread does.
  static ResumeNotice& Get() {
    static ResumeNotice* notice = new ResumeNotice;
    return *notice;
  }

  void Add(std::shared_ptr<Wakeup> wakeup) {
    std::lock_guard lock(mu_);
    sleepers_.push_back(std::move(wakeup));
  }

  void Remove(const Wakeup* wakeup) {
    std::lock_guard lock(mu_);
    auto found = std::find_if(sleepers_.begin(), sleepers_.end(), [&](const auto& w) { return w.get() == wakeup; });
    if (found != sleepers_.end()) sleepers_.erase(found);
  }

 private:
  ResumeNotice() {
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    // Without it a suspend is still noticed, though only when the timer ends.
    if (fd < 0) return;
    std::thread([this, fd] { Watch(fd); }).detach();
  }

  void Watch(int fd) {
    for (;;) {
      // Armed years ahead: it only ever ends by being cancelled.
      itimerspec far{};
      far.it_value.tv_sec = time(nullptr) + 10 * 365 * 24 * 3600;
      if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) != 0) break;
      std::uint64_t expirations = 0;
      if (read(fd, &expirations, sizeof expirations) >= 0 || errno == EINTR) continue;
      if (errno != ECANCELED) break;
      PokeSleepers();
    }
    close(fd);
  }

  void PokeSleepers() {
    std::vector<std::shared_ptr<Wakeup>> sleepers;
    {
      std::lock_guard lock(mu_);
      sleepers = sleepers_;
    }
    for (auto& wakeup : sleepers) wakeup->Poke();
  }

  std::mutex mu_;
  std::vector<std::shared_ptr<Wakeup>> sleepers_;
};

class SteadyTimer final : public Timer {
 public:
  SteadyTimer(std::chrono::steady_clock::time_point deadline, std::shared_ptr<Wakeup> wakeup)
      : deadline_(deadline), suspendedAtStart_(SuspendedSoFar()), wakeup_(std::move(wakeup)) {
    if (wakeup_) ResumeNotice::Get().Add(wakeup_);
  }
  ~SteadyTimer() override {
    if (wakeup_) ResumeNotice::Get().Remove(wakeup_.get());
  }

  bool Fired() const override { return std::chrono::steady_clock::now() >= deadline_; }
  bool SleptThroughSuspend() const override { return SuspendedSoFar() - suspendedAtStart_ >= kNoticeableSuspend; }
  // One wait in the kernel that ends at the deadline or at a poke, never earlier.
  void Sleep(Wakeup& wakeup) override { wakeup.WaitUntil(deadline_); }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::nanoseconds suspendedAtStart_;
  std::shared_ptr<Wakeup> wakeup_;
};

}  // namespace

std::chrono::system_clock::time_point SystemClock::Now() const { return std::chrono::system_clock::now(); }

std::unique_ptr<Timer> SystemClock::StartTimer(std::chrono::nanoseconds after, std::shared_ptr<Wakeup> wakeup) {
  return std::make_unique<SteadyTimer>(std::chrono::steady_clock::now() + after, std::move(wakeup));
}

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace stillwend
