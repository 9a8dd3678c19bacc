#include "src/menubar.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "fake_shell.hpp"
#include "src/log.hpp"

namespace stillwend {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::FakeTray;
using testing::FakeWindow;
using testing::PageEvent;

// Where the panel's page was told to draw its caret: the side of the box
// and the tip's distance from the page's left edge.
struct Caret {
  std::string side;
  int x = 0;
  bool operator==(const Caret&) const = default;
};

void PrintTo(const Caret& caret, std::ostream* out) { *out << caret.side << " at " << caret.x; }

// Every caret the page was told of, in order.
std::vector<Caret> Carets(const FakeWindow& panel) {
  std::vector<Caret> carets;
  for (const PageEvent& event : panel.Events()) {
    if (event.name != kPanelPlaced) continue;
    const auto payload = nlohmann::json::parse(event.payload);
    carets.push_back({payload.at("caret"), payload.at("x")});
  }
  return carets;
}

// The log's messages without their bracketed times, which must be well formed.
std::vector<std::string> LoggedMessages(const std::filesystem::path& appData) {
  std::ifstream in(appData / "Stillwend" / "logs" / "popup.log");
  std::vector<std::string> messages;
  static const std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] (.*))");
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(text, match, line)) << text;
    messages.push_back(match[1]);
  }
  return messages;
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.SetDisplays({{.bounds = {0, 0, 1920, 1080}, .workArea = {0, 24, 1920, 1056}}});
    log = std::make_unique<EventLog>(OpenEventLog([this](std::string_view name) { return fake.Folder(name); }));
    fake.OnReady([this] {
      menuBar = std::make_unique<MenuBar>(fake, *log, [this] { return now; });
      status = menuBar->ready();
    });
    fake.Start();
    ASSERT_FALSE(status) << status->message;
    tray = fake.Trays().at(0);
    panel = fake.Windows().at(0);
  }

  FakeShell fake;
  std::unique_ptr<EventLog> log;
  std::unique_ptr<MenuBar> menuBar;
  Status status;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::shared_ptr<FakeTray> tray;
  std::shared_ptr<FakeWindow> panel;
};

TEST_F(MenuBarTest, CreatesTheTrayIconAndAHiddenPanel) {
  const auto& options = tray->Options();
  EXPECT_EQ(options.id, "main");
  EXPECT_EQ(options.tooltip, "Stillwend");
  EXPECT_TRUE(options.title.empty());
  EXPECT_TRUE(options.isTemplate);
  ASSERT_EQ(options.icon.width, 32);
  ASSERT_EQ(options.icon.height, 32);
  int opaque = 0;
  for (std::size_t i = 0; i < options.icon.rgba.size(); i += 4) {
    const std::uint8_t alpha = options.icon.rgba[i + 3];
    EXPECT_TRUE(alpha == 0 || alpha == 0xff);
    EXPECT_EQ(options.icon.rgba[i] | options.icon.rgba[i + 1] | options.icon.rgba[i + 2], 0);  // black
    opaque += alpha != 0;
  }
  EXPECT_EQ(opaque, 2 + 6 + 4 + 4 + 14 * 8);

  const auto& p = panel->Options();
  EXPECT_EQ(p.title, "Stillwend");
  EXPECT_EQ(p.url, "/");
  EXPECT_EQ(std::tie(p.width, p.height, p.minWidth, p.maxWidth, p.minHeight, p.maxHeight),
            std::tuple(340, 616, 340, 340, 0, 0));
  EXPECT_TRUE(p.fitContent && p.hidden && p.frameless && p.alwaysOnTop && p.skipTaskbar && p.transparent && p.panel);
  EXPECT_TRUE(p.disableMinimise && p.disableMaximise && p.disableFullscreen);
  EXPECT_FALSE(p.position.has_value());
  EXPECT_FALSE(panel->IsVisible());
}

TEST_F(MenuBarTest, AClickShowsThePanelFocusedAndASecondClickHidesIt) {
  tray->SetBounds({1890, 0, 24, 24});
  ASSERT_TRUE(fake.ClickTray(*tray));
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_TRUE(panel->Activated());
  // The home view's box and the strip of its caret.
  EXPECT_EQ(panel->ContentSize(), (shell::Point{340, 623}));

  ASSERT_TRUE(fake.ClickTray(*tray));
  EXPECT_FALSE(panel->IsVisible());
  EXPECT_EQ(LoggedMessages(fake.AppData()), (std::vector<std::string>{"popup shown", "popup hidden"}));
}

// The caret's tip is on the icon's centre unless the panel was pushed in
// so far that the tip would leave the straight part of the box's edge: it
// then stops 23 px from the box's end.
TEST_F(MenuBarTest, PlacesThePanelBesideTheIconInsideTheWorkAreaWithItsCaretOnTheIcon) {
  struct Case {
    const char* taskbar;
    shell::Rect workArea, icon;
    shell::Point expected;
    Caret caret;
  };
  const Case cases[] = {
      {"top, icon at the right end", {0, 24, 1920, 1056}, {1890, 0, 24, 24}, {1572, 24}, {"top", 317}},
      {"top, icon near the right end", {0, 24, 1920, 1056}, {1800, 0, 24, 24}, {1572, 24}, {"top", 240}},
      {"top, icon in the middle", {0, 24, 1920, 1056}, {948, 0, 24, 24}, {790, 24}, {"top", 170}},
      {"bottom, icon near the right end", {0, 0, 1920, 1040}, {1800, 1048, 24, 24}, {1572, 409}, {"bottom", 240}},
      {"bottom, icon at the left end", {0, 0, 1920, 1040}, {10, 1048, 24, 24}, {8, 409}, {"bottom", 23}},
      {"bottom, icon near the left end", {0, 0, 1920, 1040}, {100, 1048, 24, 24}, {8, 409}, {"bottom", 104}},
      {"right, icon low", {0, 0, 1880, 1080}, {1890, 500, 24, 24}, {1532, 449}, {"top", 317}},
      {"right, icon high", {0, 0, 1880, 1080}, {1890, 100, 24, 24}, {1532, 124}, {"top", 317}},
  };
  ASSERT_TRUE(fake.LoadPage(*panel));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taskbar);
    fake.SetDisplays({{.bounds = {0, 0, 1920, 1080}, .workArea = c.workArea}});
    tray->SetBounds(c.icon);
    ASSERT_TRUE(fake.ClickTray(*tray));
    const shell::Rect bounds = panel->Bounds();
    EXPECT_EQ((shell::Point{bounds.x, bounds.y}), c.expected);
    ASSERT_FALSE(Carets(*panel).empty());
    EXPECT_EQ(Carets(*panel).back(), c.caret);
    ASSERT_TRUE(fake.ClickTray(*tray));
  }
}

TEST_F(MenuBarTest, StandsAboveABottomIconWithoutMovingOnceThePageReportsItsHeight) {
  fake.SetDisplays({{.bounds = {0, 0, 1920, 1080}, .workArea = {0, 0, 1920, 1040}}});
  tray->SetBounds({1800, 1048, 24, 24});
  ASSERT_TRUE(fake.LoadPage(*panel));
  ASSERT_TRUE(fake.ClickTray(*tray));
  const shell::Rect placed = panel->Bounds();
  EXPECT_EQ(placed.y + placed.height, 1040 - 8);

  // The home view's page, box and caret strip, as the page reports it.
  ASSERT_TRUE(fake.RunOnMainAndWait([&] {
    panel->SetContentSize(340, 623);
    panel->FireResize();
  }));
  EXPECT_EQ(panel->Bounds(), placed);
  // Placed again at the same place, the page is not told again.
  EXPECT_EQ(Carets(*panel), (std::vector<Caret>{{"bottom", 240}}));
}

// A tray host that draws the icon itself may tell only the point of a click
// on it (or nothing), and without a tray host there is no icon at all. With
// nothing to go by, the panel stands in the corner of the work area at the
// right end of the bar that the work area leaves out, its caret towards the
// bar; on a screen without a bar, at the top-right corner.
TEST_F(MenuBarTest, WithoutTheIconsBoundsThePanelStandsByTheClickElseInTheCornerByTheBar) {
  struct Case {
    const char* where;
    shell::Rect workArea;
    std::optional<shell::Point> click;
    shell::Point expected;
    Caret caret;
  };
  const Case cases[] = {
      {"a click at the top right", {0, 24, 1920, 1056}, shell::Point{1900, 12}, {1572, 24}, {"top", 317}},
      {"a click in the middle of a top bar", {0, 32, 1920, 1048}, shell::Point{960, 16}, {790, 32}, {"top", 170}},
      {"a click at the bottom left", {0, 0, 1920, 1040}, shell::Point{20, 1060}, {8, 409}, {"bottom", 23}},
      {"no click, a bar at the top", {0, 24, 1920, 1056}, std::nullopt, {1572, 32}, {"top", 317}},
      {"no click, a bar at the bottom", {0, 0, 1920, 1040}, std::nullopt, {1572, 409}, {"bottom", 317}},
      {"no click, a deeper bar at the bottom than at the top", {0, 24, 1920, 1016}, std::nullopt, {1572, 409},
       {"bottom", 317}},
      {"no click, a bar on the left", {48, 0, 1872, 1080}, std::nullopt, {56, 8}, {"top", 23}},
      {"no click, a bar on the right", {0, 0, 1872, 1080}, std::nullopt, {1524, 8}, {"top", 317}},
      {"no click, no bar", {0, 0, 1920, 1080}, std::nullopt, {1572, 8}, {"top", 317}},
  };
  tray->SetBounds({0, 0, 0, 0});
  ASSERT_TRUE(fake.LoadPage(*panel));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    fake.SetDisplays({{.bounds = {0, 0, 1920, 1080}, .workArea = c.workArea}});
    tray->SetClickPoint(c.click);
    ASSERT_TRUE(fake.ClickTray(*tray));
    const shell::Rect bounds = panel->Bounds();
    EXPECT_EQ((shell::Point{bounds.x, bounds.y}), c.expected);
    ASSERT_FALSE(Carets(*panel).empty());
    EXPECT_EQ(Carets(*panel).back(), c.caret);
    ASSERT_TRUE(fake.ClickTray(*tray));
  }
}

TEST_F(MenuBarTest, AnotherStartShowsAHiddenPanelAndLeavesAShownOneAsItIs) {
  tray->SetBounds({1890, 0, 24, 24});
  ASSERT_TRUE(fake.RunOnMainAndWait([&] { menuBar->present(); }));
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_EQ((shell::Point{panel->Bounds().x, panel->Bounds().y}), (shell::Point{1572, 24}));
  ASSERT_TRUE(fake.RunOnMainAndWait([&] { menuBar->present(); }));
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_EQ(LoggedMessages(fake.AppData()), (std::vector<std::string>{"popup shown"}));
}

TEST_F(MenuBarTest, AClickWithin400msOfLosingTheFocusIsIgnored) {
  tray->SetBounds({1890, 0, 24, 24});
  ASSERT_TRUE(fake.ClickTray(*tray));
  ASSERT_TRUE(fake.Blur(*panel));  // the press on the icon takes the focus first
  EXPECT_FALSE(panel->IsVisible());

  now += 399'999'999ns;
  ASSERT_TRUE(fake.ClickTray(*tray));
  EXPECT_FALSE(panel->IsVisible()) << "the click of the press that closed the panel reopened it";

  now += 1ns;
  ASSERT_TRUE(fake.ClickTray(*tray));
  EXPECT_TRUE(panel->IsVisible());
}

TEST_F(MenuBarTest, PlacesThePanelAgainWhenItsPageResizesWhileShown) {
  tray->SetBounds({1800, 1048, 24, 24});
  fake.SetDisplays({{.bounds = {0, 0, 1920, 1080}, .workArea = {0, 0, 1920, 1040}}});
  ASSERT_TRUE(fake.ClickTray(*tray));
  ASSERT_TRUE(fake.RunOnMainAndWait([&] {
    panel->SetContentSize(340, 400);
    panel->FireResize();
  }));
  EXPECT_EQ(panel->Bounds().y, 1040 - 400 - 8);
}

TEST_F(MenuBarTest, ACloseRequestHidesThePanelAndHidingAHiddenPanelLogsNothing) {
  tray->SetBounds({1890, 0, 24, 24});
  ASSERT_TRUE(fake.ClickTray(*tray));
  ASSERT_TRUE(fake.PressEscape(*panel));
  EXPECT_FALSE(panel->IsVisible());
  EXPECT_FALSE(panel->IsClosed());
  ASSERT_TRUE(fake.CloseBySystem(*panel));
  ASSERT_TRUE(fake.Blur(*panel));
  EXPECT_EQ(LoggedMessages(fake.AppData()), (std::vector<std::string>{"popup shown", "popup hidden"}));
}

TEST_F(MenuBarTest, QuittingClosesThePanelAndRemovesTheTrayIcon) {
  fake.Quit();
  ASSERT_TRUE(fake.WaitForEnd().has_value());
  EXPECT_TRUE(panel->Destroyed());
  EXPECT_TRUE(tray->Destroyed());
  EXPECT_TRUE(LoggedMessages(fake.AppData()).empty());
}

}  // namespace
}  // namespace stillwend
