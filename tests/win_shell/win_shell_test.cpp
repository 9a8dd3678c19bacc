// The Windows backend's own promises, over the WebView2 test double: pages
// from memory on one origin and nothing else, the runtime before the page's
// scripts, calls and events both ways, windows that appear once their page is
// ready, the page's own background, navigation and new windows refused, no
// browser features, the grace that ends the environment, an environment that
// cannot be made, an engine that fails, and the focus.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "shell/page_events.hpp"
#include "shell/win/screens.hpp"
#include "win_harness.hpp"

#include <shellapi.h>

namespace stillwend::testing {
namespace {

using shell::EnginePolicy;
using shell::win::WebWindow;
using shell::win::WinShell;
using webview2::View;

// The first test compares the served body with this text exactly, so the registration and the
// expectation share one constant. The same holds for the script below.
constexpr std::string_view kIndexHtml = "<!doctype html><title>index</title><script src=app.js></script>";
constexpr std::string_view kAppJs = "document.title = 'app';";
// No trailing slash, so a test can append a path, a query or nothing. The .invalid domain is
// reserved and does not resolve, so a request that escaped to the network could not find a real
// server behind this name.
const std::wstring kOrigin = L"https://app.stillwend.invalid";

// The target of page calls. "Args" hands the argument list back unchanged, so a reply shows that
// it survived the trip; another method name gives an error whose text the test expects word for
// word in the reply.
class Echo : public shell::Bindable {
 public:
  Result<nlohmann::ordered_json> Invoke(std::string_view method, const nlohmann::json& args) override {
    if (method != "Args") return Error{"unknown method: Echo." + std::string(method)};
    return nlohmann::ordered_json(args);
  }
};

// Pages are registered in the constructor, before the test body runs, but the harness is not
// started here: each test calls Start itself, so that it can first bind objects, declare events or
// set how the runtime behaves.
class WinShellTest : public ::testing::Test {
 protected:
  // The grace goes straight to the harness, which is built before this body uses the shell. A
  // derived fixture passes a shorter one to keep its waits brief.
  explicit WinShellTest(std::chrono::milliseconds grace = std::chrono::milliseconds(300)) : harness(grace) {
    shell().RegisterPages({{"/index.html", "text/html", kIndexHtml},
                           {"/app.js", "text/javascript", kAppJs},
                           {"/notification.html", "text/html", "<!doctype html><title>card</title>"}});
    shell().OnAllWindowsClosed([] {});
  }

  shell::win::WinShell& shell() { return harness.Shell(); }
  webview2::Runtime& runtime() { return harness.Runtime(); }
  // Blocks until the work has run, which is why the lambdas may capture locals by reference and
  // why results can be read on the next line. A failed ASSERT inside such a lambda leaves only the
  // lambda; the test goes on after it.
  bool OnMain(const std::function<void()>& work) { return shell().RunOnMainAndWait(work); }

  // Makes a window and asks for it to be shown without activation. The defaults are set first and
  // `adjust` runs last, so a test can override each of them. The window is not on screen yet when
  // this returns: its page still has to become ready.
  std::shared_ptr<shell::Window> Show(std::string url, const std::function<void(shell::WindowOptions&)>& adjust = {}) {
    shell::WindowOptions options;
    options.url = std::move(url);
    options.width = 300;
    options.height = 200;
    options.hidden = true;
    options.frameless = true;
    if (adjust) adjust(options);
    std::shared_ptr<shell::Window> window;
    // Created and asked to show in one piece of work, so nothing else on the main thread comes
    // between the two.
    OnMain([&] {
      window = shell().CreateWindow(options);
      window->ShowInactive();
    });
    return window;
  }

  // Waits on the main thread's state until `done` holds; false when it never does.
  bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The condition is tried before the clock is looked at, so it runs at least once even with a
    // limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Starts false for each round: if the work could not be run on the main thread, the round
      // counts as not held. The sleep below is on the test's thread, which leaves the main thread
      // free to handle messages between two looks.
      bool held = false;
      OnMain([&] { held = done(); });
      if (held) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The messages the shell posted to a page, parsed.
  std::vector<nlohmann::json> ToPage(const std::shared_ptr<View>& view) {
    // Parsed copies, so the caller can compare them off the main thread. The view's own list is
    // left as it is; a test that wants only later messages clears it. Text that is not JSON makes
    // the parser throw.
    std::vector<nlohmann::json> out;
    OnMain([&] {
      for (const auto& text : view->toPage) out.push_back(nlohmann::json::parse(text));
    });
    return out;
  }

  WinHarness harness;
};

TEST_F(WinShellTest, PagesAreServedFromMemoryOnTheProgramsOriginAndNothingElse) {
  harness.Start();
  // The query plays no part in finding the page: "/?from=tray" is answered with the content of
  // /index.html, while the document's address keeps the query for the page to read.
  auto window = Show("/?from=tray");
  auto view = harness.LoadedView(*window);
  ASSERT_TRUE(view);

  OnMain([&] {
    ASSERT_EQ(view->documents.size(), 1u);
    const webview2::Document& page = view->documents.front();
    EXPECT_EQ(page.uri, kOrigin + L"/?from=tray");
    ASSERT_TRUE(page.served.has_value());
    EXPECT_EQ(page.served->status, 200);
    EXPECT_EQ(page.served->body, kIndexHtml);
    EXPECT_EQ(page.served->headers, L"Content-Type: text/html");

    struct Case {
      std::wstring uri;
      int status;
      std::string_view body;
    };
    // On the program's origin an unknown path gives 404; another origin gives 403. The host ending
    // in .invalid.example.com begins with the program's whole origin, so a plain prefix comparison
    // would let it through, and http with the right host is still another origin. "/../app.js" is
    // not resolved to "/app.js".
    for (const auto& c : std::vector<Case>{
             {kOrigin + L"/app.js", 200, kAppJs},
             {kOrigin + L"/app.js?v=2", 200, kAppJs},
             {kOrigin + L"/missing.js", 404, ""},
             {kOrigin + L"/../app.js", 404, ""},
             {L"https://example.com/app.js", 403, ""},
             {L"https://app.stillwend.invalid.example.com/app.js", 403, ""},
             {L"http://app.stillwend.invalid/app.js", 403, ""},
             {L"https://localhost:5173/app.js", 403, ""},
         }) {
      auto served = view->Fetch(c.uri);
      // An empty result means that nobody in the program answered, and the engine would then have
      // fetched the address itself. Even a refusal must therefore be a response.
      ASSERT_TRUE(served.has_value()) << shell::win::Narrow(c.uri) << ": went to the network";
      EXPECT_EQ(served->status, c.status) << shell::win::Narrow(c.uri);
      EXPECT_EQ(served->body, c.body) << shell::win::Narrow(c.uri);
    }
  });
}

TEST_F(WinShellTest, TheRuntimeIsInPlaceBeforeAnyPageScriptRuns) {
  harness.Start();
  auto window = Show("/");
  auto view = harness.LoadedView(*window);
  ASSERT_TRUE(view);
  OnMain([&] {
    const auto& before = view->documents.front().scriptsBefore;
    // Exactly one script, since no event was sent before the page was made. With events waiting, a
    // second script follows the runtime, as a later test shows.
    ASSERT_EQ(before.size(), 1u);
    const std::string runtime = shell::win::Narrow(before.front());
    // Only key parts of the runtime are looked for, so its wording may change as long as these
    // names stay.
    for (std::string_view part : {"window.host", "call", "once", "holdReady", R"(platform: "win32")", "chrome.webview"}) {
      EXPECT_NE(runtime.find(part), std::string::npos) << part;
    }
    EXPECT_FALSE(view->devTools);
  });
}

TEST_F(WinShellTest, CallsAndEventsGoBothWaysAndOnlyWithTheProgramsOwnPage) {
  // Bound and declared before the harness starts, so the object and both event names are known by
  // the time a page can call or listen.
  shell().Bind("Echo", std::make_shared<Echo>());
  shell().DeclareEvent("state:changed");
  shell().DeclareEvent("panel:placed");
  harness.Start();
  auto window = Show("/");
  auto other = Show("/notification.html");
  auto view = harness.LoadedView(*window);
  auto otherView = harness.LoadedView(*other);
  ASSERT_TRUE(view && otherView);

  // Before the page has loaded, each event is held, the latest of each name;
  // once it has, they reach it, whether or not it is ready to be shown.
  EXPECT_FALSE(shell().Broadcast("state:changed", R"({"n":1})"));
  // Replaces n 1, which was still held: the page later receives n 2 alone, followed by
  // panel:placed.
  EXPECT_FALSE(shell().Broadcast("state:changed", R"({"n":2})"));
  OnMain([&] { EXPECT_FALSE(window->Send("panel:placed", R"({"caret":"bottom"})")); });
  OnMain([&] { EXPECT_TRUE(view->toPage.empty()); });
  // Atomic because the callback sets it on the main thread while the test's thread reads it.
  std::atomic<bool> ready = false;
  OnMain([&] {
    window->OnReadyToShow([&] { ready = true; });
    view->Says(R"({"kind":"loaded"})");
  });
  // "loaded" only opens the way for events. The window's readiness is a separate message, so the
  // callback must not have run yet.
  EXPECT_FALSE(ready);
  EXPECT_EQ(ToPage(view), (std::vector<nlohmann::json>{
                              {{"kind", "event"}, {"name", "state:changed"}, {"payload", {{"n", 2}}}},
                              {{"kind", "event"}, {"name", "panel:placed"}, {"payload", {{"caret", "bottom"}}}},
                          }));
  OnMain([&] {
    view->toPage.clear();
    view->Says(R"({"kind":"ready"})");
  });
  EXPECT_TRUE(ready);

  // Once loaded, an event goes at once, and one sent to a window reaches it
  // alone; a page that says it is ready has loaded.
  EXPECT_FALSE(shell().Broadcast("state:changed", R"({"n":3})"));
  // This page says "ready" without having said "loaded" first. The event sent to it next must not
  // turn up in the first view, whose list should hold n 3 and nothing else.
  OnMain([&] { otherView->Says(R"({"kind":"ready"})"); });
  OnMain([&] { EXPECT_FALSE(other->Send("panel:placed", "{}")); });
  EXPECT_EQ(ToPage(view), (std::vector<nlohmann::json>{
                              {{"kind", "event"}, {"name", "state:changed"}, {"payload", {{"n", 3}}}}}));

  // Calls, answered to the page that asked; messages from elsewhere are not heard.
  OnMain([&] {
    // Five messages, two answers. Call 7 succeeds and call 8 names an unknown method, which is
    // still answered, with an error. Call 9 comes from another origin, call 10 has no args and the
    // last is not JSON: these three get no reply at all.
    view->toPage.clear();
    view->Says(R"({"kind":"call","id":7,"name":"Echo.Args","args":[1,"two"]})");
    view->Says(R"({"kind":"call","id":8,"name":"Echo.Nope","args":[]})");
    view->SaysFrom(L"https://example.com/", R"({"kind":"call","id":9,"name":"Echo.Args","args":[]})");
    view->Says(R"({"kind":"call","id":10,"name":"Echo.Args"})");
    view->Says("not json");
  });
  ASSERT_TRUE(Eventually([&] { return view->toPage.size() >= 2; }));
  // Two replies are already there. The extra pause gives a wrong third one time to arrive, since
  // otherwise its absence would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto replies = ToPage(view);
  // The replies may come in either order, so they are put in the order of their ids before the
  // comparison.
  std::sort(replies.begin(), replies.end(), [](const auto& a, const auto& b) { return a["id"] < b["id"]; });
  EXPECT_EQ(replies, (std::vector<nlohmann::json>{
                         {{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", {1, "two"}}},
                         {{"kind", "reply"}, {"id", 8}, {"ok", false}, {"error", "unknown method: Echo.Nope"}},
                     }));
}

TEST_F(WinShellTest, APanelClosesOnAnUnhandledEscapeAndAFittedWindowTakesItsContentsHeight) {
  harness.Start();
  // The window starts 200 high from the fixture's defaults. With fitContent its page decides the
  // height, up to maxHeight.
  auto panel = Show("/", [](shell::WindowOptions& o) {
    o.panel = true;
    o.fitContent = true;
    o.maxHeight = 600;
  });
  auto view = harness.LoadedView(*panel);
  ASSERT_TRUE(view);
  OnMain([&] {
    view->Says(R"({"kind":"ready"})");
    view->Says(R"({"kind":"size","width":300,"height":420})");
  });
  OnMain([&] {
    EXPECT_EQ(panel->Bounds().height, 420);
    // Sized again from outside, it keeps what its page asked for.
    panel->SetContentSize(300, 427);
    EXPECT_EQ(panel->Bounds().height, 420);
    // Far above the limit, so the height stops at 600 and not at 5000.
    view->Says(R"({"kind":"size","width":300,"height":5000})");
  });
  OnMain([&] {
    EXPECT_EQ(panel->Bounds().height, 600);
    // Text at 150 %: the page's pixels are larger than the screen's.
    view->rasterizationScale = 1.5;
    // 200 page pixels at a scale of 1.5 make 300 screen pixels, which is below the limit of 600
    // and so is taken in full.
    view->Says(R"({"kind":"size","width":300,"height":200})");
  });
  OnMain([&] {
    EXPECT_EQ(panel->Bounds().height, 300);
    view->Says(R"({"kind":"escape"})");
  });
  OnMain([&] { EXPECT_TRUE(panel->IsClosed()); });

  // So are sizes asked from outside.
  auto card = Show("/notification.html");
  auto cardView = harness.LoadedView(*card);
  ASSERT_TRUE(cardView);
  // The card has no fitContent, so a size from outside is applied, unlike the panel's above. It is
  // given in page pixels as well: 300 by 200 at 1.5 becomes 450 by 300 on the screen.
  OnMain([&] {
    cardView->rasterizationScale = 1.5;
    card->SetContentSize(300, 200);
    EXPECT_EQ(card->Bounds().width, 450);
    EXPECT_EQ(card->Bounds().height, 300);
  });
}

TEST_F(WinShellTest, TheViewTakesThePagesOwnBackgroundInTheAppsThemeAndFollowsIt) {
  constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // Writes the per-user value that tells Windows programs which theme to use: 0 for dark, 1 for
  // light. Writing it sends no message to any window, so a running window has to be told
  // separately.
  auto setLight = [&](DWORD light) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light),
              ERROR_SUCCESS);
  };
  // Set before the view exists, so that the first background is already the dark one and no change
  // of theme is needed to get it.
  setLight(0);
  harness.Start();
  // Transparent is asked for on purpose: the expected colours below still have an alpha of 255, so
  // the view is painted opaque in the page's colour.
  auto window = Show("/", [](shell::WindowOptions& o) { o.transparent = true; });
  auto view = harness.LoadedView(*window);
  ASSERT_TRUE(view);
  auto rgba = [](COREWEBVIEW2_COLOR c) { return std::vector<int>{c.R, c.G, c.B, c.A}; };
  OnMain([&] { EXPECT_EQ(rgba(view->background), (std::vector<int>{0x22, 0x20, 0x1b, 255})) << "dark"; });
  setLight(1);
  OnMain([&] {
    // The message Windows sends when the theme colours change. SendMessage on the window's own
    // thread calls its procedure directly and returns when it is done, so the new colour can be
    // checked on the next line.
    SendMessageW(static_cast<WebWindow&>(*window).Handle(), WM_SETTINGCHANGE, 0,
                 reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_EQ(rgba(view->background), (std::vector<int>{0xf6, 0xf1, 0xe7, 255})) << "light";
  });
}

TEST_F(WinShellTest, APageIsNotABrowserItsMenuComesOnlyInEditableText) {
  harness.Start();
  auto window = Show("/");
  auto view = harness.LoadedView(*window);
  ASSERT_TRUE(view);
  OnMain([&] {
    EXPECT_FALSE(view->devTools);
    EXPECT_FALSE(view->acceleratorKeys) << "reload, print, find and zoom keys";
    EXPECT_FALSE(view->generalAutofill);
    EXPECT_FALSE(view->passwordAutosave);
    EXPECT_FALSE(view->pinchZoom);
    EXPECT_FALSE(view->swipeNavigation);
    EXPECT_FALSE(view->reputationChecking) << "SmartScreen looks up the program's own pages";
    // The argument says whether the click was in editable text, and the result whether a menu may
    // appear.
    EXPECT_FALSE(view->ContextMenu(false)) << "a right click on the page";
    EXPECT_TRUE(view->ContextMenu(true)) << "a right click in a text field";
  });
}

TEST_F(WinShellTest, NavigationOffTheOriginAndNewWindowsAreRefused) {
  harness.Start();
  auto window = Show("/");
  auto view = harness.LoadedView(*window);
  ASSERT_TRUE(view);
  OnMain([&] {
    struct Case {
      std::wstring uri;
      bool allowed;
    };
    // The bare origin without a slash is allowed. Two of the refused hosts begin with the full
    // text of the origin and differ only in what follows, so the check has to end where the host
    // ends. Even about:blank is refused.
    for (const auto& c : std::vector<Case>{
             {kOrigin + L"/notification.html?key=blink", true},
             {kOrigin, true},
             {L"https://example.com/", false},
             {L"https://app.stillwend.invalid.example.com/", false},
             {L"https://app.stillwend.invalidx/", false},
             {L"http://app.stillwend.invalid/", false},
             {L"file:///C:/Windows/win.ini", false},
             {L"about:blank", false},
         }) {
      EXPECT_EQ(view->Navigates(c.uri), c.allowed) << shell::win::Narrow(c.uri);
    }
    // Eight addresses less the two allowed ones: each refusal is recorded once.
    EXPECT_EQ(view->refused.size(), 6u);
    // Counted before the two requests for a new window. Both are taken over by the shell,
    // including the one for the program's own page, and neither may lead to another view.
    const std::size_t views = runtime().views.size();
    EXPECT_TRUE(view->Opens(L"https://example.com/"));
    EXPECT_TRUE(view->Opens(kOrigin + L"/index.html"));
    EXPECT_EQ(runtime().views.size(), views);
  });
}

class WinShellGraceTest : public WinShellTest {
 protected:
  // kGrace can be passed to the base constructor although the base is built first, because it is a
  // static constant and not a member of the object.
  WinShellGraceTest() : WinShellTest(kGrace) {}
  static constexpr std::chrono::milliseconds kGrace{200};
};

TEST_F(WinShellGraceTest, TheEnvironmentEndsAGraceAfterTheLastPageLeavesTheScreenAndComesBackForTheNext) {
  harness.Start();
  auto window = Show("/");
  auto first = harness.LoadedView(*window);
  ASSERT_TRUE(first);

  // On screen, the page keeps it past any grace.
  std::this_thread::sleep_for(kGrace * 3);
  OnMain([&] {
    EXPECT_EQ(runtime().environmentsAlive, 1);
    EXPECT_FALSE(first->closed);
    window->Hide();
  });
  // Hiding starts the grace. The end is polled for and not timed exactly, so a slow machine does
  // not fail the test.
  ASSERT_TRUE(Eventually([&] { return runtime().environmentsAlive == 0; })) << "the environment outlived its grace";
  OnMain([&] {
    EXPECT_TRUE(first->closed);
    EXPECT_EQ(runtime().controllersAlive, 0);
    window->ShowInactive();
  });
  auto second = harness.LoadedView(*window);
  ASSERT_TRUE(second);
  // A new view in the same window, not the old one revived. environmentsMade counts all those ever
  // made, so 2 means that one ended and one more was made for this page.
  OnMain([&] {
    EXPECT_NE(second, first);
    EXPECT_EQ(runtime().environmentsMade, 2);
  });

  // Closing the last window ends it too.
  OnMain([&] { window->Close(); });
  EXPECT_TRUE(Eventually([&] { return runtime().environmentsAlive == 0 && runtime().controllersAlive == 0; }));
}

TEST_F(WinShellGraceTest, AnEnvironmentLetGoIsKeptUntilItsBrowserHasEndedAndServesAPageNeededMeanwhile) {
  // From here the browser's end is under the test's control: it comes only with BrowsersExit
  // below. This opens the gap between closing the views and the browser being gone.
  harness.Runtime().browsersExitAtOnce = false;
  harness.Start();
  auto window = Show("/");
  ASSERT_TRUE(harness.LoadedView(*window));
  OnMain([&] { window->Hide(); });
  ASSERT_TRUE(Eventually([&] { return runtime().controllersAlive == 0; })) << "the grace did not end";
  // The controllers are gone once the grace has ended. A further grace passes here, and the
  // environment must still be held, because its browser has not ended.
  std::this_thread::sleep_for(kGrace);
  OnMain([&] {
    EXPECT_EQ(runtime().environmentsAlive, 1) << "let go before its browser ended";
    window->ShowInactive();
  });
  auto again = harness.LoadedView(*window);
  ASSERT_TRUE(again);
  OnMain([&] {
    // Still one: the page that came back was given the environment being let go, not a second one
    // started beside a browser that was still running.
    EXPECT_EQ(runtime().environmentsMade, 1);
    window->Hide();
  });
  // Hidden again, the page goes after a new grace. Only then is the browser ended, and the
  // environment must follow it.
  ASSERT_TRUE(Eventually([&] { return runtime().controllersAlive == 0; }));
  OnMain([&] { runtime().BrowsersExit(); });
  EXPECT_TRUE(Eventually([&] { return runtime().environmentsAlive == 0; }));
}

TEST_F(WinShellGraceTest, APageExpectedSoonMakesTheEnvironmentAheadOfIt) {
  harness.Start();
  // The expected time lies 100 ms beyond the lead, so the environment should be made shortly after
  // this call and well within the three seconds polled. No window exists in this test, so nothing
  // else asks for one.
  shell().ExpectPageIn(EnginePolicy::kLead + std::chrono::milliseconds(100));
  EXPECT_TRUE(Eventually([&] { return runtime().environmentsAlive == 1; }, std::chrono::seconds(3)));
  // Made ahead, it is not ended by the grace before the page comes.
  std::this_thread::sleep_for(kGrace * 3);
  OnMain([&] { EXPECT_EQ(runtime().environmentsAlive, 1); });
  // Takes the expectation back, so that the shell no longer waits for a page when the test ends.
  shell().ExpectPageIn(std::nullopt);
}

TEST_F(WinShellTest, AnEnvironmentThatCannotBeMadeLeavesPagesUnshownAndIsTriedAgainEachTime) {
  for (bool atOnce : {true, false}) {
    SCOPED_TRACE(atOnce ? "the loader fails at once" : "the environment fails later");
    // Hides the fixture's harness, which is not started in this test. A new one for each pass
    // keeps the first pass's failure and counts out of the second.
    WinHarness harness;
    harness.Shell().RegisterPages({{"/index.html", "text/html", kIndexHtml}});
    harness.Shell().OnAllWindowsClosed([] {});
    harness.Runtime().failure = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    harness.Runtime().failsAtOnce = atOnce;
    harness.Start();
    auto& shell = harness.Shell();

    // A Status that holds a value holds an error; an empty one means that none is known so far.
    // That is why an attempt still under way also reads as empty.
    Status prepared;
    shell.RunOnMainAndWait([&] { prepared = shell.PreparePages(); });
    if (!atOnce) {
      EXPECT_FALSE(prepared.has_value()) << "the first try is still under way";
      // The later failure needs time to arrive. The next call can then report it, with the same
      // message as the failure at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      shell.RunOnMainAndWait([&] { prepared = shell.PreparePages(); });
    }
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->message, "the WebView2 Runtime is not installed");

    std::shared_ptr<shell::Window> window;
    std::atomic<bool> ready = false;
    shell.RunOnMainAndWait([&] {
      shell::WindowOptions options;
      options.url = "/";
      options.hidden = true;
      window = shell.CreateWindow(options);
      window->OnReadyToShow([&] { ready = true; });
    });
    // A short wait of 200 ms, because here the expected outcome is that no view loads.
    EXPECT_FALSE(harness.LoadedView(*window, 1, std::chrono::milliseconds(200)));
    EXPECT_FALSE(ready);

    // Installed meanwhile: the next try finds it.
    shell.RunOnMainAndWait([&] { harness.Runtime().failure = S_OK; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A call may still report the earlier failure, so it is repeated until the error is gone or
    // five seconds have passed. The loop needs no sleep, since each call waits for its turn on the
    // main thread.
    do {
      shell.RunOnMainAndWait([&] { prepared = shell.PreparePages(); });
    } while (prepared && std::chrono::steady_clock::now() < deadline);
    EXPECT_FALSE(prepared.has_value());
    // A new window, to prove that pages really load again and not merely that the error has gone.
    auto card = std::shared_ptr<shell::Window>();
    shell.RunOnMainAndWait([&] {
      shell::WindowOptions options;
      options.url = "/";
      card = shell.CreateWindow(options);
    });
    EXPECT_TRUE(harness.LoadedView(*card));
  }
}

TEST_F(WinShellTest, ACardShowsOnTopWithoutTakingTheFocusAndWithoutATaskbarButton) {
  harness.Start();
  auto card = Show("/notification.html", [](shell::WindowOptions& o) {
    o.alwaysOnTop = true;
    o.skipTaskbar = true;
  });
  // The card reaches the screen only through this step: it was asked to show when it was made, but
  // waits for its page.
  harness.LoadPage(*card);
  OnMain([&] {
    const HWND hwnd = static_cast<shell::win::WebWindow&>(*card).Handle();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_NE(GetForegroundWindow(), hwnd);
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    // A tool window gets no taskbar button, which is how skipTaskbar shows in the window's style.
    EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION);
    // Nor later, when pointed at or clicked.
    EXPECT_TRUE(exStyle & WS_EX_NOACTIVATE);
    // Asks the window as a left click in its client area would. MA_NOACTIVATE refuses the
    // activation but still lets the click reach the window, so the card can be used without taking
    // the focus.
    EXPECT_EQ(SendMessageW(hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    EXPECT_TRUE(harness.Runtime().ViewIn(hwnd)->visibleBeforeWindow) << "the view turned visible after its window";
  });
}

TEST_F(WinShellTest, APanelHidesWhenTheUserWorksElsewhereButNotWhenTheFocusMovesIntoItsOwnView) {
  harness.Start();
  auto panel = Show("/", [](shell::WindowOptions& o) { o.panel = true; });
  std::atomic<bool> blurred = false;
  OnMain([&] {
    // Registered before the panel is shown, so a blur during its appearance would also be noticed.
    // The handler only records the call; nothing in this test hides the panel.
    panel->OnBlur([&] { blurred = true; });
    panel->Show();
  });
  harness.LoadPage(*panel);
  OnMain([&] {
    const HWND hwnd = static_cast<WebWindow&>(*panel).Handle();
    ASSERT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) << "a panel takes the focus";
    // The view's own window, as WebView2 makes it inside the panel.
    const HWND inner = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    // With WA_INACTIVE the last argument is the window that becomes active. This one is a child of
    // the panel, so the focus has not left it.
    SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(inner));
    EXPECT_FALSE(blurred) << "hidden as the focus went into its own view";
    DestroyWindow(inner);
    // A top-level window without owner, so it is not inside the panel. It is not shown: it only
    // has to be named as the window that takes over.
    const HWND elsewhere = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                           GetModuleHandleW(nullptr), nullptr);
    SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(elsewhere));
    EXPECT_TRUE(blurred);
    DestroyWindow(elsewhere);
    // Moved, the view is told, so that its popups and its place for
    // assistive technology follow.
    auto view = harness.Runtime().ViewIn(hwnd);
    // Cleared first, because placing the window earlier may have set it already; only the move
    // below can set it now.
    view->positionNotified = false;
    panel->SetPosition(40, 40);
    EXPECT_TRUE(view->positionNotified);
  });
}

// A panel that came up late after a cold start may never have become
// active, so it hears no deactivation: the foreground moving to another
// program's window hides it all the same.
TEST_F(WinShellTest, APanelHidesWhenAnotherProgramTakesTheForegroundEvenIfItNeverBecameActive) {
  harness.Start();
  auto panel = Show("/", [](shell::WindowOptions& o) { o.panel = true; });
  std::atomic<bool> blurred = false;
  OnMain([&] {
    panel->OnBlur([&] { blurred = true; });
    panel->Show();
  });
  harness.LoadPage(*panel);
  // Wine's desktop window belongs to its explorer, another program.
  const HWND another = GetDesktopWindow();
  DWORD process = 0;
  GetWindowThreadProcessId(another, &process);
  // A foreground window of this same program would not stand for another program's, and the rest
  // of the test would prove nothing.
  ASSERT_NE(process, GetCurrentProcessId());
  OnMain([&] {
    ASSERT_TRUE(IsWindowVisible(static_cast<WebWindow&>(*panel).Handle()));
    EXPECT_FALSE(blurred);
    // Raises the event by hand; the foreground itself does not move. The listener may hear of it
    // only once the main thread handles its messages, so the result is polled for below.
    NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, another, OBJID_WINDOW, CHILDID_SELF);
  });
  EXPECT_TRUE(Eventually([&] { return blurred.load(); }));
}

// Each way a page's engine fails, as the runtime reports it: the page comes
// back once; failing again before it was ready, its window closes, so that
// the scheduler's closed path runs. It is never shown meanwhile.
TEST(WinShellEngineFailure, APageWhoseEngineFailsIsLoadedAgainOnceAndItsWindowClosesAtTheSecondFailure) {
  using webview2::Runtime;
  struct Case {
    std::string name;
    // The ways of failing that the test triggers itself keep the normal wait, so that it does not
    // interfere. The page that never loads uses 300 ms, and there the expiry of the wait is the
    // failure.
    std::chrono::milliseconds loadWait;
    std::function<void(View&)> fail;  // none: the page never loads
    // The page came back after the first failure.
    std::function<bool(const Runtime&, HWND, const std::shared_ptr<View>&)> cameBack;
  };
  // For these failures the browser is still there, so the same view loads its page again.
  auto reloaded = [](const Runtime&, HWND, const std::shared_ptr<View>& first) { return first->reloaded; };
  const std::vector<Case> cases{
      {"its renderer ends", WinShell::kLoadWait,
       [](View& v) { v.Fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED); }, reloaded},
      {"its renderer hangs", WinShell::kLoadWait,
       [](View& v) { v.Fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE); }, reloaded},
      {"its navigation fails", WinShell::kLoadWait,
       [](View& v) {
         // The error is set only for this one navigation and cleared right after, so the reload
         // that should follow does not fail for the same reason.
         v.navigationsFail = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED;
         v.Navigates(v.Current());
         v.navigationsFail.reset();
       },
       reloaded},
      {"its page never loads", std::chrono::milliseconds(300), nullptr, reloaded},
      {"its browser ends", WinShell::kLoadWait,
       [](View& v) { v.Fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED); },
       [](const Runtime& runtime, HWND hwnd, const std::shared_ptr<View>& first) {
         auto now = runtime.ViewIn(hwnd);
         return now && now != first && !now->closed && !now->documents.empty() && runtime.environmentsMade == 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinHarness harness(std::chrono::milliseconds(300), c.loadWait);
    auto& shell = harness.Shell();
    shell.RegisterPages({{"/notification.html", "text/html", "<!doctype html><title>card</title>"}});
    shell.OnAllWindowsClosed([] {});
    harness.Start();
    std::shared_ptr<shell::Window> card;
    std::atomic<bool> closed = false, ready = false;
    // The callbacks are set before the card is asked to show, in the same piece of work, so
    // neither a close nor a ready can slip past them.
    shell.RunOnMainAndWait([&] {
      shell::WindowOptions options;
      options.url = "/notification.html";
      options.hidden = true;
      card = shell.CreateWindow(options);
      card->OnReadyToShow([&] { ready = true; });
      card->OnClosed([&] { closed = true; });
      card->ShowInactive();
    });
    auto first = harness.LoadedView(*card);
    ASSERT_TRUE(first);
    const HWND hwnd = static_cast<WebWindow&>(*card).Handle();
    // Looks the view up again each time, because a browser's end replaces it and the second
    // failure must strike the new one. For the page that never loads it does nothing and lets the
    // load wait run out.
    auto failNow = [&] {
      shell.RunOnMainAndWait([&] {
        if (!c.fail) return;
        auto view = harness.Runtime().ViewIn(hwnd);
        if (view && !view->closed) c.fail(*view);
      });
    };
    auto until = [&](const std::function<bool()>& done) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool held = false;
      // Runs the check on the main thread, then tests what it left in `held`. The same polling as
      // in the fixture, which this plain test does not have.
      while (!(shell.RunOnMainAndWait([&] { held = done(); }), held) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return held;
    };
    failNow();
    // A close ends the wait too, so a window closed too early is reported by the next check and
    // not after twenty seconds.
    if (!until([&] { return closed || c.cameBack(harness.Runtime(), hwnd, first); })) {
      ADD_FAILURE() << "never came back";
      continue;
    }
    EXPECT_FALSE(closed) << "closed at the first failure";
    failNow();
    EXPECT_TRUE(until([&] { return closed.load(); })) << "still open after the second failure";
    EXPECT_FALSE(ready);
    shell.RunOnMainAndWait([&] { EXPECT_EQ(harness.Runtime().controllersAlive, 0); });
  }
}

TEST_F(WinShellTest, APageThatLoadsItselfAgainIsNotReadyUntilItSaysSoAndGetsTheLatestEventsAgain) {
  shell().DeclareEvent("state:changed");
  harness.Start();
  auto window = Show("/");
  harness.LoadPage(*window);
  auto view = harness.LoadedView(*window);
  ASSERT_TRUE(view);
  EXPECT_FALSE(shell().Broadcast("state:changed", R"({"n":1})"));
  OnMain([&] {
    ASSERT_EQ(view->toPage.size(), 1u);
    view->toPage.clear();
    // Starts a new document in the same view, so what the shell knew about the old one, loaded and
    // ready, no longer holds. n 2 is sent in that gap and must wait for the next "loaded".
    ASSERT_TRUE(view->Navigates(view->Current()));  // the page reloads itself
  });
  EXPECT_FALSE(shell().Broadcast("state:changed", R"({"n":2})"));
  OnMain([&] {
    EXPECT_TRUE(view->toPage.empty()) << "sent to a page that has not loaded";
    view->Says(R"({"kind":"loaded"})");
  });
  EXPECT_EQ(ToPage(view), (std::vector<nlohmann::json>{
                              {{"kind", "event"}, {"name", "state:changed"}, {"payload", {{"n", 2}}}}}));
  // Nothing is broadcast between the two loads. n 2 had already been delivered to the previous
  // document, and the new one must still get it.
  OnMain([&] {
    view->toPage.clear();
    view->Navigates(view->Current());
    view->Says(R"({"kind":"loaded"})");
  });
  EXPECT_EQ(ToPage(view), (std::vector<nlohmann::json>{
                              {{"kind", "event"}, {"name", "state:changed"}, {"payload", {{"n", 2}}}}}))
      << "a page loaded anew gets the latest state again";
}

// Each new document of a page is handed the latest of each event after the
// runtime and before its own scripts, so that it starts from them; an event
// sent since takes the place of what was handed over.
TEST_F(WinShellTest, EachNewDocumentIsHandedTheLatestEventsAfterTheRuntime) {
  shell().DeclareEvent("state:changed");
  shell().DeclareEvent("panel:placed");
  harness.Start();
  std::shared_ptr<shell::Window> window;
  OnMain([&] {
    shell::WindowOptions options;
    options.url = "/";
    options.hidden = true;
    window = shell().CreateWindow(options);
    // Sent before the window is asked to show, while there is no document. state:changed comes
    // twice, so only n 2 should be left, and it is expected after panel:placed although its first
    // sending came earlier.
    for (const auto& [event, payload] : std::vector<std::pair<std::string, std::string>>{
             {"state:changed", R"({"n":1})"}, {"panel:placed", R"({"caret":"bottom"})"}, {"state:changed", R"({"n":2})"}}) {
      EXPECT_FALSE(window->Send(event, payload));
    }
    window->ShowInactive();
  });
  auto view = harness.LoadedView(*window);
  ASSERT_TRUE(view);
  const auto scriptsBefore = [&](std::size_t document) {
    std::vector<std::string> scripts;
    OnMain([&] {
      for (const auto& script : view->documents.at(document).scriptsBefore) scripts.push_back(shell::win::Narrow(script));
    });
    return scripts;
  };
  auto first = scriptsBefore(0);
  // The runtime is one script and all the waiting events together are a second one, joined without
  // a separator.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].find("window.host"), std::string::npos) << "the runtime comes first";
  EXPECT_EQ(first[1], shell::EventScript("panel:placed", R"({"caret":"bottom"})") +
                          shell::EventScript("state:changed", R"({"n":2})"));

  harness.LoadPage(*window);
  EXPECT_FALSE(shell().Broadcast("state:changed", R"({"n":3})"));
  const std::string now =
      shell::EventScript("panel:placed", R"({"caret":"bottom"})") + shell::EventScript("state:changed", R"({"n":3})");
  // The view keeps its start scripts in a list, with the text as the second part of each pair.
  // Replacing one takes a moment in WebView2, so the test waits until the new text is in place.
  // Still having two shows that the old text was removed and not just added to.
  ASSERT_TRUE(Eventually([&] { return view->scripts.size() == 2 && shell::win::Narrow(view->scripts[1].second) == now; }));
  OnMain([&] { ASSERT_TRUE(view->Navigates(view->Current())); });
  // The reload added a document at the end of the list, and its second script must carry n 3 where
  // the first document had n 2.
  auto reloaded = scriptsBefore(view->documents.size() - 1);
  ASSERT_EQ(reloaded.size(), 2u);
  EXPECT_EQ(reloaded[1], now);
}

// No runtime, an environment or a view that cannot be made: nothing shows
// (an empty window would stand there unpainted), and a card closes, so that
// the next countdown starts.
TEST(WinShellNoPage, WithoutAPageNoWindowShowsAndACardCloses) {
  struct Case {
    std::string name;
    HRESULT environment;
    bool atOnce;
    HRESULT controller;
  };
  // Three points of failure: the loader fails at once, the environment fails later, or the
  // environment is made and the view is refused. Each must end the same way for the user.
  for (const Case& c : std::vector<Case>{
           {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true, S_OK},
           {"a full disk", HRESULT_FROM_WIN32(ERROR_DISK_FULL), false, S_OK},
           {"no view", S_OK, true, E_ACCESSDENIED},
       }) {
    SCOPED_TRACE(c.name);
    WinHarness harness;
    auto& shell = harness.Shell();
    shell.RegisterPages({{"/index.html", "text/html", kIndexHtml}});
    shell.OnAllWindowsClosed([] {});
    harness.Runtime().failure = c.environment;
    harness.Runtime().failsAtOnce = c.atOnce;
    harness.Runtime().controllerFailure = c.controller;
    harness.Start();
    std::shared_ptr<shell::Window> panel, card;
    std::atomic<bool> cardClosed = false, panelShown = false;
    shell.RunOnMainAndWait([&] {
      shell::WindowOptions options;
      options.url = "/";
      options.hidden = true;
      options.panel = true;
      panel = shell.CreateWindow(options);
      // The panel answers a close by hiding, so it is expected to end hidden. The card has no such
      // handler, so for it the same failure ends in a real close.
      panel->OnClose([&] {
        panel->Hide();
        return true;
      });
      panel->Show();
      card = shell.CreateWindow(options);
      card->OnClosed([&] { cardClosed = true; });
      card->OnReadyToShow([] {});
    });
    const HWND hwnd = static_cast<WebWindow&>(*panel).Handle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool panelHidden = false;
    while (!(cardClosed && panelHidden) && std::chrono::steady_clock::now() < deadline) {
      shell.RunOnMainAndWait([&] {
        // Kept once true, so a panel that flashed up and vanished again is still caught at the end
        // if one of the looks, about 5 ms apart, saw it. This asks Windows about the real window;
        // IsVisible below gives the shell's view, which also counts a window still waiting for its
        // page.
        panelShown = panelShown || IsWindowVisible(hwnd);
        panelHidden = !panel->IsVisible();
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(cardClosed);
    EXPECT_TRUE(panelHidden) << "the panel still waits for a page that cannot come";
    EXPECT_FALSE(panelShown) << "an empty panel was shown";
  }
}

TEST_F(WinShellTest, AWindowAskedToShowAppearsOnlyOnceItsPageIsReadyOrAWhileAfterItLoadedWithoutSayingSo) {
  harness.Start();
  struct Case {
    std::string name;
    bool activate;
    bool releases;  // the page lets its readiness go at last; else only the wait ends
  };
  for (const auto& c : std::vector<Case>{
           {"a panel whose page holds its readiness until it shows the state", true, true},
           {"a card whose page holds its readiness", false, true},
           {"a card whose page never lets its readiness go", false, false},
       }) {
    SCOPED_TRACE(c.name);
    shell::WindowOptions options;
    options.url = "/";
    options.hidden = true;
    options.frameless = true;
    std::shared_ptr<shell::Window> window;
    // A count and not a flag, so that a second call for the same window would show up as 2.
    std::atomic<int> readyToShow = 0;
    OnMain([&] {
      window = shell().CreateWindow(options);
      window->OnReadyToShow([&] { ++readyToShow; });
      if (c.activate) {
        window->Show();
      } else {
        window->ShowInactive();
      }
    });
    auto view = harness.LoadedView(*window);
    ASSERT_TRUE(view);
    const HWND hwnd = static_cast<shell::win::WebWindow&>(*window).Handle();
    // Taken before the page says "loaded", so the time measured below can be longer than the
    // shell's wait but not shorter.
    const auto loadedAt = std::chrono::steady_clock::now();
    OnMain([&] {
      // On its way, it counts as shown, and its view already draws.
      EXPECT_TRUE(window->IsVisible());
      EXPECT_TRUE(view->visible);
      view->Says(R"({"kind":"loaded"})");
    });
    // An eighth of the wait: long enough for a window shown too early to be noticed, and well
    // before the wait itself can end.
    std::this_thread::sleep_for(WebWindow::kReadyWait / 8);
    OnMain([&] {
      EXPECT_FALSE(IsWindowVisible(hwnd)) << "shown before the page was ready";
      EXPECT_EQ(readyToShow, 0);
    });
    if (c.releases) {
      OnMain([&] { view->Says(R"({"kind":"ready"})"); });
      OnMain([&] {
        EXPECT_TRUE(IsWindowVisible(hwnd));
        EXPECT_EQ(readyToShow, 1);
      });
    } else {
      // Without a word from the page the window appears once the wait is over, but not before. The
      // ready callback still has not run: the wait shows the window without calling the page
      // ready.
      ASSERT_TRUE(Eventually([&] { return IsWindowVisible(hwnd) != FALSE; }));
      EXPECT_GE(std::chrono::steady_clock::now() - loadedAt, WebWindow::kReadyWait);
      EXPECT_EQ(readyToShow, 0);
    }
    OnMain([&] {
      if (!c.activate) {
        EXPECT_NE(GetForegroundWindow(), hwnd);
      }
      // Ready, it appears at once the next time.
      window->Hide();
      EXPECT_FALSE(window->IsVisible());
      view->Says(R"({"kind":"ready"})");
      window->ShowInactive();
      EXPECT_TRUE(IsWindowVisible(hwnd));
      window->Close();
    });
  }
}

}  // namespace
}  // namespace stillwend::testing

namespace stillwend::testing {
namespace {

// Two monitors side by side, the second at 150 %: positions on each map to
// its own pixels and back, and the logical monitors do not overlap.
TEST(WinScreens, APositionOnAMonitorOfAnotherScaleMapsToItsOwnPixelsAndBack) {
  using shell::win::ToLogical;
  using shell::win::ToPhysical;
  // The second monitor starts at 1920, where the first ends. Its 3840 by 2160 pixels at 144 dpi,
  // which is 1.5 times 96, make 2560 by 1440 logical ones.
  const RECT left{0, 0, 1920, 1080};
  const RECT right{1920, 0, 1920 + 3840, 2160};
  struct Case {
    std::string name;
    RECT monitor;
    UINT dpi;
    RECT physical;
    shell::Rect logical;
  };
  // Only the distance from the monitor's corner is scaled; the corner itself stays. The window at
  // 2220 is 300 pixels into the right monitor, 300 / 1.5 is 200, and 1920 + 200 gives 2120. Its
  // width of 300 becomes 200 the same way.
  for (const Case& c : std::vector<Case>{
           {"the monitor itself at 100 %", left, 96, left, {0, 0, 1920, 1080}},
           {"the monitor itself at 150 %", right, 144, right, {1920, 0, 2560, 1440}},
           {"a window on the monitor at 150 %", right, 144, {2220, 300, 2520, 600}, {2120, 200, 200, 200}},
           {"a window on the monitor at 100 %", left, 96, {100, 50, 400, 350}, {100, 50, 300, 300}},
       }) {
    SCOPED_TRACE(c.name);
    const shell::Rect logical = ToLogical(c.physical, c.monitor, c.dpi);
    EXPECT_EQ(std::vector<int>({logical.x, logical.y, logical.width, logical.height}),
              std::vector<int>({c.logical.x, c.logical.y, c.logical.width, c.logical.height}));
    // Back from the logical result, not from the table, so an error in either direction shows. The
    // sizes are chosen to divide evenly by 1.5, so no rounding blurs the comparison.
    const RECT back = ToPhysical(logical, c.monitor, c.dpi);
    EXPECT_EQ(std::vector<LONG>({back.left, back.top, back.right, back.bottom}),
              std::vector<LONG>({c.physical.left, c.physical.top, c.physical.right, c.physical.bottom}));
  }
}

// An auto-hiding taskbar leaves the whole screen as the work area, but shows
// over its edge: a panel placed in the work area must not stand under it.
TEST(WinScreens, TheWorkAreaLeavesOutAnAutoHidingTaskbarOnItsMonitorOnly) {
  const RECT monitor{0, 0, 1920, 1080};
  struct Case {
    std::string name;
    RECT bar;
    UINT edge;
    RECT work;
  };
  // The bar is 48 high or 62 wide, and the work area gives up just that strip on the bar's side:
  // 1080 - 48 leaves a bottom of 1032. The last bar begins at 1920, where this monitor ends, so
  // nothing is taken off.
  for (const Case& c : std::vector<Case>{
           {"at the bottom", {0, 1032, 1920, 1080}, ABE_BOTTOM, {0, 0, 1920, 1032}},
           {"at the top", {0, 0, 1920, 48}, ABE_TOP, {0, 48, 1920, 1080}},
           {"at the left", {0, 0, 62, 1080}, ABE_LEFT, {62, 0, 1920, 1080}},
           {"at the right", {1858, 0, 1920, 1080}, ABE_RIGHT, {0, 0, 1858, 1080}},
           {"on another monitor", {1920, 1032, 3840, 1080}, ABE_BOTTOM, {0, 0, 1920, 1080}},
       }) {
    SCOPED_TRACE(c.name);
    // The monitor is passed twice, once as itself and once as its work area, because with an
    // auto-hiding taskbar Windows reports the two as equal.
    const RECT work = shell::win::WorkBesideTaskbar(monitor, monitor, c.bar, c.edge);
    EXPECT_EQ(std::vector<LONG>({work.left, work.top, work.right, work.bottom}),
              std::vector<LONG>({c.work.left, c.work.top, c.work.right, c.work.bottom}));
  }
}

}  // namespace
}  // namespace stillwend::testing
