// Stillwend: a break reminder that lives in the tray.
#include "shell/desktop.hpp"
#include "shell/pages.hpp"
#include "src/app.hpp"

int main(int argc, char** argv) {
  if (auto status = stillwend::shell::RunHelperRole(argc, argv)) return *status;
  // The shell and everything wired to it live until the process ends: page
  // calls still running on their own tasks may use them up to the last moment.
  auto* shell = stillwend::shell::CreateDesktopShell().release();
  auto* app = new stillwend::App(*shell);
  if (!app->prepare(stillwend::shell::EmbeddedPages())) return 0;
  if (stillwend::Status failed = shell->Run()) stillwend::ExitFatally(failed->message);
  return 0;
}
