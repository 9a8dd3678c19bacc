// A program killed at any moment while it saves leaves a settings file that
// opens and holds every change whose save had returned: a child process
// saves in a loop and is killed with SIGKILL at random moments.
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

#include "src/store/store.hpp"
#include "store_test_support.hpp"

namespace stillwend {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Written by the child, read by the parent once the child is dead.
struct Progress {
  std::atomic<std::uint64_t> started{0}, finished{0};  // changes begun and saved in this run
};

// What the file says about the two things the child changes.
struct Seen {
  std::int64_t plank = 0;  // completions of "plank"
  bool blink = true;       // "blink" switched on
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "{plank " << seen.plank << ", blink " << (seen.blink ? "on" : "off") << "}";
}

// The child's changes in order: even ones count a completion of "plank", odd
// ones switch "blink". The state after the first `changes` of them:
Seen After(Seen start, std::uint64_t changes) {
  start.plank += static_cast<std::int64_t>((changes + 1) / 2);
  if ((changes / 2) % 2 == 1) start.blink = !start.blink;
  return start;
}

// Opens the store as the program starts: whatever a killed run left behind
// must not stand in the way.
[[noreturn]] void SaveUntilKilled(const TempDir& dir, Progress& progress) {
  Result<std::unique_ptr<Store>> store = Store::Open(dir.Folders());
  if (!store) _exit(2);
  for (std::uint64_t change = 0;; ++change) {
    progress.started.store(change + 1);
    const Status saved = change % 2 == 0 ? (*store)->RecordCompletion("plank", "2024-06-01") : (*store)->ToggleItem("blink");
    if (saved) _exit(3);
    progress.finished.store(change + 1);
  }
}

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
    if (child == 0) SaveUntilKilled(dir, progress);
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "kill " << kill << ": the child ended by itself with status " << WEXITSTATUS(status);

    Result<std::unique_ptr<Store>> reopened = Store::Open(dir.Folders());
    ASSERT_TRUE(reopened.ok()) << "kill " << kill << ": " << reopened.error().message;
    const State state = (*reopened)->Snapshot();
    const Seen seen{state.stats.total.at("plank"), state.items[1].enabled};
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
