/*
 * Makes one WebView2 environment on demand and shares it among the callers that ask for it. Need
 * answers at once from the environment held, or queues the caller and starts the factory; Made
 * then stores the outcome and answers the queue. End only marks a watched environment as ending,
 * so a Need that comes before its exit event takes it back, while the event itself leads to Drop.
 * The functions at the end find the loader's entry points at run time and turn its HRESULTs into
 * text.
 */
#include "shell/win/web_engine.hpp"

#include <cstdio>

namespace stillwend::shell::win {

WebEngine::WebEngine(Factory factory, Probe probe) : factory_(std::move(factory)), probe_(std::move(probe)) {}

WebEngine::~WebEngine() { Drop(); }

void WebEngine::Need(Waiter waiter) {
  if (environment_) {
    // Let go but still running: its browser processes serve the page.
    ending_ = false;
    return waiter(environment_.get());
  }
  waiters_.push_back(std::move(waiter));
  // The creation under way answers this waiter too, so callers that come together share one
  // environment.
  if (making_) return;
  making_ = true;
  // Tells this creation from one given up on: if it is run 1 and End raises run_ to 2, the
  // handler's late answer no longer matches and is ignored.
  const std::uint64_t run = ++run_;
  auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                             ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this, run](HRESULT result, ICoreWebView2Environment* environment) {
        if (run == run_) Made(result, environment);
        return S_OK;
      });
  const HRESULT started = factory_(handler.get());
  // The handler may already have run inside the factory call. Then making_ is false, or a waiter
  // has begun a newer run, and the failure is not reported a second time.
  if (FAILED(started) && making_ && run == run_) Made(started, nullptr);
}

void WebEngine::Made(HRESULT result, ICoreWebView2Environment* environment) {
  // Cleared before the waiters run, so that one of them calling Need after a failure can start a
  // new creation.
  making_ = false;
  if (SUCCEEDED(result) && environment) {
    environment_ = Com<ICoreWebView2Environment>::Retain(environment);
    ending_ = false;
    failure_.reset();
    failureCode_ = S_OK;
    Watch();
  } else {
    // Success without an environment still counts as a failure, so FailureCode does not say S_OK
    // for it.
    failureCode_ = FAILED(result) ? result : E_POINTER;
    failure_ = Error{DescribeWebViewFailure(failureCode_)};
  }
  // The queue is emptied first: a waiter that calls Need again adds to the new list, not to the
  // one being walked.
  for (auto waiters = std::exchange(waiters_, {}); auto& waiter : waiters) waiter(environment_.get());
}

// The environment tells when its browser processes have ended, whether they
// were let go or failed; a runtime too old to tell is let go at once.
void WebEngine::Watch() {
  Com<ICoreWebView2Environment5> environment5;
  if (FAILED(environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                          reinterpret_cast<void**>(environment5.put()))) ||
      !environment5) {
    return;
  }
  auto exited = MakeHandler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                            ICoreWebView2BrowserProcessExitedEventArgs*>(
      IID_ICoreWebView2BrowserProcessExitedEventHandler,
      [this](ICoreWebView2Environment* sender, ICoreWebView2BrowserProcessExitedEventArgs*) {
        // An exit told by an environment that has since been replaced must not drop the current
        // one.
        if (sender == environment_.get()) Drop();
        return S_OK;
      });
  // If the subscription fails, watching_ stays false and End drops the environment at once, as no
  // event would come to finish it.
  watching_ = SUCCEEDED(environment5->add_BrowserProcessExited(exited.get(), &exitToken_));
}

// The handler holds a plain pointer to this object, so it is unsubscribed before the reference
// goes. With no environment held, this only resets the flags.
void WebEngine::Drop() {
  if (watching_ && environment_) {
    Com<ICoreWebView2Environment5> environment5;
    if (SUCCEEDED(environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                               reinterpret_cast<void**>(environment5.put()))) &&
        environment5) {
      environment5->remove_BrowserProcessExited(exitToken_);
    }
  }
  watching_ = false;
  ending_ = false;
  environment_ = Com<ICoreWebView2Environment>();
}

HRESULT WebEngine::Available() const { return probe_ ? probe_() : S_OK; }

void WebEngine::End() {
  if (making_) {
    making_ = false;
    // Clearing making_ lets the next Need start afresh; raising the run shuts out the answer still
    // on its way.
    ++run_;
  }
  if (!environment_) return;
  if (watching_) {
    ending_ = true;
  } else {
    Drop();
  }
}

void WebEngine::Lost(ICoreWebView2Environment* environment) {
  // Compared by address only, so a late report about an environment already replaced changes
  // nothing.
  if (environment && environment == environment_.get()) Drop();
}

bool RuntimeMissing(HRESULT result) {
  // ERROR_MOD_NOT_FOUND is also what the factory and the probe below return when the loader DLL
  // cannot be loaded.
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

std::string DescribeWebViewFailure(HRESULT result) {
  if (RuntimeMissing(result)) return "the WebView2 Runtime is not installed";
  if (result == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)) return "WebView2Loader.dll is damaged";
  if (result == E_ACCESSDENIED || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
    return "the web engine's data folder could not be made";
  }
  if (result == HRESULT_FROM_WIN32(ERROR_DISK_FULL) || result == HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL)) {
    return "the disk is full";
  }
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) return "the web engine's data folder is in use";
  if (result == E_OUTOFMEMORY) return "out of memory";
  char text[64];
  // The longest result takes 32 of the 64 bytes with its terminator; E_FAIL gives "webview2 failed
  // with 0x80004005".
  std::snprintf(text, sizeof text, "webview2 failed with 0x%08lx", static_cast<unsigned long>(result));
  return text;
}

namespace {

// Loaded once and kept: the loader is small, and the environment it makes
// may call back into it.
HMODULE Loader() {
  // Searched for only in the program's own folder. A failed load is kept as well: the null stays
  // until the program restarts.
  static HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  return loader;
}

template <class F>
F LoaderFunction(const char* name) {
  HMODULE loader = Loader();
  return loader ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(loader, name))) : nullptr;
}

}  // namespace

WebEngine::Factory SystemWebView2(std::filesystem::path dataFolder) {
  // The path is kept in the closure, as the factory is called again for each new environment.
  return [dataFolder = std::move(dataFolder)](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    if (!Loader()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    auto create = LoaderFunction<Create>("CreateCoreWebView2EnvironmentWithOptions");
    if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return create(nullptr, dataFolder.wstring().c_str(), nullptr, handler);
  };
}

WebEngine::Probe SystemWebView2Probe() {
  return [] {
    using Version = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    if (!Loader()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    auto version = LoaderFunction<Version>("GetAvailableCoreWebView2BrowserVersionString");
    if (!version) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    LPWSTR found = nullptr;
    HRESULT result = version(nullptr, &found);
    // No runtime: success, and no version.
    if (SUCCEEDED(result) && !found) result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The caller owns the version string; freeing null does nothing, so the failure paths need no
    // branch.
    CoTaskMemFree(found);
    return result;
  };
}

}  // namespace stillwend::shell::win
