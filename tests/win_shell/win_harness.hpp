#pragma once
// Runs the Windows shell in a test, over the WebView2 test double: each shell
// is made, run and taken down on one long-lived thread, whose message loop
// alone hears its windows.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "gui_thread.hpp"
#include "shell/win/web_window.hpp"
#include "shell/win/win_shell.hpp"
#include "webview2_double.hpp"

namespace stillwend::testing {

class WinHarness {
 public:
  explicit WinHarness(std::chrono::milliseconds grace = std::chrono::milliseconds(300),
                      std::chrono::milliseconds loadWait = shell::win::WinShell::kLoadWait,
                      shell::win::SystemCalls calls = shell::win::WindowsItself())
      : runtime_(std::make_shared<webview2::Runtime>()) {
    shell_ = GuiThread::Get()
                 .Submit([this, grace, loadWait, calls = std::move(calls)]() mutable {
                   return std::make_unique<shell::win::WinShell>(
                       std::make_unique<shell::win::WebEngine>(runtime_->Factory(runtime_), runtime_->Probe(runtime_)),
                       grace, loadWait, std::move(calls));
                 })
                 .get();
  }
  WinHarness(const WinHarness&) = delete;
  WinHarness& operator=(const WinHarness&) = delete;

  // Ends the loop without the quit sequence, whose listeners may refer to a
  // test's finished locals; the double's answers still queued go with it.
  ~WinHarness() {
    if (run_.valid()) {
      shell_->RunOnMainAndWait([] { PostQuitMessage(0); });
      run_.wait();
    }
    GuiThread::Get()
        .Submit([this] {
          webview2::DropLater();
          shell_.reset();
        })
        .wait();
  }

  shell::win::WinShell& Shell() { return *shell_; }
  webview2::Runtime& Runtime() { return *runtime_; }

  void Start() { run_ = RunUntilReady(*shell_); }

  std::optional<Status> WaitForEnd(std::chrono::milliseconds limit) {
    if (run_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return run_.get();
  }

  // The view of a window's page once it has loaded a document; none when
  // none has within the limit.
  std::shared_ptr<webview2::View> LoadedView(shell::Window& window, std::size_t documents = 1,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::shared_ptr<webview2::View> view;
      shell_->RunOnMainAndWait([&] {
        auto found = runtime_->ViewIn(static_cast<shell::win::WebWindow&>(window).Handle());
        if (found && !found->closed && found->documents.size() >= documents) view = found;
      });
      if (view || std::chrono::steady_clock::now() >= deadline) return view;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The page (re)loads and its runtime reports it loaded and ready, as the
  // page runtime does on the load of a page that holds no readiness.
  void LoadPage(shell::Window& window) {
    std::shared_ptr<webview2::View> loaded;
    shell_->RunOnMainAndWait([&] {
      window.OnReadyToShow([] {});
      auto view = runtime_->ViewIn(static_cast<shell::win::WebWindow&>(window).Handle());
      if (view && !view->closed && !view->documents.empty() && view->Navigates(view->Current())) loaded = view;
    });
    if (!loaded) loaded = LoadedView(window);
    if (loaded) {
      shell_->RunOnMainAndWait([&] {
        loaded->Says(R"({"kind":"loaded"})");
        loaded->Says(R"({"kind":"ready"})");
      });
    }
  }

  // Another start in the same session, as the program's second start would
  // make it: a shell of its own asking for the one instance.
  bool AnotherStartRuns() {
    bool runs = false;
    std::thread([&] {
      auto runtime = std::make_shared<webview2::Runtime>();
      shell::win::WinShell another(std::make_unique<shell::win::WebEngine>(runtime->Factory(runtime)));
      runs = another.RequestSingleInstance();
    }).join();
    return runs;
  }

 private:
  std::shared_ptr<webview2::Runtime> runtime_;
  std::unique_ptr<shell::win::WinShell> shell_;
  std::shared_future<Status> run_;
};

}  // namespace stillwend::testing
