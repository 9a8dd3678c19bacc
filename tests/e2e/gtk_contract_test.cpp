// The shell contract, held against the GTK backend on a real display: with
// the pages in this process, and in a page host process.
#include "gtk_harness.hpp"
#include "shell_contract.hpp"

namespace stillwend::testing {

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, ShellContract, ::testing::Types<GtkHarness>);
INSTANTIATE_TYPED_TEST_SUITE_P(PageHost, ShellContract, ::testing::Types<PageHostHarness>);

}  // namespace stillwend::testing
