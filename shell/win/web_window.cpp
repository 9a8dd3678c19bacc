#include "shell/win/web_window.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/win/screens.hpp"
#include "shell/win/win_shell.hpp"

extern const std::string_view kWinPageRuntimeJs;

namespace stillwend::shell::win {

namespace {

constexpr wchar_t kClassName[] = L"com.fenmarsh.stillwend.window";
constexpr UINT_PTR kReadyTimer = 1;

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
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) FireBlur();
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_TIMER:
      if (wParam != kReadyTimer) return DefWindowProcW(hwnd_, message, wParam, lParam);
      if (waiting_) Appear(*waiting_);
      return 0;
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

void WebWindow::OnReadyToShow(std::function<void()> listener) {
  WindowBase::OnReadyToShow(std::move(listener));
  Host();
}

bool WebWindow::Busy() const { return !IsClosed() && (wantsShow_ || IsVisible()); }

void WebWindow::Show() {
  wantsShow_ = true;
  Host();
  Await(true);
  shell_.BusyChanged();
}

void WebWindow::ShowInactive() {
  wantsShow_ = true;
  Host();
  Await(false);
  shell_.BusyChanged();
}

// A window asked to show appears once its page is ready: the panel only
// when it shows the program's state, not its defaults. Meanwhile the view
// draws, so that the page is on screen the moment the window is.
void WebWindow::Await(bool activate) {
  if (!hwnd_) return;
  if (pageReady_ || noPage_) return Appear(activate);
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
    return;
  }
  SetVisibleNative(SW_SHOWNOACTIVATE);
  if (Options().alwaysOnTop) {
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void WebWindow::StopWaiting() {
  if (waiting_ && hwnd_) KillTimer(hwnd_, kReadyTimer);
  waiting_.reset();
}

void WebWindow::Hide() {
  wantsShow_ = false;
  StopWaiting();
  SetVisibleNative(SW_HIDE);
  shell_.BusyChanged();
}

void WebWindow::SetVisibleNative(int command) {
  if (!hwnd_) return;
  ShowWindow(hwnd_, command);
  if (controller_) controller_->put_IsVisible(command != SW_HIDE);
}

bool WebWindow::IsVisible() const { return hwnd_ && (waiting_ || IsWindowVisible(hwnd_)); }

void WebWindow::SetContentSize(int width, int height) {
  if (!hwnd_) return;
  RECT now{};
  GetWindowRect(hwnd_, &now);
  const UINT dpi = DpiNear(now);
  RECT r{0, 0, ToPhysical(width, dpi), ToPhysical(height, dpi)};
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect WebWindow::Bounds() const {
  if (!hwnd_) return {};
  RECT r{};
  GetWindowRect(hwnd_, &r);
  return ToLogical(r, DpiNear(r));
}

void WebWindow::SetPosition(int x, int y) {
  if (!hwnd_) return;
  const Rect size = Bounds();
  const Display display = ScreenMatching({x, y, std::max(size.width, 1), std::max(size.height, 1)});
  const UINT dpi = DpiNear(ToPhysical(display.bounds, 96));
  SetWindowPos(hwnd_, nullptr, ToPhysical(x, dpi), ToPhysical(y, dpi), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
  noPage_ = false;
  std::weak_ptr<bool> alive = alive_;
  shell_.Engine().Need([this, alive](ICoreWebView2Environment* environment) {
    if (alive.expired()) return;
    if (!environment) {
      attaching_ = false;
      shell_.TellNoPages(shell_.Engine().Failure() ? shell_.Engine().Failure()->message : "");
      NoPage();
      return;
    }
    Attach(environment);
  });
}

void WebWindow::Attach(ICoreWebView2Environment* environment) {
  environment_ = environment;
  std::weak_ptr<bool> alive = alive_;
  auto done = MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                          ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this, alive](HRESULT result, ICoreWebView2Controller* controller) {
        if (alive.expired()) return S_OK;
        attaching_ = false;
        if (FAILED(result) || !controller) {
          environment_ = nullptr;
          shell_.TellNoPages(DescribeWebViewFailure(FAILED(result) ? result : E_POINTER));
          NoPage();
          return S_OK;
        }
        Attached(controller);
        return S_OK;
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(hwnd_, done.get());
  if (FAILED(started)) {
    attaching_ = false;
    environment_ = nullptr;
    shell_.TellNoPages(DescribeWebViewFailure(started));
    NoPage();
  }
}

void WebWindow::NoPage() {
  noPage_ = true;
  if (waiting_) Appear(*waiting_);
}

void WebWindow::Attached(ICoreWebView2Controller* controller) {
  controller_ = Com<ICoreWebView2Controller>::Retain(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    controller_->Close();
    controller_ = Com<ICoreWebView2Controller>();
    NoPage();
    return;
  }
  ++page_;
  pageLoaded_ = false;
  pageReady_ = false;
  if (Options().transparent) {
    Com<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                              reinterpret_cast<void**>(controller2.put())))) {
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
  }
  std::weak_ptr<bool> alive = alive_;
  EventRegistrationToken token{};
  // Every request comes here: the program's origin is answered from memory,
  // any other refused, so a page reaches nothing outside the program.
  view_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view_->add_WebResourceRequested(
      MakeHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (!alive.expired()) Serve(args);
            return S_OK;
          })
          .get(),
      &token);
  // Only the program's own pages are shown: they alone can reach the native side.
  view_->add_NavigationStarting(
      MakeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                  ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!IsPageAddress(TakeString(uri))) args->put_Cancel(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_NewWindowRequested(
      MakeHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  view_->add_WebMessageReceived(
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
      &token);
  FitBounds();
  controller_->put_IsVisible(IsVisible());
  // The page is loaded once the runtime is in place, so that it runs before any page script.
  const std::wstring runtime = Wide(kWinPageRuntimeJs);
  view_->AddScriptToExecuteOnDocumentCreated(
      runtime.c_str(),
      MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [this, alive](HRESULT, LPCWSTR) {
            if (!alive.expired() && view_) view_->Navigate(PageAddress(Options().url).c_str());
            return S_OK;
          })
          .get());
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
    const Size fitted =
        FittedContentSize(message["width"].get<int>(), message["height"].get<int>(), ScreenMatching(Bounds()).workArea);
    SetContentSize(fitted.width, fitted.height);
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
  for (auto held = std::exchange(held_, {}); auto& [event, payload] : held) DeliverToPage(event, payload);
  if (waiting_) SetTimer(hwnd_, kReadyTimer, static_cast<UINT>(kReadyWait.count()), nullptr);
}

void WebWindow::PageReady() {
  PageLoaded();
  if (pageReady_) return;
  pageReady_ = true;
  if (waiting_) Appear(*waiting_);
  FireReadyToShow();
}

void WebWindow::PostJson(const std::string& json) {
  if (view_) view_->PostWebMessageAsJson(Wide(json).c_str());
}

void WebWindow::DeliverToPage(std::string_view event, const std::string& payloadJson) {
  if (!pageLoaded_ || !view_) {
    // Each event is a whole snapshot: a page not loaded yet gets the latest of each.
    auto it = std::find_if(held_.begin(), held_.end(), [&](const auto& held) { return held.first == event; });
    if (it != held_.end()) held_.erase(it);
    held_.emplace_back(std::string(event), payloadJson);
    return;
  }
  PostJson(R"({"kind":"event","name":)" + nlohmann::json(std::string(event)).dump() + R"(,"payload":)" + payloadJson +
           "}");
}

void WebWindow::EngineGone() {
  if (controller_) controller_->Close();
  view_ = Com<ICoreWebView2>();
  controller_ = Com<ICoreWebView2Controller>();
  environment_ = nullptr;
  attaching_ = false;
  pageLoaded_ = false;
  pageReady_ = false;
}

void WebWindow::DestroyNative() {
  wantsShow_ = false;
  StopWaiting();
  EngineGone();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  shell_.BusyChanged();
}

}  // namespace stillwend::shell::win
