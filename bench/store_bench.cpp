// The store's costs with a long history: three years of daily completions of
// twenty items (the seventeen built-ins and three custom ones).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "src/store/settings_file.hpp"
#include "platform/files.hpp"
#include "src/store/store.hpp"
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
  return WriteSettingsFile({states, custom, 25, "zh", &stats, {}});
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
    benchmark::DoNotOptimize(WriteSettingsFile({file->itemStates, none, 25, "zh", &*file->stats, {}}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * HistoryText().size()));
}
BENCHMARK(WriteLongHistory)->Unit(benchmark::kMillisecond);

void OpenLongHistory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Store::FromText("/nonexistent/settings.json", HistoryText()));
}
BENCHMARK(OpenLongHistory)->Unit(benchmark::kMillisecond);

// Hostile settings files as large as the store reads, and one nested 100,000
// levels deep: each must open or fail within a second.
std::string HostileText(int kind) {
  constexpr std::size_t kSize = kMaxSettingsBytes - 64;
  std::string text;
  text.reserve(kSize + 64);
  auto repeat = [&](std::string_view piece) {
    while (text.size() + piece.size() < kSize) text += piece;
  };
  switch (kind) {
    case 0:  // white space after the object
      text = R"({"language":"en"})";
      text.append(kSize, ' ');
      break;
    case 1:  // one long text in a member no field takes
      text = R"({"theme":")";
      text.append(kSize, 'x');
      text += R"(","language":"en"})";
      break;
    case 2:  // a long array of numbers no field takes
      text = R"({"theme":[)";
      repeat("1.5e300,");
      text += "0]}";
      break;
    case 3:  // the same member again and again, in varying case
      text = "{";
      repeat(R"("language":"en","LANGUAGE":"zh",)");
      text += R"("Language":"en"})";
      break;
    case 4:  // distinct keys in the table of switches
      text = R"({"item_states":{)";
      for (std::size_t i = 0; text.size() < kSize; ++i) text += "\"k" + std::to_string(i) + "\":true,";
      text += R"("blink":false}})";
      break;
    case 5:  // distinct counts, written in falling order
      text = R"({"stats_data":{"total":{)";
      for (std::size_t i = 10'000'000; i > 0 && text.size() < kSize; --i) text += "\"k" + std::to_string(i) + "\":1,";
      text += R"("plank":1}}})";
      break;
    case 6:  // empty custom items, each a whole record in memory
      text = R"({"custom_items":[)";
      repeat("{},");
      text += "{}]}";
      break;
    default:  // nesting 100,000 levels deep, never closed
      text = R"({"theme":)" + std::string(100'000, '[');
  }
  return text;
}

void OpenHostileText(benchmark::State& state) {
  static constexpr const char* kKinds[] = {"white space",       "long text",       "long array",   "repeated members",
                                           "distinct switches", "distinct counts", "empty items", "deep nesting"};
  const std::string text = HostileText(static_cast<int>(state.range(0)));
  state.SetLabel(kKinds[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(Store::FromText("/nonexistent/settings.json", text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(OpenHostileText)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(2);

// A settings file of 100 MB is refused from its size.
void OpenFileOf100MB(benchmark::State& state) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.SettingsPath(), "{}");
  std::filesystem::resize_file(dir.SettingsPath(), 100u << 20);
  for (auto _ : state) benchmark::DoNotOptimize(Store::Open(dir.Folders()));
}
BENCHMARK(OpenFileOf100MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stillwend
