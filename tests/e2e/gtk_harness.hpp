#pragma once
// Runs the GTK shell in a test: each shell runs on one long-lived thread of
// its own, since GTK and WebKit keep to the first thread that uses them.
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "shell/gtk/program/main_shell.hpp"
#include "shell/gtk/page_host/web_shell.hpp"
#include "shell/gtk/page_host/web_window.hpp"
#include "platform/error.hpp"
#include "gui_thread.hpp"

namespace stillwend::testing {

// Runs a shell of type `S`: WebShell shows the pages in this process,
// MainShell in a page host process (this test program in that role).
template <class S>
class BasicGtkHarness {
 public:
  template <class... Args>
  explicit BasicGtkHarness(Args&&... args) : shell_(std::make_unique<S>(std::forward<Args>(args)...)) {}
  BasicGtkHarness(const BasicGtkHarness&) = delete;
  BasicGtkHarness& operator=(const BasicGtkHarness&) = delete;

  // Ends the loop without the quit sequence, whose listeners may refer to a
  // test's finished locals, and lets the GUI thread take the shell down.
  ~BasicGtkHarness() {
    if (run_.valid()) {
      shell_->RunOnMainAndWait([] { gtk_main_quit(); });
      run_.wait();
    }
    GuiThread::Get().Submit([shell = std::move(shell_)]() mutable { shell.reset(); }).wait();
  }

  S& Shell() { return *shell_; }

  void Start() { run_ = RunUntilReady(*shell_); }

  std::optional<Status> WaitForEnd(std::chrono::milliseconds limit) {
    if (run_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return run_.get();
  }

  // A start of its own process, with the same user's folders and bus.
  bool AnotherStartRuns() {
    const int status = std::system(STILLWEND_ANOTHER_START);
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
  }

  void LoadPage(shell::Window& window) {
    shell_->RunOnMainAndWait([&] {
      if constexpr (std::is_same_v<S, shell::gtk::WebShell>) {
        // A page loads once someone waits for it, and again on a reload.
        if (shell::gtk::Page* page = static_cast<shell::gtk::WebWindow&>(window).LoadedPage()) {
          page->Reload();
          return;
        }
      }
      window.OnReadyToShow([] {});
    });
  }

 private:
  std::unique_ptr<S> shell_;
  std::shared_future<Status> run_;
};

using GtkHarness = BasicGtkHarness<shell::gtk::WebShell>;
using PageHostHarness = BasicGtkHarness<shell::gtk::MainShell>;

}  // namespace stillwend::testing
