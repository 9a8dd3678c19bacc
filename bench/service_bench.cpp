// A page call through the binding layer until its snapshot reaches the pages,
// with a hundred items and three years of statistics: the argument is how many
// items were completed each day (8 for a full working day of reminders at the
// default interval, about half of them done; 20 as a worst case).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_shell.hpp"
#include "src/log.hpp"
#include "src/scheduler.hpp"
#include "src/service.hpp"
#include "src/store/settings_file.hpp"
#include "src/store/store.hpp"

namespace stillwend {
namespace {

constexpr int kDays = 3 * 365;
constexpr int kItems = 100;

std::string LargeSettings(int keysPerDay) {
  auto empty = Store::FromText("/nonexistent/settings.json", "");
  std::map<std::string, bool> states;
  std::vector<std::string> keys;
  for (const NotifyItem& item : (*empty)->Snapshot().items) {
    states[item.key] = true;
    keys.push_back(item.key);
  }
  std::vector<NotifyItem> custom;
  while (keys.size() < kItems) {
    custom.push_back({NewCustomKey(), {"自定义提醒", "Custom reminder"}, {"站起来走走", "Walk about"}, true, "#123456",
                      "#FFFFFF", true});
    keys.push_back(custom.back().key);
  }
  StatsData stats;
  auto day = std::chrono::system_clock::now() - std::chrono::days(kDays);
  for (int d = 0; d < kDays; ++d, day += std::chrono::days(1)) {
    CountTable& counts = stats.daily[LocalDate(day)].emplace();
    for (int k = 0; k < keysPerDay; ++k) {
      const std::string& key = keys[(d * 7 + k) % keys.size()];
      counts[key] = 1 + (d + k) % 5;
      stats.total[key] += counts[key];
    }
  }
  return WriteSettingsFile({states, custom, 25, "zh", &stats, {}});
}

// CPU time of every thread of the process so far: the call's work is spread
// over its own task, the main loop and the waiting benchmark thread.
double ProcessCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// The program wired as at start-up on the shell double, with a counter of
// the snapshots that reached the pages.
class WiredService : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    // Memory-backed when possible: a save's sync to disk is not the service's cost.
    folder = std::make_unique<testing::TempFolder>(
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path());
    shell = std::make_unique<testing::FakeShell>(folder->path());
    shell->DeclareEvent(std::string(kStateChanged));
    shell->OnAllWindowsClosed([] {});
    shell->WatchBroadcasts(
        [this](const testing::PageEvent& event) {
          {
            std::lock_guard lock(mu);
            ++delivered;
            bytes = event.payload.size();
          }
          cv.notify_all();
        },
        false);
    service = std::make_shared<Stillwend>(*shell);
    shell->Bind(std::string(kServiceName), service);
    shell->Start();
    store = std::move(
        *Store::FromText(shell->AppData() / "Stillwend" / "settings.json", LargeSettings(static_cast<int>(state.range(0)))));
    log = std::make_unique<EventLog>(OpenEventLog([this](std::string_view name) { return shell->Folder(name); }));
    service->store = store.get();
    attention = std::make_unique<Attention>(*shell, store->Presence());
    sched = std::make_unique<Scheduler>(*store, *log, [] {}, std::make_shared<SignalQueue>(),
                                        std::make_shared<SignalQueue>(), *shell, *attention);
    service->sched = sched.get();
    sched->Start();
  }

  void TearDown(benchmark::State&) override {
    sched.reset();
    shell.reset();
    log.reset();
    store.reset();
    service.reset();
    folder.reset();
  }

  // One page call, waited for until it has answered and its broadcast has
  // been delivered; false when it failed.
  bool CallAndAwaitBroadcast(const std::string& name, const std::string& args) {
    std::size_t before;
    bool answered = false, ok = false;
    {
      std::lock_guard lock(mu);
      before = delivered;
    }
    shell->Dispatch(name, args, [&](Result<std::string> result) {
      {
        std::lock_guard lock(mu);
        answered = true;
        ok = result.ok();
      }
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answered && (!ok || delivered > before); });
    return ok;
  }

  std::unique_ptr<testing::TempFolder> folder;
  std::unique_ptr<testing::FakeShell> shell;
  std::shared_ptr<Stillwend> service;
  std::unique_ptr<Store> store;
  std::unique_ptr<EventLog> log;
  std::unique_ptr<Attention> attention;
  std::unique_ptr<Scheduler> sched;

  std::mutex mu;
  std::condition_variable cv;
  std::size_t delivered = 0;
  std::size_t bytes = 0;
};

// "Start" on a running scheduler changes nothing and saves nothing: the path
// is the binding layer, the snapshot, its encoding and the delivery.
BENCHMARK_DEFINE_F(WiredService, StartCallToDeliveredSnapshot)(benchmark::State& state) {
  double cpu = ProcessCpuMicroseconds();
  for (auto _ : state) {
    if (!CallAndAwaitBroadcast("Stillwend.Start", "[]")) state.SkipWithError("the call failed");
  }
  state.counters["process_cpu_us"] =
      benchmark::Counter((ProcessCpuMicroseconds() - cpu) / static_cast<double>(state.iterations()));
}
BENCHMARK_REGISTER_F(WiredService, StartCallToDeliveredSnapshot)
    ->Arg(8)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The same with a change that the store saves (the whole file, three years of
// statistics in it) before the snapshot goes out.
BENCHMARK_DEFINE_F(WiredService, ToggleCallWithSaveToDeliveredSnapshot)(benchmark::State& state) {
  double cpu = ProcessCpuMicroseconds();
  for (auto _ : state) {
    if (!CallAndAwaitBroadcast("Stillwend.ToggleItem", R"(["blink"])")) state.SkipWithError("the call failed");
  }
  state.counters["process_cpu_us"] =
      benchmark::Counter((ProcessCpuMicroseconds() - cpu) / static_cast<double>(state.iterations()));
}
BENCHMARK_REGISTER_F(WiredService, ToggleCallWithSaveToDeliveredSnapshot)
    ->Arg(8)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The snapshot alone: the store's deep copy plus the scheduler's two reads.
BENCHMARK_DEFINE_F(WiredService, TakeSnapshot)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(service->State());
}
BENCHMARK_REGISTER_F(WiredService, TakeSnapshot)->Arg(8)->Arg(20)->Unit(benchmark::kMicrosecond);

// The encoding alone.
BENCHMARK_DEFINE_F(WiredService, EncodeSnapshot)(benchmark::State& state) {
  stillwend::State snapshot = service->State();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeState(snapshot));
  state.counters["snapshot_bytes"] = static_cast<double>(EncodeState(snapshot).size());
}
BENCHMARK_REGISTER_F(WiredService, EncodeSnapshot)->Arg(8)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace stillwend
