/*
 * Runs a shell through closing, quitting, main-thread work, events, page calls and repeated
 * starts, and checks what listeners and callers get to see. The fixture registers two small pages
 * before the loop starts; a test then adds its shell listeners or bindings, calls Start, and does
 * its work on windows through OnMain. Since OnMain waits for its job, plain locals can be shared
 * with the test thread, while values that are polled or changed between jobs are atomic. Tests of
 * quitting finish with WaitForEnd, because a loop that has ended refuses further work.
 */
#pragma once
// What every shell backend must do the same way, as one typed test suite.
// A backend's test program instantiates it with a harness type of its own:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, ShellContract, ::testing::Types<GtkHarness>);
//
// A harness is default-constructible and offers:
//   shell::ShellBase& Shell();       the shell under test, not yet running
//   void Start();                    runs Shell().Run() on a thread of its own and
//                                    returns once the ready steps have run
//   std::optional<Status> WaitForEnd(std::chrono::milliseconds limit);
//                                    Run()'s status once it has returned by itself
//   void LoadPage(shell::Window&);   makes the window's page (re)load and report ready
//   bool AnotherStartRuns();         whether another start of the program, for the
//                                    same user, would run (else it has ended)
// and stops the shell's loop, if it still runs, when it is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_base.hpp"

namespace stillwend::testing {

// Views of literals, which live as long as the program, so a page that keeps the view stays valid.
inline constexpr std::string_view kContractIndexHtml =
    "<!doctype html><html><head><title>index</title></head><body>index</body></html>";
inline constexpr std::string_view kContractCardHtml =
    "<!doctype html><html><head><title>card</title></head><body>card</body></html>";

// The two paths are the ones the tests open and look up; "/" and an empty address must lead to
// /index.html.
inline shell::PageSource ContractPages() {
  return {{"/index.html", "text/html", kContractIndexHtml},
          {"/notification.html", "text/html", kContractCardHtml}};
}

// Lines appended from any thread, read back in order.
class Journal {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
  }
  // Returns a copy, so the caller can compare the lines without holding the lock while other
  // threads may still add some.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  // Mutable because Lines() is const and still has to lock.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Answers "Echo.Args" with its arguments and refuses every other method;
// counts the calls that ran on the main thread, which none may.
class EchoBindable : public shell::Bindable {
 public:
  explicit EchoBindable(shell::ShellBase& shell) : shell_(shell) {}
  // The method arrives without its "Echo." prefix, so the error puts it back to match the name
  // that was called. The arguments come in the sorting JSON type: {"b":1,"a":2} is answered as
  // {"a":2,"b":1}.
  Result<nlohmann::ordered_json> Invoke(std::string_view method, const nlohmann::json& args) override {
    if (shell_.IsMainThread()) ++onMainThread;
    if (method != "Args") return Error{"unknown method: Echo." + std::string(method)};
    return nlohmann::ordered_json(args);
  }
  // Atomic, as calls may raise it from other threads than the one on which the test reads it.
  std::atomic<int> onMainThread = 0;

 private:
  // A plain reference: the shell has to outlive this object's last call.
  shell::ShellBase& shell_;
};

// The base class depends on Harness, which is why the tests reach its members through this->.
template <class Harness>
class ShellContract : public ::testing::Test {
 protected:
  // The harness is already built when this body runs, and the shell does not run before a test
  // calls Start, so the pages are in place for the first window.
  ShellContract() { harness.Shell().RegisterPages(ContractPages()); }

  shell::ShellBase& shell() { return harness.Shell(); }

  // A window made on the main thread with the given address.
  std::shared_ptr<shell::Window> Open(std::string url, bool hidden = true) {
    std::shared_ptr<shell::Window> window;
    shell::WindowOptions options;
    options.title = "contract";
    options.url = std::move(url);
    options.width = 320;
    options.height = 240;
    options.hidden = hidden;
    // Waiting keeps the captured locals alive until the job is done. If the work is refused, the
    // window stays null and the caller has to check. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    EXPECT_TRUE(shell().RunOnMainAndWait([&] { window = shell().CreateWindow(options); }));
    return window;
  }

  // Returns false when the loop no longer takes work; the job has then not run.
  bool OnMain(const std::function<void()>& work) { return shell().RunOnMainAndWait(work); }

  // Turns the callback into a return value. The lambda refers to the local promise, which is sound
  // because get() blocks until the answer is there. A shell has to answer each call exactly once:
  // without an answer this waits forever, and a second set_value would throw.
  Result<std::string> Call(std::string name, std::string args) {
    std::promise<Result<std::string>> answer;
    auto result = answer.get_future();
    shell().Dispatch(std::move(name), std::move(args), [&](Result<std::string> r) { answer.set_value(std::move(r)); });
    return result.get();
  }

  Harness harness;
};

TYPED_TEST_SUITE_P(ShellContract);

TYPED_TEST_P(ShellContract, ClosingAsksTheCloseListenersAndOnlyAnAgreedCloseCloses) {
  // Having a listener keeps the loop running after the last window has closed; otherwise the shell
  // would quit and the later jobs would be refused.
  this->shell().OnAllWindowsClosed([] {});
  this->harness.Start();
  auto window = this->Open("/");
  ASSERT_TRUE(window);
  // These need no atomics: once the loop runs, they are touched only in jobs and listeners on the
  // main thread.
  bool prevent = true;
  int asked = 0, closed = 0;
  this->OnMain([&] {
    window->OnClose([&] {
      ++asked;
      return prevent;
    });
    window->OnClosed([&] { ++closed; });
    window->Close();
  });
  // Checked in a job of its own, so a shell that finishes a close after Close() has returned gets
  // time to do so. The listener returned true, so the window must still be open and counted.
  this->OnMain([&] {
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(window->IsClosed());
    EXPECT_EQ(this->shell().OpenWindows().size(), 1u);
    prevent = false;
    // The listener is asked again and now returns false, which makes asked 2 and closed 1.
    window->Close();
  });
  this->OnMain([&] {
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(window->IsClosed());
    EXPECT_TRUE(this->shell().OpenWindows().empty());
    window->Close();  // a closed window stays closed and tells nobody again
  });
  // One more job, in case the repeated Close would tell the listener late.
  this->OnMain([&] { EXPECT_EQ(closed, 1); });
}

TYPED_TEST_P(ShellContract, ReadyToShowReachesItsListenersOnce) {
  this->harness.Start();
  auto window = this->Open("/notification.html?key=blink");
  std::atomic<int> ready = 0;
  // Added before the page is loaded, so the first report cannot come before its listener.
  this->OnMain([&] { window->OnReadyToShow([&] { ++ready; }); });
  this->harness.LoadPage(*window);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the report but gives up after ten seconds, so a shell that stays silent fails the
  // check below instead of hanging.
  while (ready == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The second load reports ready again, but the count must stay at 1. The empty job after it
  // gives a second call the chance to show.
  this->harness.LoadPage(*window);
  this->OnMain([] {});
  EXPECT_EQ(ready, 1);
}

TYPED_TEST_P(ShellContract, WorkForTheMainThreadRunsThereAndAtOnceWhenAlreadyThere) {
  this->harness.Start();
  std::thread::id outer, inner;
  bool nestedRan = false;
  // The ids are written on the main thread and read here after the wait, so they need no lock.
  ASSERT_TRUE(this->OnMain([&] {
    outer = std::this_thread::get_id();
    EXPECT_TRUE(this->shell().IsMainThread());
    // Waiting here for the queue would never end: it must run in place.
    nestedRan = this->shell().RunOnMainAndWait([&] { inner = std::this_thread::get_id(); });
  }));
  // The nested call must also report that its work ran, not merely return.
  EXPECT_TRUE(nestedRan);
  EXPECT_EQ(outer, inner);
  EXPECT_NE(outer, std::this_thread::get_id());
  EXPECT_FALSE(this->shell().IsMainThread());
}

TYPED_TEST_P(ShellContract, WorkForTheMainThreadIsRefusedOnceTheLoopHasEnded) {
  this->shell().OnAllWindowsClosed([] {});
  this->harness.Start();
  this->shell().Quit();
  ASSERT_TRUE(this->harness.WaitForEnd(std::chrono::seconds(10)).has_value());
  bool ran = false;
  // Refusal has to come as false and at once: no loop is left to run the job, so waiting for it
  // would not end.
  EXPECT_FALSE(this->shell().RunOnMainAndWait([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TYPED_TEST_P(ShellContract, QuitFiresBeforeQuitClosesEveryWindowFiresWillQuitAndEndsTheLoop) {
  Journal journal;
  // Expected to stay silent: its line is missing from the order below, as windows closed by a quit
  // must not look like the user closing the last one.
  this->shell().OnAllWindowsClosed([&] { journal.Add("all windows closed"); });
  this->shell().OnBeforeQuit([&] {
    journal.Add("before-quit");
    // Returning true here would prevent the quit; false lets it go on.
    return false;
  });
  this->shell().OnWillQuit([&] {
    journal.Add("will-quit");
    return false;
  });
  this->harness.Start();
  auto first = this->Open("/");
  auto second = this->Open("/notification.html?key=plank");
  this->OnMain([&] {
    first->OnClosed([&] { journal.Add("closed /"); });
    second->OnClosed([&] { journal.Add("closed card"); });
  });
  this->shell().Quit();
  auto status = this->harness.WaitForEnd(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  // The inner optional holds an error only on failure. The message after it is read only when the
  // check fails, so an empty one is not dereferenced.
  EXPECT_FALSE(status->has_value()) << (*status)->message;
  // The windows close in the order in which they were opened, between the two quit events.
  EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"before-quit", "closed /", "closed card", "will-quit"}));
}

TYPED_TEST_P(ShellContract, AQuitThatAListenerPreventsIsAbandoned) {
  // In the third round the only window closes while the quit is prevented. With this listener the
  // shell must keep running and not quit for lack of windows.
  this->shell().OnAllWindowsClosed([] {});
  // Atomic because the test thread changes them while the listeners read them on the main thread.
  std::atomic<bool> preventWindowClose = false, preventWillQuit = false, preventBeforeQuit = true;
  this->shell().OnBeforeQuit([&] { return preventBeforeQuit.load(); });
  this->shell().OnWillQuit([&] { return preventWillQuit.load(); });
  this->harness.Start();
  auto window = this->Open("/");
  this->OnMain([&] { window->OnClose([&] { return preventWindowClose.load(); }); });

  // Work queued behind the quit runs only if the quit was abandoned.
  this->shell().Quit();
  ASSERT_TRUE(this->OnMain([&] { EXPECT_FALSE(window->IsClosed()); }));

  preventBeforeQuit = false;
  // Second round: before-quit agrees and the window refuses, so the quit stops there and the
  // window stays open.
  preventWindowClose = true;
  this->shell().Quit();
  ASSERT_TRUE(this->OnMain([&] { EXPECT_FALSE(window->IsClosed()); }));

  preventWindowClose = false;
  // Third round: the window closes, then will-quit refuses. The window stays gone, since an
  // abandoned quit does not bring it back, but the loop must still take work.
  preventWillQuit = true;
  this->shell().Quit();
  ASSERT_TRUE(this->OnMain([&] { EXPECT_TRUE(window->IsClosed()); }));

  preventWillQuit = false;
  // Nothing objects any more, so this quit has to end the loop although no window is left to
  // close.
  this->shell().Quit();
  EXPECT_TRUE(this->harness.WaitForEnd(std::chrono::seconds(10)).has_value());
}

TYPED_TEST_P(ShellContract, ClosingTheLastWindowQuitsUnlessSomeoneListensForIt) {
  // No listener for the last window is set, unlike in the other tests that close one; that absence
  // is what makes the shell quit here.
  this->harness.Start();
  auto window = this->Open("/");
  this->OnMain([&] { window->Close(); });
  EXPECT_TRUE(this->harness.WaitForEnd(std::chrono::seconds(10)).has_value());
}

TYPED_TEST_P(ShellContract, BroadcastRefusesAnUndeclaredEvent) {
  this->shell().DeclareEvent("state:changed");
  this->harness.Start();
  // An empty Status means success, so has_value() tells of a refusal.
  EXPECT_FALSE(this->shell().Broadcast("state:changed", "{}").has_value());
  // One letter off the declared name; the error has to carry the name as it was sent, so that a
  // slip is easy to find.
  auto refused = this->shell().Broadcast("state:changes", "{}");
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->message.find("state:changes"), std::string::npos);
}

TYPED_TEST_P(ShellContract, SendingToOneWindowRefusesAnUndeclaredEventAsBroadcastDoes) {
  this->shell().DeclareEvent("panel:placed");
  this->harness.Start();
  auto window = this->Open("/");
  // Filled on the main thread and checked after the job, as ASSERT inside the lambda would leave
  // only the lambda.
  Status sent, refused;
  this->OnMain([&] {
    sent = window->Send("panel:placed", R"({"caret":"bottom"})");
    refused = window->Send("panel:place", "{}");
  });
  EXPECT_FALSE(sent.has_value()) << sent->message;
  ASSERT_TRUE(refused.has_value());
  // The same undeclared name must give the same message both ways, so the wording is compared with
  // Broadcast's and not fixed here.
  EXPECT_EQ(refused->message, this->shell().Broadcast("panel:place", "{}")->message);
}

TYPED_TEST_P(ShellContract, PageCallsReachTheBoundObjectOnATaskOfTheirOwn) {
  auto echo = std::make_shared<EchoBindable>(this->shell());
  this->shell().Bind("Echo", echo);
  this->harness.Start();
  auto echoed = this->Call("Echo.Args", R"([1,"two",{"b":1,"a":2}])");
  ASSERT_TRUE(echoed.ok()) << echoed.error().message;
  EXPECT_EQ(*echoed, R"([1,"two",{"a":2,"b":1}])");

  struct Case {
    std::string name, args, message;
  };
  // Covers a known object with an unknown method, an unknown object and a name without a dot,
  // which must all read the same to the page. "{}" is valid JSON but no array, and "[1," is cut
  // off; both get the array message.
  for (const auto& c : std::vector<Case>{
           {"Echo.Nope", "[]", "unknown method: Echo.Nope"},
           {"Missing.Args", "[]", "unknown method: Missing.Args"},
           {"EchoArgs", "[]", "unknown method: EchoArgs"},
           {"Echo.Args", "{}", "arguments must be a JSON array"},
           {"Echo.Args", "[1,", "arguments must be a JSON array"},
       }) {
    auto refused = this->Call(c.name, c.args);
    ASSERT_FALSE(refused.ok()) << c.name << " " << c.args;
    EXPECT_EQ(refused.error().message, c.message);
  }
  // Read after all answers are in. Zero means that no call held up the main thread.
  EXPECT_EQ(echo->onMainThread, 0);
}

TYPED_TEST_P(ShellContract, PagesAreFoundByPathWithTheQueryStripped) {
  struct Case {
    std::string url;
    std::string_view page;  // empty: none
  };
  // The path ends at the first ? or #, and an empty path or "/" means /index.html. Paths are
  // case-sensitive, so /NOTIFICATION.html finds nothing. The shell is not started, as a lookup
  // needs only the registered pages.
  for (const auto& c : std::vector<Case>{
           {"/", "/index.html"},
           {"", "/index.html"},
           {"/index.html", "/index.html"},
           {"/notification.html?color=%23A4CD92&key=look-away", "/notification.html"},
           {"/notification.html#top", "/notification.html"},
           {"/?x=1", "/index.html"},
           {"/missing.html", ""},
           {"/NOTIFICATION.html", ""},
       }) {
    const shell::PageFile* found = this->shell().FindPage(c.url);
    if (c.page.empty()) {
      EXPECT_EQ(found, nullptr) << c.url;
    } else {
      // Has to stop on null, since the next line reads through the pointer.
      ASSERT_NE(found, nullptr) << c.url;
      EXPECT_EQ(found->path, c.page) << c.url;
    }
  }
}

TYPED_TEST_P(ShellContract, ALaterStartOfTheSameUserEndsAndAsksTheRunningOneToShowItself) {
  // Asked before the loop runs. The first start is granted its place, which later starts are
  // measured against.
  ASSERT_TRUE(this->shell().RequestSingleInstance());
  std::atomic<int> asked = 0, askedOffMain = 0;
  this->shell().OnSecondInstance([&] {
    if (!this->shell().IsMainThread()) ++askedOffMain;
    ++asked;
  });
  this->shell().OnAllWindowsClosed([] {});
  this->harness.Start();

  // Done twice, so that the running shell must answer every later start and not just the first:
  // asked has to reach 2.
  EXPECT_FALSE(this->harness.AnotherStartRuns());
  EXPECT_FALSE(this->harness.AnotherStartRuns());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A request may arrive after the later start has already ended, hence the wait with a limit.
  while (asked < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(askedOffMain, 0);

  // Once the running start's loop has ended, a new start runs.
  this->shell().Quit();
  ASSERT_TRUE(this->harness.WaitForEnd(std::chrono::seconds(10)).has_value());
  EXPECT_TRUE(this->harness.AnotherStartRuns());
}

// A new test has to be listed here by name as well; gtest complains about one that is defined but
// not registered.
REGISTER_TYPED_TEST_SUITE_P(ShellContract, ALaterStartOfTheSameUserEndsAndAsksTheRunningOneToShowItself, ClosingAsksTheCloseListenersAndOnlyAnAgreedCloseCloses,
                            ReadyToShowReachesItsListenersOnce,
                            WorkForTheMainThreadRunsThereAndAtOnceWhenAlreadyThere,
                            WorkForTheMainThreadIsRefusedOnceTheLoopHasEnded,
                            QuitFiresBeforeQuitClosesEveryWindowFiresWillQuitAndEndsTheLoop,
                            AQuitThatAListenerPreventsIsAbandoned, ClosingTheLastWindowQuitsUnlessSomeoneListensForIt,
                            BroadcastRefusesAnUndeclaredEvent,
                            SendingToOneWindowRefusesAnUndeclaredEventAsBroadcastDoes,
                            PageCallsReachTheBoundObjectOnATaskOfTheirOwn,
                            PagesAreFoundByPathWithTheQueryStripped);

}  // namespace stillwend::testing
