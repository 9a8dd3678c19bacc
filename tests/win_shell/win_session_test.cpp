// The Windows shell in the user's session: a polite close and the session's
// end quit it, an icon that the notification area refuses at sign-in waits
// for it, a card that came while the display was off is taken back as after
// a sleep, and the person at the desktop is watched only as asked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "win_harness.hpp"

namespace stillwend::testing {
namespace {

using namespace std::chrono_literals;

// A notification area that refuses icons until told otherwise, as the
// taskbar does while it starts at sign-in; and what it was last given.
struct NotificationArea {
  // Guards the fields below, because the shell's calls write them on its own thread while the
  // tests also read and set them from theirs.
  std::mutex mu;
  // Counts refused NIM_ADD calls. With 3, three adds fail and the fourth is accepted; a NIM_MODIFY
  // in the meantime fails too but uses up no refusal.
  int refusalsLeft = 0;
  bool added = false;
  // Stays 0 until an icon has been described, and turns -1 for a picture that is not square, which
  // matches no size a test asks for.
  int iconSize = 0;
  bool maskTransparentWhereClear = false;

  // Takes the place of the shell's notifyIcon call and answers as the taskbar would: FALSE means
  // refused. A delete succeeds even while adds are being refused.
  BOOL Call(DWORD message, NOTIFYICONDATAW* data) {
    std::lock_guard lock(mu);
    if (message == NIM_DELETE) {
      added = false;
      return TRUE;
    }
    if (message != NIM_ADD && message != NIM_MODIFY) return TRUE;
    if (refusalsLeft > 0) {
      if (message == NIM_ADD) --refusalsLeft;
      return FALSE;
    }
    if (message == NIM_MODIFY && !added) return FALSE;  // an icon it does not know
    if (message == NIM_ADD) added = true;
    // The picture is measured during the call, so the area keeps plain numbers and never an icon
    // handle that the caller may destroy afterwards.
    Describe(data->hIcon);
    return TRUE;
  }

  // The picture's size, and whether the mask lets the screen through at the
  // picture's clear corner and not at its opaque centre.
  void Describe(HICON icon) {
    ICONINFO info{};
    // On failure the earlier size and mask result stay as they were, and there are no bitmaps to
    // free.
    if (!GetIconInfo(icon, &info)) return;
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    iconSize = colour.bmWidth == colour.bmHeight ? colour.bmWidth : -1;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, info.hbmMask);
    // In an icon's mask a white pixel lets the screen through and a black one is covered by the
    // picture. At size 16 this compares (0, 0) with (8, 8). A size of -1 halves to 0, so both
    // reads hit the same pixel and the result is false.
    maskTransparentWhereClear =
        GetPixel(dc, 0, 0) == RGB(255, 255, 255) && GetPixel(dc, iconSize / 2, iconSize / 2) == RGB(0, 0, 0);
    // The mask has to leave the device context first, since GDI does not delete a bitmap that is
    // still selected into one.
    SelectObject(dc, old);
    DeleteDC(dc);
    // GetIconInfo hands out copies of both bitmaps that the caller owns, so without these deletes
    // each add or modify would leak two.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
};

// A 32-pixel picture: clear at the edges, opaque black inside.
shell::TrayOptions TrayPicture() {
  shell::TrayOptions options;
  options.id = "main";
  options.icon = {32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  for (int y = 8; y < 24; ++y) {
    // Four bytes make a pixel and the last is its opacity: pixel (8, 8) sets byte (8 * 32 + 8) * 4
    // + 3 = 1059. The colour bytes stay 0, hence black. The opaque square covers 8 to 23 both
    // ways, so the centre falls inside it and the corners do not.
    for (int x = 8; x < 24; ++x) options.icon.rgba[(y * 32 + x) * 4 + 3] = 0xff;
  }
  options.isTemplate = true;
  options.tooltip = "Stillwend";
  return options;
}

// Helpers shared by the tests: one waits for the shell to reach a state, the other swaps single
// system calls for fakes.
class WinSessionTest : public ::testing::Test {
 protected:
  // Waits on the main thread's state until `done` holds; false when it never does.
  bool Eventually(WinHarness& harness, const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      bool held = false;
      // The condition runs on the shell's main thread, where the windows and the WebView2 double
      // live, so it may read them without a lock. The caller is blocked meanwhile and must hold no
      // mutex that the condition takes, or both threads wait for ever.
      harness.Shell().RunOnMainAndWait([&] { held = done(); });
      if (held) return true;
      // The deadline is looked at after the condition, so the condition is tried at least once,
      // however short the limit.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
  }

  // Starts from the real Windows calls, so whatever `adjust` leaves alone still reaches the
  // system.
  static shell::win::SystemCalls With(const std::function<void(shell::win::SystemCalls&)>& adjust) {
    auto calls = shell::win::WindowsItself();
    adjust(calls);
    return calls;
  }
};

TEST_F(WinSessionTest, APoliteCloseOrTheEndOfTheSessionQuitsAsTheQuitDoes) {
  struct Case {
    std::string how;
    std::function<void(HWND)> ask;
  };
  const std::vector<Case> cases{
      {"WM_CLOSE, as taskkill and installers send it", [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }},
      {"the session's end",
       [](HWND window) {
         // SendMessageW returns once the shell's window has answered, so the agreement to end is
         // checked before WM_ENDSESSION follows. The WM_CLOSE case is posted instead and does not
         // wait.
         EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
         SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    WinHarness harness;
    // Declared after the harness and so released before it; the listener holds a share of its own,
    // which keeps the flag alive while the shell is taken down.
    auto quitting = std::make_shared<std::atomic<bool>>(false);
    harness.Shell().OnWillQuit([quitting] {
      *quitting = true;
      return false;
    });
    harness.Start();
    c.ask(harness.Shell().BroadcastWindow());
    const auto ended = harness.WaitForEnd(10s);
    ASSERT_TRUE(ended.has_value()) << "the loop runs on";
    // Two layers: the outer optional says that the loop ended in time, the inner one is the status
    // it ended with, expected to be empty.
    EXPECT_FALSE(ended->has_value());
    EXPECT_TRUE(*quitting);
  }
}

TEST_F(WinSessionTest, AnIconTheNotificationAreaRefusesIsAddedWhenItIsReadyAndNeverEndsTheProgram) {
  struct Case {
    std::string how;
    std::chrono::milliseconds retryFor;
    bool taskbarCreated;
  };
  const std::vector<Case> cases{
      {"tried again every while", 2min, false},
      {"a new taskbar, after the tries", 0ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto area = std::make_shared<NotificationArea>();
    // Three refusals are soon used up by a retry every 50 ms. The 1000 are more than the tries can
    // use up, so in that case the icon gets in when the test lifts the refusal.
    area->refusalsLeft = c.taskbarCreated ? 1000 : 3;
    WinHarness harness(300ms, shell::win::WinShell::kLoadWait, With([&](shell::win::SystemCalls& calls) {
                         calls.notifyIcon = [area](DWORD m, NOTIFYICONDATAW* d) { return area->Call(m, d); };
                         calls.trayRetryEvery = 50ms;
                         // At 0 ms the retries give up, which leaves the TaskbarCreated message to
                         // bring the icon. Two minutes is well beyond the 20 s that Eventually
                         // waits.
                         calls.trayRetryFor = c.retryFor;
                       }));
    harness.Start();
    Result<std::shared_ptr<shell::Tray>> tray = Error{"not made"};
    harness.Shell().RunOnMainAndWait([&] { tray = harness.Shell().CreateTray(TrayPicture()); });
    // Creating the tray must succeed even though the area has refused its icon so far.
    ASSERT_TRUE(tray.ok()) << tray.error().message;
    if (c.taskbarCreated) {
      {
        // The inner scope frees the lock before the wait below, whose condition takes it on the
        // main thread.
        std::lock_guard lock(area->mu);
        EXPECT_FALSE(area->added);
        area->refusalsLeft = 0;
      }
      // Windows gives one number per registered name, so the shell knows this message as the one a
      // new taskbar broadcasts. The refusals are lifted before it is posted, so that the add it
      // causes can succeed.
      PostMessageW(harness.Shell().BroadcastWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    }
    EXPECT_TRUE(Eventually(harness, [&] {
      std::lock_guard lock(area->mu);
      return area->added;
    }));
    // A limit of zero just looks: no value means that the loop is still running.
    EXPECT_FALSE(harness.WaitForEnd(0ms).has_value()) << "the program ended";
  }
}

TEST_F(WinSessionTest, TheIconIsDrawnAtTheTaskbarsSizeWithAMaskAndRemadeForANewTaskbar) {
  auto area = std::make_shared<NotificationArea>();
  // Atomic because the test changes it while the shell reads it on its main thread.
  auto size = std::make_shared<std::atomic<int>>(16);
  WinHarness harness(300ms, shell::win::WinShell::kLoadWait, With([&](shell::win::SystemCalls& calls) {
                       calls.notifyIcon = [area](DWORD m, NOTIFYICONDATAW* d) { return area->Call(m, d); };
                       calls.trayIconSize = [size] { return size->load(); };
                     }));
  harness.Start();
  std::shared_ptr<shell::Tray> tray;
  harness.Shell().RunOnMainAndWait([&] { tray = *harness.Shell().CreateTray(TrayPicture()); });
  for (int pixels : {16, 20, 24, 32}) {
    SCOPED_TRACE(pixels);
    *size = pixels;
    // The taskbar comes back at another scale, as after a change of the display's.
    PostMessageW(harness.Shell().BroadcastWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Eventually(harness, [&] {
      std::lock_guard lock(area->mu);
      return area->iconSize == pixels;
    }));
    // Taken after the wait has returned, never across it. Size and mask are written under one hold
    // of the lock, so the mask read here belongs to an icon of the size just seen.
    std::lock_guard lock(area->mu);
    EXPECT_TRUE(area->maskTransparentWhereClear);
  }
}

// A pointer that comes over the icon (or presses on it) starts the engine,
// and the hidden panel makes its page ahead of the click; should no click
// follow, the grace ends them as for any page.
TEST_F(WinSessionTest, APointerOverTheIconMakesTheHiddenPagesAheadAndTheGraceEndsThem) {
  auto area = std::make_shared<NotificationArea>();
  WinHarness harness(300ms, shell::win::WinShell::kLoadWait, With([&](shell::win::SystemCalls& calls) {
                       calls.notifyIcon = [area](DWORD m, NOTIFYICONDATAW* d) { return area->Call(m, d); };
                     }));
  harness.Shell().RegisterPages({{"/index.html", "text/html", "<!doctype html><title>panel</title>"}});
  harness.Shell().OnAllWindowsClosed([] {});
  harness.Start();
  std::shared_ptr<shell::Window> panel;
  std::shared_ptr<shell::Tray> tray;
  harness.Shell().RunOnMainAndWait([&] {
    tray = *harness.Shell().CreateTray(TrayPicture());
    shell::WindowOptions options;
    options.url = "/";
    options.hidden = true;
    panel = harness.Shell().CreateWindow(options);
  });
  ASSERT_TRUE(panel);
  // A hidden window alone must not have started the engine; otherwise the pointer events below
  // would prove nothing.
  harness.Shell().RunOnMainAndWait([&] { EXPECT_EQ(harness.Runtime().environmentsMade, 0); });
  // Repeated moves and a press stand for one approach to the icon, and together they may make no
  // more than one environment, as checked below.
  for (UINT event : {WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONDOWN}) {
    PostMessageW(harness.Shell().BroadcastWindow(), shell::win::WinShell::kTrayMessage, 0, MAKELPARAM(event, 1));
  }
  ASSERT_TRUE(harness.LoadedView(*panel)) << "no page made ahead";
  harness.Shell().RunOnMainAndWait([&] {
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_EQ(harness.Runtime().environmentsMade, 1);
  });
  // The grace is the 300 ms given to the harness. The double's environment ends once its last view
  // has closed, so a count of 0 shows that the unused page was dropped.
  EXPECT_TRUE(Eventually(harness, [&] { return harness.Runtime().environmentsAlive == 0; })) << "outlived its grace";
}

// The display's state as Windows tells it to those who registered for it.
void DisplayTurns(HWND window, bool on) {
  // POWERBROADCAST_SETTING ends in a data array declared one byte long, with longer values running
  // on behind it; the extra DWORD makes sure there is room for all four bytes.
  struct {
    POWERBROADCAST_SETTING setting;
    DWORD state;
  } message{};
  message.setting.PowerSetting = GUID_CONSOLE_DISPLAY_STATE;
  message.setting.DataLength = sizeof(DWORD);
  const DWORD state = on ? 1 : 0;
  std::memcpy(message.setting.Data, &state, sizeof state);
  // Sent, not posted: the setting lives on this stack frame and must stay valid until the window
  // has read it. The shell has therefore handled the change by the time this returns.
  SendMessageW(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&message.setting));
}

TEST_F(WinSessionTest, ACardThatCameWhileTheDisplayWasOffIsTakenBackAsAfterASleep) {
  struct Case {
    std::string how;
    bool cardInTheDark;
  };
  const std::vector<Case> cases{
      {"a card came while the display was off", true},
      {"the display was off for less than the countdown", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    WinHarness harness;
    harness.Shell().RegisterPages({{"/notification.html", "text/html", "<!doctype html><title>card</title>"}});
    harness.Shell().OnAllWindowsClosed([] {});
    auto resumed = std::make_shared<std::atomic<bool>>(false);
    harness.Shell().OnResume([resumed] { *resumed = true; });
    harness.Start();
    // Opens a card as the program would: created hidden, then shown without taking the focus, all
    // on the main thread.
    auto open = [&] {
      std::shared_ptr<shell::Window> window;
      harness.Shell().RunOnMainAndWait([&] {
        shell::WindowOptions options;
        options.url = "/notification.html";
        options.width = options.height = 300;
        options.hidden = true;
        window = harness.Shell().CreateWindow(options);
        window->ShowInactive();
      });
      return window;
    };
    // Opened while the display is on. It must survive both cases, which shows that the shell takes
    // back the dark's windows and not every open one.
    auto before = open();
    const HWND broadcasts = harness.Shell().BroadcastWindow();
    DisplayTurns(broadcasts, false);
    auto card = c.cardInTheDark ? open() : nullptr;
    DisplayTurns(broadcasts, true);
    if (c.cardInTheDark) {
      EXPECT_TRUE(Eventually(harness, [&] { return card->IsClosed(); }));
      EXPECT_TRUE(*resumed);
    } else {
      EXPECT_FALSE(*resumed);
    }
    harness.Shell().RunOnMainAndWait([&] { EXPECT_FALSE(before->IsClosed()) << "a window from before the dark"; });
  }
}

// The desktop's answers, as the test sets them.
struct Desk {
  std::atomic<std::int64_t> lastInput{0};  // steady milliseconds
  std::atomic<bool> typing{false};         // input all the time
  std::atomic<int> state{QUNS_ACCEPTS_NOTIFICATIONS};
  // Counts both questions together, so a test can tell that neither was put.
  std::atomic<int> asked{0};

  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The calls keep a pointer to this Desk, so it has to outlive the shell that uses them.
  shell::win::SystemCalls Calls() {
    auto calls = shell::win::WindowsItself();
    calls.sinceLastInput = [this] {
      ++asked;
      // With the last input set 5000 ms back this answers about 5 s, and while typing it answers
      // 0. Left at its initial 0, the last input counts as long ago, so tests of idle time set it
      // first.
      return std::chrono::milliseconds(typing ? 0 : Now() - lastInput);
    };
    calls.notificationState = [this] {
      ++asked;
      return static_cast<QUERY_USER_NOTIFICATION_STATE>(state.load());
    };
    return calls;
  }
};

class WinPresenceTest : public WinSessionTest {
 protected:
  // Members are built in the order they are declared, so `desk` exists before the harness takes
  // its calls. The listener is set before the loop starts, so no early report is missed.
  WinPresenceTest() : harness(300ms, shell::win::WinShell::kLoadWait, desk.Calls()) {
    harness.Shell().OnPresence([this](const shell::Presence& presence) {
      std::lock_guard lock(mu);
      told.push_back(presence);
    });
    harness.Start();
  }

  // Returns the presence at the moment of asking; later changes arrive through the listener and
  // gather in `told`.
  shell::Presence Watch(shell::PresenceWatch watch) {
    shell::Presence now;
    harness.Shell().RunOnMainAndWait([&] { now = harness.Shell().WatchPresence(watch); });
    return now;
  }
  std::optional<shell::Presence> LastTold() {
    std::lock_guard lock(mu);
    if (told.empty()) return std::nullopt;
    return told.back();
  }
  // Judges the latest report alone, so a state that comes and goes between two polls can be
  // missed.
  bool Told(const std::function<bool(const shell::Presence&)>& holds) {
    return Eventually(harness, [&] {
      auto last = LastTold();
      return last && holds(*last);
    });
  }

  // The harness goes first, and with it the loop that tells.
  std::mutex mu;
  std::vector<shell::Presence> told;
  Desk desk;
  WinHarness harness;
};

TEST_F(WinPresenceTest, IdleTimeIsToldOnceTheAwayTimePassesAndTheReturnSoonAfter) {
  desk.lastInput = Desk::Now();
  EXPECT_FALSE(Watch({.idleAfter = 1s}).idle);
  EXPECT_TRUE(Told([](const shell::Presence& p) { return p.idle; }));
  desk.typing = true;
  EXPECT_TRUE(Told([](const shell::Presence& p) { return !p.idle; }));
  // Away already when asked: the answer says so.
  desk.typing = false;
  // Five seconds without input against an away time of two: the answer itself must say idle, with
  // no report to wait for.
  desk.lastInput = Desk::Now() - 5000;
  EXPECT_TRUE(Watch({.idleAfter = 2s}).idle);
}

TEST_F(WinPresenceTest, LockingIsToldWhileIdleTimeIsWatchedAndOnlyThen) {
  desk.lastInput = Desk::Now();
  const HWND broadcasts = harness.Shell().BroadcastWindow();
  Watch({});
  SendMessageW(broadcasts, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
  EXPECT_FALSE(LastTold().has_value());
  // Unlocked again before the watch starts, so that the next lock is a change to report.
  SendMessageW(broadcasts, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);

  // Ten minutes cannot pass during the test, so `idle` stays false and the reports below come from
  // the lock alone.
  Watch({.idleAfter = 10min});
  SendMessageW(broadcasts, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0);
  EXPECT_TRUE(Told([](const shell::Presence& p) { return p.locked && !p.idle; }));
  SendMessageW(broadcasts, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
  EXPECT_TRUE(Told([](const shell::Presence& p) { return !p.locked; }));
}

TEST_F(WinPresenceTest, FullScreenAndDoNotDisturbComeFromTheNotificationState) {
  struct Case {
    QUERY_USER_NOTIFICATION_STATE state;
    bool fullScreen;
    bool doNotDisturb;
  };
  const std::vector<Case> cases{
      {QUNS_ACCEPTS_NOTIFICATIONS, false, false}, {QUNS_BUSY, true, false},
      {QUNS_RUNNING_D3D_FULL_SCREEN, true, false}, {QUNS_PRESENTATION_MODE, false, true},
      {QUNS_QUIET_TIME, false, true},             {QUNS_APP, false, false},
      {QUNS_NOT_PRESENT, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    desk.state = c.state;
    const shell::Presence now = Watch({.busy = true});
    EXPECT_EQ(now.fullScreen, c.fullScreen);
    EXPECT_EQ(now.doNotDisturb, c.doNotDisturb);
    // The last input is left long ago here, yet `idle` stays false because no away time was asked
    // for.
    EXPECT_FALSE(now.idle);
  }
  // A change while a card waits is told.
  desk.state = QUNS_BUSY;
  // Watches from the busy state, so that accepting notifications again is a change from what the
  // shell last saw.
  Watch({.busy = true});
  desk.state = QUNS_ACCEPTS_NOTIFICATIONS;
  EXPECT_TRUE(Told([](const shell::Presence& p) { return !p.fullScreen && !p.doNotDisturb; }));
}

TEST_F(WinPresenceTest, WithNothingWatchedNothingIsAsked) {
  desk.lastInput = Desk::Now();
  // Both kinds of watch are started, so both questions would go on being asked if the empty watch
  // below failed to stop them.
  Watch({.idleAfter = 1s, .busy = true});
  EXPECT_TRUE(Watch({}) == shell::Presence{});
  // Read after the empty watch has been answered, so questions from before it are already in the
  // count.
  const int asked = desk.asked;
  std::this_thread::sleep_for(2500ms);  // longer than any check's period
  EXPECT_EQ(desk.asked, asked);
  EXPECT_FALSE(LastTold().has_value());
}

}  // namespace
}  // namespace stillwend::testing
