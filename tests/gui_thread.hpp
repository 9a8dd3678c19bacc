#pragma once
// One long-lived thread that runs the shells of a test program: a toolkit
// keeps to the thread that first used it, and a Windows loop hears only the
// messages of the windows its own thread made.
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

}  // namespace stillwend::testing
