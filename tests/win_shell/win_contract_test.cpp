// The shell contract, held against the Windows backend over the WebView2 test
// double.
#include "shell_contract.hpp"
#include "win_harness.hpp"

namespace stillwend::testing {

INSTANTIATE_TYPED_TEST_SUITE_P(Win, ShellContract, ::testing::Types<WinHarness>);

}  // namespace stillwend::testing
