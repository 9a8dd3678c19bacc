#pragma once
// The Windows shell: a message loop with a message-only window that takes the
// work other threads hand to the main thread, a hidden window that hears what
// Windows broadcasts (resume from sleep, a restarted taskbar, a theme change),
// the notification-area icon, the screens, one running start per user, and
// the windows with their WebView2 pages (web_window.hpp, web_engine.hpp).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/engine_policy.hpp"
#include "shell/shell_base.hpp"
#include "shell/win/web_engine.hpp"
#include "shell/win/win32.hpp"

namespace stillwend::shell::win {

class TrayIcon;
class WebWindow;

class WinShell final : public ShellBase, private EngineTimers {
 public:
  // A page not loaded `loadWait` after its navigation is taken for a failed one.
  static constexpr std::chrono::milliseconds kLoadWait{15'000};

  explicit WinShell(std::unique_ptr<WebEngine> engine, std::chrono::milliseconds grace = EnginePolicy::kGrace,
                    std::chrono::milliseconds loadWait = kLoadWait);
  ~WinShell() override;

  bool RequestSingleInstance() override;
  Result<std::shared_ptr<Tray>> CreateTray(const TrayOptions& options) override;
  Display PrimaryDisplay() override;
  Display DisplayMatching(const Rect& rect) override;
  Status PreparePages() override;
  void ExpectPageIn(std::optional<std::chrono::nanoseconds> after) override;

  bool Post(std::function<void()> work) override;

  WebEngine& Engine() { return *engine_; }
  std::chrono::milliseconds LoadWait() const { return loadWait_; }
  // For the windows: a change of what is on screen.
  void BusyChanged();
  // Tells the user once, beside the tray icon and on standard error, why
  // pages cannot be shown: where to get the runtime when it is missing.
  void TellNoPages(HRESULT failure);

 protected:
  Status RunLoop() override;
  void EndLoop() override;
  std::shared_ptr<WindowBase> MakeWindow(const WindowOptions& options) override;
  void DeliverEvent(std::string_view event, const std::string& payloadJson) override;

 private:
  static LRESULT CALLBACK WorkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK BroadcastProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void RunQueued();
  void CloseQueue();
  // The engine policy's timers, on the message-only window.
  std::chrono::steady_clock::time_point Now() const override;
  void Set(Which timer, std::chrono::milliseconds after) override;
  void Cancel(Which timer) override;
  void Take(EngineStep step);

  std::unique_ptr<WebEngine> engine_;
  EnginePolicy policy_;  // main thread
  std::chrono::milliseconds loadWait_;
  HWND work_ = nullptr;       // message-only: hand-over and the second start's knock
  HWND broadcasts_ = nullptr;  // top-level and never shown: power and taskbar broadcasts
  UINT taskbarCreated_ = 0;
  HANDLE instanceMutex_ = nullptr;

  std::mutex mu_;  // guards queue_, woken_ and ended_
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;
  bool ended_ = false;

  // Main-thread state.
  std::weak_ptr<TrayIcon> tray_;
  std::vector<std::weak_ptr<WebWindow>> windows_;
  bool noPagesTold_ = false;
};

}  // namespace stillwend::shell::win
