// Page callers beside the scheduler's loop, many at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "store_test_support.hpp"
#include "wired_app.hpp"

namespace stillwend {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::PageEvent;
using testing::TempFolder;
using testing::WiredApp;

// Complete: one object with the six members in order, the item list with
// every item whole, and both statistics tables.
bool CompleteSnapshot(const std::string& payload) {
  if (!payload.starts_with(R"({"items":[{"key":")") || !payload.ends_with("}")) return false;
  std::size_t at = 0;
  for (std::string_view member : {R"(],"intervalMinutes":)", R"(,"language":")", R"(,"running":)", R"(,"next":)",
                                  R"(,"stats":{"daily":{)", R"(},"total":{)", R"(},"awayMinutes":)",
                                  R"(,"holdWhenBusy":)", R"(,"waiting":)"}) {
    at = payload.find(member, at);
    if (at == std::string::npos) return false;
  }
  std::size_t items = 0;
  for (std::size_t i = 0; (i = payload.find(R"(,"isCustom":)", i)) != std::string::npos; ++i) ++items;
  return items >= 17;
}

// What differs between two snapshots of one run, in short.
std::string Gist(const std::string& payload) {
  auto state = nlohmann::json::parse(payload);
  std::string enabled;
  for (const auto& item : state["items"]) {
    if (item["enabled"]) enabled += item["key"].get<std::string>() + " ";
  }
  return "{running " + state["running"].dump() + ", next " + state["next"].dump() + ", enabled " + enabled +
         "total " + state["stats"]["total"].dump() + "}";
}

TEST(ServiceStress, EightCallersBesideAFastCyclingSchedulerNeitherRaceNorDeadlock) {
  constexpr std::uint64_t kCycles = 10'000;
  // Saves sync to disk; a memory-backed folder keeps the run short.
  TempFolder folder(testing_support::FastTempParent());
  // Cards come and go as callers switch the two enabled items on and off;
  // while both are off the loop cycles at full speed.
  WiredApp app(testing::Settings({"blink", "squat"}), folder.path());
  app.clock.SetAutoAdvance(true);
  // Read as JSON too, now and then (reading each would double the run under
  // ThreadSanitizer; the encoding itself has tests of its own).
  std::atomic<std::size_t> incomplete = 0, seen = 0;
  std::mutex lastMu;
  std::string last;  // the snapshot the pages got last
  app.shell.WatchBroadcasts(
      [&](const PageEvent& event) {
        bool read = ++seen % 64 != 0 || nlohmann::json::accept(event.payload);
        if (event.name != "state:changed" || !CompleteSnapshot(event.payload) || !read) ++incomplete;
        std::lock_guard lock(lastMu);
        last = event.payload;
      },
      false);
  app.sched->Start();

  const std::vector<std::string> keys{"blink", "squat"};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  auto running = [&] { return app.clock.TimersStarted() < kCycles && std::chrono::steady_clock::now() < deadline; };
  // Callers keep to a few calls per cycle; beyond that they only answer cards
  // and restart a stopped loop, so that the loop is never starved.
  std::atomic<std::uint64_t> calls = 0;
  auto overBudget = [&] { return calls > app.clock.TimersStarted() + 100; };
  std::vector<std::thread> callers;
  for (unsigned t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 random(t);
      auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
      while (running()) {
        if (overBudget()) {
          if (!app.sched->Running()) app.service->Start();
          app.service->Dismiss(pick(2) ? "done" : "skip");
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        ++calls;
        nlohmann::json args = nlohmann::json::array();
        std::string method;
        switch (pick(12)) {
          case 0: case 1: case 2: method = "Dismiss", args.push_back("done"); break;
          case 3: method = "Dismiss", args.push_back("skip"); break;
          case 4: method = "State"; break;
          case 5: method = "Dismiss", args.push_back("done"); break;
          case 6: method = "ToggleItem", args.push_back(keys[pick(keys.size())]); break;
          case 7: method = "SetIntervalMinutes", args.push_back(5 * (1 + pick(12))); break;
          case 8: method = "SetLanguage", args.push_back(pick(2) ? "zh" : "en"); break;
          case 9: method = pick(4) ? "Start" : "Stop"; break;
          case 10: app.sched->Wake(); continue;
          default:
            if (auto card = app.OpenCard()) app.shell.CloseBySystem(*card);
            continue;
        }
        auto result = app.service->Invoke(method, args);
        if (method == "State") {
          EXPECT_TRUE(result.ok());
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  app.service->Start();
  ASSERT_GE(app.clock.TimersStarted(), kCycles) << "the loop stalled";

  app.sched.reset();
  ASSERT_TRUE(app.shell.RunOnMainAndWait([] {}));
  EXPECT_EQ(incomplete, 0u);
  // Every answer logged as done was counted once, and none was counted
  // unlogged; the pages were told the last count.
  std::int64_t done = 0, counted = 0;
  for (const auto& message : app.LogMessages()) done += message.starts_with("notification done: ");
  const auto total = app.store->Snapshot().stats.total;
  for (const auto& [key, count] : total) counted += count;
  EXPECT_EQ(counted, done);
  EXPECT_GT(done, 0);
  std::lock_guard lock(lastMu);
  ASSERT_FALSE(last.empty());
  for (const auto& [key, count] : total) EXPECT_EQ(nlohmann::json::parse(last)["stats"]["total"].value(key, 0), count) << key;
}

// Each round, callers start, stop, toggle, answer cards, wake the loop and
// run out its countdowns all at once, so that their snapshots race the
// loop's. Once everything is still, the pages must hold the state as it is.
TEST(ServiceStress, TheLastSnapshotThePagesReceiveDescribesTheStateAfterTheLastChange) {
  WiredApp app(testing::Settings({"blink", "squat"}));
  std::mutex mu;
  std::string last;
  app.shell.WatchBroadcasts(
      [&](const PageEvent& event) {
        std::lock_guard lock(mu);
        last = event.payload;
      },
      false);
  app.sched->Start();
  const std::vector<std::string> keys{"blink", "squat"};

  // Still: no card open, and the loop stopped or waiting out a countdown
  // with nothing queued for it; the same a moment later, no timer started meanwhile.
  auto settled = [&] {
    if (!app.sched->Running()) return true;
    return app.sched->Next().has_value() && app.clock.PendingTimers() == 1 && !app.wake->Ready() &&
           !app.resume->Ready() && !app.OpenCard();
  };
  auto still = [&] {
    if (auto card = app.OpenCard()) app.shell.CloseBySystem(*card);
    if (!settled()) return false;
    auto timers = app.clock.TimersStarted();
    std::this_thread::sleep_for(10ms);
    return settled() && app.clock.TimersStarted() == timers;
  };

  constexpr unsigned kCallers = 4;
  for (unsigned round = 0; round < 200; ++round) {
    std::atomic<unsigned> ready = 0;
    std::vector<std::thread> callers;
    for (unsigned t = 0; t < kCallers; ++t) {
      callers.emplace_back([&, t] {
        std::mt19937 random(round * kCallers + t);
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        ++ready;
        while (ready < kCallers) std::this_thread::yield();
        for (int call = 0; call < 6; ++call) {
          switch (pick(6)) {
            case 0: app.service->Start(); break;
            case 1: app.service->Stop(); break;
            case 2: app.service->ToggleItem(keys[pick(keys.size())]); break;
            case 3: app.service->Dismiss(pick(2) ? "done" : "skip"); break;
            case 4: app.sched->Wake(); break;
            default: app.clock.Advance(testing::kLongestCountdown); break;
          }
        }
      });
    }
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(Eventually(still, 10s)) << "round " << round << ": the loop did not come to rest";
    ASSERT_TRUE(app.shell.RunOnMainAndWait([] {}));  // every broadcast sent so far has arrived
    std::lock_guard lock(mu);
    const std::string now = EncodeState(app.service->State());
    ASSERT_TRUE(last == now) << "round " << round << ": the pages hold " << Gist(last) << ", the state is " << Gist(now);
  }
}

}  // namespace
}  // namespace stillwend
