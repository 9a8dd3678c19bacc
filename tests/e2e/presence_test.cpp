// What the desktop tells of the person at it, through the GTK shell: real
// input and real windows under Xvfb and a window manager, and the desktop's
// services played on private buses by desktop_standin.py (session.sh
// provides the session; tests/e2e/CMakeLists.txt picks the desktop).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gtk_harness.hpp"
#include "probe.hpp"

// Xlib last: its macros would rename the program's own types.
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>
#include <gdk/gdkx.h>
#undef Status

extern char** environ;

namespace stillwend::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::Presence;
using shell::PresenceWatch;

// The stand-in desktop services and windows, a process of its own that
// takes commands and tells when each is done.
class Standin {
 public:
  Standin() {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string python = "/usr/bin/python3";
    std::string script = STILLWEND_DESKTOP_STANDIN;
    char* argv[] = {python.data(), script.data(), nullptr};
    if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }

  ~Standin() {
    if (to_ >= 0) close(to_);  // the end of its input ends it
    if (pid_ != 0 && !Ended(5s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) close(from_);
  }

  // Sends a command and waits for the answer that has `key`.
  std::optional<json> Do(const std::string& command, const std::string& key) {
    const std::string line = command + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
    return Expect(key);
  }

  std::optional<json> Expect(const std::string& key, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
        json said = json::parse(buffer_.substr(0, newline), nullptr, false);
        buffer_.erase(0, newline + 1);
        if (said.is_object() && said.contains(key)) return said;
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{from_, POLLIN, 0};
      if (left <= 0ms || poll(&ready, 1, int(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t got = read(from_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, std::size_t(got));
    }
  }

 private:
  bool Ended(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

// How long the X server has heard no input, by its own counter.
std::chrono::milliseconds XIdleTime() {
  ::Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int events = 0;
  int errors = 0;
  if (!XSyncQueryExtension(x, &events, &errors) || !XSyncInitialize(x, &events, &errors)) return {};
  int count = 0;
  XSyncSystemCounter* counters = XSyncListSystemCounters(x, &count);
  XSyncValue value{};
  bool read = false;
  for (int i = 0; i < count && !read; ++i) {
    if (std::string(counters[i].name) == "IDLETIME") read = XSyncQueryCounter(x, counters[i].counter, &value);
  }
  if (counters) XSyncFreeSystemCounterList(counters);
  return std::chrono::milliseconds((std::int64_t(XSyncValueHigh32(value)) << 32) | XSyncValueLow32(value));
}

void Xdotool(const std::string& arguments) { ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments; }

class PresenceTest : public ::testing::Test {
 protected:
  PresenceTest() {
    shell().OnAllWindowsClosed([] {});
    harness.Start();
    shell().RunOnMainAndWait([this] { shell().OnPresence([this](const Presence& now) { told = now; }); });
  }

  ~PresenceTest() override {
    shell().RunOnMainAndWait([this] { shell().WatchPresence({}); });
  }

  shell::ShellBase& shell() { return harness.Shell(); }

  // What is watched from now on; the watched fields as they are now.
  Presence Watch(PresenceWatch watch) {
    Presence now;
    shell().RunOnMainAndWait([&] { told = now = shell().WatchPresence(watch); });
    return now;
  }

  // Whether what the listeners were last told comes to meet `condition`.
  bool Becomes(const std::function<bool(const Presence&)>& condition, std::chrono::milliseconds limit = 30s) {
    return Eventually(shell(), [&] { return condition(told); }, limit);
  }

  // What the listeners were last told.
  Presence Told() {
    Presence now;
    shell().RunOnMainAndWait([&] { now = told; });
    return now;
  }

  GtkHarness harness;
  Presence told;  // main thread
};

constexpr auto kIdle = [](const Presence& p) { return p.idle; };
constexpr auto kActive = [](const Presence& p) { return !p.idle; };
constexpr auto kFullScreen = [](const Presence& p) { return p.fullScreen; };
constexpr auto kNotFullScreen = [](const Presence& p) { return !p.fullScreen; };

// The X server's idle counter rings at the idle time and again at the first
// input after it, as often as the user comes and goes.
TEST_F(PresenceTest, IdleIsToldOnceNoInputCameForTheIdleTimeAndItsEndAtTheFirstInput) {
  Watch({.idleAfter = 2s});
  ASSERT_TRUE(Becomes(kIdle)) << "idle never told";
  EXPECT_TRUE(Watch({.idleAfter = 1s}).idle) << "the answer at once, well past the idle time";
  Xdotool("mousemove 300 300");
  ASSERT_TRUE(Becomes(kActive)) << "the pointer's move not told";
  ASSERT_TRUE(Becomes(kIdle)) << "idle not told a second time";
  Xdotool("key shift");
  EXPECT_TRUE(Becomes(kActive)) << "the key's press not told";
  EXPECT_FALSE(Told().locked || Told().fullScreen || Told().doNotDisturb) << "fields not watched";
}

// Full screen as the window manager tells it of the window with the focus,
// another program's, whether it asked for full screen or merely covers the
// whole screen.
TEST_F(PresenceTest, FullScreenIsToldWhileTheWindowWithTheFocusFillsTheScreen) {
  Standin standin;
  ASSERT_TRUE(standin.Expect("ready"));
  auto work = standin.Do("window work", "window");
  ASSERT_TRUE(work);
  const std::string workId = std::to_string((*work)["id"].get<unsigned long>());
  Xdotool("windowactivate --sync " + workId);
  EXPECT_EQ(Watch({.busy = true}), Presence{});

  auto film = standin.Do("window film", "window");
  ASSERT_TRUE(film);
  const std::string filmId = std::to_string((*film)["id"].get<unsigned long>());
  Xdotool("windowactivate --sync " + filmId);
  ASSERT_TRUE(standin.Do("full film", "full"));
  EXPECT_TRUE(Becomes(kFullScreen)) << "a window made full screen";
  Xdotool("windowactivate --sync " + workId);
  EXPECT_TRUE(Becomes(kNotFullScreen)) << "the focus on another window";
  Xdotool("windowactivate --sync " + filmId);
  EXPECT_TRUE(Becomes(kFullScreen)) << "the focus back on the full-screen window";
  ASSERT_TRUE(standin.Do("unfull film", "full"));
  EXPECT_TRUE(Becomes(kNotFullScreen)) << "the window out of full screen";

  auto cover = standin.Do("window cover cover", "window");
  ASSERT_TRUE(cover);
  Xdotool("windowactivate --sync " + std::to_string((*cover)["id"].get<unsigned long>()));
  EXPECT_TRUE(Becomes(kFullScreen)) << "an undecorated window as large as the screen";
  EXPECT_FALSE(Told().idle || Told().locked || Told().doNotDisturb) << "fields not watched";
}

// Each service that tells a lock or do-not-disturb: read at once, followed
// as it changes, and no longer believed once it has left the bus.
TEST_F(PresenceTest, EachDesktopServiceIsReadAtOnceFollowedAndForgottenWhenItLeavesTheBus) {
  struct Case {
    const char* service;
    bool Presence::*field;
    PresenceWatch watch;
  };
  const Case cases[] = {
      {"saver", &Presence::locked, {.idleAfter = 300s}},
      {"gnome-saver", &Presence::locked, {.idleAfter = 300s}},
      {"xfce-saver", &Presence::locked, {.idleAfter = 300s}},
      {"login", &Presence::locked, {.idleAfter = 300s}},
      {"notifications", &Presence::doNotDisturb, {.busy = true}},
      {"xfconf", &Presence::doNotDisturb, {.busy = true}},
  };
  Standin standin;
  ASSERT_TRUE(standin.Expect("ready"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    const std::string service = c.service;
    const auto on = [&](const Presence& p) { return p.*c.field; };
    const auto off = [&](const Presence& p) { return !(p.*c.field); };
    ASSERT_TRUE(standin.Do("set " + service + " on", "set"));
    ASSERT_TRUE(standin.Do("own " + service, "owned"));
    EXPECT_TRUE(Watch(c.watch).*c.field) << "the answer at once";
    ASSERT_TRUE(standin.Do("set " + service + " off", "set"));
    EXPECT_TRUE(Becomes(off)) << "switched off";
    ASSERT_TRUE(standin.Do("set " + service + " on", "set"));
    EXPECT_TRUE(Becomes(on)) << "switched on";
    ASSERT_TRUE(standin.Do("release " + service, "released"));
    EXPECT_TRUE(Becomes(off)) << "the service gone";
    EXPECT_EQ(Watch({}), Presence{});
  }
}

// logind's Lock and Unlock signals, and its LockedHint, whichever is later.
TEST_F(PresenceTest, LogindsLockHoldsUntilItsUnlockOrAnUnlockedHint) {
  Standin standin;
  ASSERT_TRUE(standin.Expect("ready"));
  ASSERT_TRUE(standin.Do("own login", "owned"));
  EXPECT_FALSE(Watch({.idleAfter = 300s}).locked);
  const auto locked = [](const Presence& p) { return p.locked; };
  const auto unlocked = [](const Presence& p) { return !p.locked; };
  ASSERT_TRUE(standin.Do("lock", "signalled"));
  EXPECT_TRUE(Becomes(locked)) << "Lock";
  ASSERT_TRUE(standin.Do("unlock", "signalled"));
  EXPECT_TRUE(Becomes(unlocked)) << "Unlock";
  ASSERT_TRUE(standin.Do("lock", "signalled"));
  ASSERT_TRUE(Becomes(locked));
  ASSERT_TRUE(standin.Do("set login on", "set"));
  ASSERT_TRUE(standin.Do("set login off", "set"));
  EXPECT_TRUE(Becomes(unlocked)) << "a locker that ends the lock itself clears the hint";
}

// GNOME's banners switched off, in the setting that GNOME keeps (the test
// runs on GSettings' memory back end, which this process shares).
TEST_F(PresenceTest, GnomesBannersSwitchedOffAreDoNotDisturb) {
  shell::gtk::Object<GSettings> settings(g_settings_new("org.gnome.desktop.notifications"));
  g_settings_set_boolean(settings.get(), "show-banners", FALSE);
  EXPECT_TRUE(Watch({.busy = true}).doNotDisturb);
  g_settings_set_boolean(settings.get(), "show-banners", TRUE);
  EXPECT_TRUE(Becomes([](const Presence& p) { return !p.doNotDisturb; }));
  g_settings_set_boolean(settings.get(), "show-banners", FALSE);
  EXPECT_TRUE(Becomes([](const Presence& p) { return p.doNotDisturb; }));
}

// In GNOME Shell as a Wayland compositor, the program's X server
// (XWayland) hears no input that goes to the compositor itself: GNOME's
// idle monitor does.
TEST_F(PresenceTest, InGnomeShellIdleTimeCountsTheInputToTheCompositorItself) {
  const char* screen = std::getenv("STILLWEND_SCREEN_DISPLAY");
  if (!screen) GTEST_SKIP() << "not in GNOME Shell as a Wayland compositor";
  Watch({.idleAfter = 2s});
  ASSERT_TRUE(Becomes(kIdle)) << "idle never told";
  const std::string onScreen = "DISPLAY=" + std::string(screen) + " xdotool mousemove ";
  ASSERT_EQ(std::system((onScreen + "700 500 mousemove 720 520").c_str()), 0);
  EXPECT_TRUE(Becomes(kActive)) << "the pointer's move over the compositor not told";
}

// XWayland's idle counter hears only the input to X programs: under a
// Wayland compositor without GNOME's idle monitor (weston here) it would
// call a user away who works in the compositor's own windows.
TEST_F(PresenceTest, UnderXWaylandWithoutGnomeTheXServersIdleTimeIsNotTaken) {
  if (!std::getenv("WAYLAND_DISPLAY") || std::getenv("STILLWEND_SCREEN_DISPLAY")) {
    GTEST_SKIP() << "not under a Wayland compositor other than GNOME Shell";
  }
  ASSERT_TRUE(Eventually(shell(), [] { return XIdleTime() >= 2s; })) << "the X server heard input all along";
  EXPECT_FALSE(Watch({.idleAfter = 1s}).idle);
}

// Xfce's do-not-disturb as its own settings daemon keeps it (the session's
// panel has started xfconfd).
TEST_F(PresenceTest, InXfceDoNotDisturbIsTheSettingXfconfKeeps) {
  const char* desktop = std::getenv("STILLWEND_DESKTOP");
  if (!desktop || std::string(desktop) != "xfce") GTEST_SKIP() << "not in Xfce";
  const auto set = [](const std::string& arguments) {
    return std::system(("xfconf-query -c xfce4-notifyd -p /do-not-disturb " + arguments).c_str()) == 0;
  };
  ASSERT_TRUE(set("-n -t bool -s true"));
  EXPECT_TRUE(Watch({.busy = true}).doNotDisturb);
  ASSERT_TRUE(set("-s false"));
  EXPECT_TRUE(Becomes([](const Presence& p) { return !p.doNotDisturb; })) << "switched off";
  ASSERT_TRUE(set("-s true"));
  EXPECT_TRUE(Becomes([](const Presence& p) { return p.doNotDisturb; })) << "switched on";
  ASSERT_TRUE(set("-r"));
  EXPECT_TRUE(Becomes([](const Presence& p) { return !p.doNotDisturb; })) << "the setting removed";
}

}  // namespace
}  // namespace stillwend::testing
