// A program killed at any moment while it saves leaves a settings file that
// opens and holds every change whose save had returned: a child process
// saves in a loop and is killed with SIGKILL at random moments (fork, kill
// and waitpid: Linux; Windows has its own form with TerminateProcess).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <new>
#include <random>
#include <thread>

#include "crash_safety.hpp"
#include "store_test_support.hpp"

namespace stillwend {
namespace {

using namespace testing_support;

TEST(StoreCrashSafety, AThousandKillsDuringSavesNeverLoseASavedChange) {
  constexpr int kKills = 1000;
  TempDir dir(testing_support::FastTempParent());
  void* shared = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  Progress& progress = *new (shared) Progress;
  // A save cut short by an earlier crash.
  WriteFile(dir.SettingsPath().string() + ".tmp", R"({"item_states":{"bli)");

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
  Seen last;
  int leftovers = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    progress.started = progress.finished = 0;
    leftovers += std::filesystem::exists(dir.SettingsPath().string() + ".tmp");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(SaveUntilKilled(dir.Folders(), progress));
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "kill " << kill << ": the child ended by itself with status " << WEXITSTATUS(status);

    Result<std::unique_ptr<Store>> reopened = Store::Open(dir.Folders());
    ASSERT_TRUE(reopened.ok()) << "kill " << kill << ": " << reopened.error().message;
    const State state = (*reopened)->Snapshot();
    const Seen seen = SeenIn(state);
    const std::uint64_t finished = progress.finished, started = progress.started;
    ASSERT_TRUE(seen == After(last, finished) || seen == After(last, started))
        << "kill " << kill << ": the file holds " << seen << " after " << finished << " saved changes of " << started
        << " begun, starting from " << last;
    last = seen;
  }
  std::cout << kKills << " kills; " << last.plank << " completions saved; " << leftovers
            << " starts found a temporary file left over\n";
  ::munmap(shared, sizeof(Progress));
}

}  // namespace
}  // namespace stillwend
