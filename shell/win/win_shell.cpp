#include "shell/win/win_shell.hpp"

#include <algorithm>
#include <cstdio>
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
constexpr UINT kTrayMessage = WM_APP + 3;
constexpr UINT_PTR kGraceTimer = 1;
constexpr UINT_PTR kDueTimer = 2;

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

WinShell::WinShell(std::unique_ptr<WebEngine> engine, std::chrono::milliseconds grace,
                   std::chrono::milliseconds loadWait)
    : engine_(std::move(engine)), policy_(*this, grace), loadWait_(loadWait) {
  work_ = MakeMessageWindow(kWorkClass, &WinShell::WorkProc, HWND_MESSAGE, this);
  broadcasts_ = MakeMessageWindow(kBroadcastClass, &WinShell::BroadcastProc, nullptr, this);
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
}

WinShell::~WinShell() {
  CloseQueue();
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
    if (tray) tray->Add();
    return 0;
  }
  if (message == WM_POWERBROADCAST) {
    if (wParam == PBT_APMRESUMEAUTOMATIC) self->FireResume();
    return TRUE;
  }
  if (message == WM_SETTINGCHANGE && lParam &&
      std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"ImmersiveColorSet") {
    if (tray) tray->ThemeChanged();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

Result<std::shared_ptr<Tray>> WinShell::CreateTray(const TrayOptions& options) {
  auto tray = std::make_shared<TrayIcon>(broadcasts_, kTrayMessage, options);
  if (Status failed = tray->Add()) return failed.value();
  tray_ = tray;
  // Told before the first page is needed, not at the first reminder.
  if (const HRESULT available = engine_->Available(); FAILED(available)) TellNoPages(available);
  return std::shared_ptr<Tray>(tray);
}

Display WinShell::PrimaryDisplay() { return PrimaryScreen(); }

Display WinShell::DisplayMatching(const Rect& rect) { return ScreenMatching(rect); }

std::shared_ptr<WindowBase> WinShell::MakeWindow(const WindowOptions& options) {
  auto window = std::make_shared<WebWindow>(*this, options);
  std::erase_if(windows_, [](const std::weak_ptr<WebWindow>& w) { return w.expired(); });
  windows_.push_back(window);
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
