#pragma once
// A window with a WebView2 page: a popup without frame or taskbar button as
// the options ask, its page served from the embedded pages on the program's
// one origin, the page runtime injected before the page's scripts, and the
// bridge over web messages.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell_base.hpp"
#include "shell/win/com_handler.hpp"
#include "shell/win/win32.hpp"

namespace stillwend::shell::win {

class WinShell;

// The origin the program's pages are served from, and nothing else.
inline constexpr std::wstring_view kPageOrigin = L"https://app.stillwend.invalid";

class WebWindow final : public WindowBase {
 public:
  // A window asked to show appears once its page is ready, or this long
  // after the page has loaded: a page that holds its readiness and never
  // lets it go is broken, and the window is shown all the same.
  static constexpr std::chrono::milliseconds kReadyWait{2'000};

  WebWindow(WinShell& shell, const WindowOptions& options);
  ~WebWindow() override;

  void Show() override;
  void ShowInactive() override;
  void Hide() override;
  // A window waiting for its page counts as shown: it is on its way.
  bool IsVisible() const override;
  void SetContentSize(int width, int height) override;
  Rect Bounds() const override;
  void SetPosition(int x, int y) override;
  void Center() override;
  // Someone waits for the page: it is made, even in a window still hidden.
  void OnReadyToShow(std::function<void()> listener) override;

  // On screen, or asked to be: its page needs the engine.
  bool Busy() const;
  // Makes its page in the running engine, or starts the engine for it.
  void Host();
  // The engine ended: the page is gone until the window is hosted again.
  void EngineGone();

  HWND Handle() const { return hwnd_; }

 protected:
  void DestroyNative() override;
  void DeliverToPage(std::string_view event, const std::string& payloadJson) override;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Attach(ICoreWebView2Environment* environment);
  void Attached(ICoreWebView2Controller* controller);
  void Serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void Heard(const std::wstring& message);
  void PostJson(const std::string& json);
  void FitBounds();
  void SetVisibleNative(int command);
  void Await(bool activate);
  void Appear(bool activate);
  void StopWaiting();
  void PageLoaded();
  void PageReady();
  // Without an environment there is no page to wait for.
  void NoPage();

  WinShell& shell_;
  HWND hwnd_ = nullptr;
  ICoreWebView2Environment* environment_ = nullptr;  // while the controller lives, held by the engine
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  bool attaching_ = false;
  bool pageLoaded_ = false;  // its scripts have run: events reach it
  bool pageReady_ = false;   // it shows what it should
  bool noPage_ = false;      // the environment could not be made for it
  bool wantsShow_ = false;
  std::optional<bool> waiting_;  // to appear once the page is ready, activated or not
  std::uint64_t page_ = 0;  // replies to calls of an earlier page are dropped
  std::vector<std::pair<std::string, std::string>> held_;  // events for a page not loaded yet
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace stillwend::shell::win
