#include "shell/win/win_shell.hpp"

#include <wtsapi32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "shell/win/screens.hpp"
#include "shell/win/tray_icon.hpp"
#include "shell/win/web_window.hpp"

namespace stillwend::shell::win {

namespace {

constexpr wchar_t kWorkClass[] = L"com.fenmarsh.stillwend.work";
constexpr wchar_t kBroadcastClass[] = L"com.fenmarsh.stillwend.broadcasts";
constexpr wchar_t kInstanceMutex[] = L"Local\\com.fenmarsh.stillwend";

constexpr UINT kRunQueued = WM_APP + 1;
constexpr UINT kShowYourself = WM_APP + 2;  // from a second start
constexpr UINT_PTR kGraceTimer = 1;
constexpr UINT_PTR kDueTimer = 2;
// On the broadcast window.
constexpr UINT_PTR kTrayRetryTimer = 1;
constexpr UINT_PTR kIdleTimer = 2;
constexpr UINT_PTR kBusyTimer = 3;

// While the user is away, input is looked for this often, so that the
// return is seen within two seconds.
constexpr std::chrono::milliseconds kAwayCheck{1000};
// While a card waits for the desktop to accept it, its state is asked this often.
constexpr std::chrono::milliseconds kBusyCheck{1000};

UINT TimerWait(std::chrono::milliseconds after) {
  return static_cast<UINT>(std::clamp<std::int64_t>(after.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
}

HWND MakeMessageWindow(const wchar_t* className, WNDPROC proc, HWND parent, void* self) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, className, L"Stillwend", 0, 0, 0, 0, 0, parent, nullptr, wc.hInstance, nullptr);
  if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  return hwnd;
}

}  // namespace

SystemCalls WindowsItself() {
  SystemCalls calls;
  calls.notifyIcon = [](DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); };
  calls.trayIconSize = &TaskbarIconSize;
  calls.sinceLastInput = [] {
    LASTINPUTINFO last{};
    last.cbSize = sizeof last;
    if (!GetLastInputInfo(&last)) return std::chrono::milliseconds(0);  // as if present
    // Tick counts wrap after 49.7 days; their difference does not.
    return std::chrono::milliseconds(static_cast<DWORD>(GetTickCount() - last.dwTime));
  };
  calls.notificationState = [] {
    QUERY_USER_NOTIFICATION_STATE state = QUNS_ACCEPTS_NOTIFICATIONS;
    if (FAILED(SHQueryUserNotificationState(&state))) return QUNS_ACCEPTS_NOTIFICATIONS;
    return state;
  };
  return calls;
}

WinShell::WinShell(std::unique_ptr<WebEngine> engine, std::chrono::milliseconds grace,
                   std::chrono::milliseconds loadWait, SystemCalls calls)
    : calls_(std::move(calls)), engine_(std::move(engine)), policy_(*this, grace), loadWait_(loadWait) {
  work_ = MakeMessageWindow(kWorkClass, &WinShell::WorkProc, HWND_MESSAGE, this);
  broadcasts_ = MakeMessageWindow(kBroadcastClass, &WinShell::BroadcastProc, nullptr, this);
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (broadcasts_) {
    // Modern Standby machines tell suspend and resume only to those who ask;
    // and there the display going off may be all that is seen of a sleep.
    suspendNotice_ = RegisterSuspendResumeNotification(broadcasts_, DEVICE_NOTIFY_WINDOW_HANDLE);
    displayNotice_ = RegisterPowerSettingNotification(broadcasts_, &GUID_CONSOLE_DISPLAY_STATE,
                                                      DEVICE_NOTIFY_WINDOW_HANDLE);
  }
}

WinShell::~WinShell() {
  CloseQueue();
  if (suspendNotice_) UnregisterSuspendResumeNotification(suspendNotice_);
  if (displayNotice_) UnregisterPowerSettingNotification(displayNotice_);
  if (sessionWatched_) WTSUnRegisterSessionNotification(broadcasts_);
  if (work_) DestroyWindow(work_);
  if (broadcasts_) DestroyWindow(broadcasts_);
  if (instanceMutex_) CloseHandle(instanceMutex_);
}

bool WinShell::RequestSingleInstance() {
  // A mutex in the session's namespace: one running start per user session.
  // Its existence is the claim, not its ownership: a mutex owned by a thread
  // that ends would be abandoned while the program still runs.
  instanceMutex_ = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (instanceMutex_ && GetLastError() != ERROR_ALREADY_EXISTS) return true;
  if (instanceMutex_) CloseHandle(instanceMutex_);
  instanceMutex_ = nullptr;
  // The first start made its message window before it claimed the mutex.
  HWND first = nullptr;
  while ((first = FindWindowExW(HWND_MESSAGE, first, kWorkClass, nullptr)) && first == work_) {
  }
  if (first) {
    DWORD process = 0;
    GetWindowThreadProcessId(first, &process);
    AllowSetForegroundWindow(process);
    PostMessageW(first, kShowYourself, 0, 0);
  }
  return false;
}

bool WinShell::Post(std::function<void()> work) {
  std::unique_lock lock(mu_);
  if (ended_) {
    lock.unlock();
    return false;  // the work is destroyed here, which releases its waiters
  }
  queue_.push_back(std::move(work));
  const bool wake = !woken_;
  woken_ = true;
  lock.unlock();
  if (wake) PostMessageW(work_, kRunQueued, 0, 0);
  return true;
}

void WinShell::RunQueued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(queue_);
    woken_ = false;
  }
  for (auto& work : batch) work();
}

void WinShell::CloseQueue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    ended_ = true;
    dropped.swap(queue_);
  }
}

Status WinShell::RunLoop() {
  if (!work_ || !broadcasts_) return Fail("cannot create the program's message windows");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  policy_.Stop();
  for (auto& weak : windows_) {
    if (auto window = weak.lock()) window->EngineGone();
  }
  engine_->End();
  CloseQueue();
  // A new start may run from now on.
  if (instanceMutex_) CloseHandle(std::exchange(instanceMutex_, nullptr));
  return Ok();
}

void WinShell::EndLoop() { PostQuitMessage(0); }

LRESULT CALLBACK WinShell::WorkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case kRunQueued:
      self->RunQueued();
      return 0;
    case kShowYourself:
      self->FireSecondInstance();
      return 0;
    case WM_TIMER:
      KillTimer(hwnd, wParam);
      if (wParam == kGraceTimer) self->Take(self->policy_.Fired(Which::grace));
      if (wParam == kDueTimer) self->Take(self->policy_.Fired(Which::due));
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT CALLBACK WinShell::BroadcastProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  auto tray = self->tray_.lock();
  if (message == kTrayMessage) {
    if (tray) tray->Heard(wParam, lParam);
    return 0;
  }
  if (message == self->taskbarCreated_ && self->taskbarCreated_ != 0) {
    // A new taskbar, perhaps at another scale, knows no icons.
    if (tray) {
      tray->Remake();
      tray->Add();
    }
    return 0;
  }
  switch (message) {
    case WM_CLOSE:
      // A polite request to end (taskkill, Task Manager, an installer):
      // ended as the panel's Quit ends it, not by losing this window.
      self->Quit();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing unsaved: every change was saved when made
    case WM_ENDSESSION:
      // The session may end at any moment after this returns: quit now.
      if (wParam) {
        self->Quit();
        self->RunQueued();
      }
      return 0;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMRESUMEAUTOMATIC) self->FireResume();
      if (wParam == PBT_POWERSETTINGCHANGE && lParam) {
        const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
        if (setting->PowerSetting == GUID_CONSOLE_DISPLAY_STATE && setting->DataLength >= sizeof(DWORD)) {
          DWORD state = 0;
          std::memcpy(&state, setting->Data, sizeof state);
          self->DisplayChanged(state != 0);  // 0 off, 1 on, 2 dimmed
        }
      }
      return TRUE;
    case WM_SETTINGCHANGE:
      if (lParam && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"ImmersiveColorSet") {
        if (tray) tray->Remake();
        return 0;
      }
      break;
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
      if (tray) tray->Remake();
      return 0;
    case WM_WTSSESSION_CHANGE:
      self->SessionChanged(wParam);
      return 0;
    case WM_TIMER:
      if (wParam == kTrayRetryTimer) self->TryTrayAgain();
      if (wParam == kIdleTimer) self->CheckIdle(true);
      if (wParam == kBusyTimer) self->CheckBusy(true);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

Result<std::shared_ptr<Tray>> WinShell::CreateTray(const TrayOptions& options) {
  auto tray = std::make_shared<TrayIcon>(broadcasts_, kTrayMessage, options, calls_.notifyIcon, calls_.trayIconSize);
  if (!tray->HasPicture()) return Error{"the tray picture cannot be made"};
  tray->Add();
  tray->OnPointerCame([this] { PointerCame(); });
  tray_ = tray;
  if (tray->Pending()) {
    // At sign-in the taskbar may not take icons yet: the icon waits for it,
    // and the program goes on reminding meanwhile.
    std::fprintf(stderr, "notification area: not ready; the icon is added as soon as it is\n");
    std::fflush(stderr);
    trayRetryUntil_ = std::chrono::steady_clock::now() + calls_.trayRetryFor;
    if (calls_.trayRetryFor.count() > 0) {
      SetTimer(broadcasts_, kTrayRetryTimer, TimerWait(calls_.trayRetryEvery), nullptr);
    }
  }
  // Told before the first page is needed, not at the first reminder.
  if (const HRESULT available = engine_->Available(); FAILED(available)) TellNoPages(available);
  return std::shared_ptr<Tray>(tray);
}

void WinShell::TryTrayAgain() {
  auto tray = tray_.lock();
  if (tray && tray->Pending()) tray->Add();
  // After two minutes only a new taskbar brings the icon.
  if (!tray || !tray->Pending() || std::chrono::steady_clock::now() >= trayRetryUntil_) {
    KillTimer(broadcasts_, kTrayRetryTimer);
  }
}

void WinShell::DisplayChanged(bool on) {
  if (!on) {
    if (!displayOff_) madeInTheDark_.clear();
    displayOff_ = true;
    return;
  }
  if (!displayOff_) return;
  displayOff_ = false;
  // A card that came while the display was off came to nobody: the
  // countdown outlasted by the dark screen counts as a sleep, and waking
  // brings a fresh countdown rather than that card.
  bool slept = false;
  for (auto& weak : std::exchange(madeInTheDark_, {})) {
    if (auto window = weak.lock(); window && !window->IsClosed()) {
      slept = true;
      window->Close();
    }
  }
  if (slept) FireResume();
}

Presence WinShell::WatchPresence(const PresenceWatch& watch) {
  watch_ = watch;
  const bool idleWatched = watch.idleAfter.count() > 0;
  if (idleWatched && !sessionWatched_) {
    sessionWatched_ = WTSRegisterSessionNotification(broadcasts_, NOTIFY_FOR_THIS_SESSION) != FALSE;
  } else if (!idleWatched && sessionWatched_) {
    WTSUnRegisterSessionNotification(broadcasts_);
    sessionWatched_ = false;
  }
  if (!idleWatched) {
    KillTimer(broadcasts_, kIdleTimer);
    presence_.idle = false;
    presence_.locked = false;
  }
  if (!watch.busy) {
    KillTimer(broadcasts_, kBusyTimer);
    presence_.fullScreen = false;
    presence_.doNotDisturb = false;
  }
  // The caller takes what holds now from the answer; only later changes are told.
  if (idleWatched) CheckIdle(false);
  if (watch.busy) CheckBusy(false);
  return presence_;
}

void WinShell::CheckIdle(bool tell) {
  if (watch_.idleAfter.count() <= 0) return;
  const auto since = calls_.sinceLastInput();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(watch_.idleAfter);
  Presence now = presence_;
  now.idle = since >= after;
  // Present: nothing to see before the away time could first pass. Away:
  // the return is looked for every second.
  SetTimer(broadcasts_, kIdleTimer, TimerWait(now.idle ? kAwayCheck : after - since), nullptr);
  PresenceNow(now, tell);
}

void WinShell::CheckBusy(bool tell) {
  if (!watch_.busy) return;
  const QUERY_USER_NOTIFICATION_STATE state = calls_.notificationState();
  Presence now = presence_;
  // A full-screen program or Direct3D in exclusive mode fills the screen;
  // presentation settings and the quiet time after a first sign-in ask for
  // notifications to be held back.
  now.fullScreen = state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN;
  now.doNotDisturb = state == QUNS_PRESENTATION_MODE || state == QUNS_QUIET_TIME;
  SetTimer(broadcasts_, kBusyTimer, TimerWait(kBusyCheck), nullptr);
  PresenceNow(now, tell);
}

void WinShell::SessionChanged(WPARAM event) {
  if (watch_.idleAfter.count() <= 0) return;
  Presence now = presence_;
  if (event == WTS_SESSION_LOCK) now.locked = true;
  if (event == WTS_SESSION_UNLOCK) now.locked = false;
  PresenceNow(now, true);
}

void WinShell::PresenceNow(Presence now, bool tell) {
  if (now == presence_) return;
  presence_ = now;
  if (tell) FirePresence(presence_);
}

Display WinShell::PrimaryDisplay() { return PrimaryScreen(); }

Display WinShell::DisplayMatching(const Rect& rect) { return ScreenMatching(rect); }

std::shared_ptr<WindowBase> WinShell::MakeWindow(const WindowOptions& options) {
  auto window = std::make_shared<WebWindow>(*this, options);
  std::erase_if(windows_, [](const std::weak_ptr<WebWindow>& w) { return w.expired(); });
  windows_.push_back(window);
  if (displayOff_) madeInTheDark_.push_back(window);
  if (engine_->Running() || window->Busy()) window->Host();
  BusyChanged();
  return window;
}

void WinShell::DeliverEvent(std::string_view event, const std::string& payloadJson) {
  for (const auto& window : OpenWindows()) static_cast<WebWindow&>(*window).Send(event, payloadJson);
}

Status WinShell::PreparePages() {
  // Each try is a new one: the runtime may have been installed meanwhile.
  // A try still under way answers with the last one's outcome.
  if (!engine_->Running()) engine_->Need([](ICoreWebView2Environment*) {});
  return engine_->Running() ? Ok() : engine_->Failure();
}

void WinShell::BusyChanged() {
  bool busy = false;
  for (auto& weak : windows_) {
    if (auto window = weak.lock(); window && window->Busy()) busy = true;
  }
  policy_.Changed(engine_->Running(), busy);
}

std::chrono::steady_clock::time_point WinShell::Now() const { return std::chrono::steady_clock::now(); }

void WinShell::Set(Which timer, std::chrono::milliseconds after) {
  const auto wait = std::max<std::int64_t>(after.count(), USER_TIMER_MINIMUM);
  SetTimer(work_, timer == Which::grace ? kGraceTimer : kDueTimer, static_cast<UINT>(wait), nullptr);
}

void WinShell::Cancel(Which timer) { KillTimer(work_, timer == Which::grace ? kGraceTimer : kDueTimer); }

void WinShell::Take(EngineStep step) {
  if (step == EngineStep::start) {
    // The card's window is made when it is due; the engine is ready before.
    engine_->Need([this](ICoreWebView2Environment* environment) {
      if (!environment) TellNoPages(engine_->FailureCode());
      BusyChanged();
    });
  } else if (step == EngineStep::end) {
    for (auto& weak : windows_) {
      if (auto window = weak.lock()) window->EngineGone();
    }
    engine_->End();
  }
}

// A pointer that comes over the icon is likely to click it: the engine
// starts at once and the hidden windows make their pages, so that the panel
// is ready the sooner. Should no click follow, the grace ends them.
void WinShell::PointerCame() {
  if (warming_ || engine_->Running()) return;
  warming_ = true;
  engine_->Need([this](ICoreWebView2Environment* environment) {
    warming_ = false;
    if (!environment) return;
    for (auto& weak : windows_) {
      if (auto window = weak.lock()) window->Host();
    }
    BusyChanged();
  });
}

void WinShell::ExpectPageIn(std::optional<std::chrono::nanoseconds> after) {
  Post([this, after] { policy_.Expect(after); });
}

void WinShell::TellNoPages(HRESULT failure) {
  if (noPagesTold_) return;
  noPagesTold_ = true;
  const bool missing = RuntimeMissing(failure);
  const std::string line = "pages: " + DescribeWebViewFailure(failure) +
                           (missing ? ": get it from " + std::string(kRuntimeAddress) : std::string());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  auto tray = tray_.lock();
  if (!tray) return;
  if (missing) {
    tray->Balloon(
        "The Microsoft Edge WebView2 Runtime is needed to show the panel and the reminder cards. "
        "Click here to get it from Microsoft. Stillwend keeps counting meanwhile.",
        [] { ShellExecuteW(nullptr, L"open", Wide(kRuntimeAddress).c_str(), nullptr, nullptr, SW_SHOWNORMAL); });
  } else {
    tray->Balloon("Stillwend cannot show its panel and reminder cards: " + DescribeWebViewFailure(failure) +
                  ". It keeps counting and tries again at each reminder.");
  }
}

}  // namespace stillwend::shell::win
