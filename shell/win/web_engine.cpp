#include "shell/win/web_engine.hpp"

#include <cstdio>

namespace stillwend::shell::win {

WebEngine::WebEngine(Factory factory) : factory_(std::move(factory)) {}

void WebEngine::Need(Waiter waiter) {
  if (environment_) return waiter(environment_.get());
  waiters_.push_back(std::move(waiter));
  if (making_) return;
  making_ = true;
  const std::uint64_t run = ++run_;
  auto handler = MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                             ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this, run](HRESULT result, ICoreWebView2Environment* environment) {
        if (run == run_) Made(result, environment);
        return S_OK;
      });
  const HRESULT started = factory_(handler.get());
  if (FAILED(started) && making_ && run == run_) Made(started, nullptr);
}

void WebEngine::Made(HRESULT result, ICoreWebView2Environment* environment) {
  making_ = false;
  if (SUCCEEDED(result) && environment) {
    environment_ = Com<ICoreWebView2Environment>::Retain(environment);
    failure_.reset();
  } else {
    failure_ = Error{DescribeWebViewFailure(FAILED(result) ? result : E_POINTER)};
  }
  for (auto waiters = std::exchange(waiters_, {}); auto& waiter : waiters) waiter(environment_.get());
}

void WebEngine::End() {
  environment_ = Com<ICoreWebView2Environment>();
  if (making_) {
    making_ = false;
    ++run_;
  }
}

std::string DescribeWebViewFailure(HRESULT result) {
  // The loader's answer when no runtime is installed.
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return "could not find Edge installation";
  if (result == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) return "could not load WebView2Loader.dll";
  char text[64];
  std::snprintf(text, sizeof text, "webview2 failed with 0x%08lx", static_cast<unsigned long>(result));
  return text;
}

WebEngine::Factory SystemWebView2(std::filesystem::path dataFolder) {
  return [dataFolder = std::move(dataFolder)](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    // Loaded once and kept: the loader is small, and the environment it makes
    // may call back into it.
    static HMODULE loader = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!loader) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return create(nullptr, dataFolder.wstring().c_str(), nullptr, handler);
  };
}

}  // namespace stillwend::shell::win
