// WebView2Loader.dll for the program's test under wine: the WebView2 test
// double stands in for the runtime, so the program's windows exist with their
// Win32 state, and each page reports itself ready once loaded, as
// page_runtime.js does. Nothing is drawn inside them.
#include "webview2_double.hpp"

#include <algorithm>
#include <iterator>

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR,
                                                                                                LPWSTR* version) {
  constexpr wchar_t kVersion[] = L"0.0.0.0 test double";
  *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
  if (!*version) return E_OUTOFMEMORY;
  std::copy(std::begin(kVersion), std::end(kVersion), *version);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using stillwend::testing::webview2::Runtime;
  // The program asks on its main thread only, whose message loop runs the double's answers.
  static const std::shared_ptr<Runtime> runtime = [] {
    auto made = std::make_shared<Runtime>();
    made->pagesReportReady = true;
    return made;
  }();
  return runtime->Factory(runtime)(handler);
}
