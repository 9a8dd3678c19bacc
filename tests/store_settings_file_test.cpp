// The settings file's reader and writer rules, and the built-in catalogue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/store/settings_file.hpp"
#include "src/store/store.hpp"
#include "src/store/store_json.hpp"
#include "store_test_support.hpp"

namespace stillwend {
namespace {

// One readable text and the checks on what it gives. The check is a function returning void, so an
// ASSERT inside it leaves only that check and the remaining cases still run.
struct ReadCase {
  const char* behaviour;
  std::string text;
  std::function<void(const SettingsFile&)> check;
};

TEST(SettingsReader, AcceptsEveryReadableFormAndLetsTheLaterRepeatWin) {
  // Repeats follow one rule at two levels. A repeated single value is replaced, while a repeated
  // object is read over the earlier one and merged: "total" with c, a and b followed by "TOTAL"
  // with b and d keeps a and c, takes the later b and adds d.
  const std::vector<ReadCase> cases = {
      {"exact member names fill every field",
       R"({"item_states":{"blink":false},"custom_items":[{"key":"k","title":{"zh":"z","en":"e"},"enabled":true}],)"
       R"("interval_minutes":30,"language":"en","stats_data":{"daily":{"2024-01-02":{"plank":2}},"total":{"plank":5}}})",
       [](const SettingsFile& f) {
         EXPECT_EQ(f.itemStates, (std::map<std::string, bool>{{"blink", false}}));
         ASSERT_EQ(f.customItems.size(), 1u);
         EXPECT_EQ(f.customItems[0].key, "k");
         EXPECT_EQ(f.customItems[0].title, (LocalizedText{"z", "e"}));
         EXPECT_TRUE(f.customItems[0].enabled);
         // The reader reports the flag as written, so an item in the custom list without
         // "isCustom" reads as false here.
         EXPECT_FALSE(f.customItems[0].isCustom);
         EXPECT_EQ(f.intervalMinutes, 30);
         EXPECT_EQ(f.language, "en");
         // The statistics are optional as a whole, so a file without them can be told from one
         // with empty tables.
         ASSERT_TRUE(f.stats.has_value());
         EXPECT_EQ(f.stats->daily.at("2024-01-02"), (CountTable{{"plank", 2}}));
         EXPECT_EQ(f.stats->total, (CountTable{{"plank", 5}}));
       }},
      {"names differing only in letter case match",
       R"({"Item_States":{"blink":false},"INTERVAL_MINUTES":40,"Language":"en","Stats_Data":{"TOTAL":{"a":1}}})",
       [](const SettingsFile& f) {
         // Case is ignored for member names at inner levels too, as "TOTAL" inside "Stats_Data"
         // shows.
         EXPECT_EQ(f.itemStates.at("blink"), false);
         EXPECT_EQ(f.intervalMinutes, 40);
         EXPECT_EQ(f.language, "en");
         EXPECT_EQ(f.stats->total.at("a"), 1);
       }},
      {"other characters must match, so itemstates is ignored",
       R"({"itemstates":{"blink":false},"interval-minutes":40})",
       [](const SettingsFile& f) {
         // Only letter case is forgiven: a missing underscore or a hyphen in its place makes
         // another name, which is skipped like any unknown member.
         EXPECT_TRUE(f.itemStates.empty());
         // 0 is what the reader leaves when no interval was given. It lies outside the range the
         // store accepts, so it can stand for an absent value.
         EXPECT_EQ(f.intervalMinutes, 0);
       }},
      {"unknown members of any kind are ignored",
       R"({"theme":{"dark":[1,2.5,null]},"interval_minutes":7,"x":"y"})",
       [](const SettingsFile& f) { EXPECT_EQ(f.intervalMinutes, 7); }},
      {"a repeated member is read over the earlier one, whatever its case",
       R"({"interval_minutes":7,"language":"en","Interval_Minutes":9,"LANGUAGE":"zh"})",
       [](const SettingsFile& f) {
         // Both spellings name the same field, so 9 replaces 7 although the first name was the
         // exact one.
         EXPECT_EQ(f.intervalMinutes, 9);
         EXPECT_EQ(f.language, "zh");
       }},
      {"an exact name wins over a case-folded one for the same field only by order",
       R"({"interval_minutes":9,"INTERVAL_MINUTES":11})",
       [](const SettingsFile& f) { EXPECT_EQ(f.intervalMinutes, 11); }},
      {"a repeated table key keeps the later value",
       R"({"item_states":{"blink":true,"blink":false},"stats_data":{"total":{"a":1,"a":4}}})",
       [](const SettingsFile& f) {
         EXPECT_EQ(f.itemStates.at("blink"), false);
         EXPECT_EQ(f.stats->total.at("a"), 4);
       }},
      {"legacy enabled objects read as their enabled member",
       R"({"item_states":{"a":{"enabled":false},"b":{"enabled":true,"order":3},"c":{},"d":{"Enabled":true},"e":true}})",
       [](const SettingsFile& f) {
         // An object without an enabled member reads as false, not as true, and other members such
         // as "order" are passed over. Old and plain forms may be mixed in one table.
         EXPECT_EQ(f.itemStates,
                   (std::map<std::string, bool>{{"a", false}, {"b", true}, {"c", false}, {"d", true}, {"e", true}}));
       }},
      {"invalid UTF-8 in texts becomes U+FFFD, one per bad sequence",
       "{\"language\":\"a\xFF" "b\xE4\xB8" "c\xED\xA0\x80\",\"item_states\":{\"k\xC0\":true}}",
       [](const SettingsFile& f) {
         // A stray FF gives one U+FFFD, and so does E4 B8, the start of a three-byte character
         // that is cut off. ED A0 80 gives three, because A0 may not follow ED and each byte then
         // counts as bad by itself. The C++ text is split after \xFF because a following b would
         // be taken as another hex digit.
         EXPECT_EQ(f.language, "a\uFFFD" "b\uFFFD" "c\uFFFD\uFFFD\uFFFD");
         // Keys are repaired like values, so two keys that differ only in bad bytes can become the
         // same one.
         EXPECT_TRUE(f.itemStates.contains("k\uFFFD"));
       }},
      {"a day written as null stays without a table",
       R"({"stats_data":{"daily":{"2024-01-01":null,"2024-01-02":{}}}})",
       [](const SettingsFile& f) {
         // A null day and an empty day are kept apart, because the writer puts each back in its
         // own form.
         EXPECT_FALSE(f.stats->daily.at("2024-01-01").has_value());
         EXPECT_TRUE(f.stats->daily.at("2024-01-02").has_value());
       }},
      {"null reads as an absent value", R"({"interval_minutes":null,"language":null,"stats_data":null})",
       [](const SettingsFile& f) {
         // Null is accepted for any of these kinds and leaves the field at the value it has when
         // the member is missing.
         EXPECT_EQ(f.intervalMinutes, 0);
         EXPECT_EQ(f.language, "");
         EXPECT_FALSE(f.stats.has_value());
       }},
      {"an unpaired surrogate escape becomes U+FFFD, a pair one character",
       R"({"language":"a\ud83db\udc00c\ud83d\u0041d\ud83d\ude00","item_states":{"\ud800":true}})",
       [](const SettingsFile& f) {
         EXPECT_EQ(f.language, "a\uFFFDb\uFFFDc\uFFFDAd\U0001F600");
         EXPECT_TRUE(f.itemStates.contains("\uFFFD"));
       }},
      {"numbers beyond the double range are ignored where no field takes them",
       R"({"theme":1e400,"scale":[-1e400,1E+999999999999],"interval_minutes":7})",
       [](const SettingsFile& f) { EXPECT_EQ(f.intervalMinutes, 7); }},
      {"nesting 100,000 levels deep is ignored where no field takes it",
       R"({"theme":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"deep":)" +
           [] {
             // Built in a loop because the repeated piece is several characters long. Skipping a
             // value this deep must not cost a call per level, or the stack could run out before
             // the member after it is reached.
             std::string object;
             for (int i = 0; i < 100000; ++i) object += R"({"a":)";
             return object + "null" + std::string(100000, '}');
           }() + R"(,"interval_minutes":7})",
       [](const SettingsFile& f) { EXPECT_EQ(f.intervalMinutes, 7); }},
      {"a UTF-8 byte order mark before the object is passed over", "\xEF\xBB\xBF{\"language\":\"en\"}",
       [](const SettingsFile& f) { EXPECT_EQ(f.language, "en"); }},
      {"counts in any order, repeated, end sorted with the later count",
       R"({"stats_data":{"total":{"c":1,"a":2,"b":3,"a":4},"TOTAL":{"b":5,"d":6}}})",
       [](const SettingsFile& f) { EXPECT_EQ(f.stats->total, (CountTable{{"a", 4}, {"b", 5}, {"c", 1}, {"d", 6}})); }},
      {"integers cover the whole signed 64-bit range",
       R"({"interval_minutes":-9223372036854775808,"stats_data":{"total":{"a":9223372036854775807}}})",
       [](const SettingsFile& f) {
         // The lowest value has no positive counterpart in 64 bits, so reading the digits first
         // and negating afterwards would overflow.
         EXPECT_EQ(f.intervalMinutes, INT64_MIN);
         EXPECT_EQ(f.stats->total.at("a"), INT64_MAX);
       }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Result<SettingsFile> read = ReadSettingsFile(c.text);
    // The message is printed on failure, and the ASSERT stops before the result is used, since a
    // failed read has no settings to check.
    ASSERT_TRUE(read.ok()) << read.error().message;
    c.check(*read);
  }
}

TEST(SettingsReader, FailsTheWholeReadOnAValueOfTheWrongKindOrBrokenSyntax) {
  // Each text must fail as a whole, with no partial settings returned. Only a part of the message
  // is compared, usually the path to the value and what was found there.
  struct ErrorCase {
    const char* behaviour;
    std::string text;
    std::string messagePart;
  };
  // Paths join member names with dots and give list positions from 0 in brackets, as in
  // custom_items[1].title.zh. Columns count from 1: the opening {"theme": takes 9, the brackets
  // 100,000 more, so the end of input is at column 100010. Broken syntax is reported ahead of an
  // earlier wrong kind, because a text that is not JSON has no dependable values. Texts with zero
  // bytes are given their length, since a plain C string would end at the first one.
  const std::vector<ErrorCase> cases = {
      {"true as a quoted text", R"({"item_states":{"blink":"true"}})", "item_states.blink: expected a boolean or an object, found a string"},
      {"a text for an integer", R"({"interval_minutes":"30"})", "interval_minutes: expected a 64-bit integer, found a string"},
      {"a fraction for an integer", R"({"interval_minutes":1.5})", "found the number 1.5"},
      {"an exponent for an integer", R"({"interval_minutes":1e2})", "found the number 1e2"},
      {"an integer beyond the range", R"({"stats_data":{"total":{"a":9223372036854775808}}})",
       "stats_data.total.a: expected a 64-bit integer, found the number 9223372036854775808"},
      {"a number for a text", R"({"language":5})", "language: expected a string, found the number 5"},
      {"an object for a list", R"({"custom_items":{}})", "custom_items: expected an array, found an object"},
      {"a wrong kind deep inside an item", R"({"custom_items":[{},{"title":{"zh":false}}]})",
       "custom_items[1].title.zh: expected a string, found a boolean"},
      {"a text for a legacy enabled flag", R"({"item_states":{"a":{"enabled":"yes"}}})", "item_states.a.enabled"},
      {"a wrong count in a day", R"({"stats_data":{"daily":{"2024-01-01":{"a":"1"}}}})", "stats_data.daily.2024-01-01.a"},
      {"a list at the top", "[]", "the top level: expected an object, found an array"},
      {"only white space", " \n\t ", "parse error at line 2"},
      {"a cut-off object", R"({"interval_minutes": 30,)", "parse error"},
      {"text after the object", R"({} {})", "parse error"},
      {"nesting 100,000 levels deep that never closes", R"({"theme":)" + std::string(100000, '['),
       "parse error at line 1, column 100010: unexpected end of input"},
      {"nesting 100,000 levels deep where an object belongs",
       R"({"stats_data":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "wrong kind of value at stats_data: expected an object, found an array"},
      {"a number beyond the double range for an integer", R"({"interval_minutes":1e400})",
       "interval_minutes: expected a 64-bit integer, found the number 1e400"},
      {"broken syntax after a wrong kind, which reports the syntax", R"({"language":5,"x":tru})",
       "parse error at line 1, column 22: unexpected '}' in a literal"},
      {"binary bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "parse error at line 1, column 1: unexpected byte 0x89"},
      {"UTF-16 text", std::string("\xFF\xFE{\0}\0", 6), "parse error at line 1, column 1: unexpected byte 0xff"},
      {"a control character inside a string", "{\"language\":\"e\tn\"}", "column 15: unexpected byte 0x09 in a string"},
      {"an unknown escape", R"({"language":"\x41"})", "invalid escape \\x"},
      {"a \\u escape without four hex digits", R"({"language":"\u12"})", "invalid \\u escape"},
      {"a trailing comma", R"({"language":"en",})", "unexpected '}'; expected a member name"},
      {"a leading zero", R"({"interval_minutes":05})", "unexpected '5'; expected ',' or '}'"},
      {"nothing at all", "", "parse error at line 1, column 1: unexpected end of input"},
      {"more custom items than the store keeps", testing_support::WithEmptyCustomItems(10001),
       "too many items at custom_items: 10000 at most"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Result<SettingsFile> read = ReadSettingsFile(c.text);
    // A text that is wrongly accepted ends the test here, because there would be no error to look
    // at below.
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message.find(c.messagePart), std::string::npos) << read.error().message;
  }
}

// Newer members that an older version's user may have edited by hand: a value
// they cannot take reads as the default instead of failing the whole read.
TEST(SettingsReader, ReadsThePresenceMembersAndTakesTheirDefaultForAnyOtherValue) {
  // The members are spliced into a larger object, and the two numbers are what must come out of
  // it: 5 and true are the defaults.
  struct Case {
    std::string members;
    std::int64_t awayMinutes;
    bool holdWhenBusy;
  };
  // Only a plain integer from 0 to 60 is taken: 10.0 and 1e1 equal ten but are not written as
  // integers, so they give 5. In the last row a good 3 is followed by "x", and the result is again
  // 5: an unusable repeat resets the field and does not leave the earlier value standing.
  const std::vector<Case> cases = {
      {"", 5, true},
      {R"("away_minutes":0)", 0, true},
      {R"("away_minutes":60)", 60, true},
      {R"("away_minutes":10,"hold_when_busy":false)", 10, false},
      {R"("away_minutes":-1)", 5, true},
      {R"("away_minutes":61)", 5, true},
      {R"("away_minutes":9223372036854775808)", 5, true},
      {R"("away_minutes":"10")", 5, true},
      {R"("away_minutes":2.5)", 5, true},
      {R"("away_minutes":10.0)", 5, true},
      {R"("away_minutes":1e1)", 5, true},
      {R"("away_minutes":true)", 5, true},
      {R"("away_minutes":null)", 5, true},
      {R"("away_minutes":{"minutes":10})", 5, true},
      {R"("away_minutes":[10])", 5, true},
      {R"("hold_when_busy":true)", 5, true},
      {R"("hold_when_busy":"false")", 5, true},
      {R"("hold_when_busy":0)", 5, true},
      {R"("hold_when_busy":null)", 5, true},
      {R"("hold_when_busy":{"on":false})", 5, true},
      {R"("Away_Minutes":3,"HOLD_WHEN_BUSY":false)", 3, false},
      {R"("away_minutes":3,"hold_when_busy":false,"away_minutes":"x","hold_when_busy":1)", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // The members sit between two ordinary ones, which shows that reading carries on correctly
    // after a value that was passed over. The comma is added only when there is something to
    // separate, as an empty case would otherwise be broken syntax.
    Result<SettingsFile> read = ReadSettingsFile(R"({"interval_minutes":30,)" + c.members + (c.members.empty() ? "" : ",") +
                                                 R"("language":"en"})");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->presence, (PresenceSettings{c.awayMinutes, c.holdWhenBusy}));
    EXPECT_EQ(read->intervalMinutes, 30);
    EXPECT_EQ(read->language, "en");
  }
  // The leniency covers values of the wrong kind or range only. The comma before the bracket is a
  // syntax error and still fails the read, even inside a member that forgives its value.
  Result<SettingsFile> broken = ReadSettingsFile(R"({"away_minutes":[1,]})");
  ASSERT_FALSE(broken.ok()) << "text that is not JSON stays an error";
  EXPECT_NE(broken.error().message.find("parse error"), std::string::npos) << broken.error().message;
}

TEST(SettingsWriter, WritesThePresenceMembersLastAndOnlyWhenTheyDifferFromTheirDefaults) {
  const std::map<std::string, bool> states;
  const std::vector<NotifyItem> custom;
  const StatsData stats;
  // The part shared by all the cases. The interval of 0 and the empty language are missing from
  // it, because both stand for an absent value and are not written.
  const std::string head = "{\n  \"item_states\": {},\n  \"custom_items\": [],\n  \"stats_data\": {\n"
                           "    \"daily\": {},\n    \"total\": {}\n  }";
  struct Case {
    PresenceSettings presence;
    std::string tail;
  };
  // The two members are judged separately, so either may appear without the other, and when both
  // do, the away time comes first.
  const std::vector<Case> cases = {
      {{5, true}, ""},
      {{0, true}, ",\n  \"away_minutes\": 0"},
      {{60, false}, ",\n  \"away_minutes\": 60,\n  \"hold_when_busy\": false"},
      {{5, false}, ",\n  \"hold_when_busy\": false"},
  };
  for (const Case& c : cases) {
    // The comma belongs to the tail and not to the head, since the last member present must not be
    // followed by one.
    const std::string text = WriteSettingsFile({states, custom, 0, "", &stats, c.presence});
    EXPECT_EQ(text, head + c.tail + "\n}");
    // Reading the text back shows that the writer and the reader agree on the defaults. If only
    // one side changed them, a member that was left out would come back with another value.
    Result<SettingsFile> read = ReadSettingsFile(text);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->presence, c.presence);
  }
}

TEST(SettingsWriter, EscapesMarkupAndLineSeparatorsAndWritesOtherTextAsItIs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"tab\tnew\nret\rback\\bell\x07", R"("tab\tnew\nret\rback\\bell\u0007")"},
      {"\x1F\b\f", R"("\u001f\b\f")"},
      {"爬楼梯 — ok", "\"爬楼梯 — ok\""},
      {"bad\xFFtail", R"("bad\ufffdtail")"},
  };
  for (const auto& [text, expected] : cases) {
    // The function adds to the end of the string it is given, so each case needs an empty one to
    // compare the whole result.
    std::string out;
    AppendJsonString(out, text);
    EXPECT_EQ(out, expected);
  }
}

TEST(SettingsWriter, WritesEmptyTablesAndListsCompactlyAndLeavesOutEmptyOptionalMembers) {
  const std::map<std::string, bool> states;
  const std::vector<NotifyItem> custom;
  // The item states and the custom list are written even when empty. The interval, the language
  // and the statistics are left out when they are 0, empty and null.
  EXPECT_EQ(WriteSettingsFile({states, custom, 0, "", nullptr, {}}), "{\n  \"item_states\": {},\n  \"custom_items\": []\n}");

  // Once statistics are given, both of their tables are written, the empty total as {}. The day
  // without a table must stay null and the day with an empty one must stay {}, matching the
  // difference the reader keeps.
  const StatsData stats{{{"2024-01-01", std::nullopt}, {"2024-01-02", CountTable{}}}, {}};
  EXPECT_EQ(WriteSettingsFile({states, custom, 25, "zh", &stats, {}}),
            "{\n  \"item_states\": {},\n  \"custom_items\": [],\n  \"interval_minutes\": 25,\n  \"language\": \"zh\",\n"
            "  \"stats_data\": {\n    \"daily\": {\n      \"2024-01-01\": null,\n      \"2024-01-02\": {}\n    },\n"
            "    \"total\": {}\n  }\n}");
}

TEST(SettingsWriter, WritesAnItemWithoutIsCustomWhenTheFlagIsFalse) {
  const std::map<std::string, bool> states;
  // The last value is the isCustom flag and the fourth the enabled flag, so this item is disabled
  // as well as lacking the custom mark.
  const std::vector<NotifyItem> custom = {{"k", {"z", "e"}, {"", ""}, false, "#fff", "#000", false}};
  const std::string text = WriteSettingsFile({states, custom, 0, "", nullptr, {}});
  EXPECT_EQ(text.find("isCustom"), std::string::npos) << text;
  // The closing brace right after the colour shows that no comma is left dangling where the flag
  // would have been.
  EXPECT_NE(text.find("\"fontColor\": \"#000\"\n    }"), std::string::npos) << text;
}

TEST(Catalogue, IsTheExactEmbeddedTextOfSeventeenEnabledBuiltIns) {
  // This counts bytes, not characters, so each Chinese character adds three. Any edit to the
  // catalogue that alters its length needs this number changed too.
  EXPECT_EQ(kCatalogueJson.size(), 5723u);
  EXPECT_EQ(kCatalogueJson.back(), '\n');
  // Compares the embedded text with the source file on disk, byte for byte. The path is joined to
  // the test data folder at compile time, so that macro must be a string literal.
  EXPECT_EQ(testing_support::ReadFile(STILLWEND_TEST_DATA "/../../src/store/catalogue.json"), kCatalogueJson);

  Result<std::vector<NotifyItem>> items = ReadCatalogue(kCatalogueJson);
  ASSERT_TRUE(items.ok()) << items.error().message;
  const std::vector<std::string> keys = {
      "look-away", "blink", "neck-stretch", "chin-tuck", "shoulder-shrug", "side-shoulder-stretch",
      "wrist-relief", "stand-up", "stair-climb", "squat", "deep-breath", "hydration", "posture-check",
      "wall-angel", "head-hand-resist", "dumbbell", "plank"};
  // Stops here if the counts differ, because the loop below indexes the items by the length of the
  // key list.
  ASSERT_EQ(items->size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const NotifyItem& item = (*items)[i];
    // The order is part of the contract: the store's items follow it, and the store tests rely on
    // "blink" being at 1 and "plank" at 16.
    EXPECT_EQ(item.key, keys[i]);
    EXPECT_TRUE(item.enabled) << item.key;
    EXPECT_FALSE(item.isCustom) << item.key;
    // Only these two items have dark text; the other fifteen must use the same light colour.
    const bool darkText = item.key == "look-away" || item.key == "stand-up";
    EXPECT_EQ(item.fontColor, darkText ? "oklab(0 0 0 / 0.7)" : "rgba(255, 255, 255, 0.9)") << item.key;
  }
  EXPECT_EQ((*items)[0].title, (LocalizedText{"远眺放松", "Look Away"}));
  EXPECT_EQ((*items)[0].backgroundColor, "#A4CD92");
  // Samples from the start, middle and end of the list, with a dash and Chinese punctuation among
  // them, show that characters outside ASCII survive embedding and reading.
  EXPECT_EQ((*items)[10].subtitle.en, "Inhale 4s, hold 4s, exhale 4s — repeat 3 rounds");
  EXPECT_EQ((*items)[16].subtitle, (LocalizedText{"保持平板支撑 30 秒，收紧核心", "Hold a plank for 30 seconds, keep your core tight"}));
}

TEST(LocalizedText, GivesEnglishOnlyForExactlyEn) {
  const LocalizedText text{"中文", "English"};
  EXPECT_EQ(text.In("en"), "English");
  // Anything other than the exact code falls back to Chinese, including "EN" and an empty
  // language, so a settings file without a language needs no special case here.
  for (const char* locale : {"zh", "", "EN", "fr"}) EXPECT_EQ(text.In(locale), "中文") << locale;
}

}  // namespace
}  // namespace stillwend
