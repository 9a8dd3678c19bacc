#include "shell/desktop.hpp"

#include <objbase.h>

#include <cstdlib>
#include <filesystem>

#include "shell/win/fatal_box.hpp"
#include "shell/win/web_engine.hpp"
#include "shell/win/win_shell.hpp"

namespace stillwend::shell {

namespace {

// The browser data is a cache: it lives in the local, not the roaming, folder.
std::filesystem::path BrowserDataFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  std::filesystem::path base = local && *local ? local : std::filesystem::temp_directory_path().wstring();
  return base / L"Stillwend" / L"WebView2";
}

}  // namespace

std::unique_ptr<ShellBase> CreateDesktopShell() {
  // WebView2 calls back on the thread that made it, which needs a
  // single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  return std::make_unique<win::WinShell>(std::make_unique<win::WebEngine>(win::SystemWebView2(BrowserDataFolder()),
                                                                   win::SystemWebView2Probe()));
}

std::optional<int> RunHelperRole(int, char**) { return std::nullopt; }

namespace win {

void ShowFatalBox(std::string_view line) {
  MessageBoxW(nullptr, Wide(line).c_str(), L"Stillwend", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace win

}  // namespace stillwend::shell
