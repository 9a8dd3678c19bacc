#pragma once
// The Windows shell: a message loop with a message-only window that takes the
// work other threads hand to the main thread, a hidden window that hears what
// Windows broadcasts (resume from sleep, a restarted taskbar, a theme change),
// the notification-area icon, the screens, one running start per user, and
// the windows with their WebView2 pages (web_window.hpp, web_engine.hpp).
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/engine_policy.hpp"
#include "shell/shell_base.hpp"
#include "shell/win/web_engine.hpp"
#include "shell/win/win32.hpp"

#include <shellapi.h>

namespace stillwend::shell::win {

class TrayIcon;
class WebWindow;

// What the shell asks of Windows where a test needs another answer than the
// machine gives: the notification area's refusals at sign-in, the taskbar's
// icon size, the time since the last input and the notification state.
struct SystemCalls {
  std::function<BOOL(DWORD, NOTIFYICONDATAW*)> notifyIcon;
  std::function<int()> trayIconSize;  // pixels at the taskbar's scale
  std::function<std::chrono::milliseconds()> sinceLastInput;
  std::function<QUERY_USER_NOTIFICATION_STATE()> notificationState;
  // An icon the notification area refused is added again this often, for this long.
  std::chrono::milliseconds trayRetryEvery{2000};
  std::chrono::milliseconds trayRetryFor{120000};
};
SystemCalls WindowsItself();

class WinShell final : public ShellBase, private EngineTimers {
 public:
  // A page not loaded `loadWait` after its navigation is taken for a failed one.
  static constexpr std::chrono::milliseconds kLoadWait{15'000};

  explicit WinShell(std::unique_ptr<WebEngine> engine, std::chrono::milliseconds grace = EnginePolicy::kGrace,
                    std::chrono::milliseconds loadWait = kLoadWait, SystemCalls calls = WindowsItself());
  ~WinShell() override;

  bool RequestSingleInstance() override;
  Result<std::shared_ptr<Tray>> CreateTray(const TrayOptions& options) override;
  Display PrimaryDisplay() override;
  Display DisplayMatching(const Rect& rect) override;
  Status PreparePages() override;
  void ExpectPageIn(std::optional<std::chrono::nanoseconds> after) override;
  Presence WatchPresence(const PresenceWatch& watch) override;

  bool Post(std::function<void()> work) override;

  WebEngine& Engine() { return *engine_; }
  std::chrono::milliseconds LoadWait() const { return loadWait_; }
  // For the windows: a change of what is on screen.
  void BusyChanged();
  // Tells the user once, beside the tray icon and on standard error, why
  // pages cannot be shown: where to get the runtime when it is missing.
  void TellNoPages(HRESULT failure);
  // The top-level window that hears what Windows sends the program: the
  // broadcasts, a polite close (taskkill, installers) and the session's end;
  // and the message it gets from the notification area about the icon.
  HWND BroadcastWindow() const { return broadcasts_; }
  static constexpr UINT kTrayMessage = WM_APP + 3;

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
  void PointerCame();
  // The engine policy's timers, on the message-only window.
  std::chrono::steady_clock::time_point Now() const override;
  void Set(Which timer, std::chrono::milliseconds after) override;
  void Cancel(Which timer) override;
  void Take(EngineStep step);
  void TryTrayAgain();
  void DisplayChanged(bool on);
  void CheckIdle(bool tell);
  void CheckBusy(bool tell);
  void SessionChanged(WPARAM event);
  void PresenceNow(Presence now, bool tell);

  SystemCalls calls_;
  std::unique_ptr<WebEngine> engine_;
  EnginePolicy policy_;  // main thread
  std::chrono::milliseconds loadWait_;
  HWND work_ = nullptr;       // message-only: hand-over and the second start's knock
  HWND broadcasts_ = nullptr;  // top-level and never shown: power and taskbar broadcasts
  UINT taskbarCreated_ = 0;
  HANDLE instanceMutex_ = nullptr;
  HPOWERNOTIFY suspendNotice_ = nullptr;
  HPOWERNOTIFY displayNotice_ = nullptr;

  std::mutex mu_;  // guards queue_, woken_ and ended_
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;
  bool ended_ = false;

  // Main-thread state.
  std::weak_ptr<TrayIcon> tray_;
  std::vector<std::weak_ptr<WebWindow>> windows_;
  bool noPagesTold_ = false;
  bool warming_ = false;  // the engine starts for a pointer over the icon
  std::chrono::steady_clock::time_point trayRetryUntil_{};
  // Whether the display is off, and the windows made while it was.
  bool displayOff_ = false;
  std::vector<std::weak_ptr<WebWindow>> madeInTheDark_;
  PresenceWatch watch_;
  Presence presence_;
  bool sessionWatched_ = false;
};

}  // namespace stillwend::shell::win
