// Opening the store: where the text comes from, the legacy forms and the
// passes that build the item list and the statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "src/store/settings_file.hpp"
#include "src/store/store.hpp"
#include "store_test_support.hpp"

namespace stillwend {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The result refers into the given state, so pass a named State that outlives it, not a temporary.
const NotifyItem& ItemWithKey(const State& state, std::string_view key) {
  const auto found = std::find_if(state.items.begin(), state.items.end(), [&](const NotifyItem& i) { return i.key == key; });
  if (found == state.items.end()) ADD_FAILURE() << "no item " << key;
  return *found;
}

// Copies the custom items in the order the state holds them; the folding test compares their keys
// in that order.
std::vector<NotifyItem> CustomItems(const State& state) {
  std::vector<NotifyItem> custom;
  std::copy_if(state.items.begin(), state.items.end(), std::back_inserter(custom), [](const NotifyItem& i) { return i.isCustom; });
  return custom;
}

// Hands the text straight to the store, so the tests that use it need no file on disk. A failure
// is recorded with ADD_FAILURE because the ASSERT macros work only in functions that return void.
State Built(std::string_view text) {
  Result<std::unique_ptr<Store>> store = Store::FromText("/nonexistent/settings.json", text);
  if (!store) {
    ADD_FAILURE() << store.error().message;
    return {};
  }
  return (*store)->Snapshot();
}

TEST(OpenStore, WithoutAnyFileStartsFromTheCatalogueAndWritesNothing) {
  TempDir dir;
  Result<std::unique_ptr<Store>> store = Store::Open(dir.Folders());
  ASSERT_TRUE(store.ok()) << store.error().message;
  const State state = (*store)->Snapshot();
  // The catalogue has 17 built-in items. Other tests here rely on that number, both for sizes and
  // to find the first custom item at index 17.
  ASSERT_EQ(state.items.size(), 17u);
  EXPECT_TRUE(std::all_of(state.items.begin(), state.items.end(), [](const NotifyItem& i) { return i.enabled && !i.isCustom; }));
  EXPECT_EQ(state.intervalMinutes, 25);
  EXPECT_EQ(state.language, "zh");
  EXPECT_FALSE(state.running);
  EXPECT_FALSE(state.next.has_value());
  EXPECT_EQ(state.stats, StatsData{});
  // Opening does create the settings folder; the file itself waits for the first save.
  EXPECT_TRUE(std::filesystem::is_directory(dir.SettingsPath().parent_path()));
  EXPECT_FALSE(std::filesystem::exists(dir.SettingsPath()));
}

TEST(OpenStore, ReadsTheLegacyFileWhenTheSettingsFileIsMissingAndSavesOnlyTheNewOne) {
  TempDir dir;
  const std::string legacy = R"({"item_states":{"blink":{"enabled":false}},"interval_minutes":45,"language":"en"})";
  WriteFile(dir.LegacyPath(), legacy);

  Result<std::unique_ptr<Store>> store = Store::Open(dir.Folders());
  ASSERT_TRUE(store.ok()) << store.error().message;
  State state = (*store)->Snapshot();
  EXPECT_FALSE(ItemWithKey(state, "blink").enabled);
  EXPECT_EQ(state.intervalMinutes, 45);
  EXPECT_EQ(state.language, "en");
  EXPECT_FALSE(std::filesystem::exists(dir.SettingsPath()));

  // A Status without a value means the save succeeded. The item starts enabled, so one toggle
  // switches it off.
  ASSERT_FALSE((*store)->ToggleItem("plank").has_value());
  EXPECT_EQ(ReadFile(dir.LegacyPath()), legacy);
  // The save wrote the whole state, not just the toggled item. What came from the legacy file,
  // "blink" off and 45 minutes, must therefore come back together with the change to "plank".
  Result<std::unique_ptr<Store>> reopened = Store::Open(dir.Folders());
  ASSERT_TRUE(reopened.ok()) << reopened.error().message;
  state = (*reopened)->Snapshot();
  EXPECT_FALSE(ItemWithKey(state, "blink").enabled);
  EXPECT_FALSE(ItemWithKey(state, "plank").enabled);
  EXPECT_EQ(state.intervalMinutes, 45);
}

TEST(OpenStore, PrefersTheSettingsFileAndTreatsZeroBytesAsNoSettings) {
  TempDir dir;
  WriteFile(dir.LegacyPath(), R"({"interval_minutes":45})");
  WriteFile(dir.SettingsPath(), "");
  Result<std::unique_ptr<Store>> store = Store::Open(dir.Folders());
  ASSERT_TRUE(store.ok()) << store.error().message;
  // 25 is the default. Getting 45 would mean that the empty settings file had been passed over in
  // favour of the legacy one.
  EXPECT_EQ((*store)->Snapshot().intervalMinutes, 25);
}

// Each case puts something unusable in place, then opens the store and looks for messagePart
// anywhere in the error text. The file must come out unchanged, so that a user can still repair
// it.
TEST(OpenStore, FailsWithTheReasonAndLeavesTheFileAloneWhenItCannotBeUsed) {
  struct Case {
    const char* behaviour;
    std::function<void(const TempDir&)> prepare;
    std::string messagePart;
  };
  std::vector<Case> cases = {
      {"white space only", [](const TempDir& d) { WriteFile(d.SettingsPath(), "  \n"); }, "settings.json: parse error at line 2"},
      {"a wrong kind of value", [](const TempDir& d) { WriteFile(d.SettingsPath(), R"({"language":["en"]})"); },
       "settings.json: wrong kind of value at language"},
      {"an invalid legacy file", [](const TempDir& d) { WriteFile(d.LegacyPath(), R"({"item_states":{"blink":"true"}})"); },
       (std::filesystem::path("com.fenmarsh.stillwend") / "settings.json").string() +
           ": wrong kind of value at item_states.blink"},
      {"a settings file that cannot be read",
       [](const TempDir& d) { std::filesystem::create_directories(d.SettingsPath()); }, "read " },
      {"a file of 100 MB",
       [](const TempDir& d) {
         WriteFile(d.SettingsPath(), "{}");
         // Grows the two-byte file to 100 << 20 = 104857600 bytes, well past the 16 MiB named in
         // the message, without building that much text in memory.
         std::filesystem::resize_file(d.SettingsPath(), 100u << 20);
       },
       "settings.json: larger than 16 MiB"},
  };
  for (const testing_support::SpecialFile& special : testing_support::SpecialFiles()) {
    // The lambda keeps its own copy of make, because it runs in the later loop, after this one has
    // finished with the list of special files.
    cases.push_back({special.behaviour,
                     [make = special.make](const TempDir& d) {
                       // The store has not been opened yet, so the settings folder must exist
                       // before something can be made inside it.
                       std::filesystem::create_directories(d.SettingsPath().parent_path());
                       make(d.SettingsPath());
                     },
                     "settings.json: not a regular file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    TempDir dir;
    c.prepare(dir);
    // Contents are compared only for a regular file. In the other cases the settings path is
    // missing, a folder or a special file, and there is no text to read back.
    const bool hadFile = std::filesystem::is_regular_file(dir.SettingsPath());
    const std::string before = hadFile ? ReadFile(dir.SettingsPath()) : "";
    Result<std::unique_ptr<Store>> store = Store::Open(dir.Folders());
    ASSERT_FALSE(store.ok());
    EXPECT_NE(store.error().message.find(c.messagePart), std::string::npos) << store.error().message;
    if (hadFile) {
      EXPECT_EQ(ReadFile(dir.SettingsPath()), before);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.SettingsPath().string() + ".tmp"));
  }
}

TEST(OpenStore, PassesOnAFolderErrorButDoesWithoutTheLegacyFolder) {
  // Fails for whatever folder is asked for; the error must reach the caller with its text
  // unchanged.
  const FolderLookup noFolders = [](std::string_view) -> Result<std::filesystem::path> { return Error{"no folder"}; };
  Result<std::unique_ptr<Store>> failed = Store::Open(noFolders);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "no folder");

  TempDir dir;
  // Only the lookup of "appData" fails here. That folder is needed just for the legacy file, so
  // the store opens with the plain catalogue instead of reporting the error.
  const FolderLookup userDataOnly = [&](std::string_view name) -> Result<std::filesystem::path> {
    if (name == "appData") return Error{"no app data"};
    return ResolveFolderIn(dir.path(), name);
  };
  Result<std::unique_ptr<Store>> store = Store::Open(userDataOnly);
  ASSERT_TRUE(store.ok()) << store.error().message;
  EXPECT_EQ((*store)->Snapshot().items.size(), 17u);
}

TEST(OpenStore, PassesOverALegacyFileTooLargeToReadAsOverAnUnreadableOne) {
  TempDir dir;
  WriteFile(dir.LegacyPath(), R"({"interval_minutes":45})");
  // The file still begins with valid settings, so an interval of 25 rather than 45 shows that
  // nothing of it was used. A settings file of this size makes Open fail, while a legacy one is
  // passed over.
  std::filesystem::resize_file(dir.LegacyPath(), 100u << 20);
  Result<std::unique_ptr<Store>> store = Store::Open(dir.Folders());
  ASSERT_TRUE(store.ok()) << store.error().message;
  EXPECT_EQ((*store)->Snapshot().intervalMinutes, 25);
}

// A value of the right kind but out of range falls back to its default instead of failing the
// open. The two fields fall back separately: 3 with "fr" keeps the 3 and takes "zh". Languages are
// matched exactly, so "EN" is not "en".
TEST(NewStore, TakesPositiveIntervalsAndKnownLanguagesOnly) {
  const std::vector<std::tuple<std::string, std::int64_t, std::string>> cases = {
      {R"({"interval_minutes":90,"language":"en"})", 90, "en"},
      {R"({"interval_minutes":0,"language":"zh"})", 25, "zh"},
      {R"({"interval_minutes":-5,"language":"EN"})", 25, "zh"},
      {R"({"interval_minutes":3,"language":"fr"})", 3, "zh"},
      {R"({"language":""})", 25, "zh"},
  };
  for (const auto& [text, interval, language] : cases) {
    SCOPED_TRACE(text);
    const State state = Built(text);
    EXPECT_EQ(state.intervalMinutes, interval);
    EXPECT_EQ(state.language, language);
  }
}

TEST(NewStore, MakesEveryCustomItemCustomAndKeepsBuiltInTextsFromTheCatalogue) {
  const State state = Built(R"({"custom_items":[{"key":"a","title":{"zh":"甲","en":"A"},"isCustom":false},{"key":"b","enabled":true}],)"
                            R"("item_states":{"plank":false,"unknown-key":false}})");
  // 17 built-in items and the two custom ones; "unknown-key" in item_states adds no item.
  ASSERT_EQ(state.items.size(), 19u);
  EXPECT_EQ(state.items[17].key, "a");
  EXPECT_EQ(state.items[17].title, (LocalizedText{"甲", "A"}));
  // The text gives this item no enabled field, and for a custom item that means off, whereas a
  // built-in without an entry starts on.
  EXPECT_FALSE(state.items[17].enabled);
  EXPECT_EQ(state.items[18].key, "b");
  EXPECT_TRUE(state.items[17].isCustom && state.items[18].isCustom);
  // Here item_states holds a bare boolean, while the legacy file above holds an object with an
  // enabled field; both forms are accepted.
  EXPECT_FALSE(ItemWithKey(state, "plank").enabled);
  EXPECT_EQ(ItemWithKey(state, "plank").title.en, "Plank");
}

// One settings text and what must come out of it: customKeys are the items that stay custom, total
// the overall counts and day the counts of 2024-01-01.
struct FoldCase {
  const char* behaviour;
  std::string text;
  bool stairClimbEnabled;
  std::vector<std::string> customKeys;
  CountTable total;
  CountTable day;
};

TEST(NewStore, FoldsLegacyCustomItemsIntoTheirBuiltInExercise) {
  const std::string stats = R"("stats_data":{"daily":{"2024-01-01":{"old1":2,"old2":3,"stair-climb":1},"2024-01-02":null},)"
                            R"("total":{"old1":5,"old2":7,"stair-climb":1}})";
  // Folding adds the old key's counts to "stair-climb" and removes the old key. With "old1" alone
  // the total is 5 + 1 = 6 and the day 2 + 1 = 3, while "old2", which no item names, keeps its 7
  // and 3. With both folded the total is 5 + 7 + 1 = 13 and the day 2 + 3 + 1 = 6. An item that
  // already has the built-in's key must not have its count of 1 doubled or dropped.
  const std::vector<FoldCase> cases = {
      {"a disabled item titled with spaces around 爬楼梯 disables the built-in and moves its counts",
       R"({"custom_items":[{"key":"old1","title":{"zh":" 爬楼梯 "},"enabled":false}],)" + stats + "}", false, {},
       {{"old2", 7}, {"stair-climb", 6}}, {{"old2", 3}, {"stair-climb", 3}}},
      {"a second, enabled item enables the built-in and both counts move",
       R"({"custom_items":[{"key":"old1","title":{"zh":" 爬楼梯 "},"enabled":false},)"
       R"({"key":"old2","title":{"zh":"爬五层楼梯"},"enabled":true}],)" + stats + "}",
       true, {}, {{"stair-climb", 13}}, {{"stair-climb", 6}}},
      {"an entry for the built-in in item_states keeps the item custom and moves nothing",
       R"({"item_states":{"stair-climb":true},"custom_items":[{"key":"old1","title":{"zh":"爬楼梯"},"enabled":false}],)" + stats + "}",
       true, {"old1"}, {{"old1", 5}, {"old2", 7}, {"stair-climb", 1}}, {{"old1", 2}, {"old2", 3}, {"stair-climb", 1}}},
      {"an item whose key is already the built-in key keeps its counts whole",
       R"({"custom_items":[{"key":"stair-climb","title":{"zh":"爬楼梯"},"enabled":true}],)" + stats + "}", true, {},
       {{"old1", 5}, {"old2", 7}, {"stair-climb", 1}}, {{"old1", 2}, {"old2", 3}, {"stair-climb", 1}}},
      {"a title outside the table stays a custom item",
       R"({"custom_items":[{"key":"old1","title":{"zh":"爬楼"},"enabled":false}],)" + stats + "}", true, {"old1"},
       {{"old1", 5}, {"old2", 7}, {"stair-climb", 1}}, {{"old1", 2}, {"old2", 3}, {"stair-climb", 1}}},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const State state = Built(c.text);
    EXPECT_EQ(ItemWithKey(state, "stair-climb").enabled, c.stairClimbEnabled);
    EXPECT_FALSE(ItemWithKey(state, "stair-climb").isCustom);
    std::vector<std::string> customKeys;
    for (const NotifyItem& item : CustomItems(state)) customKeys.push_back(item.key);
    EXPECT_EQ(customKeys, c.customKeys);
    EXPECT_EQ(state.stats.total, c.total);
    EXPECT_EQ(state.stats.daily.at("2024-01-01"), c.day);
    // A day stored as null stays in the table without a value; at() would throw if it had been
    // dropped.
    EXPECT_FALSE(state.stats.daily.at("2024-01-02").has_value());
  }
}

TEST(NewStore, FoldedCountsSaturateOnTheSideTheyOverflowTowards) {
  // The columns are the folded count, the built-in's own count and the expected sum. The first
  // three sums would overflow and must stop at the nearer limit. INT64_MIN + 5 and -3 + 2 fit, so
  // they must be exact: a negative operand alone is no reason to saturate.
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> cases = {
      {INT64_MAX, 1, INT64_MAX},
      {INT64_MIN, -1, INT64_MIN},
      {INT64_MIN, INT64_MIN, INT64_MIN},
      {INT64_MIN, 5, INT64_MIN + 5},
      {-3, 2, -1},
  };
  for (const auto& [folded, builtIn, sum] : cases) {
    // The same counts serve as the day's and as the total, so both additions are checked against
    // one expected sum.
    const std::string counts = R"({"old":)" + std::to_string(folded) + R"(,"stair-climb":)" + std::to_string(builtIn) + "}";
    SCOPED_TRACE(counts);
    const State state = Built(R"({"custom_items":[{"key":"old","title":{"zh":"爬楼梯"}}],)"
                              R"("stats_data":{"daily":{"2024-01-01":)" + counts + R"(},"total":)" + counts + "}}");
    EXPECT_EQ(state.stats.total, (CountTable{{"stair-climb", sum}}));
    EXPECT_EQ(state.stats.daily.at("2024-01-01"), (CountTable{{"stair-climb", sum}}));
  }
}

TEST(NewStore, FoldsEachLegacyTitleIntoItsOwnBuiltIn) {
  const State state = Built(R"({"custom_items":[{"key":"a","title":{"zh":"侧肩拉伸"},"enabled":false},)"
                            R"({"key":"b","title":{"zh":"靠墙天使"},"enabled":false},{"key":"c","title":{"zh":"下巴内收"},"enabled":false}]})");
  EXPECT_TRUE(CustomItems(state).empty());
  // Built-ins start enabled and the three custom items are disabled, so a built-in that is off
  // shows that its item was folded into it. "stair-climb" must stay on, which would catch titles
  // all landing in one exercise.
  for (const char* key : {"side-shoulder-stretch", "wall-angel", "chin-tuck"}) EXPECT_FALSE(ItemWithKey(state, key).enabled) << key;
  EXPECT_TRUE(ItemWithKey(state, "stair-climb").enabled);
}

}  // namespace
}  // namespace stillwend
