// How often the loop's thread wakes during a 25-minute countdown on the real
// clock: it should sleep in one wait until the deadline, so over a minute it
// wakes at most once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "fake_shell.hpp"
#include "src/log.hpp"
#include "src/scheduler.hpp"
#include "src/store/store.hpp"

namespace stillwend {
namespace {

// The voluntary context switches of one thread of this process so far.
long VoluntarySwitches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

void CountdownWakeupsOverOneMinute(benchmark::State& state) {
  testing::FakeShell shell;
  auto store = std::move(*Store::FromText(shell.AppData() / "settings.json", ""));
  EventLog log;
  std::atomic<pid_t> loopThread = 0;
  Attention attention(shell, store->Presence());
  // The change callback runs on the loop's own thread.
  Scheduler sched(*store, log, [&] { loopThread = gettid(); }, std::make_shared<SignalQueue>(),
                  std::make_shared<SignalQueue>(), shell, attention);
  sched.Start();
  while (loopThread == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // into its wait

  for (auto _ : state) {
    long before = VoluntarySwitches(loopThread);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    long after = VoluntarySwitches(loopThread);
    state.counters["loop_wakeups"] = static_cast<double>(after - before);
    if (after - before > 1) state.SkipWithError("the loop's thread woke more than once");
  }
  state.counters["countdown_s"] = std::chrono::duration<double>(sched.Next()->at - sched.Next()->since).count();
}
BENCHMARK(CountdownWakeupsOverOneMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace stillwend
