// Store operations: refusals, changes, saves, snapshots, the random choices
// and use from many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/store/store.hpp"
#include "store_test_support.hpp"

namespace stillwend {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each test gets a fresh fixture, so it starts with its own temporary folder and a store opened
// from empty text. That store holds only the built-in items, and no settings.json exists until an
// operation saves one.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store = Open(""); }

  // Opens a store on the fixture's path but takes the settings from the text given, so a test can
  // start from any state without first writing a file. A refused text is recorded with
  // ADD_FAILURE, because the ASSERT macros work only in functions returning void. The caller then
  // gets null, and dereferencing it would crash.
  std::unique_ptr<Store> Open(std::string_view text) {
    Result<std::unique_ptr<Store>> opened = Store::FromText(dir.path() / "settings.json", text);
    if (!opened) ADD_FAILURE() << opened.error().message;
    return opened ? std::move(*opened) : nullptr;
  }
  std::string SavedText() const { return ReadFile(dir.path() / "settings.json"); }
  // Tells whether a save has happened: opening a store does not create the file, so its presence
  // is the trace of a change that was written.
  bool Saved() const { return std::filesystem::exists(dir.path() / "settings.json"); }

  // Declared before the store and therefore destroyed after it, so the folder outlives the store
  // that saves into it.
  TempDir dir;
  std::unique_ptr<Store> store;
};

// A Status is true when it carries an error, which is why success reads as "ok" here and why
// ASSERT_FALSE around an operation means it succeeded. The result is a view into the status, so it
// may be used only while that status lives; a temporary inside one EXPECT_EQ lasts long enough.
std::string_view MessageOf(const Status& status) { return status ? std::string_view(status->message) : "ok"; }

TEST_F(StoreTest, RefusesBadInputWithItsMessageAndChangesAndSavesNothing) {
  ASSERT_FALSE(store->AddCustomItem({"custom", "", "#fff", "#000"}));
  const std::string customKey = store->Snapshot().items.back().key;
  // Adding the item has just saved the file. Without this removal, Saved() would be true for all
  // the cases below and could not show that a refused call wrote nothing.
  std::filesystem::remove(dir.path() / "settings.json");

  struct Case {
    const char* behaviour;
    std::function<Status(Store&)> operation;
    std::string message;
  };
  // The numbers sit one step outside the accepted ranges: 4 and 61 around 5 to 60 for the
  // interval, -1 and 61 around 0 to 60 for the away time. The ideographic space U+3000 counts as
  // white space, so a title made of it, a space and a tab trims to nothing and is refused like an
  // empty one.
  const std::vector<Case> cases = {
      {"a title of only white space", [](Store& s) { return s.AddCustomItem({" \t\u3000 ", "sub", "#fff", "#000"}); }, "an item needs a title"},
      {"an empty title", [](Store& s) { return s.AddCustomItem({"", "", "", ""}); }, "an item needs a title"},
      {"toggling an unknown key", [](Store& s) { return s.ToggleItem("no-such-key"); }, "no such item"},
      {"toggling a key that differs in case", [](Store& s) { return s.ToggleItem("Blink"); }, "no such item"},
      {"deleting a built-in item", [](Store& s) { return s.DeleteItem("blink"); }, "only custom items can be deleted"},
      {"deleting an unknown key", [](Store& s) { return s.DeleteItem("custom-zzzz"); }, "only custom items can be deleted"},
      {"an interval of 4", [](Store& s) { return s.SetIntervalMinutes(4); }, "interval out of range"},
      {"an interval of 61", [](Store& s) { return s.SetIntervalMinutes(61); }, "interval out of range"},
      {"a negative interval", [](Store& s) { return s.SetIntervalMinutes(INT64_MIN); }, "interval out of range"},
      {"an away time of -1", [](Store& s) { return s.SetAwayMinutes(-1); }, "away time out of range"},
      {"an away time of 61", [](Store& s) { return s.SetAwayMinutes(61); }, "away time out of range"},
      {"the upper-case code EN", [](Store& s) { return s.SetLanguage("EN"); }, "unknown language"},
      {"an empty language", [](Store& s) { return s.SetLanguage(""); }, "unknown language"},
  };
  // All cases run on the same store and are compared with this one snapshot, so a change that
  // slipped through in one case would also show in those after it.
  const State before = store->Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    EXPECT_EQ(MessageOf(c.operation(*store)), c.message);
    const State after = store->Snapshot();
    EXPECT_EQ(after.items, before.items);
    EXPECT_EQ(after.intervalMinutes, before.intervalMinutes);
    EXPECT_EQ(after.language, before.language);
    EXPECT_EQ(after.stats, before.stats);
    EXPECT_FALSE(Saved());
  }
  // The refused deletions, one of them for an unknown key with the custom prefix, must have left
  // the real custom item in place.
  EXPECT_EQ(store->Snapshot().items.back().key, customKey);
}

TEST_F(StoreTest, AcceptsTheBoundsOfIntervalAndLanguageAndSavesEachChange) {
  for (const std::int64_t minutes : {5, 60}) {
    EXPECT_EQ(MessageOf(store->SetIntervalMinutes(minutes)), "ok");
    EXPECT_EQ(store->Snapshot().intervalMinutes, minutes);
    // The comma in the searched text ends the number, so 5 cannot be found as the start of a
    // longer number such as 55.
    EXPECT_NE(SavedText().find("\"interval_minutes\": " + std::to_string(minutes) + ","), std::string::npos);
  }
  EXPECT_EQ(MessageOf(store->SetLanguage("en")), "ok");
  EXPECT_EQ(store->Language(), "en");
  EXPECT_NE(SavedText().find("\"language\": \"en\""), std::string::npos);
}

TEST_F(StoreTest, ToggleTwiceRestoresTheFlagAndSavesBothTimes) {
  ASSERT_FALSE(store->ToggleItem("blink"));
  // Items keep the catalogue's order with the built-ins first, which puts "blink" at index 1.
  EXPECT_FALSE(store->Snapshot().items[1].enabled);
  EXPECT_NE(SavedText().find("\"blink\": false"), std::string::npos);
  ASSERT_FALSE(store->ToggleItem("blink"));
  EXPECT_TRUE(store->Snapshot().items[1].enabled);
  EXPECT_NE(SavedText().find("\"blink\": true"), std::string::npos);
}

TEST_F(StoreTest, AfterASaveTheFileListsAllBuiltInsSortedAndAnEmptyCustomList) {
  // Two toggles leave the flag at true but force a save, so the file can be compared with a state
  // in which all the built-ins are enabled.
  ASSERT_FALSE(store->ToggleItem("plank"));
  ASSERT_FALSE(store->ToggleItem("plank"));
  const std::string text = SavedText();
  EXPECT_NE(text.find("\"custom_items\": [],"), std::string::npos) << text;
  std::vector<std::string> keys;
  for (const NotifyItem& item : store->Snapshot().items) keys.push_back(item.key);
  std::sort(keys.begin(), keys.end());
  // The expected text is built by hand from the sorted keys, with four spaces before each and no
  // comma after the last. Sorting matters because the file orders the flags by key while the
  // snapshot keeps catalogue order.
  std::string expected = "{\n  \"item_states\": {\n";
  for (const std::string& key : keys) expected += "    \"" + key + "\": true" + (key == keys.back() ? "\n" : ",\n");
  expected += "  },\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_NE(text.back(), '\n');
  // A save goes through this neighbouring temporary file, and none may be left behind once it has
  // succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json.tmp"));
}

TEST_F(StoreTest, AddsATrimmedCustomItemWithARandomKeyAtTheEnd) {
  // The one typed text fills both languages. Title and subtitle are trimmed, so the subtitle of
  // spaces and U+00A0 becomes empty, which is allowed for a subtitle. Colours are kept exactly as
  // typed, including the spaces around #ABC.
  ASSERT_FALSE(store->AddCustomItem({"\u3000 Stretch & breathe\t", "  \u00A0 ", " #ABC ", "rgba(0, 0, 0, 0.5)"}));
  const State state = store->Snapshot();
  ASSERT_EQ(state.items.size(), 18u);
  const NotifyItem& item = state.items.back();
  EXPECT_EQ(item.title, (LocalizedText{"Stretch & breathe", "Stretch & breathe"}));
  EXPECT_EQ(item.subtitle, (LocalizedText{"", ""}));
  EXPECT_EQ(item.backgroundColor, " #ABC ");
  EXPECT_EQ(item.fontColor, "rgba(0, 0, 0, 0.5)");
  EXPECT_TRUE(item.enabled);
  EXPECT_TRUE(item.isCustom);
  // The 33 characters are the 7 of "custom-" followed by 26 random ones from a to z and 2 to 7.
  ASSERT_EQ(item.key.size(), 33u);
  EXPECT_EQ(item.key.substr(0, 7), "custom-");
  EXPECT_TRUE(std::all_of(item.key.begin() + 7, item.key.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'); }))
      << item.key;

  const std::string text = SavedText();
  // The ampersand is plain in memory and escaped only in the file.
  EXPECT_NE(text.find("\"zh\": \"Stretch \\u0026 breathe\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"isCustom\": true"), std::string::npos);
  // Reading the saved text back must undo the escaping and give an item equal in its fields, key
  // and flags included.
  const State reread = Open(text)->Snapshot();
  EXPECT_EQ(reread.items.back(), item);
}

TEST_F(StoreTest, TrimsUnicodeWhiteSpaceButNoOtherCharactersFromTitles) {
  // Trimming has to work on whole characters, not bytes: U+3000 is E3 80 80 in UTF-8 and U+3001 is
  // E3 80 81, so the two differ only in the last byte, yet only the first is white space. The
  // space inside "x y" stays, since only the ends are trimmed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\u00A0\u2028\u3000x y\u202F\u0085\n", "x y"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"\U00080000x\U000C0000", "\U00080000x\U000C0000"},
      {"\u3001x\u3001", "\u3001x\u3001"},
  };
  for (const auto& [typed, kept] : cases) {
    ASSERT_FALSE(store->AddCustomItem({typed, typed, "", ""}));
    // The items pile up over the cases, and a new one goes to the end, so back() is the one just
    // added.
    const NotifyItem item = store->Snapshot().items.back();
    EXPECT_EQ(item.title, (LocalizedText{kept, kept}));
    EXPECT_EQ(item.subtitle, (LocalizedText{kept, kept}));
  }
}

TEST_F(StoreTest, AddsNoCustomItemBeyondTheMostThatAFileMayHold) {
  // 10,000 is the most custom items the reader accepts. One more would be saved into a file that
  // the next start could not read, so the store has to refuse it before saving.
  store = Open(testing_support::WithEmptyCustomItems(10000));
  EXPECT_EQ(MessageOf(store->AddCustomItem({"one more", "", "", ""})), "too many custom items");
  EXPECT_FALSE(Saved());
  EXPECT_EQ(store->Snapshot().items.size(), 17u + 10000u);
  // The generated items are found under the empty key, so this frees room and the same addition
  // then succeeds.
  ASSERT_FALSE(store->DeleteItem(""));
  EXPECT_EQ(MessageOf(store->AddCustomItem({"one more", "", "", ""})), "ok");
  // Reopening the saved text shows that a full list is still within the reader's limit.
  EXPECT_EQ(Open(SavedText())->Snapshot().items.back().title.en, "one more");
}

TEST(CustomKeys, AreFreshEachTimeAndUseTheLowerCaseBase32Alphabet) {
  std::set<std::string> keys;
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string key = NewCustomKey();
    keys.insert(key);
    // Skips the 7 characters of "custom-" so that only the random part is gathered.
    seen.insert(key.begin() + 7, key.end());
  }
  EXPECT_EQ(keys.size(), 200u);
  // The set yields its characters in byte order, digits before letters. With 200 keys of 26
  // characters there are 5,200 draws over 32 symbols, so a symbol missing by chance is practically
  // impossible.
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "234567abcdefghijklmnopqrstuvwxyz");
}

TEST_F(StoreTest, DeletesOnlyTheCustomItemAndKeepsItsCounts) {
  ASSERT_FALSE(store->AddCustomItem({"first", "", "", ""}));
  ASSERT_FALSE(store->AddCustomItem({"second", "", "", ""}));
  const State before = store->Snapshot();
  // The 17 built-ins take indexes 0 to 16, so the first custom item is at 17.
  const std::string first = before.items[17].key;
  ASSERT_FALSE(store->RecordCompletion(first, "2024-03-01"));
  ASSERT_FALSE(store->DeleteItem(first));
  const State after = store->Snapshot();
  ASSERT_EQ(after.items.size(), 18u);
  EXPECT_EQ(after.items.back(), before.items.back());
  // Deletion removes the item but not its history: both the total and the day's count still hold
  // the deleted key, so statistics may name keys that no item has.
  EXPECT_EQ(after.stats.total.at(first), 1);
  EXPECT_EQ(after.stats.daily.at("2024-03-01")->at(first), 1);
  // A second deletion finds nothing under the key and gets the same refusal as for a built-in.
  EXPECT_EQ(MessageOf(store->DeleteItem(first)), "only custom items can be deleted");
}

TEST_F(StoreTest, RecordsCompletionsForAnyKeyAndGivesANullDayATable) {
  // A day may be present but null, with no table to count in. The first completion has to create
  // that table, after which the day reaches 2 while the total goes from 4 to 6.
  store = Open(R"({"stats_data":{"daily":{"2024-03-01":null},"total":{"plank":4}}})");
  ASSERT_FALSE(store->RecordCompletion("plank", "2024-03-01"));
  ASSERT_FALSE(store->RecordCompletion("plank", "2024-03-01"));
  // Completions are not checked against the item list, so an unknown key is counted too.
  ASSERT_FALSE(store->RecordCompletion("not-an-item", "2024-03-02"));
  const StatsData stats = store->Snapshot().stats;
  EXPECT_EQ(stats.daily.at("2024-03-01"), (CountTable{{"plank", 2}}));
  EXPECT_EQ(stats.daily.at("2024-03-02"), (CountTable{{"not-an-item", 1}}));
  EXPECT_EQ(stats.total, (CountTable{{"not-an-item", 1}, {"plank", 6}}));
}

TEST_F(StoreTest, RecordsCompletionsUnderTodaysLocalDate) {
  ASSERT_FALSE(store->RecordCompletion("plank"));
  // Read after the completion, so it can only be the same day or a later one. Dates written as
  // year, month and day with fixed widths compare as text in calendar order, which makes the test
  // with < below valid.
  const std::string today = LocalDate(std::chrono::system_clock::now());
  const StatsData stats = store->Snapshot().stats;
  ASSERT_EQ(stats.daily.size(), 1u);
  const std::string& date = stats.daily.begin()->first;
  EXPECT_TRUE(date == today || date < today) << date;  // the day may turn between the two calls
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[7], '-');
}

TEST_F(StoreTest, SavesTheExampleFileByteForByte) {
  // The input mixes the legacy flag form, escaped and literal special characters
  // and a custom item without "isCustom"; the save writes the current form.
  store = Open(R"({"item_states":{"blink":{"enabled":false}},"custom_items":[{"key":"custom-abcdefghijklmnopqrstuvwxyz",)"
               R"("title":{"zh":"Stretch & <breathe>","en":"Stretch \u0026 \u003cbreathe>"},"subtitle":{"zh":"舒展身体\u2028然后呼吸",)"
               "\"en\":\"舒展身体\u2028然后呼吸\"},"
               R"json("enabled":true,"backgroundColor":"#1E88E5","fontColor":"rgba(255, 255, 255, 0.9)"}],)json"
               R"("interval_minutes":30,"language":"en","stats_data":{"daily":{"2024-05-13":{"custom-abcdefghijklmnopqrstuvwxyz":2,)"
               R"("look-away":3}},"total":{"custom-abcdefghijklmnopqrstuvwxyz":2,"look-away":3}}})");
  // These two completions supply the last counts of the expected file: look-away goes from 3 to 4
  // in total and plank starts at 1, both under a new day.
  ASSERT_FALSE(store->RecordCompletion("look-away", "2024-05-14"));
  ASSERT_FALSE(store->RecordCompletion("plank", "2024-05-14"));
  EXPECT_EQ(SavedText(), ReadFile(STILLWEND_TEST_DATA "/store_settings_example.json"));
}

// A file that today's program wrote opens and saves to the same bytes; the
// presence members, once set, are saved after everything else.
TEST_F(StoreTest, SavesAFileWrittenBeforeThePresenceSettingsByteForByteAndTheirChangesAtTheEnd) {
  const std::string today = ReadFile(STILLWEND_TEST_DATA "/store_settings_example.json");
  store = Open(today);
  // Reading and writing must cancel out exactly, so a file without the presence members does not
  // gain them merely by being opened.
  EXPECT_EQ(store->SettingsText(), today);
  EXPECT_EQ(store->Presence(), PresenceSettings{});

  struct Case {
    std::function<Status(Store&)> change;
    PresenceSettings presence;
    std::string tail;
  };
  // The steps run in order on one store and each builds on the last. Setting the away time back to
  // its default of 5 drops that member while the other stays; restoring hold_when_busy as well
  // leaves the tail "\n}", which is the original file again.
  const std::vector<Case> cases = {
      {[](Store& s) { return s.SetAwayMinutes(0); }, {0, true}, ",\n  \"away_minutes\": 0\n}"},
      {[](Store& s) { return s.SetAwayMinutes(60); }, {60, true}, ",\n  \"away_minutes\": 60\n}"},
      {[](Store& s) { return s.SetHoldWhenBusy(false); }, {60, false},
       ",\n  \"away_minutes\": 60,\n  \"hold_when_busy\": false\n}"},
      {[](Store& s) { return s.SetAwayMinutes(5); }, {5, false}, ",\n  \"hold_when_busy\": false\n}"},
      {[](Store& s) { return s.SetHoldWhenBusy(true); }, {5, true}, "\n}"},
  };
  const std::string body = today.substr(0, today.size() - 2);  // without the closing "\n}"
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ASSERT_FALSE(c.change(*store));
    EXPECT_EQ(store->Presence(), c.presence);
    EXPECT_EQ(store->Snapshot().presence, c.presence);
    EXPECT_EQ(SavedText(), body + c.tail);
    // A member left out of the file must read back as its default, otherwise dropping it would
    // lose the setting.
    EXPECT_EQ(Open(SavedText())->Presence(), c.presence);
  }
}

TEST_F(StoreTest, AFailedSaveReturnsTheErrorAndKeepsTheChangeInMemory) {
  // A plain file stands where the settings folder should be, so nothing can be created beneath it
  // and the save is bound to fail.
  const std::filesystem::path notAFolder = dir.path() / "file";
  WriteFile(notAFolder, "x");
  Result<std::unique_ptr<Store>> opened = Store::FromText(notAFolder / "settings.json", "");
  // Opening succeeds on such a path, so the error first appears when a change is saved.
  ASSERT_TRUE(opened.ok());
  Store& unsaved = **opened;
  const Status status = unsaved.SetIntervalMinutes(40);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->message.find("settings.json.tmp: not a directory"), std::string::npos) << status->message;
  // The change is not rolled back when its save fails: the caller gets an error although the new
  // value is in force.
  EXPECT_EQ(unsaved.Snapshot().intervalMinutes, 40);
  // The range is checked before the save is tried, so a bad value gets its own message and not the
  // file error.
  EXPECT_EQ(MessageOf(unsaved.SetIntervalMinutes(90)), "interval out of range");
}

TEST_F(StoreTest, SnapshotsAreDeepCopies) {
  ASSERT_FALSE(store->RecordCompletion("plank", "2024-03-01"));
  // Taken between the first and the second completion, so it must go on showing a count of 1 and
  // an enabled plank, which is item 16, after the store moves on.
  State snapshot = store->Snapshot();
  ASSERT_FALSE(store->ToggleItem("plank"));
  ASSERT_FALSE(store->RecordCompletion("plank", "2024-03-01"));
  EXPECT_TRUE(snapshot.items[16].enabled);
  EXPECT_EQ(snapshot.stats.total.at("plank"), 1);
  EXPECT_EQ(snapshot.stats.daily.at("2024-03-01")->at("plank"), 1);

  // Now the other direction: writing to the snapshot's items, totals and day tables must not reach
  // the store. A shared day table would show up below as 100 where 2 is expected.
  snapshot.items[0].title.zh = "changed";
  snapshot.stats.total["plank"] = 100;
  (*snapshot.stats.daily["2024-03-01"])["plank"] = 100;
  snapshot.stats.daily["2030-01-01"] = CountTable{};
  const State fresh = store->Snapshot();
  EXPECT_EQ(fresh.items[0].title.zh, "远眺放松");
  EXPECT_EQ(fresh.stats.total.at("plank"), 2);
  EXPECT_EQ(fresh.stats.daily.at("2024-03-01")->at("plank"), 2);
  EXPECT_EQ(fresh.stats.daily.size(), 1u);
}

TEST_F(StoreTest, PickAvoidsTheCurrentItemUnlessItIsTheOnlyEnabledOne) {
  store = Open(R"({"item_states":{"look-away":false,"blink":false,"neck-stretch":false,"chin-tuck":false,"shoulder-shrug":false,)"
               R"("side-shoulder-stretch":false,"wrist-relief":false,"stand-up":false,"stair-climb":false,"squat":false,)"
               R"("deep-breath":false,"hydration":false,"posture-check":false,"wall-angel":false,"head-hand-resist":false,)"
               R"("dumbbell":false,"plank":false}})");
  // With all 17 items disabled there is nothing to draw from, and the result is empty, not an
  // error.
  EXPECT_FALSE(store->Pick("").has_value());

  ASSERT_FALSE(store->ToggleItem("plank"));
  // Leaving out the current item would empty the list here, so the only enabled item is returned
  // even when it is the current one. An empty or disabled current key gives the same result.
  for (const char* current : {"plank", "", "blink"}) {
    const std::optional<NotifyItem> picked = store->Pick(current);
    ASSERT_TRUE(picked.has_value()) << current;
    EXPECT_EQ(picked->key, "plank");
  }

  ASSERT_FALSE(store->ToggleItem("squat"));
  // With two items enabled, the current one must not come up at all, so all 200 draws give the
  // other.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(store->Pick("plank")->key, "squat");
  std::set<std::string> picked;
  // The disabled "blink" takes nothing out of the choice, so both enabled items remain candidates
  // and 200 even draws will practically surely show each.
  for (int i = 0; i < 200; ++i) picked.insert(store->Pick("blink")->key);
  EXPECT_EQ(picked, (std::set<std::string>{"plank", "squat"}));
}

TEST_F(StoreTest, PickDrawsEveryCandidateRoughlyEvenly) {
  std::map<std::string, int> counts;
  constexpr int kDraws = 16000;
  // Naming one of the 17 enabled items as current leaves 16 candidates, so 16,000 draws give each
  // about 1,000.
  for (int i = 0; i < kDraws; ++i) ++counts[store->Pick("look-away")->key];
  EXPECT_EQ(counts.size(), 16u);
  EXPECT_FALSE(counts.contains("look-away"));
  for (const auto& [key, count] : counts) {
    // Evaluated from left to right this is 700, and the limit below is 1300. An even draw has a
    // standard deviation of about 31 here, so chance alone stays well inside them.
    EXPECT_GT(count, kDraws / 16 * 7 / 10) << key;  // far outside chance for a uniform draw
    EXPECT_LT(count, kDraws / 16 * 13 / 10) << key;
  }
}

TEST_F(StoreTest, NextIntervalLiesBetween85And115PercentOfTheInterval) {
  using std::chrono::nanoseconds, std::chrono::seconds;
  // The bounds are worked out by hand: 5 minutes are 300 seconds, of which 85 percent is 255 and
  // 115 percent is 345.
  const std::vector<std::tuple<std::int64_t, nanoseconds, nanoseconds>> cases = {
      {5, seconds(255), seconds(345)}, {25, seconds(1275), seconds(1725)}, {60, seconds(3060), seconds(4140)}};
  for (const auto& [minutes, low, high] : cases) {
    ASSERT_FALSE(store->SetIntervalMinutes(minutes));
    // Starting from the opposite extremes lets the first draw set both values.
    nanoseconds shortest = nanoseconds::max(), longest = nanoseconds::min();
    for (int i = 0; i < 2000; ++i) {
      const nanoseconds delay = store->NextInterval();
      shortest = std::min(shortest, delay);
      longest = std::max(longest, delay);
    }
    EXPECT_GE(shortest, low) << minutes;
    EXPECT_LE(longest, high) << minutes;
    // For 5 minutes the shortest draw must fall below 264 seconds and the longest above 336. A
    // fixed delay or a narrower spread would keep within the outer bounds but fail here.
    EXPECT_LT(shortest, low + (high - low) / 10) << minutes;  // the draw spreads over the range
    EXPECT_GT(longest, high - (high - low) / 10) << minutes;
  }
}

TEST_F(StoreTest, NextIntervalForHugeHandEditedIntervalsStaysPositiveAndCapped) {
  using std::chrono::nanoseconds;
  // A minute is 60,000,000,000 nanoseconds, so the factors 51 and 69 thousand million are 85 and
  // 115 percent of it. The first two rows straddle a limit: 1,336,720 minutes in nanoseconds times
  // 115 still fits in a signed 64-bit integer, while 1,336,721 does not. Multiplying before
  // dividing by 100 would overflow there.
  const std::vector<std::tuple<std::int64_t, nanoseconds, nanoseconds>> cases = {
      {1'336'720, nanoseconds(1'336'720LL * 51'000'000'000), nanoseconds(1'336'720LL * 69'000'000'000)},
      {1'336'721, nanoseconds(1'336'721LL * 51'000'000'000), nanoseconds(1'336'721LL * 69'000'000'000)},
      {50'000'000, nanoseconds(50'000'000LL * 51'000'000'000), kMaxInterval},
      {100'000'000, kMaxInterval, kMaxInterval},
      {INT64_MAX, kMaxInterval, kMaxInterval},
  };
  for (const auto& [minutes, low, high] : cases) {
    // Such intervals can come in only through the file's text, because SetIntervalMinutes refuses
    // anything above 60 while the reader takes any 64-bit integer.
    store = Open("{\"interval_minutes\":" + std::to_string(minutes) + "}");
    for (int i = 0; i < 100; ++i) {
      const nanoseconds delay = store->NextInterval();
      EXPECT_GE(delay, low) << minutes;
      EXPECT_LE(delay, high) << minutes;
    }
  }
}

TEST_F(StoreTest, StressOperationsFromEightThreadsAtOnceStayConsistent) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  // The threads only count what goes wrong, and the main thread asserts once after all of them
  // have finished.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    // The rest is captured by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const auto ok = [&](const Status& status) { failures += status.has_value(); };
        ok(store->RecordCompletion("plank", "2024-03-0" + std::to_string(1 + round % 3)));
        // Only "blink" and "squat" are ever switched off, so at least 15 items stay enabled and
        // Pick must find one at any moment.
        ok(store->ToggleItem(t % 2 ? "blink" : "squat"));
        if (round % 4 == 0) {
          // The title is unique to the thread, and the thread deletes its item before adding
          // another. It must therefore find its own item in the snapshot whatever the others do.
          const std::string title = "thread " + std::to_string(t);
          ok(store->AddCustomItem({title, "", "", ""}));
          const State added = store->Snapshot();
          const auto own = std::find_if(added.items.begin(), added.items.end(), [&](const NotifyItem& i) { return i.title.en == title; });
          failures += own == added.items.end();
          if (own != added.items.end()) ok(store->DeleteItem(own->key));
        }
        // Rounds 0 to 11 give 5 to 60 in steps of 5, all accepted, so an error here could come
        // only from the save.
        ok(store->SetIntervalMinutes(5 + 5 * (round % 12)));
        ok(store->SetLanguage(round % 2 ? "en" : "zh"));
        const State state = store->Snapshot();
        failures += state.items.size() < 17;
        failures += !store->Pick(state.items[round % 17].key).has_value();
        failures += store->NextInterval() <= std::chrono::nanoseconds::zero();
        failures += store->Language().size() != 2;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  const State state = store->Snapshot();
  // 8 threads times 12 rounds make 96 completions; a lost update would leave fewer.
  EXPECT_EQ(state.stats.total.at("plank"), kThreads * kRounds);
  EXPECT_EQ(state.items.size(), 17u);
  // The last file written must match the final state in memory. If an older state could be saved
  // after a newer one, the file would lag behind and differ here.
  const State reread = Open(SavedText())->Snapshot();
  EXPECT_EQ(reread.items, state.items);
  EXPECT_EQ(reread.intervalMinutes, state.intervalMinutes);
  EXPECT_EQ(reread.language, state.language);
  EXPECT_EQ(reread.stats, state.stats);
}

}  // namespace
}  // namespace stillwend
