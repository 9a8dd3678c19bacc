// Time away as a break, and cards held while the user is busy: the loop with
// its card on the shell double, whose desktop a test plays, with simulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "wired_app.hpp"

namespace stillwend {
namespace {

using namespace std::chrono_literals;
using shell::Presence;
using shell::PresenceWatch;
using testing::Eventually;
using testing::kLongestCountdown;
using testing::WiredApp;

// Members left out keep their defaults, so each constant names just what differs from a user who
// is there and not busy.
constexpr Presence kPresent{};
constexpr Presence kIdle{.idle = true};
constexpr Presence kLocked{.locked = true};
constexpr Presence kIdleInFullScreen{.idle = true, .fullScreen = true};
constexpr Presence kFullScreen{.fullScreen = true};
constexpr Presence kQuiet{.doNotDisturb = true};
constexpr Presence kIdleAndQuiet{.idle = true, .doNotDisturb = true};

// The first member is how long without input counts as away, the second whether full screen and
// do-not-disturb are watched as well.
constexpr PresenceWatch kIdleWatch{5min, false};
constexpr PresenceWatch kIdleAndBusyWatch{5min, true};

// Blink alone is enabled, in English, with the presence members as given.
std::string Settings(std::optional<std::int64_t> awayMinutes = {}, std::optional<bool> holdWhenBusy = {}) {
  // A member that is not given stays out of the text, so the program's own default applies; the
  // cases below that pass none expect five minutes away and holding switched on.
  auto settings = nlohmann::json::parse(testing::Settings({"blink"}, "en"));
  if (awayMinutes) settings["away_minutes"] = *awayMinutes;
  if (holdWhenBusy) settings["hold_when_busy"] = *holdWhenBusy;
  return settings.dump();
}

// Stays true for a short while; for things that must not happen.
bool Stays(const std::function<bool()>& condition) {
  // Fifty looks with a millisecond of real time between them, as the simulated clock does not move
  // by itself. The first false look ends it.
  for (int i = 0; i < 50; ++i) {
    if (!condition()) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The loop waits without a countdown, for this reason, and the pages have been told.
bool WaitsFor(WiredApp& app, Waiting why, const char* told) {
  // The scheduler changes before its broadcast arrives, so the whole check is repeated until both
  // agree. States may still be empty on an early look, hence the test before back().
  return Eventually([&] {
    if (app.sched->Waiting() != why || app.sched->Next()) return false;
    auto states = app.States();
    return !states.empty() && states.back()["waiting"] == told && states.back()["next"].is_null();
  });
}

// A countdown runs that began at `since`, and the pages have been told.
bool CountsDownFrom(WiredApp& app, std::chrono::system_clock::time_point since) {
  // Simulated time stands still while this polls, so the start can be compared for equality
  // instead of within a tolerance.
  return Eventually([&] {
    auto next = app.sched->Next();
    if (!next || next->since != since || app.sched->Waiting() != Waiting::none) return false;
    auto states = app.States();
    return !states.empty() && states.back()["waiting"].is_null() && states.back()["next"]["since"] == Rfc3339(since);
  });
}

// `play` gets a loop that has already been started with `settings`; `behaviour` names the case in
// a failure message.
struct Case {
  const char* behaviour;
  std::string settings;
  std::function<void(WiredApp&)> play;
};

TEST(Attention, TimeAwayIsABreakAndADueCardWaitsWhileTheUserIsBusy) {
  const std::vector<Case> cases{
      {"away during a countdown stops it; the return starts a fresh one", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         app.clock.Advance(3min);
         app.shell.SetPresence(kIdle);
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         EXPECT_EQ(app.shell.PageHints().back(), std::nullopt) << "no card is expected while away";
         auto watches = app.shell.PresenceWatches();
         // The watch that includes busyness is in force just long enough to rule out a full
         // screen, so it is looked for in the history; the last entry is already the plain idle
         // watch.
         EXPECT_NE(std::find(watches.begin(), watches.end(), kIdleAndBusyWatch), watches.end())
             << "idle: is it in front of a full screen?";
         EXPECT_EQ(watches.back(), kIdleWatch) << "once away, busyness matters no more";
         // Long enough to end any countdown that had been left running, so a card here would show
         // that the stop did not hold.
         app.clock.Advance(kLongestCountdown);
         EXPECT_TRUE(Stays([&] { return app.CardsOpened() == 0 && !app.sched->Next(); }));

         app.shell.SetPresence(kPresent);
         ASSERT_TRUE(CountsDownFrom(app, app.clock.Now()));
         EXPECT_EQ(app.shell.PresenceWatches().back(), kIdleWatch);
         EXPECT_TRUE(app.RunOutCountdown()) << "the fresh countdown ends in a card";
       }},
      {"locked then unlocked", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         app.shell.SetPresence(kLocked);
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         app.clock.Advance(1h);
         app.shell.SetPresence(kPresent);
         ASSERT_TRUE(CountsDownFrom(app, app.clock.Now()));
         EXPECT_EQ(app.CardsOpened(), 0u);
       }},
      {"the unlock is a return even before any input, and idle time counts afresh from it", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         app.shell.SetPresence({.idle = true, .locked = true});
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         // Only the lock goes; the user is still idle. Unlocking takes a person, so it counts as
         // the return.
         app.shell.SetPresence(kIdle);
         const auto unlocked = app.clock.Now();
         ASSERT_TRUE(CountsDownFrom(app, unlocked));
         // Four of the five minutes since the unlock: still present. The next minute completes
         // five and makes the user away again.
         app.clock.Advance(4min);
         EXPECT_TRUE(Stays([&] { return app.sched->Next().has_value(); }));
         app.clock.Advance(1min);
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
       }},
      {"a card on screen stays while away; once answered the loop waits for the return", Settings(),
       [](WiredApp& app) {
         auto card = app.RunOutCountdownToACardOnScreen();
         ASSERT_TRUE(card);
         app.shell.SetPresence(kIdle);
         // A card on screen outranks the absence: it is not destroyed, and the loop does not
         // report that it waits.
         EXPECT_TRUE(Stays([&] { return !card->Destroyed() && app.sched->Waiting() == Waiting::none; }));
         app.clock.Advance(20min);
         // The answer is what lets the loop go on and find the user gone; without it the card
         // would simply stay.
         ASSERT_TRUE(app.sched->Dismiss("skip"));
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         app.shell.SetPresence(kPresent);
         ASSERT_TRUE(CountsDownFrom(app, app.clock.Now()));
         EXPECT_EQ(app.CardsOpened(), 1u);
       }},
      {"idle in front of a full screen is no break; idle time counts from the end of it", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         // Kept to prove that the same countdown runs on, not a fresh one that happens to be
         // there.
         const auto since = app.sched->Next()->since;
         app.shell.SetPresence(kIdleInFullScreen);
         ASSERT_TRUE(Eventually([&] { return app.shell.PresenceWatches().back() == kIdleAndBusyWatch; }));
         // Twice the idle limit, yet not away, because a full screen explains the missing input.
         app.clock.Advance(10min);
         EXPECT_TRUE(Stays([&] { return app.sched->Next() && app.sched->Next()->since == since; }));

         app.shell.SetPresence(kIdle);  // the film ends, nobody touches anything
         // Counted from the end of the full screen this is 4 minutes, below the limit of 5. Had
         // the 10 minutes before it counted too, the total of 14 would already have stopped the
         // countdown.
         app.clock.Advance(4min);
         EXPECT_TRUE(Stays([&] { return app.sched->Next() && app.sched->Next()->since == since; }));
         app.clock.Advance(1min);
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         EXPECT_TRUE(Eventually([&] { return app.shell.PresenceWatches().back() == kIdleWatch; }));
         EXPECT_EQ(app.CardsOpened(), 0u);
       }},
      {"a due card held by full screen, then by do-not-disturb, shows without the focus once released", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         app.shell.SetPresence(kFullScreen);
         EXPECT_EQ(app.shell.PresenceWatches().back(), kIdleWatch) << "busyness is not watched during a countdown";
         // Busyness is first asked about when the countdown ends, which is why the watch changes
         // only after this step.
         app.clock.Advance(kLongestCountdown);
         ASSERT_TRUE(WaitsFor(app, Waiting::busy, "busy"));
         EXPECT_EQ(app.shell.PresenceWatches().back(), kIdleAndBusyWatch);
         // One reason to hold replaces the other with no free moment between them, so the card
         // must go on waiting.
         app.shell.SetPresence(kQuiet);
         app.clock.Advance(kLongestCountdown);
         EXPECT_TRUE(Stays([&] { return app.CardsOpened() == 0 && app.sched->Waiting() == Waiting::busy; }));
         EXPECT_EQ(app.clock.PendingTimers(), 0u) << "no countdown runs on while a card waits";

         app.shell.SetPresence(kPresent);
         ASSERT_TRUE(Eventually([&] { return app.OpenCard() != nullptr; }));
         auto card = app.OpenCard();
         EXPECT_TRUE(app.LogMessages().empty()) << "nothing is sent before it is on screen";
         // The card counts as sent once its page has loaded and it is shown, so the log is empty
         // before this call and has one line after it.
         ASSERT_TRUE(app.shell.LoadPage(*card));
         EXPECT_TRUE(card->ShownInactive());
         EXPECT_FALSE(card->Activated());
         EXPECT_EQ(app.LogMessages(), std::vector<std::string>{"notification sent: Blink"});
         EXPECT_EQ(app.sched->Waiting(), Waiting::none);
         EXPECT_TRUE(Eventually([&] { return app.shell.PresenceWatches().back() == kIdleWatch; }));
       }},
      {"a waiting card is dropped when the user leaves, and the return starts a fresh countdown", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         app.shell.SetPresence(kQuiet);
         app.clock.Advance(kLongestCountdown);
         ASSERT_TRUE(WaitsFor(app, Waiting::busy, "busy"));
         // Do-not-disturb is still on, but being away wins over being busy: the wait changes its
         // reason and the held card is given up.
         app.shell.SetPresence(kIdleAndQuiet);
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         app.shell.SetPresence(kPresent);
         ASSERT_TRUE(CountsDownFrom(app, app.clock.Now()));
         EXPECT_EQ(app.CardsOpened(), 0u);
       }},
      {"a return at the moment the stopped countdown would have ended", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         const auto stopped = *app.sched->Next();
         app.shell.SetPresence(kIdle);
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         // Moves the clock exactly to the end of the stopped countdown. Its old timer must not
         // bring a card, and the new countdown has to begin at that same instant.
         app.clock.Advance(stopped.at - app.clock.Now());
         app.shell.SetPresence(kPresent);
         ASSERT_TRUE(CountsDownFrom(app, stopped.at));
         EXPECT_TRUE(Stays([&] { return app.CardsOpened() == 0; }));
       }},
      {"changes from the panel take effect at once", Settings(),
       [](WiredApp& app) {
         ASSERT_TRUE(app.CountingDown());
         app.shell.SetPresence(kIdle);
         ASSERT_TRUE(WaitsFor(app, Waiting::away, "away"));
         // Arguments travel as a JSON array and "null" is the answer of a call that succeeded.
         // Zero minutes switches the away rule off, so the loop resumes although the presence is
         // still idle.
         ASSERT_EQ(*app.shell.Call("Stillwend.SetAwayMinutes", "[0]"), "null");
         ASSERT_TRUE(CountsDownFrom(app, app.clock.Now()));
         EXPECT_EQ(app.shell.PresenceWatches().back(), PresenceWatch{}) << "nothing is watched any more";

         app.shell.SetPresence(kFullScreen);
         app.clock.Advance(kLongestCountdown);
         ASSERT_TRUE(WaitsFor(app, Waiting::busy, "busy"));
         // The full screen is still there; it is the setting alone that releases the waiting card.
         ASSERT_EQ(*app.shell.Call("Stillwend.SetHoldWhenBusy", "[false]"), "null");
         ASSERT_TRUE(Eventually([&] { return app.OpenCard() != nullptr; }));
       }},
      {"with both settings off nothing is watched and everything is as without them", Settings(0, false),
       [](WiredApp& app) {
         // Every reason to be away or busy at once. The card still comes, and the empty watch list
         // at the end shows that the shell was never asked.
         app.shell.SetPresence({.idle = true, .locked = true, .fullScreen = true, .doNotDisturb = true});
         auto card = app.RunOutCountdownToACardOnScreen();
         ASSERT_TRUE(card);
         EXPECT_EQ(app.sched->Waiting(), Waiting::none);
         ASSERT_TRUE(app.sched->Dismiss("done"));
         ASSERT_TRUE(app.CountingDown());
         EXPECT_TRUE(app.shell.PresenceWatches().empty());
         EXPECT_TRUE(app.States().back()["waiting"].is_null());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // A fresh app for each case, so no clock, card or watch history carries over. A failed ASSERT
    // inside `play` returns from that lambda alone, and the remaining cases still run.
    WiredApp app(c.settings);
    app.sched->Start();
    c.play(app);
  }
}

}  // namespace
}  // namespace stillwend
