#pragma once
// Saving while the disk refuses: every change is kept in memory and written
// by the first save after the trouble ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store_test_support.hpp"
#include "wired_app.hpp"

namespace stillwend::testing_support {

// Something wrong with the settings folder, and its end.
struct Trouble {
  const char* behaviour;
  std::function<void(const std::filesystem::path& folder)> begin, end;
  std::string error;  // part of every failed save's error text
};

// With the disk in trouble, every change a page asks for comes back with the
// save's error while the running program keeps it and the file on disk stays
// as it was; once the trouble ends, the next save writes all of them.
inline void ExpectNoChangeLost(const std::filesystem::path& appData, const Trouble& trouble) {
  SCOPED_TRACE(trouble.behaviour);
  testing::WiredApp app("", appData);
  const std::filesystem::path folder = appData / "Stillwend";
  const std::filesystem::path settings = folder / "settings.json";
  auto call = [&](const std::string& method, nlohmann::json args) { return app.service->Invoke(method, args); };
  ASSERT_TRUE(call("AddCustomItem", {{{"title", "Old"}}}).ok());
  const std::string oldKey = app.store->Snapshot().items.back().key;
  const std::string before = ReadFile(settings);

  trouble.begin(folder);
  WithoutPermissionOverride([&] {
    const std::vector<std::pair<std::string, nlohmann::json>> changes = {
        {"ToggleItem", {"blink"}},      {"AddCustomItem", {{{"title", "Tea"}}}}, {"DeleteItem", {oldKey}},
        {"SetIntervalMinutes", {40}},   {"SetLanguage", {"en"}},
    };
    for (const auto& [method, args] : changes) {
      const auto result = call(method, args);
      ASSERT_FALSE(result.ok()) << method;
      EXPECT_NE(result.error().message.find(trouble.error), std::string::npos) << method << ": " << result.error().message;
    }
    const Status counted = app.store->RecordCompletion("plank", "2024-06-01");
    ASSERT_TRUE(counted.has_value());
    EXPECT_NE(counted->message.find(trouble.error), std::string::npos) << counted->message;
  });
  const State kept = app.store->Snapshot();
  EXPECT_FALSE(kept.items[1].enabled);
  EXPECT_EQ(kept.items.back().title.en, "Tea");
  EXPECT_EQ(kept.items.size(), 18u);
  EXPECT_EQ(kept.intervalMinutes, 40);
  EXPECT_EQ(kept.language, "en");
  EXPECT_EQ(kept.stats.total.at("plank"), 1);
  EXPECT_EQ(ReadFile(settings), before);
  EXPECT_FALSE(std::filesystem::exists(settings.string() + ".tmp"));

  trouble.end(folder);
  WithoutPermissionOverride([&] { EXPECT_TRUE(call("ToggleItem", {"squat"}).ok()); });
  Result<std::unique_ptr<Store>> reopened = Store::FromText(settings, ReadFile(settings));
  ASSERT_TRUE(reopened.ok()) << reopened.error().message;
  const State saved = (*reopened)->Snapshot();
  const State now = app.store->Snapshot();
  EXPECT_FALSE(now.items[9].enabled);
  EXPECT_EQ(saved.items, now.items);
  EXPECT_EQ(saved.intervalMinutes, now.intervalMinutes);
  EXPECT_EQ(saved.language, now.language);
  EXPECT_EQ(saved.stats, now.stats);
}

}  // namespace stillwend::testing_support
