/*
 * Makes the GTK shell, and runs the page host instead of the program when the first argument is
 * exactly that role's name.
 */
#include "shell/desktop.hpp"

#include <string_view>

#include "shell/gtk/program/main_shell.hpp"
#include "shell/gtk/page_host/page_host.hpp"

namespace stillwend::shell {

std::unique_ptr<ShellBase> CreateDesktopShell() { return std::make_unique<gtk::MainShell>(); }

std::optional<int> RunHelperRole(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != gtk::kPageHostRole) return std::nullopt;
  return gtk::RunPageHost();
}

}  // namespace stillwend::shell
