// The shell contract, held against the GTK backend on a real display.
#include "gtk_harness.hpp"
#include "shell_contract.hpp"

namespace stillwend::testing {

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, ShellContract, ::testing::Types<GtkHarness>);

}  // namespace stillwend::testing
