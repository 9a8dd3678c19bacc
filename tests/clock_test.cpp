// The system clock's timers, on the real clocks.
#include "platform/clock.hpp"

#include <gtest/gtest.h>

namespace stillwend {
namespace {

using namespace std::chrono_literals;

TEST(SystemClock, ATimerTheComputerDidNotSleepThroughFiresAndTellsOfNoSuspend) {
  SystemClock clock;
  auto wakeup = std::make_shared<Wakeup>();
  // Taken before the timer starts, so the measured span covers its full 20 ms. There is no upper
  // bound, because a loaded machine may wake the thread late.
  const auto started = std::chrono::steady_clock::now();
  auto timer = clock.StartTimer(20ms, wakeup);
  while (!timer->Fired()) timer->Sleep(*wakeup);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
  EXPECT_FALSE(timer->SleptThroughSuspend());
}

}  // namespace
}  // namespace stillwend
