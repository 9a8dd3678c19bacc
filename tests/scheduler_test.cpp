// The reminder loop and its card on the shell double, with simulated time.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "wired_app.hpp"

namespace stillwend {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::FakeWindow;
using testing::kLongestCountdown;
using testing::kShortestCountdown;
using testing::WiredApp;

constexpr std::string_view kLookAwayAddress =
    "/notification.html?color=%23A4CD92&key=look-away&lang=en&subtitle=Look+at+something+20+feet+away+for+20+seconds"
    "&title=Look+Away";

std::int64_t TotalOf(const nlohmann::json& state, const std::string& key) {
  return state["stats"]["total"].value(key, std::int64_t{0});
}

// Stays true for a short while; for things that must not happen.
bool Stays(const std::function<bool()>& condition) {
  for (int i = 0; i < 50; ++i) {
    if (!condition()) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(Scheduler, TakesOneReminderFromCountdownToACountedCompletion) {
  WiredApp app(testing::Settings({"look-away"}, "en"));
  auto started = app.clock.Now();
  app.sched->Start();

  // 1. A countdown is published and broadcast.
  ASSERT_TRUE(app.CountingDown());
  auto next = app.sched->Next();
  EXPECT_EQ(next->since, started);
  EXPECT_GE(next->at - next->since, kShortestCountdown);
  EXPECT_LE(next->at - next->since, kLongestCountdown);
  ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() == 1; }));
  auto first = app.States().back();
  EXPECT_TRUE(first["running"]);
  EXPECT_EQ(first["next"]["since"], Rfc3339(next->since));
  EXPECT_EQ(first["next"]["at"], Rfc3339(next->at));

  // 2. It runs out: no countdown while the card is due and shown.
  std::shared_ptr<FakeWindow> card = app.RunOutCountdown();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->Options().url, kLookAwayAddress);
  EXPECT_EQ(card->Options().position, (shell::Point{810, 228}));
  EXPECT_EQ(card->Bounds(), (shell::Rect{810, 228, 300, 300}));
  EXPECT_FALSE(card->IsVisible());
  EXPECT_TRUE(app.sched->Running());
  EXPECT_FALSE(app.sched->Next().has_value());
  ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() == 2; }));
  EXPECT_TRUE(app.States().back()["next"].is_null());
  EXPECT_TRUE(app.States().back()["running"]);
  EXPECT_TRUE(app.LogMessages().empty()) << "nothing is sent before it is on screen";

  // The page loads: the card shows itself without taking the focus, and is sent.
  app.shell.LoadPage(*card);
  EXPECT_TRUE(card->IsVisible());
  EXPECT_TRUE(card->ShownInactive());
  EXPECT_FALSE(card->Activated());
  EXPECT_EQ(app.LogMessages(), std::vector<std::string>{"notification sent: Look Away"});

  // 3-5. "Done": the card closes, one completion, and the next countdown. The
  // completion and the countdown are told in two snapshots, or in one when
  // the countdown's was taken first (the older one is then dropped); the last
  // holds both.
  auto answer = app.shell.Call("Stillwend.Dismiss", R"(["done"])");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(*answer, "null");
  EXPECT_TRUE(card->Destroyed());
  ASSERT_TRUE(app.CountingDown());
  ASSERT_TRUE(Eventually([&] {
    auto states = app.States();
    return states.size() > 2 && TotalOf(states.back(), "look-away") == 1 && !states.back()["next"].is_null();
  }));
  const std::size_t broadcasts = app.shell.BroadcastCount();
  EXPECT_TRUE(broadcasts == 3 || broadcasts == 4) << broadcasts;
  EXPECT_EQ(app.store->Snapshot().stats.total, (CountTable{{"look-away", 1}}));
  EXPECT_EQ(app.sched->Next()->since, app.clock.Now());
  EXPECT_EQ(app.LogMessages(), (std::vector<std::string>{"notification sent: Look Away", "notification done: Look Away"}));
  EXPECT_TRUE(Stays([&] { return app.shell.BroadcastCount() == broadcasts; }));
}

TEST(Scheduler, StartsTheNextCountdownWithoutACompletionWhenTheCardIsNotDone) {
  struct Case {
    std::string how;
    std::function<void(WiredApp&, FakeWindow&)> close;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases{
      {"skip",
       [](WiredApp& app, FakeWindow&) { EXPECT_EQ(*app.shell.Call("Stillwend.Dismiss", R"(["skip"])"), "null"); },
       {"notification sent: Blink", "notification skipped: Blink"}},
      {"another answer",
       [](WiredApp& app, FakeWindow&) { EXPECT_EQ(*app.shell.Call("Stillwend.Dismiss", R"(["later"])"), "null"); },
       {"notification sent: Blink", "notification skipped: Blink"}},
      {"an empty answer",
       [](WiredApp& app, FakeWindow&) { EXPECT_EQ(*app.shell.Call("Stillwend.Dismiss", "[]"), "null"); },
       {"notification sent: Blink", "notification skipped: Blink"}},
      {"closed by the system", [](WiredApp& app, FakeWindow& card) { app.shell.CloseBySystem(card); },
       {"notification sent: Blink"}},
      {"an unhandled Escape", [](WiredApp& app, FakeWindow& card) { app.shell.PressEscape(card); },
       {"notification sent: Blink"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    WiredApp app(testing::Settings({"blink"}, "en"));
    app.sched->Start();
    auto card = app.RunOutCountdownToACardOnScreen();
    ASSERT_TRUE(card);
    ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() == 2; }));
    auto before = app.clock.Now();
    app.clock.Advance(3s);  // the user takes a moment

    c.close(app, *card);
    EXPECT_TRUE(card->Destroyed());
    ASSERT_TRUE(app.CountingDown());
    EXPECT_EQ(app.sched->Next()->since, before + 3s);
    ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() == 3; }));
    EXPECT_TRUE(Stays([&] { return app.shell.BroadcastCount() == 3; }));
    EXPECT_TRUE(app.store->Snapshot().stats.total.empty());
    EXPECT_EQ(app.LogMessages(), c.log);
    EXPECT_FALSE(app.sched->Dismiss("done").has_value());
  }
}

TEST(Scheduler, CountsTwoQuickAnswersToOneCardOnce) {
  WiredApp app(testing::Settings({"plank"}));
  app.sched->Start();
  auto card = app.RunOutCountdownToACardOnScreen();
  ASSERT_TRUE(card);
  int closed = 0;
  app.shell.RunOnMainAndWait([&] { card->OnClosed([&] { ++closed; }); });

  auto first = std::async(std::launch::async, [&] { return app.shell.Call("Stillwend.Dismiss", R"(["done"])"); });
  auto second = std::async(std::launch::async, [&] { return app.shell.Call("Stillwend.Dismiss", R"(["done"])"); });
  EXPECT_EQ(*first.get(), "null");
  EXPECT_EQ(*second.get(), "null");
  app.shell.RunOnMainAndWait([] {});
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(app.store->Snapshot().stats.total, (CountTable{{"plank", 1}}));
  EXPECT_EQ(app.LogMessages(), (std::vector<std::string>{"notification sent: 平板支撑", "notification done: 平板支撑"}));
}

TEST(Scheduler, LogsTheAnswerInTheLanguageOfTheMomentOfAnswering) {
  WiredApp app(testing::Settings({"look-away"}));
  app.sched->Start();
  auto card = app.RunOutCountdownToACardOnScreen();
  ASSERT_TRUE(card);
  EXPECT_NE(card->Options().url.find("lang=zh"), std::string::npos);
  app.store->SetLanguage("en");
  app.service->Dismiss("done");
  EXPECT_EQ(app.LogMessages(), (std::vector<std::string>{"notification sent: 远眺放松", "notification done: Look Away"}));
}

TEST(Scheduler, RestartsTheCountdownWhenWokenDuringIt) {
  WiredApp app;
  app.sched->Start();
  ASSERT_TRUE(app.CountingDown());
  auto first = *app.sched->Next();
  app.clock.Advance(10min);

  app.sched->Wake();
  ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == 2 && app.clock.PendingTimers() == 1; }));
  auto second = *app.sched->Next();
  EXPECT_EQ(second.since, first.since + 10min);
  EXPECT_GE(second.at - second.since, kShortestCountdown);
  EXPECT_EQ(app.CardsOpened(), 0u);

  // The old timer is gone: running past its end opens nothing.
  app.clock.Advance(first.at - app.clock.Now());
  EXPECT_TRUE(Stays([&] { return app.CardsOpened() == 0 && app.sched->Next().has_value(); }));
}

// The countdown's timer stops while the computer sleeps, so after a resume
// it would end well past the announced time. The loop notices the suspend
// by itself, where no resume signal comes, and starts afresh from the resume;
// the signal, where it comes, restarts it once more as it always has.
TEST(Scheduler, RestartsTheCountdownFromTheResumeAfterASuspendWithOrWithoutTheResumeSignal) {
  for (bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "with the resume signal" : "without the resume signal");
    WiredApp app(testing::Settings({"blink"}));
    app.sched->Start();
    ASSERT_TRUE(app.CountingDown());
    auto first = *app.sched->Next();
    app.clock.Advance(10min);

    app.clock.Suspend(2h);
    ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == 2 && app.clock.PendingTimers() == 1; }));
    if (signal) {
      app.sched->Wake();
      ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == 3 && app.clock.PendingTimers() == 1; }));
    }
    auto fresh = *app.sched->Next();
    EXPECT_EQ(fresh.since, first.since + 10min + 2h);
    EXPECT_GE(fresh.at - fresh.since, kShortestCountdown);
    EXPECT_LE(fresh.at - fresh.since, kLongestCountdown);
    EXPECT_EQ(app.CardsOpened(), 0u);

    // The fresh countdown runs its whole length, then the card opens.
    app.clock.Advance(fresh.at - app.clock.Now() - 1s);
    EXPECT_TRUE(Stays([&] { return app.CardsOpened() == 0 && app.sched->Next()->since == fresh.since; }));
    EXPECT_TRUE(app.RunOutCountdown());
  }
}

TEST(Scheduler, IgnoresAWakeWhileACardIsOpenAlsoAfterItCloses) {
  WiredApp app;
  app.sched->Start();
  auto card = app.RunOutCountdown();
  ASSERT_TRUE(card);
  app.sched->Wake();
  EXPECT_TRUE(Stays([&] { return !app.sched->Next().has_value() && !card->Destroyed(); }));

  app.shell.CloseBySystem(*card);
  ASSERT_TRUE(app.CountingDown());
  auto next = *app.sched->Next();
  auto timers = app.clock.TimersStarted();
  EXPECT_TRUE(Stays([&] { return app.clock.TimersStarted() == timers && app.sched->Next()->since == next.since; }));
}

// A backend may take a while to make a card's page ready: it hears when
// each countdown's card is due, and that none is once the loop stops.
TEST(Scheduler, TellsTheShellWhenEachCountdownsCardIsDueAndThatNoneIsAfterAStop) {
  using Hint = std::optional<std::chrono::nanoseconds>;
  WiredApp app;
  app.sched->Start();
  ASSERT_TRUE(app.CountingDown());
  auto first = *app.sched->Next();
  ASSERT_TRUE(Eventually([&] { return app.shell.PageHints().size() == 1; }));
  EXPECT_EQ(app.shell.PageHints(), std::vector<Hint>{first.at - first.since});

  app.clock.Advance(10min);
  app.sched->Wake();
  ASSERT_TRUE(Eventually([&] { return app.shell.PageHints().size() == 2; }));
  auto second = *app.sched->Next();
  EXPECT_EQ(app.shell.PageHints().back(), Hint{second.at - second.since});

  app.sched->Stop();
  EXPECT_EQ(app.shell.PageHints().back(), Hint{});
  EXPECT_TRUE(Stays([&] { return app.shell.PageHints().size() == 3; }));
}

TEST(Scheduler, StartingTwiceKeepsOneLoopAndStoppingTwiceChangesNothing) {
  WiredApp app;
  app.sched->Start();
  ASSERT_TRUE(app.CountingDown());
  auto next = *app.sched->Next();
  app.sched->Start();
  EXPECT_TRUE(Stays([&] { return app.clock.TimersStarted() == 1 && app.sched->Next()->at == next.at; }));

  app.sched->Stop();
  EXPECT_FALSE(app.sched->Running());
  EXPECT_FALSE(app.sched->Next().has_value());
  app.sched->Stop();
  EXPECT_FALSE(app.sched->Running());
  EXPECT_TRUE(Eventually([&] { return app.clock.PendingTimers() == 0; }));
}

TEST(Scheduler, NeverPublishesACountdownOnceStopHasReturned) {
  WiredApp app(testing::Settings({}));  // the loop then cycles without pause on a clock that jumps
  app.clock.SetAutoAdvance(true);
  app.shell.WatchBroadcasts(nullptr, false);
  for (int round = 0; round < 300; ++round) {
    app.sched->Start();
    if (round % 3 == 0) std::this_thread::yield();
    if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(50));
    app.sched->Stop();
    for (int look = 0; look < 20; ++look) {
      ASSERT_FALSE(app.sched->Next().has_value()) << "round " << round;
      ASSERT_FALSE(app.sched->Running());
    }
  }
  EXPECT_TRUE(Stays([&] { return !app.sched->Next().has_value(); }));
}

TEST(Scheduler, KeepsACardOpenAcrossStopAndStartAndRestartsTheNewCountdownWhenItCloses) {
  WiredApp app(testing::Settings({"squat", "hydration"}));
  app.sched->Start();
  auto card = app.RunOutCountdown();
  ASSERT_TRUE(card);
  app.sched->Stop();
  app.sched->Start();

  // The new loop's countdown runs out while the old card is open: no second card.
  ASSERT_TRUE(app.CountingDown());
  app.clock.Advance(kLongestCountdown);
  ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == 3 && app.clock.PendingTimers() == 1; }));
  EXPECT_EQ(app.CardsOpened(), 1u);
  EXPECT_FALSE(card->Destroyed());

  // The old card can still be answered; its closing restarts the countdown.
  app.clock.Advance(1min);
  auto key = card->Options().url.find("key=squat") != std::string::npos ? "squat" : "hydration";
  EXPECT_EQ(*app.shell.Call("Stillwend.Dismiss", R"(["done"])"), "null");
  ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == 4 && app.clock.PendingTimers() == 1; }));
  EXPECT_EQ(app.sched->Next()->since, app.clock.Now());
  EXPECT_EQ(app.store->Snapshot().stats.total, (CountTable{{key, 1}}));
}

TEST(Scheduler, WithoutEnabledItemsGoesFromOneCountdownStraightToTheNext) {
  WiredApp app(testing::Settings({}));
  app.sched->Start();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(app.CountingDown());
    ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() == std::size_t(1 + 2 * round); }));
    app.clock.Advance(kLongestCountdown);
    ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == std::uint64_t(round + 2); }));
  }
  EXPECT_EQ(app.CardsOpened(), 0u);
  // The last two were sent before the timer started; they reach the pages on the main loop.
  ASSERT_TRUE(app.shell.RunOnMainAndWait([] {}));
  auto states = app.States();
  ASSERT_GE(states.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(states[i]["next"].is_null(), i % 2 == 1) << i;
}

TEST(Scheduler, ShowsTheOnlyEnabledItemEveryTimeAndOtherwiseNeverTheSameTwiceInARow) {
  struct Case {
    std::vector<std::string> enabled;
  };
  for (const Case& c : std::vector<Case>{{{"blink"}}, {{"blink", "squat"}}, {{"blink", "squat", "plank"}}}) {
    WiredApp app(testing::Settings(c.enabled));
    app.sched->Start();
    std::string last;
    for (int round = 0; round < 8; ++round) {
      auto card = app.RunOutCountdown();
      ASSERT_TRUE(card);
      auto answered = app.sched->Dismiss("skip");
      ASSERT_TRUE(answered.has_value());
      EXPECT_NE(std::find(c.enabled.begin(), c.enabled.end(), answered->key), c.enabled.end());
      if (c.enabled.size() > 1) {
        EXPECT_NE(answered->key, last);
      }
      last = answered->key;
    }
  }
}

TEST(Scheduler, AppliesANewIntervalFromTheNextCountdownOn) {
  WiredApp app(testing::Settings({}));
  app.sched->Start();
  ASSERT_TRUE(app.CountingDown());
  auto running = *app.sched->Next();
  app.store->SetIntervalMinutes(60);
  EXPECT_EQ(app.sched->Next()->at, running.at);
  app.clock.Advance(kLongestCountdown);
  ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == 2 && app.clock.PendingTimers() == 1; }));
  auto next = *app.sched->Next();
  EXPECT_GE(next.at - next.since, 3060s);
  EXPECT_LE(next.at - next.since, 4140s);
}

TEST(Scheduler, CountsDownAtMostAHundredYearsHoweverLongTheSavedInterval) {
  WiredApp app(R"({"interval_minutes": 9223372036854775807})");
  app.sched->Start();
  ASSERT_TRUE(app.CountingDown());
  auto next = *app.sched->Next();
  EXPECT_GT(next.at, next.since);
  EXPECT_LE(next.at - next.since, kMaxInterval);
}

TEST(Scheduler, LeavesTheCardUnshownWhenTheMainLoopHasEnded) {
  WiredApp app(testing::Settings({"blink"}));
  app.sched->Start();
  ASSERT_TRUE(app.CountingDown());
  app.shell.Stop();
  app.clock.Advance(kLongestCountdown);
  // The card could not be opened, so the loop counts down again at once.
  ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == 2 && app.clock.PendingTimers() == 1; }));
  EXPECT_EQ(app.CardsOpened(), 0u);
  EXPECT_TRUE(app.LogMessages().empty());
}

TEST(Scheduler, SaysOnceThatCardsCannotBeShownKeepsCountingDownAndTriesAgainAtEveryReminder) {
  constexpr std::string_view kReason = "cannot load the web engine: libwebkit2gtk-4.1.so.0: file too short";
  const std::string unshown = "notification not shown: Blink: " + std::string(kReason);
  WiredApp app(testing::Settings({"blink"}, "en"));
  app.shell.FailPages(std::string(kReason));
  app.sched->Start();
  for (std::size_t round = 1; round <= 3; ++round) {
    ASSERT_TRUE(app.CountingDown());
    app.clock.Advance(kLongestCountdown);
    // No card could open, so the next countdown starts at once.
    ASSERT_TRUE(Eventually([&] { return app.clock.TimersStarted() == round + 1 && app.clock.PendingTimers() == 1; }));
    EXPECT_EQ(app.shell.PagePreparations(), round);
  }
  EXPECT_EQ(app.CardsOpened(), 0u);
  EXPECT_EQ(app.LogMessages(), std::vector<std::string>{unshown});

  // Once pages can be shown, the next reminder shows its card...
  app.shell.FailPages(std::nullopt);
  ASSERT_TRUE(app.RunOutCountdownToACardOnScreen());
  ASSERT_TRUE(app.sched->Dismiss("skip"));
  // ...and a failure after it is told afresh.
  app.shell.FailPages(std::string(kReason));
  ASSERT_TRUE(app.CountingDown());
  app.clock.Advance(kLongestCountdown);
  ASSERT_TRUE(Eventually([&] { return app.LogMessages().size() == 4; }));
  EXPECT_EQ(app.LogMessages(), (std::vector<std::string>{unshown, "notification sent: Blink",
                                                         "notification skipped: Blink", unshown}));
  EXPECT_TRUE(app.CountingDown());
}

// A card whose page never came (its page host died, twice) was never seen:
// it is not logged as sent, but as not shown, once until a card is on screen.
TEST(Scheduler, LogsACardClosedBeforeItsPageWasReadyAsNotShownOnceUntilACardIsOnScreen) {
  const std::string unshown = "notification not shown: Blink: the card closed before its page was ready";
  WiredApp app(testing::Settings({"blink"}, "en"));
  app.sched->Start();
  for (int round = 0; round < 2; ++round) {
    auto card = app.RunOutCountdown();
    ASSERT_TRUE(card);
    ASSERT_TRUE(app.shell.CloseBySystem(*card));
    ASSERT_TRUE(app.CountingDown()) << "the next countdown starts";
  }
  EXPECT_EQ(app.LogMessages(), std::vector<std::string>{unshown});

  auto card = app.RunOutCountdownToACardOnScreen();
  ASSERT_TRUE(card);
  ASSERT_TRUE(app.shell.CloseBySystem(*card));
  card = app.RunOutCountdown();
  ASSERT_TRUE(card);
  ASSERT_TRUE(app.shell.CloseBySystem(*card));
  EXPECT_EQ(app.LogMessages(), (std::vector<std::string>{unshown, "notification sent: Blink", unshown}));
}

}  // namespace
}  // namespace stillwend
