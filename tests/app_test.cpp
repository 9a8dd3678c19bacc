/*
 * Builds a whole App on a FakeShell and judges it from outside, by its trays, windows, broadcasts,
 * page calls and the files under the fake's AppData folder. Most tests go through Started, which
 * writes the settings, builds the App, calls prepare and only then starts the shell; a start that
 * fails leaves its message in `fatal`. What arrives from the running loop is polled with
 * Eventually, since it may come after the start has returned.
 */
#include "src/app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fake_shell.hpp"
#include "src/scheduler.hpp"
#include "src/service.hpp"

namespace stillwend {
namespace {

using testing::Eventually;
using testing::FakeShell;

// The app holds a callback that writes through `this`, so an instance has to stay where it was
// built. `fake` is declared before `app` because the app is constructed on it.
struct Started {
  explicit Started(const std::string& settings = "", bool failTray = false) {
    if (!settings.empty() || failTray) {
      std::filesystem::create_directories(fake.AppData() / "Stillwend");
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // prepare runs.
      if (!settings.empty()) std::ofstream(fake.AppData() / "Stillwend" / "settings.json") << settings;
    }
    if (failTray) fake.FailTrays("no tray host");
    app = std::make_unique<App>(fake, [this](std::string_view message) { fatal = message; });
    app->prepare({});
    fake.Start();
  }
  // Members are destroyed in reverse order, which would end `fatal` before the app whose callback
  // writes to it; hence the explicit reset, after the shell has stopped.
  ~Started() {
    fake.Stop();
    app.reset();
  }
  FakeShell fake;
  std::unique_ptr<App> app;
  std::optional<std::string> fatal;
};

TEST(FatalLineTest, WritesTheLocalDateWithSlashesThenTheMessage) {
  std::tm local{};
  local.tm_year = 2025 - 1900;
  // Months count from 0, so 2 is March and prints as 03.
  local.tm_mon = 2;
  local.tm_mday = 1;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 7;
  // A negative value lets mktime work out daylight saving, so the hour stays 9 in the local zone.
  local.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(FatalLine(when, "settings: bad"), "2025/03/01 09:05:07 settings: bad");
}

TEST(AppTest, StartsWithATrayIconAHiddenPanelAndARunningCountdown) {
  Started s;
  ASSERT_FALSE(s.fatal) << *s.fatal;
  EXPECT_EQ(s.fake.LastActivationPolicy(), "accessory");
  ASSERT_EQ(s.fake.Trays().size(), 1u);
  ASSERT_EQ(s.fake.Windows().size(), 1u);
  EXPECT_FALSE(s.fake.Windows()[0]->IsVisible());
  ASSERT_TRUE(Eventually([&] { return s.fake.BroadcastCount() >= 1; }));
  EXPECT_EQ(s.fake.Broadcasts()[0].name, "state:changed");

  auto state = nlohmann::json::parse(*s.fake.Call("Stillwend.State"));
  EXPECT_TRUE(state["running"].get<bool>());
  EXPECT_TRUE(state["next"].is_object());
  EXPECT_EQ(state["items"].size(), 17u);
}

TEST(AppTest, ASettingsFileThatCannotBeReadEndsTheStartBeforeAnyTrayIcon) {
  // Blank but not empty: an empty argument would write no file at all.
  Started s("  \n\t ");
  ASSERT_TRUE(s.fatal);
  EXPECT_TRUE(s.fatal->starts_with("settings: ")) << *s.fatal;
  EXPECT_TRUE(s.fake.Trays().empty());
  EXPECT_TRUE(s.fake.Windows().empty());
}

TEST(AppTest, ATrayIconThatCannotBeCreatedEndsTheStart) {
  Started s("", true);
  ASSERT_TRUE(s.fatal);
  EXPECT_EQ(*s.fatal, "tray: no tray host");
}

TEST(AppTest, ClosingEveryWindowDoesNotEndTheProcessButQuitDoes) {
  Started s;
  auto panel = s.fake.Windows()[0];
  ASSERT_TRUE(s.fake.RunOnMainAndWait([&] { panel->Close(); }));
  EXPECT_FALSE(panel->IsClosed()) << "the panel turns a close into a hide";
  // No value within 50 ms means the loop is still running.
  EXPECT_FALSE(s.fake.WaitForEnd(std::chrono::milliseconds(50)).has_value());

  ASSERT_TRUE(s.fake.Call("Stillwend.Quit"));
  auto ended = s.fake.WaitForEnd();
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(*ended);
  EXPECT_TRUE(panel->Destroyed());
  EXPECT_TRUE(s.fake.Trays()[0]->Destroyed());
}

TEST(AppTest, ASecondStartEndsWithoutTrayIconWindowOrFileAndTheFirstShowsItsPanel) {
  Started first;
  ASSERT_FALSE(first.fatal);
  const auto files = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(first.fake.AppData())) {
      found.push_back(entry.path());
    }
    return found;
  };
  const auto before = files();

  // Sharing the first one's AppData folder is what makes this a second start for the same user.
  FakeShell secondShell(first.fake.AppData());
  App second(secondShell, [](std::string_view message) { FAIL() << message; });
  EXPECT_FALSE(second.prepare({}));
  EXPECT_TRUE(secondShell.Trays().empty());
  EXPECT_TRUE(secondShell.Windows().empty());

  auto panel = first.fake.Windows()[0];
  EXPECT_TRUE(Eventually([&] { return panel->IsVisible(); }));
  EXPECT_TRUE(panel->Activated());
  // The only file that appeared is the first's log of its showing.
  auto expected = before;
  expected.push_back(first.fake.AppData() / "Stillwend" / "logs" / "popup.log");
  auto after = files();
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  std::ranges::sort(expected);
  std::ranges::sort(after);
  EXPECT_EQ(after, expected);
}

TEST(AppTest, ResumingFromSleepWakesTheScheduler) {
  Started s;
  ASSERT_TRUE(Eventually([&] { return s.app->scheduler()->Next().has_value(); }));
  const auto before = *s.app->scheduler()->Next();
  // The comparison below is strict, so real time has to move on before the resume.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(s.fake.ResumeFromSleep());
  ASSERT_TRUE(Eventually([&] {
    auto next = s.app->scheduler()->Next();
    return next && next->since > before.since;
  }));
}

}  // namespace
}  // namespace stillwend
