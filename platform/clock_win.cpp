#include "platform/clock.hpp"

#include <windows.h>

#include <algorithm>

namespace stillwend {
namespace {

using namespace std::chrono_literals;

// Less than this between a timer's start and now is no suspend worth a new
// countdown (and more than the two clocks' readings can ever differ by).
constexpr auto kNoticeableSuspend = 1s;

// A sleep without a resume notice of its own looks for a suspend this often.
// The shell's resume event ends a countdown promptly; this is the fallback
// for a resume that the shell did not see.
constexpr auto kSuspendCheck = 30s;

using InterruptTimeReader = VOID(WINAPI*)(PULONGLONG);

// QueryInterruptTime arrived with Windows 10 (and is missing in wine);
// without it the tick count, which runs on through a suspend as well, stands
// in at its coarser resolution.
InterruptTimeReader InterruptTimeFunction() {
  static const InterruptTimeReader reader = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    return kernel ? reinterpret_cast<InterruptTimeReader>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "QueryInterruptTime")))
                  : nullptr;
  }();
  return reader;
}

// In 100-nanosecond steps, as both interrupt times count.
std::chrono::duration<long long, std::ratio<1, 10'000'000>> InterruptTime() {
  if (const InterruptTimeReader reader = InterruptTimeFunction()) {
    ULONGLONG time = 0;
    reader(&time);
    return decltype(InterruptTime())(static_cast<long long>(time));
  }
  return std::chrono::milliseconds(GetTickCount64());
}

std::chrono::duration<long long, std::ratio<1, 10'000'000>> UnbiasedInterruptTime() {
  ULONGLONG time = 0;
  QueryUnbiasedInterruptTime(&time);
  return decltype(UnbiasedInterruptTime())(static_cast<long long>(time));
}

// How long the computer has been suspended since it booted: the interrupt
// time counts that time, the unbiased interrupt time does not. The first
// reading is taken between two of the second that lie close together, so
// that this thread being held up between the readings does not pass for a
// suspend.
std::chrono::nanoseconds SuspendedSoFar() {
  std::chrono::nanoseconds suspended{};
  for (int attempt = 0; attempt < 4; ++attempt) {
    const auto before = UnbiasedInterruptTime();
    const auto biased = InterruptTime();
    const auto after = UnbiasedInterruptTime();
    suspended = biased - after;
    if (after - before < 1ms) break;
  }
  return suspended;
}

class SteadyTimer final : public Timer {
 public:
  explicit SteadyTimer(std::chrono::steady_clock::time_point deadline)
      : deadline_(deadline), suspendedAtStart_(SuspendedSoFar()) {}

  bool Fired() const override { return std::chrono::steady_clock::now() >= deadline_; }
  bool SleptThroughSuspend() const override { return SuspendedSoFar() - suspendedAtStart_ >= kNoticeableSuspend; }
  // Ends at the deadline, at a poke, or at the first check that finds a
  // suspend since the timer started.
  void Sleep(Wakeup& wakeup) override {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline_ || SleptThroughSuspend()) return;
      const auto until = std::min(deadline_, now + kSuspendCheck);
      if (wakeup.WaitUntil(until)) return;
    }
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::nanoseconds suspendedAtStart_;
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
