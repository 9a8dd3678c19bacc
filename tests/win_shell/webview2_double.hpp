#pragma once
// A stand-in for the WebView2 runtime on the SDK's own interfaces: an
// environment, its controllers and their views, with no browser behind them.
// It answers on the thread's message loop, later, as the runtime does. A test
// plays the page's part (its messages, navigations, new windows, requests and
// menus) and the engine's failures (processes that end or hang, navigations
// that fail, environments that cannot be made), and reads what the shell did
// to the view. Everything here lives on the shell's main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win/web_engine.hpp"

namespace stillwend::testing::webview2 {

// Runs work on this thread's message loop, after what is queued now.
void Later(std::function<void()> work);
// Forgets the work still queued on this thread, whose shell is going.
void DropLater();

// A response as the shell handed it to the view.
struct Served {
  int status = 0;
  std::wstring headers;
  std::string body;
};

// A document the view loaded, and the scripts that ran in it before its own.
struct Document {
  std::wstring uri;
  std::optional<Served> served;  // none: no handler answered, the view would have gone to the network
  std::vector<std::wstring> scriptsBefore;
};

class View;

class Runtime {
 public:
  // The answer to the next environment wanted: the loader's own error when
  // no runtime is installed comes at once, other failures through the handler.
  HRESULT failure = S_OK;
  bool failsAtOnce = true;
  // The answer to each controller wanted from now on.
  HRESULT controllerFailure = S_OK;
  // Pages that report themselves ready once loaded, as page_runtime.js does,
  // for a program run over the double with no test to play the page.
  bool pagesReportReady = false;
  // An environment's browser processes end once its last view has closed,
  // at once or when the test says (BrowsersExit).
  bool browsersExitAtOnce = true;
  void BrowsersExit();

  int environmentsMade = 0;
  int environmentsAlive = 0;
  int controllersAlive = 0;

  // The views ever made, in order; a closed view stays listed.
  std::vector<std::shared_ptr<View>> views;
  // The latest view made for a window, open or closed; none before.
  std::shared_ptr<View> ViewIn(HWND parent) const;
  // How the shell gets its environments from this runtime, and asks the
  // loader whether there is one.
  shell::win::WebEngine::Factory Factory(std::shared_ptr<Runtime> self);
  shell::win::WebEngine::Probe Probe(std::shared_ptr<Runtime> self);

  std::vector<std::function<void()>> pendingExits;
};

// One controller's view: what the shell set, and the page's side.
class View : public std::enable_shared_from_this<View> {
 public:
  HWND parent = nullptr;
  bool closed = false;
  bool visible = false;
  bool focused = false;
  RECT bounds{};
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};  // the runtime's default, opaque white
  double rasterizationScale = 1.0;
  bool positionNotified = false;  // told that its window moved
  bool reloaded = false;
  // Whether the view turned visible before its window did, when it last turned visible.
  bool visibleBeforeWindow = false;
  // The settings, each the runtime's default until the shell sets it.
  bool devTools = true;
  bool acceleratorKeys = true;
  bool generalAutofill = true;
  bool passwordAutosave = true;
  bool pinchZoom = true;
  bool swipeNavigation = true;
  bool reputationChecking = true;
  bool defaultContextMenus = true;
  std::vector<std::wstring> filters;
  // To run when a document is created, in order, each with the id it was added under.
  std::vector<std::pair<std::wstring, std::wstring>> scripts;
  int scriptsAdded = 0;
  std::vector<Document> documents;
  std::vector<std::wstring> refused;  // navigations the shell cancelled
  std::vector<std::string> toPage;    // web messages the shell posted, as JSON text
  bool reportsReady = false;          // says ready after each document it loads
  // The error of every navigation from now on; none: they succeed.
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> navigationsFail;

  // The page's side.
  void Says(std::string_view text);  // from the current document's address
  void SaysFrom(std::wstring source, std::string_view text);
  bool Navigates(std::wstring uri);  // false when the shell cancelled it
  bool Opens(std::wstring uri);      // true when the shell handled (refused) the new window
  bool Reloads();                    // the current document again, later
  // A right click: true when the browser's own menu would show.
  bool ContextMenu(bool editable);
  // A process of the engine fails: the browser's closes the view first.
  void Fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  std::optional<Served> Fetch(std::wstring uri);
  std::wstring Current() const { return documents.empty() ? L"" : documents.back().uri; }

  // The shell's side, through the SDK interfaces.
  struct Handlers;
  std::shared_ptr<Handlers> handlers;
  ICoreWebView2Environment* environment = nullptr;  // held by its controller
  View();
};

}  // namespace stillwend::testing::webview2
