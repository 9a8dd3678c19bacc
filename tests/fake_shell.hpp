#pragma once
// A shell backend without a toolkit: its main loop is a queue served by a
// thread of its own, windows and the tray only record what is done to them,
// and tests play the user and the system through the hooks below. Everything
// above the backend (ShellBase, the service, the scheduler) runs for real.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_base.hpp"

namespace stillwend::testing {

// A fresh folder under the system's temporary folder (or another parent),
// removed with everything in it when this goes away.
class TempFolder {
 public:
  explicit TempFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An event as a page received it.
struct PageEvent {
  std::string name;
  std::string payload;
  bool operator==(const PageEvent&) const = default;
};

class FakeShell;

// Its state is recorded under a lock of its own, so a test may read it from
// any thread; the shell changes it on the main thread only.
class FakeWindow : public shell::WindowBase {
 public:
  FakeWindow(FakeShell& shell, const shell::WindowOptions& options, shell::Rect bounds);

  void Show() override;
  void ShowInactive() override;
  void Hide() override;
  bool IsVisible() const override;
  void SetContentSize(int width, int height) override;
  shell::Rect Bounds() const override;
  void SetPosition(int x, int y) override;
  void Center() override;

  bool Activated() const;      // has been shown with the focus at least once
  bool ShownInactive() const;  // has been shown without the focus at least once
  bool Loaded() const;         // its page reported ready
  bool Destroyed() const;      // closed for good (safe to read from any thread)
  std::optional<shell::Point> ContentSize() const;  // the last size set, if any
  std::vector<PageEvent> Events() const;            // delivered to its page, in order

  // The shell's side: the page finished loading, or an event arrives for it
  // (held until the page has loaded).
  void PageLoaded();
  void Deliver(const PageEvent& event);

 protected:
  void DestroyNative() override;
  void DeliverToPage(std::string_view event, const std::string& payloadJson) override;

 private:
  FakeShell& fake_;
  mutable std::mutex mu_;
  shell::Rect bounds_;
  bool visible_ = false;
  bool activated_ = false;
  bool shownInactive_ = false;
  bool loaded_ = false;
  bool destroyed_ = false;
  std::optional<shell::Point> contentSize_;
  std::vector<PageEvent> events_, held_;
};

class FakeTray : public shell::Tray {
 public:
  explicit FakeTray(shell::TrayOptions options) : options_(std::move(options)) {}

  void OnClick(std::function<void()> listener) override;
  shell::Rect Bounds() const override;
  std::optional<shell::Point> ClickPoint() const override;
  void Destroy() override;

  const shell::TrayOptions& Options() const { return options_; }
  void SetBounds(shell::Rect bounds);
  void SetClickPoint(std::optional<shell::Point> point);
  bool Destroyed() const;
  void Click();  // main thread

 private:
  shell::TrayOptions options_;
  mutable std::mutex mu_;
  shell::Rect bounds_;
  std::optional<shell::Point> clickPoint_;
  bool destroyed_ = false;
  std::vector<std::function<void()>> click_;
};

class FakeShell : public shell::ShellBase {
 public:
  // Folders resolve inside a temporary folder of its own.
  FakeShell();
  // Folders resolve inside the given "appData" folder.
  explicit FakeShell(std::filesystem::path appData);
  // Ends the loop if it still runs and waits for its thread.
  ~FakeShell() override;

  const std::filesystem::path& AppData() const { return appData_; }

  // Runs Run() on a thread of its own and returns once the ready steps ran.
  void Start();
  // Ends the loop without the quit sequence (work still queued is dropped)
  // and waits for the loop's thread. Safe to call more than once.
  void Stop();
  // Waits up to `limit` for Run() to return by itself (after a quit); its
  // status, or none when it is still running.
  std::optional<Status> WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // One running start per "appData" folder among the fake shells of this
  // process: a later one asks the first (on its main thread) and is refused.
  bool RequestSingleInstance() override;

  // Screens: the primary is displays[primary] when it exists, else the first.
  void SetDisplays(std::vector<shell::Display> displays, std::size_t primary = 0);
  shell::Display PrimaryDisplay() override;
  shell::Display DisplayMatching(const shell::Rect& rect) override;

  // Tray: CreateTray fails with `message` once this is set.
  void FailTrays(std::string message);
  Result<std::shared_ptr<shell::Tray>> CreateTray(const shell::TrayOptions& options) override;
  std::vector<std::shared_ptr<FakeTray>> Trays() const;

  // Pages: PreparePages fails with `message` while it is set.
  void FailPages(std::optional<std::string> message);
  Status PreparePages() override;
  std::size_t PagePreparations() const;  // how often PreparePages was asked

  // Every window ever created, closed ones included, in order of creation.
  std::vector<std::shared_ptr<FakeWindow>> Windows() const;
  // With `keep` false the double forgets windows once they close and keeps
  // only the latest page hint and no presence watches, so that a long run
  // holds no growing record.
  void KeepHistory(bool keep);
  // The windows not yet closed, in order of creation.
  std::vector<std::shared_ptr<FakeWindow>> LiveWindows() const;
  // Every event delivered to the pages, in order.
  std::vector<PageEvent> Broadcasts() const;
  std::size_t BroadcastCount() const;
  // Hands each event to `watcher` on the main thread as it is delivered;
  // with `keep` false the double stops recording them (long runs).
  void WatchBroadcasts(std::function<void(const PageEvent&)> watcher, bool keep);
  std::string LastActivationPolicy() const;
  void SetActivationPolicy(std::string_view policy) override;
  // Every hint of an expected page, in order (none: no page is expected).
  void ExpectPageIn(std::optional<std::chrono::nanoseconds> after) override;
  std::vector<std::optional<std::chrono::nanoseconds>> PageHints() const;

  // The user and the system; each runs on the main thread and returns once
  // it has. False when the loop no longer runs.
  bool LoadPage(FakeWindow& window);          // ready-to-show, then held events
  bool CloseBySystem(FakeWindow& window);     // a close request from outside the page
  bool Blur(FakeWindow& window);
  bool PressEscape(FakeWindow& window);       // an Escape the page leaves unhandled
  bool ClickTray(FakeTray& tray);
  bool ResumeFromSleep();
  bool AskToShow();  // as another start of the program would

  // The person at the desktop as a desktop would see them. A watch answers
  // with the watched fields only, as a backend does, and the listeners hear
  // of each later change of those; the watches asked for are recorded.
  shell::Presence WatchPresence(const shell::PresenceWatch& watch) override;
  bool SetPresence(const shell::Presence& presence);  // runs on the main thread
  std::vector<shell::PresenceWatch> PresenceWatches() const;

  // A page call through the binding layer, waited for: "<object>.<Method>"
  // and the JSON text of the arguments; the JSON text of the result.
  Result<std::string> Call(std::string name, std::string argsJson = "[]");

 protected:
  Status RunLoop() override;
  void EndLoop() override;
  bool Post(std::function<void()> work) override;
  std::shared_ptr<shell::WindowBase> MakeWindow(const shell::WindowOptions& options) override;
  void DeliverEvent(std::string_view event, const std::string& payloadJson) override;

 private:
  friend class FakeWindow;
  void windowDestroyed(const FakeWindow* window);
  void releaseInstance();

  std::unique_ptr<TempFolder> ownFolder_;
  std::filesystem::path appData_;

  // The loop.
  std::mutex loopMu_;
  std::condition_variable loopCv_;
  std::deque<std::function<void()>> queue_;
  bool ended_ = false;
  std::thread thread_;
  std::optional<Status> runStatus_;
  std::condition_variable endCv_;

  // What tests configure and read.
  mutable std::mutex mu_;
  std::vector<shell::Display> displays_;
  std::size_t primary_ = 0;
  std::optional<std::string> trayFailure_;
  std::optional<std::string> pageFailure_;
  std::size_t pagePreparations_ = 0;
  std::vector<std::shared_ptr<FakeTray>> trays_;
  std::vector<std::shared_ptr<FakeWindow>> windows_, live_;
  std::vector<PageEvent> broadcasts_;
  std::size_t broadcastCount_ = 0;
  bool keepBroadcasts_ = true;
  bool keepHistory_ = true;
  std::function<void(const PageEvent&)> broadcastWatcher_;
  std::string activationPolicy_;
  std::vector<std::optional<std::chrono::nanoseconds>> pageHints_;
  shell::Presence desktop_, told_;
  shell::PresenceWatch watch_;
  std::vector<shell::PresenceWatch> presenceWatches_;
};

// Waits until `condition` holds, looking every millisecond for up to `limit`;
// whether it came to hold.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace stillwend::testing
