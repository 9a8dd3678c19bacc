#include "shell/win/web_window.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "shell/page_events.hpp"
#include "shell/win/screens.hpp"
#include "shell/win/win_shell.hpp"

extern const std::string_view kWinPageRuntimeJs;

namespace stillwend::shell::win {

namespace {

constexpr wchar_t kClassName[] = L"com.fenmarsh.stillwend.window";
constexpr UINT_PTR kReadyTimer = 1;
constexpr UINT_PTR kLoadTimer = 2;

// The pages' own background (the --panel colour of the shared stylesheet).
constexpr COREWEBVIEW2_COLOR kLightPage{255, 0xf6, 0xf1, 0xe7};
constexpr COREWEBVIEW2_COLOR kDarkPage{255, 0x22, 0x20, 0x1b};

// The windows that hide when another program takes the foreground, and the
// hook that tells of it while there are any. Main thread only.
std::vector<HWND> foregroundWatchers;
HWINEVENTHOOK foregroundHook = nullptr;

template <class T>
Com<T> As(IUnknown* object, const IID& iid) {
  Com<T> out;
  if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(out.put())))) return Com<T>();
  return out;
}

void RegisterClassOnce() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

std::wstring PageAddress(const std::string& url) {
  return std::wstring(kPageOrigin) + (url.starts_with('/') ? L"" : L"/") + Wide(url);
}

bool IsPageAddress(std::wstring_view uri) {
  return uri.starts_with(kPageOrigin) && (uri.size() == kPageOrigin.size() || uri[kPageOrigin.size()] == L'/');
}

std::wstring TakeString(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

}  // namespace

WebWindow::WebWindow(WinShell& shell, const WindowOptions& options) : WindowBase(shell, options), shell_(shell) {
  RegisterClassOnce();
  DWORD style = options.frameless ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  if (options.disableMaximise) style &= ~WS_MAXIMIZEBOX;
  if (options.disableMinimise) style &= ~WS_MINIMIZEBOX;
  DWORD exStyle = 0;
  if (options.skipTaskbar) exStyle |= WS_EX_TOOLWINDOW;
  if (options.alwaysOnTop) exStyle |= WS_EX_TOPMOST;
  hwnd_ = CreateWindowExW(exStyle, kClassName, Wide(options.title).c_str(), style, 0, 0, 1, 1, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (!hwnd_) return;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WebWindow::Proc));
  SetContentSize(options.width, options.height);
  if (options.position) {
    SetPosition(options.position->x, options.position->y);
  } else {
    Center();
  }
  if (!options.hidden) wantsShow_ = true;
}

WebWindow::~WebWindow() {
  *alive_ = false;
  WatchForeground(false);
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK WebWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT WebWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      FitBounds();
      FireResize();
      return 0;
    case WM_MOVE:
      // The view places its own popups (a text field's menu) and its
      // accessibility by where it thinks its window is.
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_ACTIVATE:
      // Focus moving into the view's own windows is no leaving.
      if (LOWORD(wParam) == WA_INACTIVE && !Ours(reinterpret_cast<HWND>(lParam))) FireBlur();
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case WM_MOUSEACTIVATE:
      // A window shown without the focus does not take it when pointed at or clicked.
      if (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_NOACTIVATE) return MA_NOACTIVATE;
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case WM_ERASEBKGND: {
      // Painted in the page's colour, never black or stale, where the view has not drawn yet.
      const COREWEBVIEW2_COLOR color = PageBackground();
      RECT client{};
      GetClientRect(hwnd_, &client);
      HBRUSH brush = CreateSolidBrush(RGB(color.R, color.G, color.B));
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_SETTINGCHANGE:
      if (lParam && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"ImmersiveColorSet") {
        ApplyBackground();
      }
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case WM_CLOSE:
      Close();
      return 0;
    case WM_TIMER:
      if (wParam == kReadyTimer) {
        if (waiting_) Appear(*waiting_);
        return 0;
      }
      if (wParam == kLoadTimer) {
        KillTimer(hwnd_, kLoadTimer);
        // Loading for this long, the page is as good as failed.
        if (!pageLoaded_) Soon(Recovery::reload);
        return 0;
      }
      return DefWindowProcW(hwnd_, message, wParam, lParam);
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

bool WebWindow::Ours(HWND other) const { return other && (other == hwnd_ || IsChild(hwnd_, other)); }

void WebWindow::OnReadyToShow(std::function<void()> listener) {
  WindowBase::OnReadyToShow(std::move(listener));
  Host();
}

bool WebWindow::Busy() const { return !IsClosed() && (wantsShow_ || IsVisible()); }

void WebWindow::Show() {
  wantsShow_ = true;
  SetNoActivate(false);
  Host();
  Await(true);
  shell_.BusyChanged();
}

void WebWindow::ShowInactive() {
  wantsShow_ = true;
  // Set before anything can show it: the runtime activates its window when
  // the view turns visible, and hovering can too.
  if (!IsWindowVisible(hwnd_)) SetNoActivate(true);
  Host();
  Await(false);
  shell_.BusyChanged();
}

// A window asked to show appears once its page is ready: the panel only
// when it shows the program's state, not its defaults. Meanwhile the view
// draws, so that the page is on screen the moment the window is.
void WebWindow::Await(bool activate) {
  if (!hwnd_) return;
  if (pageReady_) return Appear(activate);
  // Asked once to take the focus, it takes it when it appears.
  waiting_ = activate || waiting_.value_or(false);
  if (controller_) controller_->put_IsVisible(TRUE);
  // The wait is limited from the page's load on, when it could be ready at
  // once: a page still loading is not shown half made.
  if (pageLoaded_) SetTimer(hwnd_, kReadyTimer, static_cast<UINT>(kReadyWait.count()), nullptr);
}

void WebWindow::Appear(bool activate) {
  StopWaiting();
  if (!hwnd_) return;
  if (activate) {
    SetVisibleNative(SW_SHOW);
    SetForegroundWindow(hwnd_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    // It may never have become active (a panel that came late after a cold
    // start): another program taking the foreground hides it all the same.
    WatchForeground(true);
    return;
  }
  SetVisibleNative(SW_SHOWNOACTIVATE);
  if (Options().alwaysOnTop) {
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void WebWindow::SetNoActivate(bool noActivate) {
  if (!hwnd_) return;
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
  const LONG_PTR wanted = noActivate ? style | WS_EX_NOACTIVATE : style & ~static_cast<LONG_PTR>(WS_EX_NOACTIVATE);
  if (wanted != style) SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, wanted);
}

void WebWindow::WatchForeground(bool watch) {
  const bool watching = std::find(foregroundWatchers.begin(), foregroundWatchers.end(), hwnd_) != foregroundWatchers.end();
  if (!hwnd_ || watch == watching) return;
  if (watch) {
    foregroundWatchers.push_back(hwnd_);
    if (!foregroundHook) {
      foregroundHook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                       &WebWindow::ForegroundChanged, 0, 0, WINEVENT_OUTOFCONTEXT);
    }
    return;
  }
  std::erase(foregroundWatchers, hwnd_);
  if (foregroundWatchers.empty() && foregroundHook) UnhookWinEvent(std::exchange(foregroundHook, nullptr));
}

void CALLBACK WebWindow::ForegroundChanged(HWINEVENTHOOK, DWORD, HWND foreground, LONG, LONG, DWORD, DWORD) {
  for (HWND watcher : std::vector<HWND>(foregroundWatchers)) {
    if (auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(watcher, GWLP_USERDATA))) {
      self->ForegroundMoved(foreground);
    }
  }
}

// The user works in another program now; the program's own windows (a card
// coming up) are no reason to hide.
void WebWindow::ForegroundMoved(HWND foreground) {
  if (!foreground || Ours(foreground) || !IsWindowVisible(hwnd_)) return;
  DWORD process = 0;
  GetWindowThreadProcessId(foreground, &process);
  if (process != GetCurrentProcessId()) FireBlur();
}

void WebWindow::StopWaiting() {
  if (waiting_ && hwnd_) KillTimer(hwnd_, kReadyTimer);
  waiting_.reset();
}

void WebWindow::Hide() {
  wantsShow_ = false;
  StopWaiting();
  WatchForeground(false);
  SetVisibleNative(SW_HIDE);
  shell_.BusyChanged();
}

// The view turns visible before its window shows, so that it does not
// activate a window shown without the focus, and draws from the first frame.
void WebWindow::SetVisibleNative(int command) {
  if (!hwnd_) return;
  const bool show = command != SW_HIDE;
  if (show && controller_) controller_->put_IsVisible(TRUE);
  ShowWindow(hwnd_, command);
  if (!show && controller_) controller_->put_IsVisible(FALSE);
}

bool WebWindow::IsVisible() const { return hwnd_ && (waiting_ || IsWindowVisible(hwnd_)); }

// A window fitted to its page takes the size its page last reported: a size
// guessed for it before (with room for a caret that the Windows page does not
// draw) would show for a moment and then jump.
void WebWindow::SetContentSize(int width, int height) {
  if (reported_) return Resize(reported_->width, reported_->height);
  Resize(width, height);
}

// Sizes are the page's pixels, which text scaling above 100 % makes larger
// than the screen's logical ones.
void WebWindow::Resize(int width, int height) {
  if (!hwnd_) return;
  RECT now{};
  GetWindowRect(hwnd_, &now);
  const UINT dpi = DpiNear(now);
  const double scale = TextScale();
  RECT r{0, 0, ToPhysical(static_cast<int>(std::ceil(width * scale)), dpi),
         ToPhysical(static_cast<int>(std::ceil(height * scale)), dpi)};
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The view's rasterization scale is the monitor's times the text's.
double WebWindow::TextScale() const {
  auto controller3 = As<ICoreWebView2Controller3>(controller_.get(), IID_ICoreWebView2Controller3);
  double rasterization = 0;
  if (!controller3 || FAILED(controller3->get_RasterizationScale(&rasterization)) || rasterization <= 0) return 1.0;
  RECT now{};
  GetWindowRect(hwnd_, &now);
  return rasterization * 96.0 / DpiNear(now);
}

Rect WebWindow::Bounds() const {
  if (!hwnd_) return {};
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return ToLogical(r);
}

void WebWindow::SetPosition(int x, int y) {
  if (!hwnd_) return;
  const Rect size = Bounds();
  // Placed by the monitor that the window will stand on, in that monitor's scale.
  const RECT at = ToPhysical(Rect{x, y, std::max(size.width, 1), std::max(size.height, 1)});
  SetWindowPos(hwnd_, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebWindow::Center() {
  const Rect size = Bounds();
  const Rect work = ScreenMatching(size).workArea;
  SetPosition(work.x + (work.width - size.width) / 2, work.y + (work.height - size.height) / 2);
}

void WebWindow::FitBounds() {
  if (!controller_ || !hwnd_) return;
  RECT client{};
  GetClientRect(hwnd_, &client);
  controller_->put_Bounds(client);
}

void WebWindow::Host() {
  if (IsClosed() || !hwnd_ || controller_ || attaching_) return;
  attaching_ = true;
  std::weak_ptr<bool> alive = alive_;
  shell_.Engine().Need([this, alive](ICoreWebView2Environment* environment) {
    if (alive.expired()) return;
    if (!environment) return NoPage(shell_.Engine().FailureCode());
    Attach(environment);
  });
}

void WebWindow::Attach(ICoreWebView2Environment* environment) {
  environment_ = environment;
  std::weak_ptr<bool> alive = alive_;
  auto done = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                          ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, alive, environment](HRESULT result, ICoreWebView2Controller* controller) {
        if (alive.expired() || !attaching_) {
          // Given up on meanwhile (the engine was let go): its view is not wanted.
          if (controller) controller->Close();
          return S_OK;
        }
        if (FAILED(result) || !controller) {
          // An environment that cannot host a view is not used again.
          shell_.Engine().Lost(environment);
          NoPage(FAILED(result) ? result : E_POINTER);
          return S_OK;
        }
        attaching_ = false;
        Attached(controller);
        return S_OK;
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(hwnd_, done.get());
  if (FAILED(started)) {
    shell_.Engine().Lost(environment);
    NoPage(started);
  }
}

void WebWindow::NoPage(HRESULT failure) {
  attaching_ = false;
  environment_ = nullptr;
  shell_.TellNoPages(failure);
  // Later: the window may be on its way out of a caller that holds it.
  std::weak_ptr<WindowBase> self = weak_from_this();
  shell_.Post([self] {
    if (auto window = self.lock()) static_cast<WebWindow&>(*window).GiveUp();
  });
}

void WebWindow::Attached(ICoreWebView2Controller* controller) {
  controller_ = Com<ICoreWebView2Controller>::Retain(controller);
  ++attachment_;
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_ || !Listen()) return Soon(Recovery::remake);
  Configure();
  FitBounds();
  controller_->put_IsVisible(IsVisible());
  Inject();
}

bool WebWindow::Listen() {
  std::weak_ptr<bool> alive = alive_;
  EventRegistrationToken token{};
  bool ok = true;
  auto check = [&ok](HRESULT result) { ok = ok && SUCCEEDED(result); };
  // Every request comes here: the program's origin is answered from memory,
  // any other refused, so a page reaches nothing outside the program.
  check(view_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
  check(view_->add_WebResourceRequested(
      MakeHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (!alive.expired()) Serve(args);
            return S_OK;
          })
          .get(),
      &token));
  // Only the program's own pages are shown: they alone can reach the native
  // side. A page of its own that starts loading is a new document.
  check(view_->add_NavigationStarting(
      MakeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this, alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!IsPageAddress(TakeString(uri))) {
              args->put_Cancel(TRUE);
            } else if (!alive.expired()) {
              PageNavigating();
            }
            return S_OK;
          })
          .get(),
      &token));
  // A document that did not come is a failed page, as a renderer that
  // ended; one refused above is not.
  const std::uint64_t attachment = attachment_;
  check(view_->add_NavigationCompleted(
      MakeHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationCompletedEventArgs*>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [this, alive, attachment](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = TRUE;
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            if (FAILED(args->get_IsSuccess(&success)) || success) return S_OK;
            args->get_WebErrorStatus(&status);
            if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
            if (!alive.expired() && attachment == attachment_) Soon(Recovery::reload);
            return S_OK;
          })
          .get(),
      &token));
  check(view_->add_ProcessFailed(
      MakeHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this, alive, attachment](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (alive.expired() || attachment != attachment_ || FAILED(args->get_ProcessFailedKind(&kind))) {
              return S_OK;
            }
            switch (kind) {
              // The view is closed with its browser: a new one, on a new environment.
              case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                Soon(Recovery::newEngine);
                break;
              // The runtime shows its error page in place of ours; loading it again may bring it back.
              case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
              case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                Soon(Recovery::reload);
                break;
              // The others the runtime recovers from by itself.
              default:
                break;
            }
            return S_OK;
          })
          .get(),
      &token));
  check(view_->add_NewWindowRequested(
      MakeHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token));
  check(view_->add_WebMessageReceived(
      MakeHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this, alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (alive.expired()) return S_OK;
            LPWSTR source = nullptr;
            args->get_Source(&source);
            if (!IsPageAddress(TakeString(source))) return S_OK;
            LPWSTR text = nullptr;
            if (SUCCEEDED(args->TryGetWebMessageAsString(&text))) Heard(TakeString(text));
            return S_OK;
          })
          .get(),
      &token));
  // The browser's menu only where text is edited (cut, copy, paste, spelling), as on Linux.
  if (auto view11 = As<ICoreWebView2_11>(view_.get(), IID_ICoreWebView2_11)) {
    check(view11->add_ContextMenuRequested(
        MakeHandler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2ContextMenuRequestedEventArgs*>(
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              Com<ICoreWebView2ContextMenuTarget> target;
              BOOL editable = FALSE;
              if (FAILED(args->get_ContextMenuTarget(target.put())) || !target ||
                  FAILED(target->get_IsEditable(&editable))) {
                editable = FALSE;
              }
              if (!editable) args->put_Handled(TRUE);
              return S_OK;
            })
            .get(),
        &token));
  }
  return ok;
}

// What a browser offers and a panel must not: its keys (reload, print, find,
// zoom), developer tools, the status bar, autofill and saved passwords,
// pinch zoom, swipes through the history and SmartScreen's look-ups of the
// program's own pages. Each where the runtime knows it.
void WebWindow::Configure() {
  Com<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings) return;
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  if (auto s3 = As<ICoreWebView2Settings3>(settings.get(), IID_ICoreWebView2Settings3)) {
    s3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (auto s4 = As<ICoreWebView2Settings4>(settings.get(), IID_ICoreWebView2Settings4)) {
    s4->put_IsGeneralAutofillEnabled(FALSE);
    s4->put_IsPasswordAutosaveEnabled(FALSE);
  }
  if (auto s5 = As<ICoreWebView2Settings5>(settings.get(), IID_ICoreWebView2Settings5)) s5->put_IsPinchZoomEnabled(FALSE);
  if (auto s6 = As<ICoreWebView2Settings6>(settings.get(), IID_ICoreWebView2Settings6)) {
    s6->put_IsSwipeNavigationEnabled(FALSE);
  }
  if (auto s8 = As<ICoreWebView2Settings8>(settings.get(), IID_ICoreWebView2Settings8)) {
    s8->put_IsReputationCheckingRequired(FALSE);
  }
  // Without the menu event, no browser menu at all.
  if (!As<ICoreWebView2_11>(view_.get(), IID_ICoreWebView2_11)) settings->put_AreDefaultContextMenusEnabled(FALSE);
  ApplyBackground();
}

// The view is opaque in the page's own colour: WebView2 has no other
// translucency than none at all, which over a host window shows black.
void WebWindow::ApplyBackground() {
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
  if (auto controller2 = As<ICoreWebView2Controller2>(controller_.get(), IID_ICoreWebView2Controller2)) {
    controller2->put_DefaultBackgroundColor(PageBackground());
  }
}

COREWEBVIEW2_COLOR WebWindow::PageBackground() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0 ? kDarkPage : kLightPage;
}

// The page is loaded once the runtime is in place, and the latest events
// after it, so that both run before any page script.
void WebWindow::Inject() {
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t attachment = attachment_;
  const std::wstring runtime = Wide(kWinPageRuntimeJs);
  const HRESULT started = view_->AddScriptToExecuteOnDocumentCreated(
      runtime.c_str(),
      MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [this, alive, attachment](HRESULT result, LPCWSTR) {
            if (alive.expired() || attachment != attachment_ || !view_) return S_OK;
            if (FAILED(result)) {
              Soon(Recovery::remake);
            } else {
              injected_ = true;
              HandOver([this] { Navigate(); });
            }
            return S_OK;
          })
          .get());
  if (FAILED(started)) Soon(Recovery::remake);
}

// In place of those handed over before. The engine takes them in its own
// time: `then` runs once it has (or has failed to, which only leaves the
// page to get its events once it has loaded, as it always does).
void WebWindow::HandOver(std::function<void()> then) {
  if (!handedOver_.empty()) view_->RemoveScriptToExecuteOnDocumentCreated(handedOver_.c_str());
  handedOver_.clear();
  const std::uint64_t handOver = ++handOvers_;
  if (latest_.empty()) {
    if (then) then();
    return;
  }
  std::string scripts;
  for (const auto& [event, payload] : latest_) scripts += EventScript(event, payload);
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t attachment = attachment_;
  const HRESULT started = view_->AddScriptToExecuteOnDocumentCreated(
      Wide(scripts).c_str(),
      MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [this, alive, attachment, handOver, then](HRESULT result, LPCWSTR id) {
            if (alive.expired() || attachment != attachment_ || !view_) return S_OK;
            if (SUCCEEDED(result) && id) {
              // A later hand-over took its place while the engine was adding it.
              if (handOver == handOvers_) {
                handedOver_ = id;
              } else {
                view_->RemoveScriptToExecuteOnDocumentCreated(id);
              }
            }
            if (then) then();
            return S_OK;
          })
          .get());
  if (FAILED(started) && then) then();
}

void WebWindow::Navigate() {
  if (FAILED(view_->Navigate(PageAddress(Options().url).c_str()))) return Soon(Recovery::remake);
  ArmLoadWatch();
}

void WebWindow::ArmLoadWatch() {
  if (hwnd_) SetTimer(hwnd_, kLoadTimer, static_cast<UINT>(shell_.LoadWait().count()), nullptr);
}

void WebWindow::Soon(Recovery recovery) {
  std::weak_ptr<WindowBase> self = weak_from_this();
  const std::uint64_t attachment = attachment_;
  shell_.Post([self, attachment, recovery] {
    auto window = self.lock();
    if (!window) return;
    auto& web = static_cast<WebWindow&>(*window);
    if (attachment == web.attachment_ && web.controller_) web.Broke(recovery);
  });
}

// Once brought back; failing again before it is ready, the window closes
// (a card then counts as never shown, and the next countdown starts).
void WebWindow::Broke(Recovery recovery) {
  if (IsClosed() || !hwnd_) return;
  KillTimer(hwnd_, kLoadTimer);
  if (++failures_ > 1) return GiveUp();
  if (recovery == Recovery::reload && view_ && SUCCEEDED(view_->Reload())) return ArmLoadWatch();
  ICoreWebView2Environment* environment = environment_;
  DropPage();
  if (recovery == Recovery::newEngine) shell_.Engine().Lost(environment);
  Host();
}

void WebWindow::GiveUp() {
  failures_ = 0;
  DropPage();
  if (IsClosed()) return;
  wantsShow_ = false;
  StopWaiting();
  WatchForeground(false);
  SetVisibleNative(SW_HIDE);
  shell_.BusyChanged();
  // Closed, or hidden where its owner keeps it: a later showing starts afresh.
  Close();
}

void WebWindow::DropPage() {
  if (hwnd_) KillTimer(hwnd_, kLoadTimer);
  if (controller_) controller_->Close();
  view_ = Com<ICoreWebView2>();
  controller_ = Com<ICoreWebView2Controller>();
  environment_ = nullptr;
  attaching_ = false;
  pageLoaded_ = false;
  pageReady_ = false;
  injected_ = false;
  handedOver_.clear();
  ++attachment_;
}

void WebWindow::Serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request || !environment_) return;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  const std::wstring uri = TakeString(raw);
  const bool ours = IsPageAddress(uri);
  const PageFile* file = ours ? shell_.FindPage(Narrow(uri.substr(kPageOrigin.size()))) : nullptr;
  Com<ICoreWebView2WebResourceResponse> response;
  if (!ours) {
    environment_->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", response.put());
  } else if (!file) {
    environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
  } else {
    Com<IStream> body(SHCreateMemStream(reinterpret_cast<const BYTE*>(file->bytes.data()),
                                        static_cast<UINT>(file->bytes.size())));
    const std::wstring headers = L"Content-Type: " + Wide(file->mimeType);
    environment_->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(), response.put());
  }
  if (response) args->put_Response(response.get());
}

void WebWindow::Heard(const std::wstring& text) {
  auto message = nlohmann::json::parse(Narrow(text), nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message["kind"].is_string()) return;
  const std::string kind = message["kind"];
  if (kind == "loaded") {
    PageLoaded();
  } else if (kind == "ready") {
    PageReady();
  } else if (kind == "escape") {
    EscapeUnhandled();
  } else if (kind == "size") {
    if (!Options().fitContent || !message["width"].is_number() || !message["height"].is_number()) return;
    // Within the work area, measured in the page's pixels.
    const double scale = TextScale();
    Rect area = ScreenMatching(Bounds()).workArea;
    area.width = static_cast<int>(area.width / scale);
    area.height = static_cast<int>(area.height / scale);
    const Size fitted = FittedContentSize(static_cast<int>(std::ceil(message["width"].get<double>())),
                                          static_cast<int>(std::ceil(message["height"].get<double>())), area);
    reported_ = fitted;
    Resize(fitted.width, fitted.height);
  } else if (kind == "call") {
    if (!message["id"].is_number_unsigned() || !message["name"].is_string() || !message["args"].is_array()) return;
    const std::uint64_t id = message["id"];
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t page = page_;
    shell_.Dispatch(message["name"], message["args"].dump(), [this, alive, page, id](Result<std::string> result) {
      // Answered on the main thread, to the page that asked.
      shell_.Post([this, alive, page, id, result = std::move(result)] {
        if (alive.expired() || page != page_) return;
        nlohmann::json reply{{"kind", "reply"}, {"id", id}, {"ok", static_cast<bool>(result)}};
        if (result) {
          reply["value"] = nlohmann::json::parse(*result, nullptr, false);
        } else {
          reply["error"] = result.error().message;
        }
        PostJson(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      });
    });
  }
}

// The page runtime says "loaded" once the page's scripts have run, and
// "ready" once the page shows what it should.
void WebWindow::PageLoaded() {
  if (pageLoaded_) return;
  pageLoaded_ = true;
  KillTimer(hwnd_, kLoadTimer);
  for (auto held = std::exchange(held_, {}); auto& [event, payload] : held) DeliverToPage(event, payload);
  if (waiting_) SetTimer(hwnd_, kReadyTimer, static_cast<UINT>(kReadyWait.count()), nullptr);
}

void WebWindow::PageReady() {
  PageLoaded();
  if (pageReady_) return;
  pageReady_ = true;
  failures_ = 0;
  if (waiting_) Appear(*waiting_);
  FireReadyToShow();
}

void WebWindow::PageNavigating() {
  pageLoaded_ = false;
  pageReady_ = false;
  ++page_;
  held_ = latest_;
  ArmLoadWatch();
}

void WebWindow::PostJson(const std::string& json) {
  if (view_) view_->PostWebMessageAsJson(Wide(json).c_str());
}

void WebWindow::DeliverToPage(std::string_view event, const std::string& payloadJson) {
  // Each event is a whole snapshot: a page not loaded yet gets the latest of each.
  auto keep = [&](std::vector<std::pair<std::string, std::string>>& list) {
    std::erase_if(list, [&](const auto& kept) { return kept.first == event; });
    list.emplace_back(std::string(event), payloadJson);
  };
  keep(latest_);
  // Before the runtime is in, Inject hands them over after it.
  if (injected_) HandOver(nullptr);
  if (!pageLoaded_ || !view_) return keep(held_);
  PostJson(R"({"kind":"event","name":)" + nlohmann::json(std::string(event)).dump() + R"(,"payload":)" + payloadJson +
           "}");
}

void WebWindow::EngineGone() { DropPage(); }

void WebWindow::DestroyNative() {
  wantsShow_ = false;
  StopWaiting();
  WatchForeground(false);
  DropPage();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  shell_.BusyChanged();
}

}  // namespace stillwend::shell::win
