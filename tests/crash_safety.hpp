#pragma once
// A store that a child process changes and saves in a loop until it is
// killed, and what the settings file may hold afterwards: every change whose
// save had returned, and at most the one that was under way.
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>

#include "src/store/store.hpp"

namespace stillwend::testing_support {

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

inline std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "{plank " << seen.plank << ", blink " << (seen.blink ? "on" : "off") << "}";
}

// The child's changes in order: even ones count a completion of "plank", odd
// ones switch "blink". The state after the first `changes` of them:
inline Seen After(Seen start, std::uint64_t changes) {
  start.plank += static_cast<std::int64_t>((changes + 1) / 2);
  if ((changes / 2) % 2 == 1) start.blink = !start.blink;
  return start;
}

inline Seen SeenIn(const State& state) { return {state.stats.total.at("plank"), state.items[1].enabled}; }

// The child's work: opens the store as the program starts (whatever a killed
// run left behind must not stand in the way) and changes it until killed.
// Returns only on a failure, with the exit status that tells which.
inline int SaveUntilKilled(const FolderLookup& folders, Progress& progress) {
  Result<std::unique_ptr<Store>> store = Store::Open(folders);
  if (!store) return 2;
  for (std::uint64_t change = 0;; ++change) {
    progress.started.store(change + 1);
    const Status saved = change % 2 == 0 ? (*store)->RecordCompletion("plank", "2024-06-01") : (*store)->ToggleItem("blink");
    if (saved) return 3;
    progress.finished.store(change + 1);
  }
}

}  // namespace stillwend::testing_support
