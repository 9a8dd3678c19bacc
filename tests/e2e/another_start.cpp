// Another start of the program, as far as the shell's instance check goes:
// exits 0 when a start already runs for this user (it has been asked to show
// itself), 3 when this one would be the only one.
#include "shell/desktop.hpp"

int main() { return stillwend::shell::CreateDesktopShell()->RequestSingleInstance() ? 3 : 0; }
