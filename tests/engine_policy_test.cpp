// When the web engine runs, on a clock and timers that move only when told.
#include "shell/engine_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace stillwend::shell {
namespace {

using namespace std::chrono_literals;
using Which = EngineTimers::Which;

class ManualTimers final : public EngineTimers {
 public:
  std::chrono::steady_clock::time_point Now() const override { return now; }
  void Set(Which timer, std::chrono::milliseconds after) override { set[timer] = after; }
  void Cancel(Which timer) override { set.erase(timer); }

  std::chrono::steady_clock::time_point now{1h};
  std::map<Which, std::chrono::milliseconds> set;  // the timers set now, each with its last delay
};

constexpr auto kGrace = 60s;

TEST(EnginePolicy, TheGraceRunsFromWhenARunningEngineLastHadAPageOnScreen) {
  ManualTimers timers;
  EnginePolicy policy(timers, kGrace);

  policy.Changed(/*running=*/false, /*busy=*/false);
  EXPECT_FALSE(timers.set.contains(Which::grace)) << "no engine, nothing to end";
  policy.Changed(true, true);
  EXPECT_FALSE(timers.set.contains(Which::grace)) << "a page on screen keeps it";

  policy.Changed(true, false);
  EXPECT_EQ(timers.set.at(Which::grace), kGrace);
  // A later change with still nothing on screen does not put the end off.
  timers.set[Which::grace] = 1ms;
  policy.Changed(true, false);
  EXPECT_EQ(timers.set.at(Which::grace), 1ms);

  // A page shown again stops it; gone again, the grace starts anew.
  policy.Changed(true, true);
  EXPECT_FALSE(timers.set.contains(Which::grace));
  policy.Changed(true, false);
  EXPECT_EQ(timers.set.at(Which::grace), kGrace);
  EXPECT_EQ(policy.Fired(Which::grace), EngineStep::end);

  // The engine that ended takes no grace; the next one does.
  policy.Changed(false, false);
  timers.set.clear();
  policy.Changed(true, false);
  EXPECT_EQ(timers.set.at(Which::grace), kGrace);
  policy.Changed(false, false);
  EXPECT_FALSE(timers.set.contains(Which::grace));
}

TEST(EnginePolicy, AnExpectedPageStartsTheEngineALeadBeforeItIsDueAndAtOnceWhenSooner) {
  struct Case {
    std::chrono::nanoseconds after;
    std::chrono::milliseconds start;
  };
  for (const Case& c : std::vector<Case>{
           {25min, 25min - EnginePolicy::kLead},
           {EnginePolicy::kLead + 1ms, 1ms},
           {EnginePolicy::kLead, 0ms},
           {2s, 0ms},
           {0s, 0ms},
       }) {
    SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.after).count()) + " ms");
    ManualTimers timers;
    EnginePolicy policy(timers, kGrace);
    policy.Expect(c.after);
    EXPECT_EQ(timers.set.at(Which::due), c.start);
    EXPECT_EQ(policy.Fired(Which::due), EngineStep::start);
  }

  ManualTimers timers;
  EnginePolicy policy(timers, kGrace);
  policy.Expect(10min);
  policy.Expect(std::nullopt);
  EXPECT_FALSE(timers.set.contains(Which::due)) << "none expected any more";
}

TEST(EnginePolicy, AtTheEndOfTheGraceAPageDueWithinTheLeadOrJustNowKeepsTheEngine) {
  struct Case {
    std::string name;
    std::optional<std::chrono::milliseconds> dueIn;  // from the end of the grace; none: no page expected
    EngineStep step;
    std::chrono::milliseconds graceAgain;  // when kept, the grace then set
  };
  for (const Case& c : std::vector<Case>{
           {"no page expected", std::nullopt, EngineStep::end, {}},
           {"a page due after the lead", EnginePolicy::kLead + 1ms, EngineStep::end, {}},
           {"a page due just within the lead", EnginePolicy::kLead, EngineStep::keep, EnginePolicy::kLead + kGrace},
           {"a page due in a second", 1s, EngineStep::keep, 1s + kGrace},
           {"a page due now", 0ms, EngineStep::keep, kGrace},
           {"a card whose countdown ended half a second ago", -500ms, EngineStep::keep, kGrace},
           {"a card whose countdown ended a second ago", -EnginePolicy::kRecentlyDue, EngineStep::keep, kGrace},
           {"a card whose countdown ended longer ago", -EnginePolicy::kRecentlyDue - 1ms, EngineStep::end, {}},
       }) {
    SCOPED_TRACE(c.name);
    ManualTimers timers;
    EnginePolicy policy(timers, kGrace);
    if (c.dueIn) policy.Expect(kGrace + *c.dueIn);
    policy.Changed(true, false);
    timers.now += kGrace;
    timers.set.erase(Which::grace);
    EXPECT_EQ(policy.Fired(Which::grace), c.step);
    if (c.step == EngineStep::keep) {
      EXPECT_EQ(timers.set.at(Which::grace), c.graceAgain);
      // Kept, it ends at the next grace once the page has come and gone.
      timers.now += c.graceAgain;
      EXPECT_EQ(policy.Fired(Which::grace), EngineStep::end);
    } else {
      EXPECT_FALSE(timers.set.contains(Which::grace));
    }
  }
}

TEST(EnginePolicy, StoppingLeavesNoTimerSet) {
  ManualTimers timers;
  EnginePolicy policy(timers, kGrace);
  policy.Expect(10min);
  policy.Changed(true, false);
  ASSERT_EQ(timers.set.size(), 2u);
  policy.Stop();
  EXPECT_TRUE(timers.set.empty());
  // Nothing is left over from before: a later idle engine takes a whole grace.
  policy.Changed(true, false);
  EXPECT_EQ(timers.set.at(Which::grace), kGrace);
}

}  // namespace
}  // namespace stillwend::shell
