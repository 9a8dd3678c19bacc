// The bound service as the pages reach it: through the binding layer, with
// JSON arguments, and the snapshots it broadcasts.
#include <gtest/gtest.h>

#include "local_zone.hpp"
#include "wired_app.hpp"

namespace stillwend {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::WiredApp;
using testing_support::LocalZone;

// Builds a system_clock instant from calendar parts read as UTC. Hours, minutes and seconds are
// plain sums, so a value past its usual range carries over: h = 24 is midnight of the next day.
std::chrono::system_clock::time_point Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ns = 0) {
  using namespace std::chrono;
  // The cast is needed because nanoseconds do not convert by themselves to a clock with coarser
  // ticks; there it drops what does not fit. With ns = 500'000'000 the result lies half a second
  // after the whole second.
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} +
         duration_cast<system_clock::duration>(nanoseconds{ns});
}

TEST(Rfc3339, WritesLocalTimeWithItsOffsetAndTheShortestFraction) {
  // The expected texts depend on the local zone, so where it cannot be set the test is skipped
  // instead of failing.
  if (!LocalZone::Supported()) GTEST_SKIP() << LocalZone::kUnsupported;
  struct Case {
    // POSIX zone text, whose number counts hours west of UTC: "CST-8" is eight hours ahead and is
    // written +08:00, "EST5" is five behind and is written -05:00.
    const char* zone;
    std::chrono::system_clock::time_point instant;
    std::string text;
  };
  // The cases move the date both ways: 20:05:07 UTC plus 8 hours is 04:05:07 on 2 March, and 02:00
  // UTC less 5 hours is 21:00 on 28 February. Fractions lose their trailing zeros (120'000'000 ns
  // gives .12) but keep leading ones (1 ns gives nine digits). The last instant lies 250 ms before
  // the epoch, so its count is negative: rounding toward zero would give second 00 of 1970 instead
  // of 59.75.
  for (const auto& c : std::vector<Case>{
           {"UTC0", Utc(2025, 3, 1, 8, 0, 0), "2025-03-01T08:00:00Z"},
           {"CST-8", Utc(2025, 3, 1, 8, 0, 0), "2025-03-01T16:00:00+08:00"},
           {"CST-8", Utc(2025, 3, 1, 20, 5, 7), "2025-03-02T04:05:07+08:00"},
           {"EST5", Utc(2025, 3, 1, 2, 0, 0, 500'000'000), "2025-02-28T21:00:00.5-05:00"},
           {"IST-5:30", Utc(2025, 3, 1, 0, 0, 0, 123'456'789), "2025-03-01T05:30:00.123456789+05:30"},
           {"UTC0", Utc(2025, 3, 1, 0, 0, 0, 120'000'000), "2025-03-01T00:00:00.12Z"},
           {"UTC0", Utc(2025, 3, 1, 0, 0, 0, 1), "2025-03-01T00:00:00.000000001Z"},
           {"UTC0", Utc(1969, 12, 31, 23, 59, 59, 750'000'000), "1969-12-31T23:59:59.75Z"},
       }) {
    // Made anew in each pass, and has to stay in scope while Rfc3339 reads the local zone.
    LocalZone zone(c.zone);
    EXPECT_EQ(Rfc3339(c.instant), c.text) << c.zone;
  }
}

// Compares whole texts, because comparing parsed objects of the sorting JSON type would not notice
// members in another order.
TEST(StateJson, ListsTheMembersOfTheSnapshotInTheirOrder) {
  if (!LocalZone::Supported()) GTEST_SKIP() << LocalZone::kUnsupported;
  // "next" is written in local time, so a fixed zone makes 08:00 UTC read 16:00+08:00 on every
  // machine.
  LocalZone zone("CST-8");
  State state;
  // The values go by position: key, title and subtitle as Chinese then English, enabled,
  // background colour, font colour, isCustom. Two neighbours of the same type, such as the
  // colours, can be swapped without a compile error; the differing values here would show it.
  state.items.push_back({"look-away", {"远眺放松", "Look Away"}, {"看", "Look"}, true, "#A4CD92", "oklab(0 0 0 / 0.7)", false});
  state.items.push_back({"custom-x", {"Tea", "Tea"}, {"", ""}, false, "#111", "#eee", true});
  state.intervalMinutes = 30;
  state.language = "en";
  state.running = true;
  state.next = Next{Utc(2025, 3, 1, 8, 0, 0), Utc(2025, 3, 1, 8, 25, 0, 250'000'000)};
  state.stats.daily["2025-02-28"] = CountTable{{"blink", 2}, {"look-away", 1}};
  // A day may be present without counts. It has to come out as null, neither dropped nor written
  // as an empty object.
  state.stats.daily["2025-03-01"] = std::nullopt;
  state.stats.total = {{"blink", 2}, {"look-away", 1}};
  // The two presence values are grouped in State but appear side by side at the top level of the
  // JSON, as awayMinutes and holdWhenBusy.
  state.presence = {10, false};
  state.waiting = Waiting::busy;

  // The j delimiter is needed: the font colour ends in a parenthesis followed by a quote, which
  // would end a plain R"( literal early.
  EXPECT_EQ(EncodeState(state),
            R"j({"items":[)j"
            R"j({"key":"look-away","title":{"zh":"远眺放松","en":"Look Away"},"subtitle":{"zh":"看","en":"Look"},)j"
            R"j("enabled":true,"backgroundColor":"#A4CD92","fontColor":"oklab(0 0 0 / 0.7)","isCustom":false},)j"
            R"j({"key":"custom-x","title":{"zh":"Tea","en":"Tea"},"subtitle":{"zh":"","en":""},)j"
            R"j("enabled":false,"backgroundColor":"#111","fontColor":"#eee","isCustom":true}],)j"
            R"j("intervalMinutes":30,"language":"en","running":true,)j"
            R"j("next":{"since":"2025-03-01T16:00:00+08:00","at":"2025-03-01T16:25:00.25+08:00"},)j"
            R"j("stats":{"daily":{"2025-02-28":{"blink":2,"look-away":1},"2025-03-01":null},)j"
            R"j("total":{"blink":2,"look-away":1}},"awayMinutes":10,"holdWhenBusy":false,"waiting":"busy"})j");
  // EncodeState gives text and StateJson a document; a member added to one has to be added to the
  // other at the same place.
  EXPECT_EQ(StateJson(state).dump(), EncodeState(state));
}

// Pins the defaults of a fresh State: 25 minutes, "zh", stopped, 5 minutes away time and holding
// when busy. No zone is set, since without a countdown there is no time to write.
TEST(StateJson, WritesAnEmptySnapshotWithEmptyCollectionsAndNullNext) {
  std::string empty =
      R"({"items":[],"intervalMinutes":25,"language":"zh","running":false,"next":null,)"
      R"("stats":{"daily":{},"total":{}},"awayMinutes":5,"holdWhenBusy":true,"waiting":null})";
  EXPECT_EQ(EncodeState(State{}), empty);
  EXPECT_EQ(StateJson(State{}).dump(), empty);
}

// Feeds both writers text that is hard to encode, then compares them after parsing, so that they
// may escape a character differently as long as it reads back the same.
TEST(StateJson, TheDocumentAndTheBroadcastTextHoldTheSameJson) {
  if (!LocalZone::Supported()) GTEST_SKIP() << LocalZone::kUnsupported;
  LocalZone zone("EST5");
  State state;
  // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte character that is cut off here. The
  // subtitle adds a line separator, quotes, a backslash and a newline, which JSON text must carry
  // without breaking.
  state.items.push_back({"custom-y", {"a\xff<b>&", "x\xc3"}, {"\u2028 \"q\" \\ \n", ""}, true, "", "", true});
  state.items.push_back({"look-away", {"远眺放松", "Look Away"}, {"—", "—"}, false, "#A4CD92", "#fff", false});
  state.next = Next{Utc(2025, 3, 1, 8, 0, 0, 5), Utc(2025, 3, 1, 8, 25, 0)};
  state.stats.daily["2025-02-28"] = CountTable{{"blink", 2}};
  state.stats.daily["2025-03-01"] = std::nullopt;
  // A negative count, and one beyond 32 bits, so a writer that narrows or drops the sign shows up.
  state.stats.total = {{"blink", -3}, {"custom-y", 9'000'000'000}};
  state.presence = {0, true};
  state.waiting = Waiting::away;

  std::string text = EncodeState(state);
  // Checked first because parse would throw on malformed text; this way the failure prints the
  // text itself.
  ASSERT_TRUE(nlohmann::json::accept(text)) << text;
  auto parsed = nlohmann::ordered_json::parse(text);
  // By default dump throws on invalid UTF-8. The replace handler writes U+FFFD instead, which is
  // what EncodeState is expected to do with the same bytes.
  auto document = nlohmann::ordered_json::parse(
      StateJson(state).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  EXPECT_EQ(parsed, document);
  EXPECT_EQ(parsed.dump(), document.dump());  // the same members in the same order
  // Pins the replacement itself, as the comparison above would also pass if both sides made the
  // same wrong choice: one U+FFFD stands for the bad byte and its neighbours survive.
  EXPECT_EQ(parsed["items"][0]["title"]["zh"], "a\uFFFD<b>&");
  EXPECT_EQ(parsed["items"][0]["title"]["en"], "x\uFFFD");
}

TEST(Service, StateCallGivesTheSnapshotWithTheSchedulersRunningAndNext) {
  WiredApp app;
  auto stopped = app.shell.Call("Stillwend.State");
  ASSERT_TRUE(stopped.ok());
  // The ordered type keeps the members as they were written; nlohmann::json would sort them by
  // name and the list below could not match.
  auto state = nlohmann::ordered_json::parse(*stopped);
  std::vector<std::string> members;
  for (auto& [name, value] : state.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"items", "intervalMinutes", "language", "running", "next", "stats",
                                               "awayMinutes", "holdWhenBusy", "waiting"}));
  EXPECT_EQ(state["awayMinutes"], 5);
  EXPECT_EQ(state["holdWhenBusy"], true);
  EXPECT_TRUE(state["waiting"].is_null());
  // A fresh app holds 17 items, none of them custom. Later tests build on this number, with the
  // first added item at index 17.
  EXPECT_EQ(state["items"].size(), 17u);
  for (const auto& item : state["items"]) {
    EXPECT_EQ(item.size(), 7u);
    EXPECT_EQ(item["isCustom"], false);
  }
  EXPECT_EQ(state["running"], false);
  EXPECT_TRUE(state["next"].is_null());
  // Asking for the state is a pure read: it must not cause a broadcast.
  EXPECT_EQ(app.shell.BroadcastCount(), 0u);

  app.sched->Start();
  // The lines below dereference Next(), which has a value only during a countdown.
  ASSERT_TRUE(app.CountingDown());
  auto running = nlohmann::json::parse(*app.shell.Call("Stillwend.State"));
  EXPECT_EQ(running["running"], true);
  // The call must report the scheduler's own start of the countdown, not the time at which the
  // state was asked for.
  EXPECT_EQ(running["next"]["since"], Rfc3339(app.sched->Next()->since));
}

// Each case must fail with its exact message and leave no trace: no broadcast, no changed state,
// no settings file.
TEST(Service, RefusesArgumentsOfTheWrongTypeBeforeTheMethodRuns) {
  struct Case {
    std::string method, args, message;
  };
  // Types are taken strictly: 30.0 is refused though its value is whole, and 0 is no boolean.
  // 18446744073709551615 is 2^64 - 1, whole but beyond a signed 64-bit number. A null still counts
  // as an argument, so State refuses it, and method names are case-sensitive. The long texts are
  // 10 MiB against a limit of 65536 bytes. Of the two nested inputs, the closed brackets are valid
  // JSON of the wrong type, while the unclosed braces are no JSON at all; both must give an
  // ordinary error at a depth of 100000.
  const std::vector<Case> cases{
      {"SetIntervalMinutes", R"(["30"])", "Stillwend.SetIntervalMinutes: argument 1 must be a whole number"},
      {"SetIntervalMinutes", "[5.5]", "Stillwend.SetIntervalMinutes: argument 1 must be a whole number"},
      {"SetIntervalMinutes", "[30.0]", "Stillwend.SetIntervalMinutes: argument 1 must be a whole number"},
      {"SetIntervalMinutes", "[true]", "Stillwend.SetIntervalMinutes: argument 1 must be a whole number"},
      {"SetIntervalMinutes", "[18446744073709551615]", "Stillwend.SetIntervalMinutes: argument 1 is too large"},
      {"ToggleItem", R"([{"key":"blink"}])", "Stillwend.ToggleItem: argument 1 must be a text"},
      {"ToggleItem", "[5]", "Stillwend.ToggleItem: argument 1 must be a text"},
      {"DeleteItem", R"([["custom-x"]])", "Stillwend.DeleteItem: argument 1 must be a text"},
      {"SetLanguage", "[false]", "Stillwend.SetLanguage: argument 1 must be a text"},
      {"Dismiss", "[1]", "Stillwend.Dismiss: argument 1 must be a text"},
      {"SetAwayMinutes", R"(["10"])", "Stillwend.SetAwayMinutes: argument 1 must be a whole number"},
      {"SetAwayMinutes", "[2.5]", "Stillwend.SetAwayMinutes: argument 1 must be a whole number"},
      {"SetAwayMinutes", "[false]", "Stillwend.SetAwayMinutes: argument 1 must be a whole number"},
      {"SetHoldWhenBusy", "[0]", "Stillwend.SetHoldWhenBusy: argument 1 must be a boolean"},
      {"SetHoldWhenBusy", R"(["false"])", "Stillwend.SetHoldWhenBusy: argument 1 must be a boolean"},
      {"SetHoldWhenBusy", "[true,false]", "Stillwend.SetHoldWhenBusy takes 1 argument, not 2"},
      {"AddCustomItem", R"(["Tea"])", "Stillwend.AddCustomItem: argument 1 must be an object"},
      {"AddCustomItem", R"([["Tea"]])", "Stillwend.AddCustomItem: argument 1 must be an object"},
      {"AddCustomItem", R"([{"title":5}])", "Stillwend.AddCustomItem: argument 1 member \"title\" must be a text"},
      {"AddCustomItem", R"([{"title":"Tea","fontColor":{}}])",
       "Stillwend.AddCustomItem: argument 1 member \"fontColor\" must be a text"},
      {"ToggleItem", R"(["blink","squat"])", "Stillwend.ToggleItem takes 1 argument, not 2"},
      {"State", "[null]", "Stillwend.State takes no arguments, not 1"},
      {"Quit", "[1]", "Stillwend.Quit takes no arguments, not 1"},
      {"Nope", "[]", "unknown method: Stillwend.Nope"},
      {"changed", "[]", "unknown method: Stillwend.changed"},
      {"toggleItem", R"(["blink"])", "unknown method: Stillwend.toggleItem"},
      {"ToggleItem", "[\"" + std::string(10 << 20, 'x') + "\"]", "Stillwend.ToggleItem: argument 1 is longer than 65536 bytes"},
      {"AddCustomItem", R"([{"title":")" + std::string(10 << 20, 'x') + R"("}])",
       "Stillwend.AddCustomItem: argument 1 member \"title\" is longer than 65536 bytes"},
      {"SetLanguage", "[" + std::string(100000, '[') + std::string(100000, ']') + "]",
       "Stillwend.SetLanguage: argument 1 must be a text"},
      {"SetIntervalMinutes", "[" + std::string(100000, '{') + "]", "arguments must be a JSON array"},
  };
  // One app serves all the cases, so a single check after the loop covers the effect of every
  // call.
  WiredApp app;
  std::string settingsBefore = EncodeState(app.service->State());
  for (const Case& c : cases) {
    auto result = app.shell.Call("Stillwend." + c.method, c.args);
    // Has to stop the test here, since the next line reads an error that a successful result does
    // not have.
    ASSERT_FALSE(result.ok()) << c.method << " " << c.args;
    EXPECT_EQ(result.error().message, c.message);
  }
  // An empty job that is waited for: a broadcast already queued for the main thread gets its turn
  // before the count is read.
  app.shell.RunOnMainAndWait([] {});
  EXPECT_EQ(app.shell.BroadcastCount(), 0u);
  EXPECT_EQ(EncodeState(app.service->State()), settingsBefore);
  EXPECT_FALSE(std::filesystem::exists(app.shell.AppData() / "Stillwend" / "settings.json"));
}

// Runs the cases as one sequence on one app. A refused change broadcasts too, so a page that
// already showed the new value gets the real one back.
TEST(Service, RunsEachMethodAndBroadcastsAfterEveryChangeAlsoWhenTheStoreRefuses) {
  struct Case {
    std::string method, args;
    // Empty when the call must succeed, in which case its answer is the JSON text null.
    std::optional<std::string> error;
    // Looks at the newest broadcast after the call; nullptr skips it where the error alone
    // matters.
    std::function<void(const nlohmann::json& state)> check;
  };
  // The returned check keeps its own copy of the number, because it runs long after this call has
  // ended.
  auto interval = [](int minutes) {
    return [minutes](const nlohmann::json& s) { EXPECT_EQ(s["intervalMinutes"], minutes); };
  };
  auto away = [](int minutes) {
    return [minutes](const nlohmann::json& s) { EXPECT_EQ(s["awayMinutes"], minutes); };
  };
  auto hold = [](bool on) { return [on](const nlohmann::json& s) { EXPECT_EQ(s["holdWhenBusy"], on); }; };
  // The order matters, as each case starts from what the one before left. The interval goes to 5
  // and then 60, both allowed, so after the refused 4 and 61 it must still read 60. A null or
  // left-out argument passes the type check and is refused by value, with "interval out of range"
  // or "no such item". "blink" sits at index 1. A title of blanks counts as none, " Tea " is
  // stored trimmed, and the unknown member "icon" is ignored.
  const std::vector<Case> cases{
      {"ToggleItem", R"(["blink"])", {}, [](const nlohmann::json& s) { EXPECT_EQ(s["items"][1]["enabled"], false); }},
      {"ToggleItem", R"(["nope"])", "no such item", [](const nlohmann::json& s) { EXPECT_EQ(s["items"][1]["enabled"], false); }},
      {"ToggleItem", "[]", "no such item", nullptr},
      {"SetIntervalMinutes", "[5]", {}, interval(5)},
      {"SetIntervalMinutes", "[60]", {}, interval(60)},
      {"SetIntervalMinutes", "[4]", "interval out of range", interval(60)},
      {"SetIntervalMinutes", "[61]", "interval out of range", interval(60)},
      {"SetIntervalMinutes", "[null]", "interval out of range", interval(60)},
      {"SetLanguage", R"(["EN"])", "unknown language", [](const nlohmann::json& s) { EXPECT_EQ(s["language"], "zh"); }},
      {"SetLanguage", R"(["en"])", {}, [](const nlohmann::json& s) { EXPECT_EQ(s["language"], "en"); }},
      {"SetLanguage", "[]", "unknown language", nullptr},
      {"AddCustomItem", R"([{"title":"   "}])", "an item needs a title",
       [](const nlohmann::json& s) { EXPECT_EQ(s["items"].size(), 17u); }},
      {"AddCustomItem", "[]", "an item needs a title", nullptr},
      {"AddCustomItem", R"([{"title":" Tea ","subtitle":"sip","backgroundColor":"#111","fontColor":"#eee","icon":7}])", {},
       [](const nlohmann::json& s) {
         // Stops the check when the item is missing, so that index 17, the new last place, is not
         // read in vain.
         ASSERT_EQ(s["items"].size(), 18u);
         EXPECT_EQ(s["items"][17]["title"], (nlohmann::json{{"zh", "Tea"}, {"en", "Tea"}}));
         EXPECT_EQ(s["items"][17]["backgroundColor"], "#111");
         EXPECT_EQ(s["items"][17]["isCustom"], true);
       }},
      {"DeleteItem", R"(["look-away"])", "only custom items can be deleted",
       [](const nlohmann::json& s) { EXPECT_EQ(s["items"].size(), 18u); }},
      {"SetAwayMinutes", "[0]", {}, away(0)},
      {"SetAwayMinutes", "[60]", {}, away(60)},
      {"SetAwayMinutes", "[-1]", "away time out of range", away(60)},
      {"SetAwayMinutes", "[61]", "away time out of range", away(60)},
      {"SetAwayMinutes", "[10]", {}, away(10)},
      {"SetHoldWhenBusy", "[false]", {}, hold(false)},
      {"SetHoldWhenBusy", "[true]", {}, hold(true)},
  };
  WiredApp app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.args);
    // Taken before the call, as the broadcast may go out before the call returns.
    std::size_t before = app.shell.BroadcastCount();
    auto result = app.shell.Call("Stillwend." + c.method, c.args);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(*result, "null");
    }
    // The broadcast may also come after the answer, hence the wait. The equality asks for one more
    // broadcast per call, whether it succeeded or not.
    ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() == before + 1; }));
    if (c.check) c.check(app.States().back());
  }
  // The store must agree with the broadcasts: 60 is the last interval accepted, and 10 and true
  // are the last presence values set.
  EXPECT_EQ(app.store->Snapshot().intervalMinutes, 60);
  EXPECT_EQ(app.store->Presence(), (PresenceSettings{10, true}));
  // The away time must also reach the shell: its latest watch carries the 10 minutes set last.
  EXPECT_EQ(app.shell.PresenceWatches().back(), (shell::PresenceWatch{std::chrono::minutes(10), false}));
}

TEST(Service, StartAndStopBroadcastAlsoWhenTheyChangeNothing) {
  WiredApp app;
  auto last = [&] { return app.States().back(); };
  // The app has not been started, so this Stop changes nothing and still has to broadcast.
  EXPECT_EQ(*app.shell.Call("Stillwend.Stop"), "null");
  ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() == 1; }));
  EXPECT_EQ(last()["running"], false);

  // The service's broadcast and the loop's first countdown, in either order,
  // or as one when the later snapshot went out first: the last holds the countdown.
  EXPECT_EQ(*app.shell.Call("Stillwend.Start"), "null");
  ASSERT_TRUE(app.CountingDown());
  // A copy, kept to show further down that a second Start goes on with the same countdown instead
  // of beginning a new one.
  auto next = *app.sched->Next();
  ASSERT_TRUE(Eventually([&] { return last()["next"]["at"] == Rfc3339(next.at); }));

  // From here on the count only has to grow, since the scheduler's loop may add broadcasts of its
  // own to the service's.
  std::size_t before = app.shell.BroadcastCount();
  EXPECT_EQ(*app.shell.Call("Stillwend.Start"), "null");
  ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() > before; }));
  EXPECT_EQ(last()["running"], true);
  EXPECT_EQ(last()["next"]["at"], Rfc3339(next.at));

  // The first pass stops a running scheduler, the second one that already stands still; both must
  // broadcast the stopped state.
  for (int stop = 0; stop < 2; ++stop) {
    before = app.shell.BroadcastCount();
    EXPECT_EQ(*app.shell.Call("Stillwend.Stop"), "null");
    ASSERT_TRUE(Eventually([&] { return app.shell.BroadcastCount() > before; }));
    EXPECT_EQ(last()["running"], false);
    EXPECT_TRUE(last()["next"].is_null());
  }
}

TEST(Service, DismissWithoutACardSucceedsAndChangesNothing) {
  WiredApp app;
  // The last entry leaves the action out, which must succeed just like the two named ones.
  for (const char* action : {R"(["done"])", R"(["skip"])", "[]"}) {
    EXPECT_EQ(*app.shell.Call("Stillwend.Dismiss", action), "null");
  }
  // Lets work already queued for the main thread run, so that the zero below does not merely mean
  // "not yet".
  app.shell.RunOnMainAndWait([] {});
  EXPECT_EQ(app.shell.BroadcastCount(), 0u);
  EXPECT_TRUE(app.LogMessages().empty());
  EXPECT_TRUE(app.store->Snapshot().stats.total.empty());
}

TEST(Service, DismissDoneWhoseSaveFailsRejectsButKeepsTheCompletionAndBroadcasts) {
  WiredApp app(testing::Settings({"stand-up"}));
  app.sched->Start();
  // The card is needed before the save is blocked: dismissing it as done is what makes the store
  // save.
  auto card = app.RunOutCountdown();
  ASSERT_TRUE(card);
  // A folder where the settings file belongs makes every save fail.
  auto settings = app.shell.AppData() / "Stillwend" / "settings.json";
  std::filesystem::remove(settings);
  // The inner folder keeps settings.json from being empty, so it cannot simply be removed and
  // replaced by a file. The file had to go first, because a folder cannot be made where a file
  // stands.
  std::filesystem::create_directories(settings / "blocked");

  auto result = app.shell.Call("Stillwend.Dismiss", R"(["done"])");
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().message.empty());
  EXPECT_TRUE(card->Destroyed());
  // The completion stays counted in memory although the call reported the failed save; undoing it
  // would lose something the user did.
  EXPECT_EQ(app.store->Snapshot().stats.total, (CountTable{{"stand-up", 1}}));
  // The answer's snapshot and the next countdown's may go out as one: the
  // last one holds both.
  ASSERT_TRUE(Eventually([&] {
    // One copy serves both conditions, so they are tested on the same snapshot. Before the first
    // broadcast there is no last one to read, and value() gives 0 while the key is missing.
    auto states = app.States();
    return !states.empty() && states.back()["stats"]["total"].value("stand-up", 0) == 1 &&
           !states.back()["next"].is_null();
  }));
}

TEST(Service, QuitAsksTheShellToQuitAndReturnsAtOnce) {
  WiredApp app;
  app.sched->Start();
  auto card = app.RunOutCountdown();
  ASSERT_TRUE(card);
  EXPECT_EQ(*app.shell.Call("Stillwend.Quit"), "null");
  auto status = app.shell.WaitForEnd();
  // Two layers: the outer optional says that the loop ended in time, the inner one, empty here,
  // that it ended without an error.
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->has_value());
  EXPECT_TRUE(card->Destroyed());
  // A card closed by quitting is not a completed one, so nothing may be counted.
  EXPECT_TRUE(app.store->Snapshot().stats.total.empty());
}

}  // namespace
}  // namespace stillwend
