/*
 * Plays the WebView2 runtime inside the test process, with no browser behind it. Runtime::Factory
 * answers with an Environment, which makes a Controller and its ViewCom over one shared View; that
 * View holds the state which the COM objects write and a test reads. The View's own methods act as
 * page and browser: they raise events on the handlers the shell registered and record the outcome.
 * Answers that the runtime gives asynchronously go through Later, so they arrive only while the
 * calling thread dispatches messages. Filters and resource handlers must be in place before a
 * queued navigation runs, or its document is recorded without an answer.
 */
#include "webview2_double.hpp"

#include <atomic>
#include <deque>

#include "shell/win/com_handler.hpp"
#include "webview2_not_implemented.hpp"

namespace stillwend::testing::webview2 {

using shell::win::Com;
using shell::win::Narrow;
using shell::win::Wide;

namespace {

// One timer for the thread, running the queued work in order.
struct LaterQueue {
  // Run in the order queued; each closure holds what it needs until it has run or DropLater
  // discards it.
  std::deque<std::function<void()>> work;
  // Zero means that no timer is pending, which is how Later knows to start one.
  UINT_PTR timer = 0;
};
// Kept for each thread because a timer without a window belongs to the thread that set it, and
// only that thread's message loop fires it.
thread_local LaterQueue later;

// Runs what had been queued when the timer fired. Work that queues more work gets a fresh timer,
// so the new work waits for a later tick instead of joining this batch.
void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
  // A Windows timer repeats until it is killed, and this one must fire once.
  KillTimer(nullptr, id);
  // Cleared before the work runs: if it were still set, a Later call made by that work would start
  // no timer and its closure would stay in the queue.
  later.timer = 0;
  // The batch is moved out first, because work that calls Later would otherwise change the deque
  // while it is being walked.
  for (auto batch = std::exchange(later.work, {}); auto& work : batch) work();
}

// The IUnknown of a double that answers to the given interfaces.
template <class Base, const IID*... iids>
class Unknown : public Base {
 public:
  // Virtual because Release deletes through this base, and derived destructors such as those of
  // ViewCom, Controller and Environment must run to undo their bookkeeping.
  virtual ~Unknown() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, *iids) || ...)) {
      *out = static_cast<Base*>(this);
      // The caller receives a reference of its own and has to release it, as COM requires of a
      // successful query.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at one, so a new object already carries its creator's reference. get_Settings and
  // CreateWebResourceResponse pass that reference straight to the caller without another AddRef.
  std::atomic<ULONG> refs_{1};
};

// Strings handed out through COM are freed by the receiver with CoTaskMemFree, so they must come
// from this allocator. The size counts characters plus the terminator: "GET" takes 4 wide
// characters.
LPWSTR Copy(std::wstring_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  text.copy(out, text.size());
  out[text.size()] = L'\0';
  return out;
}

// Hands out an object that its holder keeps: the added reference belongs to the caller, and the
// holder's own stays. Callers name T explicitly where a derived object has to go out as its
// interface.
template <class T>
HRESULT Give(T* object, T** out) {
  if (!out) return E_POINTER;
  object->AddRef();
  *out = object;
  return S_OK;
}

bool Matches(std::wstring_view filter, std::wstring_view uri) {
  if (filter.ends_with(L'*')) return uri.starts_with(filter.substr(0, filter.size() - 1));
  return uri == filter;
}

// Reads the whole stream while it is being constructed, so a test can look at the body after the
// stream is gone. Reading begins at the stream's current position, and a null stream gives an
// empty body.
class Response final : public Unknown<NotImplementedWebResourceResponse, &IID_ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring headers) {
    served.status = status;
    served.headers = std::move(headers);
    if (!content) return;
    // The body is gathered in pieces: 10000 bytes can arrive as 4096, 4096 and 1808. The loop also
    // has to check for zero bytes read, since a stream at its end may still report a success code.
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) served.body.append(buffer, read);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = served.status;
    return S_OK;
  }
  // Public so that ResourceArgs::Answer can copy it out once the handlers have run.
  Served served;
};

class Request final : public Unknown<NotImplementedWebResourceRequest, &IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = Copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = Copy(L"GET");
    return S_OK;
  }

 private:
  std::wstring uri_;
};

// Carries one request to the resource handlers and their response back to View::Fetch. If several
// handlers put a response, the last one stands.
class ResourceArgs final
    : public Unknown<NotImplementedWebResourceRequestedEventArgs, &IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring uri) : request_(new Request(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return Give<ICoreWebView2WebResourceRequest>(request_.get(), request);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = Com<ICoreWebView2WebResourceResponse>::Retain(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  std::optional<Served> Answer() const {
    // Only a response this runtime made can be read back.
    if (!response_) return std::nullopt;
    return static_cast<Response*>(response_.get())->served;
  }

 private:
  Com<ICoreWebView2WebResourceRequest> request_;
  Com<ICoreWebView2WebResourceResponse> response_;
};

// One object is shared by all navigation handlers, so a later handler sees and can overturn an
// earlier one's decision. View::Navigates reads Cancelled only after the last of them.
class NavigationArgs final
    : public Unknown<NotImplementedNavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = Copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  bool Cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  BOOL cancel_ = FALSE;
};

// Handled starts as false, so a request for a new window that no handler takes is reported by
// View::Opens as not handled.
class NewWindowArgs final
    : public Unknown<NotImplementedNewWindowRequestedEventArgs, &IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = Copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool Handled() const { return handled_; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

class MessageArgs final
    : public Unknown<NotImplementedWebMessageReceivedEventArgs, &IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = Copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    *value = Copy(text_);
    return S_OK;
  }

 private:
  std::wstring source_, text_;
};

// Writes the shell's settings into the View, where a test can read them. The status bar and zoom
// control setters accept any value and record nothing.
class Settings final
    : public Unknown<NotImplementedSettings8, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                     &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5,
                     &IID_ICoreWebView2Settings6, &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8> {
 public:
  explicit Settings(std::weak_ptr<View> view) : view_(std::move(view)) {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override { return Set(&View::devTools, enabled); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) override {
    return Set(&View::defaultContextMenus, enabled);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) override {
    return Set(&View::acceleratorKeys, enabled);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL enabled) override {
    return Set(&View::generalAutofill, enabled);
  }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL enabled) override {
    return Set(&View::passwordAutosave, enabled);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) override { return Set(&View::pinchZoom, enabled); }
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL enabled) override {
    return Set(&View::swipeNavigation, enabled);
  }
  HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL required) override {
    return Set(&View::reputationChecking, required);
  }

 private:
  // Takes the View's field as a pointer to member, so the setters share one path. Once the View is
  // gone, the value is dropped and the call still succeeds.
  HRESULT Set(bool View::*setting, BOOL value) {
    if (auto view = view_.lock()) (*view).*setting = value != FALSE;
    return S_OK;
  }
  // Weak, so that a settings object the shell keeps does not hold the View alive.
  std::weak_ptr<View> view_;
};

// An empty error means success. The status then reads as UNKNOWN, so a handler has to look at
// get_IsSuccess first.
class NavigationCompletedArgs final
    : public Unknown<NotImplementedNavigationCompletedEventArgs, &IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  explicit NavigationCompletedArgs(std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> error) : error_(error) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = !error_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = error_.value_or(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    return S_OK;
  }

 private:
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> error_;
};

class ProcessFailedArgs final
    : public Unknown<NotImplementedProcessFailedEventArgs, &IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class MenuTarget final : public Unknown<NotImplementedContextMenuTarget, &IID_ICoreWebView2ContextMenuTarget> {
 public:
  explicit MenuTarget(bool editable) : editable_(editable) {}
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* editable) override {
    *editable = editable_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* kind) override {
    *kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
    return S_OK;
  }

 private:
  bool editable_;
};

// The target is made once with the arguments, so repeated calls of get_ContextMenuTarget return
// the same object, each with a new reference.
class ContextMenuArgs final
    : public Unknown<NotImplementedContextMenuRequestedEventArgs, &IID_ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  explicit ContextMenuArgs(bool editable) : target_(new MenuTarget(editable)) {}
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** target) override {
    return Give<ICoreWebView2ContextMenuTarget>(target_.get(), target);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool Handled() const { return handled_; }

 private:
  Com<MenuTarget> target_;
  BOOL handled_ = FALSE;
};

class BrowserExitedArgs final
    : public Unknown<NotImplementedBrowserProcessExitedEventArgs, &IID_ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = 1;
    return S_OK;
  }

 private:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

}  // namespace

// The event registrations of one View, kept apart from ViewCom so that the View can raise events
// itself. The lists only grow, which keeps the positions given out as tokens distinct.
struct View::Handlers {
  // Not a counted reference: ViewCom owns the View, and a reference back would keep both alive for
  // good. ViewCom sets it when constructed and clears it when destroyed.
  ICoreWebView2* sender = nullptr;  // the view's COM side while it lives
  std::vector<Com<ICoreWebView2WebResourceRequestedEventHandler>> resource;
  std::vector<Com<ICoreWebView2NavigationStartingEventHandler>> navigation;
  std::vector<Com<ICoreWebView2NewWindowRequestedEventHandler>> newWindow;
  std::vector<Com<ICoreWebView2WebMessageReceivedEventHandler>> message;
  std::vector<Com<ICoreWebView2NavigationCompletedEventHandler>> completed;
  std::vector<Com<ICoreWebView2ProcessFailedEventHandler>> failed;
  std::vector<Com<ICoreWebView2ContextMenuRequestedEventHandler>> menu;
  // The browser process ended: the view is closed, as its controller.
  std::function<void()> browserEnded;
};

View::View() : handlers(std::make_shared<Handlers>()) {}

void View::Says(std::string_view text) { SaysFrom(Current(), text); }

// Lets a test send a message that claims any source. Says uses the address that get_Source
// reports. A closed view sends nothing.
void View::SaysFrom(std::wstring source, std::string_view text) {
  if (closed) return;
  Com<MessageArgs> args(new MessageArgs(std::move(source), Wide(text)));
  // Works on a copy of the list, so a handler may register another one during the event; the new
  // one first hears the next event. The copy hides the member of the same name, hence the this->
  // in front of it.
  for (auto handlers = this->handlers->message; auto& handler : handlers) handler->Invoke(this->handlers->sender, args.get());
}

// Plays one navigation from start to completion, synchronously, and returns true only if a
// document was made. The starting handlers run first; then the address is refused, fails with
// navigationsFail, or is fetched and recorded. The completed handlers run in all three cases, but
// not for a view that was closed beforehand.
bool View::Navigates(std::wstring uri) {
  if (closed) return false;
  Com<NavigationArgs> args(new NavigationArgs(uri));
  for (auto handlers = this->handlers->navigation; auto& handler : handlers) {
    handler->Invoke(this->handlers->sender, args.get());
  }
  // A navigation cancelled, or one that fails, completes without success.
  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> error = navigationsFail;
  // Cancelling outranks navigationsFail: an address that is both cancelled and set to fail lands
  // in refused and completes as cancelled.
  if (args->Cancelled()) {
    refused.push_back(std::move(uri));
    error = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  } else if (!error) {
    // A document is recorded even when no filter or handler answered for its address; its answer
    // is then empty. It takes a copy of the scripts present now, so scripts added or removed later
    // do not alter it.
    Document document{uri, Fetch(uri), {}};
    for (const auto& [id, script] : scripts) document.scriptsBefore.push_back(script);
    documents.push_back(std::move(document));
  }
  Com<NavigationCompletedArgs> completion(new NavigationCompletedArgs(error));
  for (auto handlers = this->handlers->completed; auto& handler : handlers) {
    handler->Invoke(this->handlers->sender, completion.get());
  }
  return !error;
}

// Needs a document to reload. The address is taken now but the navigation runs later, so a
// navigation queued earlier does not change what is reloaded.
bool View::Reloads() {
  if (closed || documents.empty()) return false;
  const std::wstring uri = Current();
  reloaded = true;
  // The closure keeps the View alive until it has run. If the view closes in the meantime,
  // Navigates returns false and no ready message is queued; if it closes after that, SaysFrom
  // drops the message.
  Later([view = shared_from_this(), uri] {
    if (view->Navigates(uri) && view->reportsReady) Later([view] { view->Says(R"({"kind":"ready"})"); });
  });
  return true;
}

// Returns whether the default menu would appear: the menus must be enabled and no handler may have
// marked the event handled. With them disabled, the handlers are not called.
bool View::ContextMenu(bool editable) {
  if (closed || !defaultContextMenus) return false;
  Com<ContextMenuArgs> args(new ContextMenuArgs(editable));
  for (auto handlers = this->handlers->menu; auto& handler : handlers) handler->Invoke(this->handlers->sender, args.get());
  return !args->Handled();
}

// Reports a failed process. When the browser process itself has exited, the controller is closed
// first, so the failure handlers already find the view closed.
void View::Fails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (closed) return;
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED && handlers->browserEnded) {
    // Called through a copy, because Controller::Close clears browserEnded and would otherwise
    // destroy the function while it runs.
    auto ended = handlers->browserEnded;
    ended();
  }
  Com<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
  for (auto handlers = this->handlers->failed; auto& handler : handlers) handler->Invoke(this->handlers->sender, args.get());
}

// Returns whether a handler took the request; no window or view is created here.
bool View::Opens(std::wstring uri) {
  if (closed) return false;
  Com<NewWindowArgs> args(new NewWindowArgs(std::move(uri)));
  for (auto handlers = this->handlers->newWindow; auto& handler : handlers) {
    handler->Invoke(this->handlers->sender, args.get());
  }
  return args->Handled();
}

// Asks the resource handlers for an address as the page would. The result is empty if the view is
// closed, if no filter matches, or if no handler put a response. The filters are checked first, so
// a handler without a matching filter is never called.
std::optional<Served> View::Fetch(std::wstring uri) {
  if (closed) return std::nullopt;
  const bool filtered = std::any_of(filters.begin(), filters.end(), [&](const auto& f) { return Matches(f, uri); });
  if (!filtered) return std::nullopt;
  Com<ResourceArgs> args(new ResourceArgs(std::move(uri)));
  for (auto handlers = this->handlers->resource; auto& handler : handlers) {
    handler->Invoke(this->handlers->sender, args.get());
  }
  return args->Answer();
}

namespace {

// The COM face of a View. The shell may hold it longer than its controller, so calls that need a
// live view check closed and return E_FAIL.
class ViewCom final
    : public Unknown<NotImplemented_11, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                     &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7,
                     &IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11> {
 public:
  explicit ViewCom(std::shared_ptr<View> view) : view_(std::move(view)) { view_->handlers->sender = this; }
  ~ViewCom() override { view_->handlers->sender = nullptr; }

  // Each call makes a new object. They all write to the same View, so it does not matter which one
  // the shell keeps.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (view_->closed) return E_FAIL;
    *settings = new Settings(view_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = Copy(view_->Current());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return view_->Reloads() ? S_OK : E_FAIL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return Add(view_->handlers->completed, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return Add(view_->handlers->failed, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return Add(view_->handlers->menu, handler, token);
  }
  // Returns before anything has happened: the starting handlers run from the queue, so a refusal
  // is not visible in the result. The address is copied because the caller's string need only last
  // for the call.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (view_->closed) return E_FAIL;
    Later([view = view_, uri = std::wstring(uri)] {
      // The page's ready message is queued separately, so it comes after the completed handlers
      // and after work that was already waiting.
      if (view->Navigates(uri) && view->reportsReady) Later([view] { view->Says(R"({"kind":"ready"})"); });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (view_->closed) return E_FAIL;
    // The script applies to the documents created once it has been added.
    Later([view = view_, script = std::wstring(script),
           handler = Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::Retain(handler)] {
      // Ids come from a counter, not from the list's length, so a removed id is not given out
      // again: after adding 1 and 2 and removing 2, the next is 3. Queue order also puts a script
      // added before Navigate into that navigation's document.
      const std::wstring id = std::to_wstring(++view->scriptsAdded);
      view->scripts.emplace_back(id, script);
      if (handler) handler->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  // Takes effect at once, unlike adding. An unknown id removes nothing and still succeeds.
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    std::erase_if(view_->scripts, [&](const auto& added) { return added.first == id; });
    return S_OK;
  }
  // The resource context is ignored, so a filter applies to whatever address it matches.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    view_->filters.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return Add(view_->handlers->resource, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return Add(view_->handlers->navigation, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return Add(view_->handlers->newWindow, handler, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return Add(view_->handlers->message, handler, token);
  }
  // Nothing is delivered to a page; the message is kept in order for the test to read.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (view_->closed) return E_FAIL;
    view_->toPage.push_back(Narrow(json));
    return S_OK;
  }

 private:
  // Shared by the view's add_ methods. The token is the handler's position counted from one, so
  // the third handler in a list gets 3; a caller that wants no token may pass null.
  template <class Handler>
  HRESULT Add(std::vector<Com<Handler>>& list, Handler* handler, EventRegistrationToken* token) {
    if (view_->closed) return E_FAIL;
    list.push_back(Com<Handler>::Retain(handler));
    if (token) token->value = static_cast<std::int64_t>(list.size());
    return S_OK;
  }

  std::shared_ptr<View> view_;
};

// Controller and Environment refer to each other, so the Controller members that call into
// Environment are defined after both classes.
class Environment;

// Owns a view's COM side and its share of the browser process. Geometry, visibility and focus
// calls are only recorded in the View, apart from the window activation in put_IsVisible.
class Controller final
    : public Unknown<NotImplementedController3, &IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                     &IID_ICoreWebView2Controller3> {
 public:
  Controller(std::shared_ptr<Runtime> runtime, Environment* environment, std::shared_ptr<View> view);
  ~Controller() override;

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = view_->visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // Only the change from hidden to visible counts; repeating TRUE neither activates the window
    // nor alters visibleBeforeWindow. That flag becomes true if the parent window was still hidden
    // at the change, and false if it was already shown.
    if (visible && !view_->visible) {
      const bool windowShown = IsWindowVisible(view_->parent);
      view_->visibleBeforeWindow = !windowShown;
      // As the runtime does: a view turning visible activates its window,
      // unless that window is one that is never activated.
      if (windowShown && !(GetWindowLongPtrW(view_->parent, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
        SetForegroundWindow(view_->parent);
      }
    }
    view_->visible = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = view_->bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    view_->bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    view_->focused = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    view_->positionNotified = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = view_->parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    // Empty once Close has run, so a closed controller gives out no view.
    if (!com_) return E_FAIL;
    return Give<ICoreWebView2>(com_.get(), view);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override {
    *value = view_->background;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
    view_->background = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override {
    *scale = view_->rasterizationScale;
    return S_OK;
  }

 private:
  std::shared_ptr<Runtime> runtime_;
  // Held until Close, which empties it; whether it is empty therefore also tells if this view is
  // still counted.
  Com<Environment> environment_;
  std::shared_ptr<View> view_;
  Com<ViewCom> com_;
};

// Stands for one browser process. It counts its open views, and its exit is announced to the
// handlers in exited_ either through the queue or when the test calls Runtime::BrowsersExit.
class Environment final
    : public Unknown<NotImplementedEnvironment5, &IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2,
                     &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                     &IID_ICoreWebView2Environment5> {
 public:
  explicit Environment(std::shared_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {
    ++runtime_->environmentsMade;
    ++runtime_->environmentsAlive;
  }
  ~Environment() override { --runtime_->environmentsAlive; }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // A bad window is refused directly; the other failures reach the handler later, as the call
    // itself has already returned S_OK.
    if (!IsWindow(parent)) return E_INVALIDARG;
    // Keeps the environment alive until the queued work has run, even if the shell releases it
    // right after this call.
    Com<Environment> self = Com<Environment>::Retain(this);
    Later([runtime = runtime_, self, parent,
           handler = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::Retain(handler)] {
      // Its browser process is gone: it makes no more views.
      if (self->failed_ || FAILED(runtime->controllerFailure)) {
        // Both conditions are read when the work runs, so a failure set after the call still
        // applies. A failed browser takes precedence over controllerFailure.
        handler->Invoke(self->failed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : runtime->controllerFailure, nullptr);
        return;
      }
      auto view = std::make_shared<View>();
      view->parent = parent;
      view->environment = self.get();
      view->reportsReady = runtime->pagesReportReady;
      runtime->views.push_back(view);
      // The local reference ends with this closure, so the handler has to take its own; otherwise
      // the controller is destroyed and its view closed.
      Com<Controller> controller(new Controller(runtime, self.get(), view));
      handler->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  // The reason phrase is ignored, and null headers count as empty.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    *response = new Response(content, status, headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = Copy(L"0.0.0.0 test double");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    exited_.push_back(Com<ICoreWebView2BrowserProcessExitedEventHandler>::Retain(handler));
    if (token) token->value = static_cast<std::int64_t>(exited_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    if (token.value >= 1 && static_cast<std::size_t>(token.value) <= exited_.size()) {
      // Blanks the slot instead of erasing it, because tokens are positions: with three handlers,
      // removing token 2 must leave token 3 pointing at index 2. Ends skips the blanks.
      exited_[token.value - 1] = Com<ICoreWebView2BrowserProcessExitedEventHandler>();
    }
    return S_OK;
  }

  void ViewMade() { ++views_; }
  // The browser's processes end once its last view has closed.
  void ViewClosed() {
    // With two views open, closing the first leaves 1 and nothing happens; closing the second
    // leaves 0 and the browser ends normally.
    if (--views_ > 0) return;
    Ends(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
  }
  // The browser process fails: every view of it is closed.
  void Fails() {
    // Stays set, so controllers requested from this environment afterwards, or still queued, are
    // refused.
    failed_ = true;
    Ends(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
  }

 private:
  void Ends(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    // The closure holds the environment, which therefore still counts in environmentsAlive while
    // its exit is pending.
    auto exit = [self = Com<Environment>::Retain(this), kind] {
      // Checked again when the exit runs: if a new view was made after the last one closed, the
      // browser is in use and no normal exit is reported.
      if (kind == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL && self->views_ > 0) return;
      Com<BrowserExitedArgs> args(new BrowserExitedArgs(kind));
      for (auto handlers = self->exited_; auto& handler : handlers) {
        if (handler) handler->Invoke(self.get(), args.get());
      }
    };
    // Even an exit at once goes through the queue, so the handlers do not run inside the Close
    // that caused it.
    if (runtime_->browsersExitAtOnce) {
      Later(exit);
    } else {
      runtime_->pendingExits.push_back(exit);
    }
  }

  std::shared_ptr<Runtime> runtime_;
  std::vector<Com<ICoreWebView2BrowserProcessExitedEventHandler>> exited_;
  int views_ = 0;
  bool failed_ = false;
};

// ViewCom is built from the member view_, since the parameter has been moved from; this relies on
// view_ being declared before com_.
Controller::Controller(std::shared_ptr<Runtime> runtime, Environment* environment, std::shared_ptr<View> view)
    : runtime_(std::move(runtime)),
      environment_(Com<Environment>::Retain(environment)),
      view_(std::move(view)),
      com_(new ViewCom(view_)) {
  ++runtime_->controllersAlive;
  environment_->ViewMade();
  // Captures a bare pointer to the controller, which holds because Close clears the function and
  // the destructor calls Close. The environment is copied first, since Close empties environment_
  // and Fails must still be called on it.
  view_->handlers->browserEnded = [this] {
    // Closed with its browser, which then fails for every view it had.
    auto environment = environment_;
    Close();
    if (environment) environment->Fails();
  };
}

Controller::~Controller() {
  Close();
  --runtime_->controllersAlive;
}

// May be called repeatedly: the destructor calls it again after an explicit Close. The second time
// environment_ is already empty, so the view is not counted as closed twice.
HRESULT STDMETHODCALLTYPE Controller::Close() {
  view_->closed = true;
  view_->visible = false;
  view_->handlers->browserEnded = nullptr;
  // A closed controller lets go of its browser process.
  com_ = Com<ViewCom>();
  if (auto environment = std::exchange(environment_, Com<Environment>())) environment->ViewClosed();
  return S_OK;
}

}  // namespace

// Queues work for this thread and returns at once. A single timer serves everything queued before
// it fires; nothing runs unless the thread dispatches messages.
void Later(std::function<void()> work) {
  later.work.push_back(std::move(work));
  if (!later.timer) later.timer = SetTimer(nullptr, 0, 0, &RunLater);
}

// Discards the work still queued on this thread, so that one test's leftovers do not run in the
// next. Zeroing the timer lets the next Later start a new one.
void DropLater() {
  if (later.timer) KillTimer(nullptr, std::exchange(later.timer, 0));
  later.work.clear();
}

// Searches from the newest view back, so a view recreated in the same window is found before its
// closed predecessor, which stays in the list. Returns null if the window never had one.
std::shared_ptr<View> Runtime::ViewIn(HWND parent) const {
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if ((*it)->parent == parent) return *it;
  }
  return nullptr;
}

// Runs the held exits directly, not through the queue. The list is emptied first, so an exit that
// a handler causes waits for the next call.
void Runtime::BrowsersExit() {
  for (auto exits = std::exchange(pendingExits, {}); auto& exit : exits) exit();
}

// Shows a failure only if it is meant to appear at once. Otherwise it reports S_OK, and the
// failure arrives through the handler given to Factory.
shell::win::WebEngine::Probe Runtime::Probe(std::shared_ptr<Runtime> self) {
  return [self] { return FAILED(self->failure) && self->failsAtOnce ? self->failure : S_OK; };
}

// The returned function fails directly, fails later through the handler, or delivers a new
// Environment later. The runtime's fields are read at each step, so a test may change them after
// obtaining the function.
shell::win::WebEngine::Factory Runtime::Factory(std::shared_ptr<Runtime> self) {
  return [self](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
    if (FAILED(self->failure) && self->failsAtOnce) return self->failure;
    Later([self, handler = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::Retain(handler)] {
      if (FAILED(self->failure)) {
        handler->Invoke(self->failure, nullptr);
        return;
      }
      Com<Environment> environment(new Environment(self));
      handler->Invoke(S_OK, environment.get());
    });
    return S_OK;
  };
}

}  // namespace stillwend::testing::webview2
