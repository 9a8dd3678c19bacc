// A long run on a fast clock: a thousand cards shown and answered, and a
// thousand page calls of each method, leave the heap and the open file
// descriptors where they were after the first hundred.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define STILLWEND_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STILLWEND_ASAN 1
#endif
#endif
#ifdef STILLWEND_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include "store_test_support.hpp"
#include "wired_app.hpp"

namespace stillwend {
namespace {

using testing::Eventually;
using testing::TempFolder;
using testing::WiredApp;

std::size_t HeapInUse() {
#ifdef STILLWEND_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(Soak, AThousandCardsAndCallsOfEachMethodLeaveTheHeapAndDescriptorsAsTheyWere) {
  constexpr int kCycles = 1000, kWarmUp = 100;
  // Under 40 bytes a cycle: any allocation kept on every cycle shows.
  constexpr std::size_t kHeapSlack = 32 * 1024;
  TempFolder folder(testing_support::FastTempParent());
  WiredApp app(testing::Settings({"blink", "squat"}), folder.path());
  app.shell.WatchBroadcasts(nullptr, false);
  app.shell.KeepHistory(false);
  app.sched->Start();

  auto call = [&](const std::string& method, const std::string& args) {
    Result<std::string> result = app.shell.Call("Stillwend." + method, args);
    EXPECT_TRUE(result.ok()) << method << " " << args << ": " << result.error().message;
  };
  auto settle = [&] {
    // Each call's thread ends just after its answer; let the last ones go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    app.shell.RunOnMainAndWait([] {});
  };

  std::size_t heap = 0, descriptors = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    if (cycle == kWarmUp) {
      settle();
      heap = HeapInUse();
      descriptors = OpenDescriptors();
    }
    auto card = app.RunOutCountdown();
    ASSERT_TRUE(card) << "cycle " << cycle;
    ASSERT_TRUE(app.shell.LoadPage(*card));
    call("Dismiss", cycle % 2 ? R"(["done"])" : R"(["skip"])");
    ASSERT_TRUE(Eventually([&] { return card->Destroyed(); })) << "cycle " << cycle;
    card.reset();

    call("State", "[]");
    call("ToggleItem", R"(["plank"])");
    call("AddCustomItem", R"([{"title":"Tea","subtitle":"Green","backgroundColor":"#3F9A7A","fontColor":"#fff"}])");
    call("DeleteItem", nlohmann::json::array({app.store->Snapshot().items.back().key}).dump());
    call("SetIntervalMinutes", cycle % 2 ? "[25]" : "[5]");  // 25 at most: RunOutCountdown ends any countdown
    call("SetLanguage", cycle % 2 ? R"(["en"])" : R"(["zh"])");
    call("Dismiss", R"(["done"])");
    call("Stop", "[]");
    // The stopped loop's timer goes first, so that the next countdown found
    // running is the new loop's.
    ASSERT_TRUE(Eventually([&] { return app.clock.PendingTimers() == 0; })) << "cycle " << cycle;
    call("Start", "[]");
  }
  settle();
  const std::size_t heapAfter = HeapInUse(), descriptorsAfter = OpenDescriptors();
  const auto growth = static_cast<long long>(heapAfter) - static_cast<long long>(heap);
  std::cout << "heap in use " << heap << " -> " << heapAfter << " bytes (" << growth << " over " << kCycles - kWarmUp
            << " cycles), descriptors " << descriptors << " -> " << descriptorsAfter << "\n";
  EXPECT_LE(growth, static_cast<long long>(kHeapSlack));
  EXPECT_EQ(descriptorsAfter, descriptors);
  std::int64_t counted = 0;
  for (const auto& [key, count] : app.store->Snapshot().stats.total) counted += count;
  EXPECT_EQ(counted, kCycles / 2);
}

}  // namespace
}  // namespace stillwend
