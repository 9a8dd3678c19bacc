#pragma once
// A window with a WebView2 page: a popup without frame or taskbar button as
// the options ask, its page served from the embedded pages on the program's
// one origin, the page runtime injected before the page's scripts, and the
// bridge over web messages. The page is a page, not a browser: no browser
// keys, menus, autofill or look-ups. A page whose engine fails is loaded
// again once; failing again, the window closes, so that no one waits on it.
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

  // The background of the program's pages in the apps' theme, light or dark.
  static COREWEBVIEW2_COLOR PageBackground();

 protected:
  void DestroyNative() override;
  void DeliverToPage(std::string_view event, const std::string& payloadJson) override;

 private:
  // How a page whose engine failed is brought back.
  enum class Recovery { reload, remake, newEngine };

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static void CALLBACK ForegroundChanged(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG object, LONG child,
                                         DWORD thread, DWORD time);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Attach(ICoreWebView2Environment* environment);
  void Attached(ICoreWebView2Controller* controller);
  bool Listen();
  void Configure();
  void Inject();
  // Hands the latest of each event over to each new document of the page.
  void HandOver(std::function<void()> then);
  void Navigate();
  void Serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void Heard(const std::wstring& message);
  void PostJson(const std::string& json);
  void Resize(int width, int height);
  double TextScale() const;
  void FitBounds();
  void SetVisibleNative(int command);
  void Await(bool activate);
  void Appear(bool activate);
  void StopWaiting();
  void PageLoaded();
  void PageReady();
  // A new document starts: it is neither loaded nor ready, and it gets the
  // latest of each event again.
  void PageNavigating();
  // Without an environment or a controller there is no page: the window
  // stays hidden and closes.
  void NoPage(HRESULT failure);
  // On the main loop, after the event that asked for it, for this page only.
  void Soon(Recovery recovery);
  void Broke(Recovery recovery);
  void GiveUp();
  void DropPage();
  void ArmLoadWatch();
  void SetNoActivate(bool noActivate);
  bool Ours(HWND other) const;
  void WatchForeground(bool watch);
  void ForegroundMoved(HWND foreground);
  void ApplyBackground();

  WinShell& shell_;
  HWND hwnd_ = nullptr;
  ICoreWebView2Environment* environment_ = nullptr;  // while the controller lives, held by the engine
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  bool attaching_ = false;
  bool pageLoaded_ = false;  // its scripts have run: events reach it
  bool pageReady_ = false;   // it shows what it should
  std::optional<Size> reported_;  // the content size its page last asked for
  int failures_ = 0;         // since the page was last ready
  std::uint64_t attachment_ = 0;  // recoveries asked for by an earlier controller are dropped
  bool wantsShow_ = false;
  std::optional<bool> waiting_;  // to appear once the page is ready, activated or not
  std::uint64_t page_ = 0;  // replies to calls of an earlier page are dropped
  std::vector<std::pair<std::string, std::string>> held_;    // events for a page not loaded yet
  std::vector<std::pair<std::string, std::string>> latest_;  // the last of each event, for a page loaded anew
  bool injected_ = false;        // the runtime is in the view's new documents
  std::wstring handedOver_;      // the engine's id of the script that hands them over
  std::uint64_t handOvers_ = 0;  // hand-overs asked for so far: an earlier one is replaced
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace stillwend::shell::win
