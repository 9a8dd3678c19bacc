// The store's costs with a long history: three years of daily completions of
// twenty items (the seventeen built-ins and three custom ones).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/settings_file.hpp"
#include "src/store.hpp"
#include "store_test_support.hpp"

namespace stillwend {
namespace {

constexpr int kDays = 3 * 365;

std::string LongHistoryText() {
  Result<std::unique_ptr<Store>> empty = Store::FromText("/nonexistent/settings.json", "");
  std::vector<NotifyItem> items = (*empty)->Snapshot().items;
  std::vector<NotifyItem> custom;
  for (int i = 0; i < 3; ++i) {
    custom.push_back({NewCustomKey(), {"自定义", "Custom"}, {"", ""}, true, "#123456", "#FFFFFF", true});
  }
  std::map<std::string, bool> states;
  std::vector<std::string> keys;
  for (const NotifyItem& item : items) states[item.key] = true, keys.push_back(item.key);
  for (const NotifyItem& item : custom) keys.push_back(item.key);

  StatsData stats;
  auto day = std::chrono::system_clock::now() - std::chrono::days(kDays);
  for (int d = 0; d < kDays; ++d, day += std::chrono::days(1)) {
    CountTable& counts = stats.daily[LocalDate(day)].emplace();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      counts[keys[k]] = 1 + static_cast<std::int64_t>((d + k) % 7);
      stats.total[keys[k]] += counts[keys[k]];
    }
  }
  return WriteSettingsFile({states, custom, 25, "zh", &stats});
}

const std::string& HistoryText() {
  static const std::string text = LongHistoryText();
  return text;
}

class LongHistory : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    store = std::move(*Store::FromText(dir.path() / "settings.json", HistoryText()));
  }
  void TearDown(const benchmark::State&) override { store.reset(); }

  testing_support::TempDir dir;
  std::unique_ptr<Store> store;
};

BENCHMARK_DEFINE_F(LongHistory, Snapshot)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store->Snapshot());
}
BENCHMARK_REGISTER_F(LongHistory, Snapshot)->Unit(benchmark::kMicrosecond);

// One call per repetition, so the median aggregate is the median call,
// durable save included.
BENCHMARK_DEFINE_F(LongHistory, RecordCompletion)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store->RecordCompletion("plank"));
}
BENCHMARK_REGISTER_F(LongHistory, RecordCompletion)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(41)
    ->ReportAggregatesOnly(true);

BENCHMARK_DEFINE_F(LongHistory, Pick)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store->Pick("plank"));
}
BENCHMARK_REGISTER_F(LongHistory, Pick);

BENCHMARK_DEFINE_F(LongHistory, NextInterval)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store->NextInterval());
}
BENCHMARK_REGISTER_F(LongHistory, NextInterval);

// The parts of a save and of a start, for reading the figures above.
void WriteLongHistory(benchmark::State& state) {
  Result<SettingsFile> file = ReadSettingsFile(HistoryText());
  std::vector<NotifyItem> none;
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteSettingsFile({file->itemStates, none, 25, "zh", &*file->stats}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * HistoryText().size()));
}
BENCHMARK(WriteLongHistory)->Unit(benchmark::kMillisecond);

void OpenLongHistory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Store::FromText("/nonexistent/settings.json", HistoryText()));
}
BENCHMARK(OpenLongHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillwend
