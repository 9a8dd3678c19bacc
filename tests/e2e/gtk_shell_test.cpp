// The GTK backend on a real display, with a window manager, a compositor and
// a tray host (tests/e2e/session.sh provides them).
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk_harness.hpp"
#include "shell/desktop.hpp"
#include "probe.hpp"
#include "shell/gtk/page_host/window_shape.hpp"
#include "shell/gtk/program/notifier_item.hpp"
#include "shell/gtk/program/status_tray.hpp"
#include "shell/gtk/program/symbolic_icon.hpp"
#include "shell/pages.hpp"

// Xlib last: its macros would rename the program's own types.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

extern char** environ;

namespace stillwend::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

GtkWindow* NativeOf(shell::Window& window) { return static_cast<shell::gtk::WebWindow&>(window).Native(); }

// A popup menu of this process on screen, such as a page's context menu.
bool MenuShown() {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* w = windows; w && !shown; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    shown = gtk_widget_get_mapped(GTK_WIDGET(w->data)) && child && GTK_IS_MENU(child);
  }
  g_list_free(windows);
  return shown;
}

void Xdotool(const std::string& arguments) { ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments; }

std::string At(const shell::Rect& window, int x, int y) {
  return std::to_string(window.x + x) + " " + std::to_string(window.y + y);
}

shell::TrayOptions TrayOf(int size) {
  shell::TrayOptions options;
  options.id = "main";
  options.tooltip = "Stillwend";
  options.isTemplate = true;
  options.icon = {size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4, 255)};
  return options;
}

class GtkShellTest : public ::testing::Test {
 protected:
  GtkShellTest() {
    shell().RegisterPages(shell::EmbeddedPages());
    shell().Bind("Probe", probe);
    shell().DeclareEvent("probe:event");
    shell().DeclareEvent("probe:other");
    shell().OnAllWindowsClosed([] {});
  }

  shell::ShellBase& shell() { return harness.Shell(); }

  std::shared_ptr<shell::Window> Open(const shell::WindowOptions& options) {
    std::shared_ptr<shell::Window> window;
    EXPECT_TRUE(shell().RunOnMainAndWait([&] { window = shell().CreateWindow(options); }));
    return window;
  }

  // A hidden window whose page someone waits for, so that it loads.
  std::shared_ptr<shell::Window> OpenLoading(const shell::WindowOptions& options) {
    std::shared_ptr<shell::Window> window;
    EXPECT_TRUE(shell().RunOnMainAndWait([&] {
      window = shell().CreateWindow(options);
      window->OnReadyToShow([] {});
    }));
    return window;
  }

  void OnMain(const std::function<void()>& work) { ASSERT_TRUE(shell().RunOnMainAndWait(work)); }

  // Set up before the harness, so that its shell goes first.
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  GtkHarness harness;
};

TEST_F(GtkShellTest, PagesGetAFrozenHostWhoseCallsSettleWithTheResultOrTheErrorText) {
  harness.Start();
  auto window = OpenLoading(ProbeOptions("/?w=100&h=50"));
  auto runtime = probe->WaitFor("runtime");
  auto calls = probe->WaitFor("calls");
  ASSERT_TRUE(runtime && calls);
  EXPECT_EQ(*runtime, (json{{"type", "object"},
                            {"frozen", true},
                            {"keys", {"call", "holdReady", "latest", "on", "once", "platform"}},
                            {"platform", "linux"},
                            {"query", "?w=100&h=50"},
                            {"replaced", false}}));
  EXPECT_EQ((*calls)["echo"], (json{{"resolved", json::array({1, "two", {{"three", {3}}}, nullptr})}}));
  EXPECT_EQ((*calls)["fail"], (json{{"rejected", "deliberate failure"}}));
  EXPECT_EQ((*calls)["unknown"], (json{{"rejected", "unknown method: Nobody.Here"}}));
}

// A hidden window's page loads ahead of its first showing, but only once
// the tray icon is on screen, so that the engine's start never delays it.
TEST_F(GtkShellTest, AHiddenWindowLoadsItsPageOnceTheTrayIconHasEmbedded) {
  harness.Start();
  std::shared_ptr<shell::Tray> tray;
  std::shared_ptr<shell::Window> window;
  bool loadingBeforeEmbedded = true;
  OnMain([&] {
    auto made = shell().CreateTray(TrayOf(32));
    ASSERT_TRUE(made.ok()) << made.error().message;
    tray = *made;
    window = shell().CreateWindow(ProbeOptions("/"));
    loadingBeforeEmbedded = static_cast<shell::gtk::WebWindow&>(*window).LoadedPage() != nullptr;
  });
  EXPECT_FALSE(loadingBeforeEmbedded);
  ASSERT_TRUE(probe->WaitFor("runtime", 1, 30s)) << probe->Summary();
  OnMain([&] {
    EXPECT_GT(tray->Bounds().width, 0);
    EXPECT_FALSE(window->IsVisible());
    tray->Destroy();
  });
}

TEST_F(GtkShellTest, WithoutATrayIconAHiddenWindowStillLoadsItsPageAfterAWhile) {
  harness.Start();
  auto window = Open(ProbeOptions("/"));
  ASSERT_TRUE(probe->WaitFor("runtime", 1, 30s)) << probe->Summary();
  OnMain([&] { EXPECT_FALSE(window->IsVisible()); });
}

TEST_F(GtkShellTest, EventsWaitForThePageAndReachEachListenerStillSubscribed) {
  harness.Start();
  // Sent before the page has loaded: held for it. The payload carries the two
  // line separators that a script text must not hold raw.
  auto window = OpenLoading(ProbeOptions("/"));
  ASSERT_FALSE(shell().Broadcast("probe:event", "{\"n\":1,\"text\":\"a\xE2\x80\xA8" "b\xE2\x80\xA9\"}"));
  auto first = probe->WaitFor("event");
  ASSERT_TRUE(first) << probe->Summary();
  EXPECT_EQ(*first, (json{{"n", 1}, {"text", "a\u2028b\u2029"}}));
  EXPECT_EQ(probe->WaitFor("once"), (json{{"n", 1}, {"text", "a\u2028b\u2029"}}));

  ASSERT_TRUE(probe->WaitFor("calls"));
  ASSERT_FALSE(shell().Broadcast("probe:event", R"({"n":2})"));
  EXPECT_EQ(probe->WaitFor("event", 2), (json{{"n", 2}}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(probe->Count("once"), 1u);
  EXPECT_EQ(probe->Count("unsubscribed"), 0u);
}

TEST_F(GtkShellTest, AnEventSentToOneWindowWaitsForItsPageAndReachesNoOther) {
  harness.Start();
  auto addressed = OpenLoading(ProbeOptions("/?to=me"));
  auto other = OpenLoading(ProbeOptions("/?to=other"));
  // Sent before either page has loaded: held for the one it is meant for.
  Status sent;
  OnMain([&] { sent = addressed->Send("probe:event", R"({"caret":"bottom"})"); });
  ASSERT_FALSE(sent) << sent->message;
  EXPECT_EQ(probe->WaitFor("event"), (json{{"caret", "bottom"}})) << probe->Summary();
  ASSERT_TRUE(probe->WaitFor("calls", 2)) << probe->Summary();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(probe->Count("event"), 1u);
}

// A web process that goes before its page has loaded (killed here; the
// engine also has one ended now and then when two pages start loading at
// once) is started again for the page, which loads as it would have.
TEST_F(GtkShellTest, APageWhoseWebProcessEndsBeforeItHasLoadedLoadsInANewOne) {
  harness.Start();
  const std::vector<pid_t> before = WebProcessesOf(getpid());
  auto window = OpenLoading(ProbeOptions("/"));
  // Caught once it has started its threads (the engine takes one that dies
  // sooner for a failure to start at all), well before it has made the page.
  constexpr int kStarted = 5;
  pid_t started = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (started == 0 && std::chrono::steady_clock::now() < deadline) {
    for (pid_t pid : WebProcessesOf(getpid())) {
      const std::string status = FileText("/proc/" + std::to_string(pid) + "/status");
      const auto threads = status.find("Threads:\t");
      const bool running = threads != std::string::npos && std::stoi(status.substr(threads + 9)) >= kStarted;
      if (running && std::find(before.begin(), before.end(), pid) == before.end()) started = pid;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_NE(started, 0) << "no web process started";
  ASSERT_EQ(kill(started, SIGKILL), 0);
  EXPECT_TRUE(probe->WaitFor("calls")) << probe->Summary();
}

// A panel that is not opened for a long while must not gather every event
// meanwhile; each event is a snapshot, so the latest of each name is enough.
TEST_F(GtkShellTest, EventsBeforeThePageBeginsToLoadWaitForItTheLatestOfEachName) {
  harness.Start();
  auto window = Open(ProbeOptions("/"));
  for (const auto& [event, payload] : std::vector<std::pair<std::string, std::string>>{
           {"probe:event", R"({"n":1})"}, {"probe:other", R"({"m":1})"}, {"probe:event", R"({"n":2})"}}) {
    ASSERT_FALSE(shell().Broadcast(event, payload));
  }
  OnMain([&] { ASSERT_EQ(static_cast<shell::gtk::WebWindow&>(*window).LoadedPage(), nullptr); });
  harness.LoadPage(*window);
  EXPECT_EQ(probe->WaitFor("event"), (json{{"n", 2}})) << probe->Summary();
  EXPECT_EQ(probe->WaitFor("other"), (json{{"m", 1}})) << probe->Summary();
  ASSERT_TRUE(probe->WaitFor("calls"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(probe->Count("event"), 1u) << probe->Summary();
}

// A page made after the events were sent starts from the latest of each, and
// a page that loads again from the latest sent by then.
TEST_F(GtkShellTest, APageIsHandedTheLatestEventOfEachNameBeforeItsScriptsRun) {
  harness.Start();
  auto window = Open(ProbeOptions("/?latest"));
  for (const auto& [event, payload] : std::vector<std::pair<std::string, std::string>>{
           {"probe:event", R"({"n":1})"}, {"probe:other", R"({"m":1})"}, {"probe:event", R"({"n":2})"}}) {
    ASSERT_FALSE(shell().Broadcast(event, payload));
  }
  harness.LoadPage(*window);
  EXPECT_EQ(probe->WaitFor("latest"), (json{{{"n", 2}}, {{"m", 1}}})) << probe->Summary();
  ASSERT_TRUE(probe->WaitFor("calls"));

  ASSERT_FALSE(shell().Broadcast("probe:event", R"({"n":3})"));
  ASSERT_TRUE(probe->WaitFor("event", 2));
  OnMain([&] { static_cast<shell::gtk::WebWindow&>(*window).LoadedPage()->Reload(); });
  EXPECT_EQ(probe->WaitFor("latest", 2), (json{{{"n", 3}}, {{"m", 1}}})) << probe->Summary();
}

TEST_F(GtkShellTest, AFitToContentWindowTakesThePageSizeWithinItsLimits) {
  harness.Start();
  shell::Rect workArea;
  OnMain([&] { workArea = shell().PrimaryDisplay().workArea; });
  struct Case {
    int pageWidth, pageHeight, minWidth, maxWidth;
    int width, height;
  };
  for (const auto& c : std::vector<Case>{
           {120, 80, 300, 300, 300, 80},
           {340, 500, 0, 0, 340, 500},
           {120, 5000, 300, 300, 300, workArea.height},
       }) {
    auto options = ProbeOptions("/?w=" + std::to_string(c.pageWidth) + "&h=" + std::to_string(c.pageHeight));
    options.fitContent = true;
    options.minWidth = c.minWidth;
    options.maxWidth = c.maxWidth;
    auto window = Open(options);
    std::atomic<int> resized = 0;
    OnMain([&] {
      window->OnResize([&] { ++resized; });
      window->OnReadyToShow([&] { window->ShowInactive(); });
    });
    shell::Rect bounds;
    EXPECT_TRUE(Eventually(shell(), [&] {
      bounds = window->Bounds();
      return bounds.width == c.width && bounds.height == c.height;
    })) << c.pageWidth << "x" << c.pageHeight << " gave " << bounds.width << "x" << bounds.height;
    EXPECT_GT(resized, 0);
    OnMain([&] { window->Close(); });
  }
}

TEST_F(GtkShellTest, ATransparentWindowDrawsWithAlphaOnACompositingScreen) {
  harness.Start();
  auto options = ProbeOptions("/");
  options.transparent = true;
  auto window = Open(options);
  OnMain([&] { window->ShowInactive(); });
  bool composited = false;
  GdkVisual* visual = nullptr;
  GdkVisual* rgba = nullptr;
  ASSERT_TRUE(Eventually(shell(), [&] {
    GtkWidget* native = GTK_WIDGET(NativeOf(*window));
    composited = gdk_screen_is_composited(gtk_widget_get_screen(native));
    visual = gtk_widget_get_visual(native);
    rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(native));
    return gtk_widget_get_mapped(native) != FALSE;
  }));
  if (!composited) GTEST_SKIP() << "no compositor on this display";
  EXPECT_EQ(visual, rgba);
}

// A window appears only once its page is ready: a page that holds its
// readiness keeps it off the screen until it lets go or, should it never,
// for a while after its load; a hiding meanwhile is the last word.
TEST_F(GtkShellTest, AWindowAppearsOnceItsPageIsReadyOrAWhileAfterItsLoadShouldItNeverBe) {
  harness.Start();
  auto held = Open(ProbeOptions("/?hold&h=50"));
  auto broken = Open(ProbeOptions("/?hold&h=60"));
  auto hiddenAgain = Open(ProbeOptions("/?hold&h=70"));
  std::atomic<int> readyReported = 0;
  OnMain([&] {
    held->OnReadyToShow([&] { ++readyReported; });
    held->Show();
    broken->Show();
    hiddenAgain->ShowInactive();
  });
  ASSERT_TRUE(probe->WaitFor("calls", 3)) << probe->Summary();
  const auto mapped = [](shell::Window& window) { return gtk_widget_get_mapped(GTK_WIDGET(NativeOf(window))) != FALSE; };
  std::this_thread::sleep_for(500ms);
  OnMain([&] {
    for (const auto& window : {held, broken, hiddenAgain}) {
      EXPECT_FALSE(mapped(*window)) << "a page that holds its readiness is not on screen";
      EXPECT_TRUE(window->IsVisible()) << "a window on its way to the screen counts as shown";
    }
    EXPECT_EQ(readyReported, 0);
    hiddenAgain->Hide();
  });

  OnMain([&] {
    ASSERT_FALSE(held->Send("probe:other", "1"));
    ASSERT_FALSE(hiddenAgain->Send("probe:other", "1"));
  });
  EXPECT_TRUE(Eventually(shell(), [&] { return mapped(*held) && readyReported == 1; }));
  EXPECT_TRUE(Eventually(shell(), [&] { return mapped(*broken); }, 10s)) << "a page that never lets go";
  OnMain([&] {
    EXPECT_FALSE(mapped(*hiddenAgain));
    EXPECT_FALSE(hiddenAgain->IsVisible());
  });
}

// A window cut to its page keeps the pixels that are at least half opaque,
// in its own coordinates however many pixels the picture has to one of them.
TEST(WindowShape, KeepsThePixelsAtLeastHalfOpaqueInTheWindowsCoordinates) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> alpha;  // rows of the picture
    int scale;
    std::vector<cairo_rectangle_int_t> expected;
  };
  const std::vector<Case> cases{
      {"a rounded corner", {{0, 127, 255, 255}, {128, 255, 255, 255}}, 1, {{2, 0, 2, 1}, {0, 1, 4, 1}}},
      {"two runs in a row", {{255, 0, 0, 255}}, 1, {{0, 0, 1, 1}, {3, 0, 1, 1}}},
      {"nothing drawn", {{0, 0}, {0, 0}}, 1, {}},
      // Judged by the picture's pixel at the middle of each window pixel.
      {"two picture pixels to one", {{0, 0, 0, 0}, {0, 255, 0, 0}, {255, 255, 0, 0}, {255, 255, 0, 0}}, 2,
       {{0, 0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = static_cast<int>(c.alpha[0].size());
    const int height = static_cast<int>(c.alpha.size());
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(picture);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(picture) +
                                                   y * cairo_image_surface_get_stride(picture));
      for (int x = 0; x < width; ++x) row[x] = std::uint32_t(c.alpha[y][x]) << 24;
    }
    cairo_surface_mark_dirty(picture);
    const shell::gtk::Region shape = shell::gtk::OpaqueRegion(picture, c.scale);
    cairo_surface_destroy(picture);
    std::vector<cairo_rectangle_int_t> rectangles(cairo_region_num_rectangles(shape.get()));
    for (int i = 0; i < int(rectangles.size()); ++i) cairo_region_get_rectangle(shape.get(), i, &rectangles[i]);
    ASSERT_EQ(rectangles.size(), c.expected.size());
    for (std::size_t i = 0; i < rectangles.size(); ++i) {
      const auto& [x, y, w, h] = rectangles[i];
      const auto& e = c.expected[i];
      EXPECT_EQ(std::tie(x, y, w, h), std::tie(e.x, e.y, e.width, e.height)) << "rectangle " << i;
    }
  }
}

// Runs in a session without a compositor (session.sh --no-compositor), and
// starts and ends one of its own.
class WithoutACompositorTest : public GtkShellTest {
 protected:
  ~WithoutACompositorTest() override {
    StopCompositor();
    if (backdrop) OnMain([&] { gtk_widget_destroy(backdrop); });
  }

  static bool Composited() { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }

  // What the screen shows at a point, as "#rrggbb".
  static std::string ScreenColour(int x, int y) {
    shell::gtk::Object<GdkPixbuf> pixel(gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1));
    if (!pixel) return "none";
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel.get());
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
  }

  // A plain window of one colour behind where the tests show theirs.
  void ShowBackdrop() {
    OnMain([&] {
      backdrop = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_decorated(GTK_WINDOW(backdrop), FALSE);
      gtk_window_set_default_size(GTK_WINDOW(backdrop), 600, 400);
      gtk_window_move(GTK_WINDOW(backdrop), 100, 100);
      shell::gtk::Object<GtkCssProvider> css(gtk_css_provider_new());
      gtk_css_provider_load_from_data(css.get(), "window { background: #2060c0; }", -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(backdrop), GTK_STYLE_PROVIDER(css.get()),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      gtk_widget_show(backdrop);
    });
    ASSERT_TRUE(Eventually(shell(), [] { return ScreenColour(400, 450) == kBackdrop; }));
  }

  void StartCompositor() {
    std::string name = "xcompmgr";
    char* argv[] = {name.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&compositor, "xcompmgr", nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(Eventually(shell(), [] { return Composited(); }, 10s));
  }

  void StopCompositor() {
    if (compositor == 0) return;
    kill(compositor, SIGTERM);
    waitpid(compositor, nullptr, 0);
    compositor = 0;
  }

  static constexpr const char* kBackdrop = "#2060c0";
  static constexpr const char* kBox = "#33cc99";
  GtkWidget* backdrop = nullptr;
  pid_t compositor = 0;
};

// The page draws a box with rounded corners at the top left of a clear
// page: around it the backdrop shows, never black, whether the screen
// composites or not. A compositor that comes or goes while the window is up
// has it made anew for it (with alpha, or cut to the box), and the window
// keeps the focus: its listeners hear of no loss.
TEST_F(WithoutACompositorTest, ATransparentWindowShowsWhatIsBehindItsPageAsTheCompositorComesAndGoes) {
  harness.Start();
  if (Composited()) GTEST_SKIP() << "this session has a compositor of its own";
  ASSERT_NO_FATAL_FAILURE(ShowBackdrop());
  auto options = ProbeOptions("/?round&w=120&h=80");
  options.transparent = true;
  options.frameless = true;
  options.position = shell::Point{200, 200};
  auto window = Open(options);
  // The box's middle, its rounded corner, the clear page beside it.
  const auto seen = [] {
    return ScreenColour(260, 240) + " " + ScreenColour(201, 201) + " " + ScreenColour(400, 350);
  };
  const std::string expected = std::string(kBox) + " " + kBackdrop + " " + kBackdrop;
  const auto withAlpha = [&] {
    GtkWidget* native = GTK_WIDGET(NativeOf(*window));
    return gtk_widget_get_visual(native) == gdk_screen_get_rgba_visual(gtk_widget_get_screen(native));
  };
  std::atomic<int> blurred = 0;

  OnMain([&] {
    window->OnBlur([&] { ++blurred; });
    window->Show();
  });
  EXPECT_TRUE(Eventually(shell(), [&] { return seen() == expected; })) << "without a compositor: " << seen();
  ASSERT_TRUE(Eventually(shell(), [&] { return gtk_window_is_active(NativeOf(*window)) != FALSE; }));

  ASSERT_NO_FATAL_FAILURE(StartCompositor());
  EXPECT_TRUE(Eventually(shell(), [&] { return withAlpha() && seen() == expected; }))
      << "with a compositor: " << seen();

  StopCompositor();
  EXPECT_TRUE(Eventually(shell(), [&] { return !Composited() && !withAlpha() && seen() == expected; }))
      << "after the compositor went: " << seen();
  EXPECT_TRUE(Eventually(shell(), [&] { return gtk_window_is_active(NativeOf(*window)) != FALSE; }));
  EXPECT_EQ(blurred, 0);
}

TEST_F(GtkShellTest, ShowingInactiveLeavesTheFocusWhereItWasAndShowingTakesIt) {
  harness.Start();
  auto first = Open(ProbeOptions("/"));
  OnMain([&] { first->Show(); });
  ASSERT_TRUE(Eventually(shell(), [&] { return gtk_window_is_active(NativeOf(*first)) != FALSE; }));

  auto card = ProbeOptions("/notification.html");
  card.alwaysOnTop = card.skipTaskbar = card.frameless = card.panel = true;
  card.position = shell::Point{810, 228};
  auto inactive = Open(card);
  OnMain([&] { inactive->ShowInactive(); });
  ASSERT_TRUE(Eventually(shell(), [&] { return gtk_widget_get_mapped(GTK_WIDGET(NativeOf(*inactive))) != FALSE; }));
  std::this_thread::sleep_for(500ms);
  OnMain([&] {
    EXPECT_TRUE(gtk_window_is_active(NativeOf(*first)));
    EXPECT_FALSE(gtk_window_is_active(NativeOf(*inactive)));
    EXPECT_EQ(inactive->Bounds().x, 810);
    EXPECT_EQ(inactive->Bounds().y, 228);
  });

  auto panel = Open(ProbeOptions("/"));
  OnMain([&] { panel->Show(); });
  EXPECT_TRUE(Eventually(shell(), [&] { return gtk_window_is_active(NativeOf(*panel)) != FALSE; }));
  std::atomic<int> blurred = 0;
  OnMain([&] {
    panel->OnBlur([&] { ++blurred; });
    first->Show();
  });
  EXPECT_TRUE(Eventually(shell(), [&] { return blurred > 0; }));
}

TEST_F(GtkShellTest, AWindowShownWithoutTheFocusTakesItOnceClickedAndItsPageGetsTheKeys) {
  harness.Start();
  auto first = Open(ProbeOptions("/"));
  OnMain([&] { first->Show(); });
  ASSERT_TRUE(Eventually(shell(), [&] { return gtk_window_is_active(NativeOf(*first)) != FALSE; }));

  auto options = ProbeOptions("/?keys");
  options.alwaysOnTop = options.skipTaskbar = options.frameless = options.panel = true;
  options.position = shell::Point{810, 228};
  auto card = Open(options);
  std::atomic<bool> ready = false;
  OnMain([&] {
    card->OnReadyToShow([&] {
      ready = true;
      card->ShowInactive();
    });
  });
  ASSERT_TRUE(Eventually(shell(), [&] { return ready && gtk_widget_get_mapped(GTK_WIDGET(NativeOf(*card))); }));
  std::this_thread::sleep_for(500ms);
  OnMain([&] { EXPECT_FALSE(gtk_window_is_active(NativeOf(*card))); });

  Xdotool("mousemove " + At({810, 228}, 60, 40) + " click 1");
  ASSERT_TRUE(Eventually(shell(), [&] { return gtk_window_is_active(NativeOf(*card)) != FALSE; }, 5s));
  Xdotool("key Tab Return space");
  EXPECT_TRUE(probe->WaitForValue("keys", json({"Tab", "Enter", " "}))) << probe->Summary();
  OnMain([&] { EXPECT_FALSE(gtk_window_is_active(NativeOf(*first))); });
}

// The context menu of a text field takes the keyboard while it is open,
// which the toolkit reports as a loss of focus.
class PopupMenuTest : public GtkShellTest {
 protected:
  // A frameless window with a text field, shown with the focus; the field
  // holds "typed" and its context menu is open. The shell runs.
  void OpenMenuOverTypedText() {
    auto options = ProbeOptions("/?field");
    options.frameless = true;
    window = Open(options);
    std::atomic<bool> ready = false;
    OnMain([&] {
      window->OnReadyToShow([&] { ready = true; });
      window->OnBlur([this] { ++blurred; });
      window->Show();
    });
    ASSERT_TRUE(Eventually(shell(), [&] { return ready && gtk_window_is_active(NativeOf(*window)); }));
    OnMain([&] { bounds = window->Bounds(); });
    Xdotool("mousemove " + At(bounds, 60, 40) + " click 1 type typed");
    ASSERT_TRUE(probe->WaitForValue("text", "typed")) << probe->Summary();
    Xdotool("click 3");
    ASSERT_TRUE(Eventually(shell(), [] { return MenuShown(); }, 10s));
  }

  std::shared_ptr<shell::Window> window;
  shell::Rect bounds;
  std::atomic<int> blurred = 0;
};

TEST_F(PopupMenuTest, TheMenuIsNoLossOfFocusAndItsPastePastesIntoTheField) {
  harness.Start();
  OnMain([] { gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), " pasted", -1); });
  ASSERT_NO_FATAL_FAILURE(OpenMenuOverTypedText());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(blurred, 0);

  Xdotool("key p");  // the menu's mnemonic for Paste
  EXPECT_TRUE(probe->WaitForValue("text", "typed pasted")) << probe->Summary();
  EXPECT_TRUE(Eventually(shell(), [&] { return !MenuShown() && gtk_window_is_active(NativeOf(*window)); }));
  EXPECT_EQ(blurred, 0);
  EXPECT_EQ(probe->Count("blur"), 0u) << "the page never lost the focus";

  // A real loss of focus still counts.
  auto other = Open(ProbeOptions("/"));
  OnMain([&] { other->Show(); });
  EXPECT_TRUE(Eventually(shell(), [&] { return blurred == 1; }));
}

TEST_F(PopupMenuTest, AFocusThatLeavesWhileTheMenuIsOpenCountsAsLostOnceItCloses) {
  harness.Start();
  ASSERT_NO_FATAL_FAILURE(OpenMenuOverTypedText());
  auto other = Open(ProbeOptions("/"));
  OnMain([&] { other->Show(); });
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(blurred, 0);
  Xdotool("key Escape");
  EXPECT_TRUE(Eventually(shell(), [&] {
    return blurred == 1 && !MenuShown() && !gtk_window_is_active(NativeOf(*window));
  }));
  EXPECT_TRUE(probe->WaitFor("blur", 1, 5s)) << "the page hears of it too";
}

TEST_F(GtkShellTest, AnEscapeThePageLeavesAloneAsksAPanelWindowToClose) {
  harness.Start();
  struct Case {
    std::string url;
    bool panel;
    int closeRequests;
  };
  for (const auto& c : std::vector<Case>{{"/", true, 1}, {"/?keepEscape", true, 0}, {"/", false, 0}}) {
    auto options = ProbeOptions(c.url);
    options.panel = c.panel;
    auto window = Open(options);
    std::atomic<int> asked = 0;
    std::atomic<bool> ready = false;
    OnMain([&] {
      window->OnClose([&] {
        ++asked;
        return true;
      });
      window->OnReadyToShow([&] { ready = true; });
      window->Show();
    });
    ASSERT_TRUE(Eventually(shell(), [&] { return ready && gtk_window_is_active(NativeOf(*window)); }));
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    if (c.closeRequests > 0) {
      EXPECT_TRUE(Eventually(shell(), [&] { return asked > 0; }, 5s)) << c.url;
    }
    std::this_thread::sleep_for(c.closeRequests > 0 ? 200ms : 1500ms);
    EXPECT_EQ(asked, c.closeRequests) << c.url << (c.panel ? " in a panel" : "");
    OnMain([&] { window->Hide(); });
  }
}

TEST_F(GtkShellTest, NavigationsAwayAndNewWindowsAreRefused) {
  harness.Start();
  auto window = OpenLoading(ProbeOptions("/?leave"));
  EXPECT_EQ(probe->WaitFor("opened"), json(true));
  EXPECT_EQ(probe->WaitFor("stayed"), json("app://localhost/?leave"));
}

TEST_F(GtkShellTest, ScreensAreTheMonitorsOfTheDisplayWithTheirWorkAreas) {
  harness.Start();
  OnMain([&] {
    const shell::Display primary = shell().PrimaryDisplay();
    EXPECT_EQ(primary.bounds, (shell::Rect{0, 0, 1920, 1080}));
    // The tray host reserves its strip at the top.
    EXPECT_EQ(primary.workArea, (shell::Rect{0, 24, 1920, 1056}));
    EXPECT_EQ(shell().DisplayMatching({100, 100, 10, 10}), primary);
    EXPECT_EQ(shell().DisplayMatching({5000, 5000, 10, 10}), primary);
  });
}

TEST_F(GtkShellTest, TheTrayIconEmbedsInTheTrayHostAndAnswersOnlyALeftClick) {
  harness.Start();
  std::shared_ptr<shell::Tray> tray;
  std::atomic<int> clicks = 0;
  OnMain([&] {
    auto made = shell().CreateTray(TrayOf(32));
    ASSERT_TRUE(made.ok()) << made.error().message;
    tray = *made;
    tray->OnClick([&] { ++clicks; });
  });
  ASSERT_TRUE(tray);
  // Embedded, and settled where the host placed it among its other icons:
  // the same place twice, a quarter of a second apart.
  shell::Rect bounds, before;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    std::this_thread::sleep_for(250ms);
    before = bounds;
    OnMain([&] { bounds = tray->Bounds(); });
  } while ((bounds.width == 0 || !(bounds == before)) && std::chrono::steady_clock::now() < deadline);
  ASSERT_GT(bounds.width, 0);
  // Embedded at the right end of the strip at the top of the screen.
  EXPECT_GT(bounds.x, 1920 - 100);
  EXPECT_LT(bounds.y + bounds.height, 30);

  const std::string at = std::to_string(bounds.x + bounds.width / 2) + " " + std::to_string(bounds.y + bounds.height / 2);
  ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 1").c_str()), 0);
  EXPECT_TRUE(Eventually(shell(), [&] { return clicks == 1; }));
  ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 3").c_str()), 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(clicks, 1);
  OnMain([&] {
    EXPECT_EQ(tray->ClickPoint(),
              (shell::Point{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2}));
  });

  // Both presses of a double click arrive; they make one click.
  ASSERT_EQ(std::system("xdotool click --repeat 2 --delay 80 1"), 0);
  EXPECT_TRUE(Eventually(shell(), [&] { return clicks == 2; }));
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(clicks, 2);

  OnMain([&] {
    tray->Destroy();
    EXPECT_EQ(tray->Bounds(), shell::Rect{});
    auto broken = TrayOf(32);
    broken.icon.rgba.pop_back();
    auto refused = shell().CreateTray(broken);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the icon picture is not valid");
  });
}

// The tray host's window, which owns the screen's tray selection.
Window TrayHostWindow(::Display* x) {
  return XGetSelectionOwner(x, XInternAtom(x, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x))).c_str(), False));
}

// How many pixels of the screen within the rectangle have the colour, give
// or take a little for the scaling of the picture.
int PixelsOfColour(const shell::Rect& area, std::array<int, 3> colour) {
  shell::gtk::Object<GdkPixbuf> shot(
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width, area.height));
  if (!shot) return 0;
  int found = 0;
  const int stride = gdk_pixbuf_get_rowstride(shot.get()), channels = gdk_pixbuf_get_n_channels(shot.get());
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const guint8* px = gdk_pixbuf_get_pixels(shot.get()) + y * stride + x * channels;
      found += std::abs(px[0] - colour[0]) < 8 && std::abs(px[1] - colour[1]) < 8 && std::abs(px[2] - colour[2]) < 8;
    }
  }
  return found;
}

// A window manager that puts a window elsewhere (sway centres one) leaves
// the page pointing at nothing: the page is told while it stands elsewhere,
// whether the window was made at its place (as the page host makes the
// panel at its first opening) or put there since.
TEST_F(GtkShellTest, APageIsToldWhileTheWindowManagerHasItsWindowElsewhereThanItWasPut) {
  harness.Start();
  auto options = ProbeOptions("/?displaced");
  options.position = shell::Point{200, 150};
  auto window = OpenLoading(options);
  ASSERT_TRUE(probe->WaitFor("runtime"));
  OnMain([&] { window->Show(); });
  ASSERT_TRUE(Eventually(shell(), [&] {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(NativeOf(*window)));
    int x = 0, y = 0;
    if (native && gdk_window_is_viewable(native)) gdk_window_get_root_origin(native, &x, &y);
    return x == 200 && y == 150;
  }));
  Xdotool("search --onlyvisible --name '^probe$' windowmove %@ 700 400");
  EXPECT_EQ(probe->WaitFor("displaced", 1), json(true));
  // Put somewhere anew, it stands there, until the window manager moves it.
  OnMain([&] { window->SetPosition(260, 150); });
  EXPECT_EQ(probe->WaitFor("displaced", 2), json(false));
  Xdotool("search --onlyvisible --name '^probe$' windowmove %@ 700 400");
  EXPECT_EQ(probe->WaitFor("displaced", 3), json(true));
}

// A light theme in a dark tray must not give a black icon on black: the host
// publishes the colour its icons should have.
TEST_F(GtkShellTest, ATemplateXEmbedIconTakesTheForegroundColourTheTrayHostPublishes) {
  harness.Start();
  std::shared_ptr<shell::Tray> tray;
  OnMain([&] {
    auto made = shell().CreateTray(TrayOf(32));
    ASSERT_TRUE(made.ok()) << made.error().message;
    tray = *made;
  });
  shell::Rect bounds;
  ASSERT_TRUE(Eventually(shell(), [&] {
    bounds = tray->Bounds();
    return bounds.width > 0;
  }));
  ::Display* x = XOpenDisplay(nullptr);
  ASSERT_TRUE(x);
  const Window host = TrayHostWindow(x);
  ASSERT_NE(host, 0u);
  const Atom colours = XInternAtom(x, "_NET_SYSTEM_TRAY_COLORS", False);
  // Foreground, error, warning and success, 16 bits a channel.
  const long published[12] = {0xffff, 0x8080, 0x0000, 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0};
  XChangeProperty(x, host, colours, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(published),
                  12);
  XFlush(x);
  EXPECT_TRUE(Eventually(shell(), [&] { return PixelsOfColour(tray->Bounds(), {255, 128, 0}) > 20; }, 10s));

  // A host that stops publishing leaves the desktop's rule: black on this light one.
  XDeleteProperty(x, host, colours);
  XFlush(x);
  EXPECT_TRUE(Eventually(shell(), [&] {
    const shell::Rect now = tray->Bounds();
    return PixelsOfColour(now, {255, 128, 0}) == 0 && PixelsOfColour(now, {0, 0, 0}) > 20;
  }, 10s));
  XCloseDisplay(x);
  OnMain([&] { tray->Destroy(); });
}

TEST_F(GtkShellTest, ATemplateTrayPictureIsDrawnWhiteOnADarkDesktopAndBlackOtherwise) {
  harness.Start();
  OnMain([&] {
    GtkSettings* settings = gtk_settings_get_default();
    gchar* theme = nullptr;
    gboolean preferDark = FALSE;
    g_object_get(settings, "gtk-theme-name", &theme, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
    struct Case {
      const char* theme;
      gboolean preferDark;
      bool dark;
    };
    for (const auto& c : std::vector<Case>{
             {"Adwaita", FALSE, false}, {"Adwaita-dark", FALSE, true}, {"HighContrast", TRUE, true}, {"Arc-Dark", FALSE, true}}) {
      g_object_set(settings, "gtk-theme-name", c.theme, "gtk-application-prefer-dark-theme", c.preferDark, nullptr);
      EXPECT_EQ(shell::gtk::PrefersDark(settings), c.dark) << c.theme;
    }
    g_object_set(settings, "gtk-theme-name", theme, "gtk-application-prefer-dark-theme", preferDark, nullptr);
    g_free(theme);

    shell::gtk::Object<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1));
    guint8* px = gdk_pixbuf_get_pixels(picture.get());
    const guint8 pixels[] = {10, 200, 30, 255, 0, 0, 0, 0};
    std::copy(std::begin(pixels), std::end(pixels), px);
    for (bool white : {true, false}) {
      auto recoloured = shell::gtk::Recoloured(picture.get(), white);
      const guint8* out = gdk_pixbuf_get_pixels(recoloured.get());
      const guint8 shade = white ? 255 : 0;
      EXPECT_EQ(std::vector<guint8>(out, out + 8), (std::vector<guint8>{shade, shade, shade, 255, shade, shade, shade, 0}));
    }
  });
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(GtkShellTest, TheSymbolicIconIsWrittenToTheRuntimeFolderOnlyWhenItDiffersAndAnIconThemeFindsItThere) {
  gchar* made = g_dir_make_tmp("stillwend-runtime.XXXXXX", nullptr);
  ASSERT_TRUE(made);
  const std::filesystem::path runtime(made);
  g_free(made);
  const auto inTheme = runtime / "icons" / "hicolor" / "symbolic" / "apps" / "com.fenmarsh.stillwend-symbolic.svg";
  const auto loose = runtime / "icons" / "com.fenmarsh.stillwend-symbolic.svg";

  auto icon = shell::gtk::PrepareSymbolicIcon(runtime);
  ASSERT_TRUE(icon) << icon.error().message;
  EXPECT_EQ(icon->name, "com.fenmarsh.stillwend-symbolic");
  EXPECT_EQ(icon->themePath, (runtime / "icons").string());
  const std::string carried = ReadAll(inTheme);
  EXPECT_NE(carried.find("<svg"), std::string::npos);
  EXPECT_EQ(ReadAll(loose), carried);

  // The same bytes are left alone; others, the start puts right.
  const auto written = std::filesystem::last_write_time(inTheme);
  std::filesystem::last_write_time(inTheme, written - std::chrono::hours(1));
  std::ofstream(loose, std::ios::binary | std::ios::trunc) << "<svg/>";
  ASSERT_TRUE(shell::gtk::PrepareSymbolicIcon(runtime));
  EXPECT_EQ(std::filesystem::last_write_time(inTheme), written - std::chrono::hours(1));
  EXPECT_EQ(ReadAll(loose), carried);

  // Looked up as GTK-based bars look it up, with the folder added to the
  // theme's: found, and symbolic, so drawn in the bar's text colour.
  harness.Start();
  OnMain([&] {
    GtkIconTheme* theme = gtk_icon_theme_new();
    gtk_icon_theme_append_search_path(theme, icon->themePath.c_str());
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, icon->name.c_str(), 24, GtkIconLookupFlags(0));
    ASSERT_TRUE(info);
    EXPECT_EQ(std::filesystem::path(gtk_icon_info_get_filename(info)).parent_path().parent_path().parent_path(),
              runtime / "icons" / "hicolor");
    EXPECT_TRUE(gtk_icon_info_is_symbolic(info));
    g_object_unref(info);
    g_object_unref(theme);
  });

  // A folder that cannot be written is told, not hidden.
  std::filesystem::remove_all(runtime / "icons");
  std::ofstream(runtime / "icons") << "a file where the folder goes";
  auto refused = shell::gtk::PrepareSymbolicIcon(runtime);
  EXPECT_FALSE(refused);
  std::filesystem::remove_all(runtime);
}

TEST(NotifierItemListing, AWatchersEntryNamesTheItemByItsNameOrItsConnectionWithOrWithoutAPath) {
  struct Case {
    const char* entry;
    bool ours;
  };
  for (const auto& c : std::vector<Case>{{"org.kde.StatusNotifierItem-7-1", true},
                                         {"org.kde.StatusNotifierItem-7-1/StatusNotifierItem", true},
                                         {":1.42/StatusNotifierItem", true},
                                         {":1.42@/StatusNotifierItem", true},
                                         {":1.42", true},
                                         {":1.421/StatusNotifierItem", false},
                                         {"org.kde.StatusNotifierItem-7-12", false},
                                         {":1.4/StatusNotifierItem", false},
                                         {"", false}}) {
    EXPECT_EQ(shell::gtk::ListsItem(c.entry, "org.kde.StatusNotifierItem-7-1", ":1.42"), c.ours) << c.entry;
  }
  EXPECT_FALSE(shell::gtk::ListsItem(":1.42/StatusNotifierItem", "", ""));
}

TEST_F(GtkShellTest, ResumingFromSleepReachesTheListenersAndGoingToSleepDoesNot) {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  if (!address) GTEST_SKIP() << "no stand-in system bus";
  std::atomic<int> resumed = 0;
  shell().OnResume([&] { ++resumed; });
  harness.Start();

  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_TRUE(bus) << error->message;
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(owned) << error->message;
  g_variant_unref(owned);
  auto prepare = [&](bool sleeping) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  };
  // The shell subscribes once its own connection is up.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (resumed == 0 && std::chrono::steady_clock::now() < deadline) {
    prepare(true);
    prepare(false);
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_GT(resumed, 0);
  const int before = resumed;
  prepare(true);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(resumed, before);
  g_object_unref(bus);
}

// Set later, the environment could be read by a thread of the libraries while
// it changes.
TEST(GtkShellEnvironment, IsSetForTheLibrariesWhenTheShellIsMadeBeforeItRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("GDK_GL");
        unsetenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
        auto shell = shell::CreateDesktopShell();
        const char* gl = std::getenv("GDK_GL");
        const char* monitor = std::getenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR");
        std::_Exit(gl && std::string(gl) == "disable" && monitor && std::string(monitor) == "1" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace stillwend::testing
