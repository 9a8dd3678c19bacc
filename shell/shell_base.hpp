#pragma once
// The toolkit-independent half of every shell backend: listener registries,
// the quit sequence, the window registry, main-thread hand-over, the page-call
// bridge and the event registry. A backend supplies the loop primitives and
// the real windows, tray and screens.
#include <atomic>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "shell/shell.hpp"
#include "platform/folders.hpp"

namespace stillwend::shell {

class ShellBase;

// Listener bookkeeping and the close protocol shared by every backend's windows.
class WindowBase : public Window, public std::enable_shared_from_this<WindowBase> {
 public:
  WindowBase(ShellBase& shell, WindowOptions options);

  const WindowOptions& Options() const override { return options_; }
  void Close() final;
  bool IsClosed() const final { return closed_; }
  Status Send(std::string_view event, std::string payloadJson) final;

  void OnBlur(std::function<void()> listener) override;
  void OnClose(std::function<bool()> listener) override;
  void OnClosed(std::function<void()> listener) override;
  void OnReadyToShow(std::function<void()> listener) override;
  void OnResize(std::function<void()> listener) override;

  // Called by the backend on the main thread when the toolkit reports these.
  void FireBlur();
  void FireReadyToShow();  // only the first call reaches the listeners
  void FireResize();
  void EscapeUnhandled();  // a panel window asks itself to close

  // The content size a fit-to-content window takes for a size its page
  // reported, within its limits and the height of the work area.
  struct Size {
    int width;
    int height;
  };
  Size FittedContentSize(int width, int height, const Rect& workArea) const;

 protected:
  // Destroys the toolkit window; the close listeners have agreed.
  virtual void DestroyNative() = 0;
  // Hands an event to this window's page, on the main thread.
  virtual void DeliverToPage(std::string_view event, const std::string& payloadJson) = 0;

 private:
  ShellBase& shell_;
  WindowOptions options_;
  bool closed_ = false;
  bool readyFired_ = false;
  std::vector<std::function<void()>> blur_, closed_listeners_, ready_, resize_;
  std::vector<std::function<bool()>> close_;
};

class ShellBase : public Shell {
 public:
  explicit ShellBase(FolderLookup folders = ResolveFolder);
  ~ShellBase() override;

  void SetActivationPolicy(std::string_view) override {}
  void OnReady(std::function<void()> step) override;
  Status Run() final;
  void Quit() override;
  Result<std::filesystem::path> Folder(std::string_view name) override;
  void OnAllWindowsClosed(std::function<void()> listener) override;
  void OnBeforeQuit(std::function<bool()> listener) override;
  void OnWillQuit(std::function<bool()> listener) override;
  void OnSecondInstance(std::function<void()> listener) override;

  void RegisterPages(PageSource pages) override;
  void Bind(std::string name, std::shared_ptr<Bindable> object) override;
  void DeclareEvent(std::string name) override;
  Status Broadcast(std::string_view event, std::string payloadJson) override;

  std::shared_ptr<Window> CreateWindow(const WindowOptions& options) final;
  bool RunOnMainAndWait(const std::function<void()>& work) final;
  void OnResume(std::function<void()> listener) override;
  // A desktop that tells nothing of its user: always present, never busy.
  Presence WatchPresence(const PresenceWatch&) override { return {}; }
  void OnPresence(std::function<void(const Presence&)> listener) override;
  void ExpectPageIn(std::optional<std::chrono::nanoseconds>) override {}

  // A page call: "<object>.<Method>" and the text of a JSON array of arguments.
  // It runs on a task of its own; `reply` gets the result as JSON text or the
  // error's text, on that task.
  using Reply = std::function<void(Result<std::string>)>;
  void Dispatch(std::string name, std::string argsJson, Reply reply);

  const PageSource& Pages() const { return pages_; }
  // The page file at a path (query and fragment ignored; "/" is "/index.html").
  const PageFile* FindPage(std::string_view url) const;

  bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // None for a declared event, else the refusal that Broadcast gives.
  Status CheckDeclared(std::string_view event) const;
  std::vector<std::shared_ptr<Window>> OpenWindows() const { return windows_; }

  // Backends call these on the main thread.
  void FireResume();
  void FirePresence(const Presence& presence);
  void FireSecondInstance();
  void WindowClosed(Window* window);

 protected:
  // Runs the toolkit's loop until EndLoop; the ready step has been queued.
  virtual Status RunLoop() = 0;
  virtual void EndLoop() = 0;
  // Queues work for the main loop; false once the loop has ended. Work that is
  // dropped unrun must be destroyed so that waiters are released.
  virtual bool Post(std::function<void()> work) = 0;
  virtual std::shared_ptr<WindowBase> MakeWindow(const WindowOptions& options) = 0;
  // Delivers an event to every open window's page, on the main thread.
  virtual void DeliverEvent(std::string_view event, const std::string& payloadJson) = 0;

 private:
  void CarryOutQuit();
  Result<std::string> Call(std::string_view name, std::string_view argsJson);

  FolderLookup folders_;
  std::atomic<std::thread::id> mainThread_;
  std::atomic<bool> loopEnded_{false};
  std::atomic<bool> quitting_{false};
  PageSource pages_;

  // Main-thread state.
  std::vector<std::function<void()>> ready_, allClosed_, resume_, secondInstance_;
  std::vector<std::function<void(const Presence&)>> presence_;
  std::vector<std::function<bool()>> beforeQuit_, willQuit_;
  std::vector<std::shared_ptr<Window>> windows_;

  // Bindings and events are set up before the loop runs and read from call tasks.
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Bindable>, std::less<>> bindings_;
  std::set<std::string, std::less<>> events_;
};

}  // namespace stillwend::shell
