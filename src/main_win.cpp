// Stillwend on Windows: a break reminder in the notification area. A GUI
// program without a console, so a fatal end is shown in a message box too.
#include <cstdio>
#include <cstdlib>

#include "shell/desktop.hpp"
#include "shell/pages.hpp"
#include "shell/win/fatal_box.hpp"
#include "src/app.hpp"

namespace {

[[noreturn]] void EndFatally(std::string_view message) {
  const std::string line = stillwend::FatalLine(std::chrono::system_clock::now(), message);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  stillwend::shell::win::ShowFatalBox(line);
  std::_Exit(1);
}

}  // namespace

int main() {
  // The shell and everything wired to it live until the process ends: page
  // calls still running on their own tasks may use them up to the last moment.
  auto* shell = stillwend::shell::CreateDesktopShell().release();
  auto* app = new stillwend::App(*shell, EndFatally);
  if (!app->prepare(stillwend::shell::EmbeddedPages())) return 0;
  if (stillwend::Status failed = shell->Run()) EndFatally(failed->message);
  return 0;
}
