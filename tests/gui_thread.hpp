#pragma once
// One long-lived thread that runs the shells of a test program: a toolkit
// keeps to the thread that first used it, and a Windows loop hears only the
// messages of the windows its own thread made.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace stillwend::testing {

class GuiThread {
 public:
  static GuiThread& Get() {
    static GuiThread* thread = new GuiThread;  // lives as long as the process, as GTK does
    return *thread;
  }

  template <class F>
  auto Submit(F work) -> std::future<decltype(work())> {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto result = task->get_future();
    {
      std::lock_guard lock(mu_);
      jobs_.push_back([task] { (*task)(); });
    }
    wake_.notify_one();
    return result;
  }

 private:
  GuiThread() : thread_([this] { Serve(); }) { thread_.detach(); }
  void Serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
};

// Runs a shell's loop on the GUI thread and returns once the shell is
// ready, or once its loop has ended without becoming so; the future gives
// the loop's end.
template <class S>
auto RunUntilReady(S& shell) -> std::shared_future<decltype(shell.Run())> {
  auto ready = std::make_shared<std::promise<void>>();
  shell.OnReady([ready] { ready->set_value(); });
  auto run = GuiThread::Get().Submit([&shell] { return shell.Run(); }).share();
  auto started = ready->get_future();
  while (started.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (run.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;  // the loop never ran
  }
  return run;
}

}  // namespace stillwend::testing
