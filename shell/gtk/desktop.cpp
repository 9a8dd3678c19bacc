#include "shell/desktop.hpp"

#include "shell/gtk/gtk_shell.hpp"

namespace stillwend::shell {

std::unique_ptr<ShellBase> CreateDesktopShell() { return std::make_unique<gtk::GtkShell>(); }

}  // namespace stillwend::shell
