// The shell contract, held against the test double.
#include "fake_shell.hpp"
#include "shell_contract.hpp"

namespace stillwend::testing {
namespace {

class FakeShellHarness {
 public:
  shell::ShellBase& Shell() { return shell_; }
  void Start() { shell_.Start(); }
  std::optional<Status> WaitForEnd(std::chrono::milliseconds limit) { return shell_.WaitForEnd(limit); }
  // The suite knows windows by their base type. The cast is unchecked, so the window must really
  // be a FakeWindow.
  void LoadPage(shell::Window& window) { shell_.LoadPage(static_cast<FakeWindow&>(window)); }
  // A second shell over the same app data folder plays a second start of the program while shell_
  // still lives.
  bool AnotherStartRuns() {
    FakeShell another(shell_.AppData());
    return another.RequestSingleInstance();
  }

 private:
  FakeShell shell_;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ShellContract, ::testing::Types<FakeShellHarness>);

}  // namespace stillwend::testing
