/*
 * Turns the text of a settings file or an item catalogue into records, and a settings record back
 * into text. ReadRecord pairs member names with functions that fill the caller's variables, while
 * tables, counts and item lists are read by loops of a similar shape. A Status tests true when it
 * holds an error, so a failed read returns at once through its callers, and Finished picks the
 * error to report. Writing goes through one IndentedWriter that appends to a single string. Both
 * directions share the member names and the defaults, so a change to the format has to be made on
 * both sides.
 */
#include "src/store/settings_file.hpp"

#include <charconv>
#include <system_error>
#include <functional>
#include <initializer_list>
#include <utility>

#include "src/store/store_json.hpp"

namespace stillwend {
namespace {

using Kind = JsonReader::Kind;

// Member names shared by the reader and the writer.
constexpr std::string_view kItemStates = "item_states";
constexpr std::string_view kCustomItems = "custom_items";
constexpr std::string_view kIntervalMinutes = "interval_minutes";
constexpr std::string_view kLanguage = "language";
constexpr std::string_view kStatsData = "stats_data";
constexpr std::string_view kAwayMinutes = "away_minutes";
constexpr std::string_view kHoldWhenBusy = "hold_when_busy";
constexpr std::string_view kDaily = "daily";
constexpr std::string_view kTotal = "total";
constexpr std::string_view kEnabled = "enabled";
constexpr std::string_view kKey = "key";
constexpr std::string_view kTitle = "title";
constexpr std::string_view kSubtitle = "subtitle";
// Spelling is part of the file format: under a new name, the member in files already written would
// be skipped as unknown.
constexpr std::string_view kBackgroundColor = "backgroundColor";
constexpr std::string_view kFontColor = "fontColor";
constexpr std::string_view kIsCustom = "isCustom";
constexpr std::string_view kZh = "zh";
constexpr std::string_view kEn = "en";

// ---- Reading ----

// The way from the top of the text to a value, rendered only for errors.
struct Where {
  // The parent link points at a Where of the calling function and name views that function's loop
  // variable, so a Where is good only during the call it is passed to. The top has no parent.
  const Where* parent = nullptr;
  std::string_view name;
  std::size_t index = 0;
  bool isIndex = false;
};

// Builds the path by recursion from the top down: the Chinese title of the fourth custom item
// gives custom_items[3].title.zh. The top itself gives an empty path, which the callers put into
// words, and no dot goes before the first name.
std::string Render(const Where& where) {
  if (where.parent == nullptr) return {};
  std::string path = Render(*where.parent);
  if (where.isIndex) return path + "[" + std::to_string(where.index) + "]";
  if (!path.empty()) path += '.';
  return path.append(where.name);
}

// A syntax error met on the way; the whole read reports it in its own words.
Status Checked(const JsonReader& in) { return in.failed() ? Fail(in.error()) : Ok(); }

Status KindError(const Where& where, std::string_view expected, const std::string& found) {
  std::string at = Render(where);
  if (at.empty()) at = "the top level";
  return Fail("wrong kind of value at " + at + ": expected " + std::string(expected) + ", found " + found);
}

// Takes the value that is not of the expected kind, to name it.
Status WrongKind(JsonReader& in, Kind found, const Where& where, std::string_view expected) {
  std::string description;
  switch (found) {
    case Kind::Null: description = "null"; break;
    case Kind::Boolean: description = "a boolean"; break;
    // The number is read because the message quotes it; for the other kinds the name of the kind
    // is enough.
    case Kind::Number: description = "the number " + std::string(in.Number()); break;
    case Kind::Text: description = "a string"; break;
    case Kind::Array: description = "an array"; break;
    case Kind::Object: description = "an object"; break;
    case Kind::Invalid: break;
  }
  // Reading the number may have failed, and an Invalid kind has no description, so a syntax error
  // goes out before a message about the kind is built.
  if (Status broken = Checked(in)) return broken;
  return KindError(where, expected, description);
}

// A null leaves a scalar as it was, like an absent member.
Status ReadBool(JsonReader& in, const Where& where, bool& out) {
  // Next looks at the value ahead without taking it, which is why a function can ask for the kind
  // and then hand the same value to another one that asks again.
  const Kind kind = in.Next();
  if (kind == Kind::Boolean) out = in.Boolean();
  else if (kind == Kind::Null) in.Null();
  else return WrongKind(in, kind, where, "a boolean");
  return Checked(in);
}

Status ReadInteger(JsonReader& in, const Where& where, std::int64_t& out) {
  const Kind kind = in.Next();
  if (kind == Kind::Null) {
    in.Null();
    return Checked(in);
  }
  if (kind != Kind::Number) return WrongKind(in, kind, where, "a 64-bit integer");
  const std::string_view written = in.Number();
  // Asked before the conversion, so that a number the reader could not take is reported as broken
  // syntax rather than as a wrong value.
  if (Status broken = Checked(in)) return broken;
  // A fraction or an exponent stops the conversion early; a larger magnitude is out of range.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
  if (error != std::errc() || end != written.data() + written.size()) {
    return KindError(where, "a 64-bit integer", "the number " + std::string(written));
  }
  // Assigned last, so a refused number leaves the earlier value in place.
  out = value;
  return Ok();
}

Status ReadText(JsonReader& in, const Where& where, std::string& out) {
  const Kind kind = in.Next();
  if (kind == Kind::Text) out = in.Text();
  else if (kind == Kind::Null) in.Null();
  else return WrongKind(in, kind, where, "a string");
  return Checked(in);
}

// The presence members came with a newer version: a file that an older
// version's user edited by hand must not stop the program over them, so any
// value they cannot take reads as their default instead of failing the read.
Status ReadAwayMinutes(JsonReader& in, std::int64_t& out) {
  // The default goes in first. Unlike ReadInteger, a null, a string or 1.5 therefore puts the
  // default back even over a good value from an earlier copy of the member. Broken syntax still
  // fails the read.
  out = kDefaultAwayMinutes;
  if (in.Next() != Kind::Number) {
    in.Skip();
    return Checked(in);
  }
  const std::string_view written = in.Number();
  if (Status broken = Checked(in)) return broken;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), value);
  // Both ends of the range are accepted, the same range that Store::SetAwayMinutes allows.
  if (error == std::errc() && end == written.data() + written.size() && value >= 0 && value <= kMaxAwayMinutes) {
    out = value;
  }
  return Ok();
}

Status ReadHoldWhenBusy(JsonReader& in, bool& out) {
  // WriteSettingsFile leaves the member out when it is true, so this default and that test have to
  // agree.
  out = true;
  if (in.Next() == Kind::Boolean) out = in.Boolean();
  else in.Skip();
  return Checked(in);
}

using ReadMember = std::function<Status(JsonReader&, const Where&)>;

// One known member of a record: its name, and the function that stores its value in a variable
// that function refers to.
struct Field {
  std::string_view name;
  ReadMember read;
};

// The function keeps a reference to out, not a copy, so out must outlive the ReadRecord call it is
// made for. The same holds for Integer and Text.
ReadMember Bool(bool& out) {
  return [&out](JsonReader& in, const Where& where) { return ReadBool(in, where, out); };
}
ReadMember Integer(std::int64_t& out) {
  return [&out](JsonReader& in, const Where& where) { return ReadInteger(in, where, out); };
}
ReadMember Text(std::string& out) {
  return [&out](JsonReader& in, const Where& where) { return ReadText(in, where, out); };
}

// Folds the letters A to Z alone, so "Language" equals "language"; other bytes, such as those of
// UTF-8 text, must be identical.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Two passes let an exact name win over one that differs in case, whatever the order of the
// fields. The result points into the caller's list, which stays alive until the ReadRecord call
// ends.
const Field* Match(std::initializer_list<Field> fields, std::string_view name) {
  for (const Field& field : fields) {
    if (field.name == name) return &field;
  }
  for (const Field& field : fields) {
    if (SameIgnoringCase(field.name, name)) return &field;
  }
  return nullptr;
}

// Opens a container of the `expected` kind and enters it. Null stands for an
// empty one: `empty` is called and the reader is not entered. Any other kind
// is refused.
template <class Empty>
Status OpenContainer(JsonReader& in, const Where& where, Kind expected, std::string_view named, bool& entered,
                     Empty empty) {
  // Callers need both results: after a null the Status can be Ok although nothing was opened, and
  // looping over members would then be wrong.
  entered = false;
  const Kind kind = in.Next();
  if (kind == Kind::Null) {
    in.Null();
    empty();
    return Checked(in);
  }
  if (kind != expected) return WrongKind(in, kind, where, named);
  in.Enter();
  entered = true;
  return Ok();
}

// Members are read in written order into the record as it stands, so a
// repeated member is read over the earlier one; unknown ones are passed over.
Status ReadRecord(JsonReader& in, const Where& where, std::initializer_list<Field> fields) {
  // The empty callback makes a null record leave its members as they are, where a null table is
  // cleared.
  bool entered = false;
  if (Status status = OpenContainer(in, where, Kind::Object, "an object", entered, [] {}); status || !entered) {
    return status;
  }
  std::string name;
  while (in.NextMember(name)) {
    const Field* field = Match(fields, name);
    if (field == nullptr) {
      in.Skip();
      continue;
    }
    if (Status status = field->read(in, Where{&where, name})) return status;
  }
  // The loop also ends when the reader fails, so its end alone does not mean that the object was
  // complete.
  return Checked(in);
}

// Each entry is read afresh and replaces an earlier one with the same key;
// a null table has no entries.
template <class Table, class ReadValue>
Status ReadTable(JsonReader& in, const Where& where, Table& out, ReadValue readValue) {
  // An object does not clear out first. A table given twice is merged: {"a": true} followed by
  // {"b": false} leaves both entries.
  bool entered = false;
  if (Status status = OpenContainer(in, where, Kind::Object, "an object", entered, [&] { out.clear(); });
      status || !entered) {
    return status;
  }
  std::string name;
  while (in.NextMember(name)) {
    // Made anew for each entry, so a null under item_states reads as false and takes nothing over
    // from an earlier entry with that key.
    typename Table::mapped_type value{};
    if (Status status = readValue(in, Where{&where, name}, value)) return status;
    out.insert_or_assign(name, std::move(value));
  }
  return Checked(in);
}

// The current form is a bare boolean; older versions wrote {"enabled": bool}.
Status ReadEnabledState(JsonReader& in, const Where& where, bool& out) {
  const Kind kind = in.Next();
  if (kind == Kind::Object) {
    // An object without the member, or with a null there, reads as false. The result reaches out
    // only after the whole object was read.
    bool enabled = false;
    if (Status status = ReadRecord(in, where, {{kEnabled, Bool(enabled)}})) return status;
    out = enabled;
    return Ok();
  }
  if (kind != Kind::Boolean && kind != Kind::Null) return WrongKind(in, kind, where, "a boolean or an object");
  return ReadBool(in, where, out);
}

Status ReadLocalizedText(JsonReader& in, const Where& where, LocalizedText& out) {
  // Filled in place: a repeated title that gives only "en" keeps the "zh" of the earlier one.
  return ReadRecord(in, where, {{kZh, Text(out.zh)}, {kEn, Text(out.en)}});
}

Status ReadItem(JsonReader& in, const Where& where, NotifyItem& item) {
  return ReadRecord(in, where,
                    {{kKey, Text(item.key)},
                     {kTitle, [&](JsonReader& r, const Where& w) { return ReadLocalizedText(r, w, item.title); }},
                     {kSubtitle, [&](JsonReader& r, const Where& w) { return ReadLocalizedText(r, w, item.subtitle); }},
                     {kEnabled, Bool(item.enabled)},
                     {kBackgroundColor, Text(item.backgroundColor)},
                     {kFontColor, Text(item.fontColor)},
                     {kIsCustom, Bool(item.isCustom)}});
}

Status ReadItems(JsonReader& in, const Where& where, std::vector<NotifyItem>& out, std::size_t maxItems) {
  bool entered = false;
  if (Status status = OpenContainer(in, where, Kind::Array, "an array", entered, [&] { out.clear(); });
      status || !entered) {
    return status;
  }
  // Elements go into a new list that replaces out at the end. A repeated array thus takes the
  // place of the earlier one instead of being merged like a table, and a failed read leaves out
  // unchanged.
  std::vector<NotifyItem> items;
  for (std::size_t i = 0; in.NextElement(); ++i) {
    // Tested before the element is read. With a limit of 3, the elements 0 to 2 are read and a
    // fourth is refused, so the list does not grow past the limit.
    if (i == maxItems) {
      std::string at = Render(where);
      return Fail("too many items at " + (at.empty() ? "the top level" : at) + ": " + std::to_string(maxItems) + " at most");
    }
    // The reference from emplace_back stays valid because items does not grow again until ReadItem
    // has returned. A null element leaves a default item in the list.
    if (Status status = ReadItem(in, Where{&where, {}, i, true}, items.emplace_back())) return status;
  }
  if (Status broken = Checked(in)) return broken;
  out = std::move(items);
  return Ok();
}

// Counts are gathered first and sorted once: a table written in any order
// costs no more to read than one in the writer's order.
Status ReadCounts(JsonReader& in, const Where& where, CountTable& out) {
  bool entered = false;
  if (Status status = OpenContainer(in, where, Kind::Object, "an object", entered, [&] { out.clear(); });
      status || !entered) {
    return status;
  }
  std::vector<CountTable::value_type> entries;
  std::string name;
  while (in.NextMember(name)) {
    // A null count leaves this 0, so the key is still entered.
    std::int64_t count = 0;
    if (Status status = ReadInteger(in, Where{&where, name}, count)) return status;
    entries.emplace_back(std::move(name), count);
  }
  // Checked before the merge, so counts from a broken object do not reach out.
  if (Status broken = Checked(in)) return broken;
  // Adds to what out already holds, the last count winning: "a" given as 1 and then as 2, over a
  // held 5, ends as 2.
  out.InsertOrAssignAll(std::move(entries));
  return Ok();
}

Status ReadDay(JsonReader& in, const Where& where, std::optional<CountTable>& out) {
  // A null day becomes an empty optional, which is not the same as a day with an empty table;
  // WriteStats writes it as null again.
  if (in.Next() == Kind::Null) {
    in.Null();
    out.reset();
    return Checked(in);
  }
  out.emplace();
  return ReadCounts(in, where, *out);
}

Status ReadStats(JsonReader& in, const Where& where, std::optional<StatsData>& out) {
  if (in.Next() == Kind::Null) {
    in.Null();
    out.reset();
    return Checked(in);
  }
  // A repeated object is read over the earlier statistics, while a null drops them. The reference
  // below stays good because the field functions change the members of the record, not the
  // optional around it.
  if (!out) out.emplace();
  StatsData& stats = *out;
  return ReadRecord(in, where,
                    {{kDaily, [&](JsonReader& r, const Where& w) { return ReadTable(r, w, stats.daily, ReadDay); }},
                     {kTotal, [&](JsonReader& r, const Where& w) { return ReadCounts(r, w, stats.total); }}});
}

// A read that stopped at a value of the wrong kind still reports broken
// syntax after it first: text that is not JSON is the more basic fault.
template <class T>
Result<T> Finished(JsonReader& in, Status status, T value) {
  // After an error the reader stands somewhere inside the text, so the rest is passed over to find
  // broken syntax. The returns below then rank a syntax error first, a refused value second and
  // the result last.
  if (status) in.SkipRest();
  else in.Finish();
  if (in.failed()) return Error{in.error()};
  if (status) return *status;
  return value;
}

// ---- Writing ----

class IndentedWriter {
 public:
  // Keeps a reference to the string, which must outlive the writer.
  explicit IndentedWriter(std::string& out) : out_(out) {}

  // Pushes one flag per bracket, and the number of flags is also the indentation depth. Every Open
  // needs its Close, and Member and Element need an open bracket, since Next looks at the top
  // flag.
  void Open(char bracket) {
    out_ += bracket;
    empty_.push_back(true);
  }
  // The flag is popped before the line break, so the bracket lines up with the line that opened
  // it. With nothing inside there is no break, which gives {} or [] on one line.
  void Close(char bracket) {
    const bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) NewLine();
    out_ += bracket;
  }
  // Ends after the colon and space, so exactly one value has to be written next.
  void Member(std::string_view name) {
    Next();
    AppendJsonString(out_, name);
    out_ += ": ";
  }
  void Element() { Next(); }

  void Text(std::string_view text) { AppendJsonString(out_, text); }
  void Bool(bool value) { out_ += value ? "true" : "false"; }
  void Integer(std::int64_t value) {
    // The longest value, the minimum of 64 bits, takes 20 characters, so the conversion has room
    // and its error code needs no test.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
  }
  void Null() { out_ += "null"; }

 private:
  // The comma goes in front of an entry that follows another, so a caller need not know which
  // entry is the last.
  void Next() {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    NewLine();
  }
  void NewLine() {
    out_ += '\n';
    out_.append(2 * empty_.size(), ' ');
  }

  std::string& out_;
  std::vector<bool> empty_;  // per open bracket: nothing written inside yet
};

void WriteLocalizedText(IndentedWriter& w, const LocalizedText& text) {
  w.Open('{');
  // The comma operator runs its left side first, so the name is written before the value.
  w.Member(kZh), w.Text(text.zh);
  w.Member(kEn), w.Text(text.en);
  w.Close('}');
}

void WriteItem(IndentedWriter& w, const NotifyItem& item) {
  w.Open('{');
  w.Member(kKey), w.Text(item.key);
  w.Member(kTitle), WriteLocalizedText(w, item.title);
  w.Member(kSubtitle), WriteLocalizedText(w, item.subtitle);
  w.Member(kEnabled), w.Bool(item.enabled);
  w.Member(kBackgroundColor), w.Text(item.backgroundColor);
  w.Member(kFontColor), w.Text(item.fontColor);
  // The comma also keeps both calls under the if. As two statements, the value would be written
  // without a name for built-in items.
  if (item.isCustom) w.Member(kIsCustom), w.Bool(true);
  w.Close('}');
}

void WriteCounts(IndentedWriter& w, const CountTable& counts) {
  w.Open('{');
  for (const auto& [key, count] : counts) w.Member(key), w.Integer(count);
  w.Close('}');
}

void WriteStats(IndentedWriter& w, const StatsData& stats) {
  w.Open('{');
  w.Member(kDaily);
  w.Open('{');
  for (const auto& [date, counts] : stats.daily) {
    w.Member(date);
    // The null keeps a day without a table distinct from an empty one when the file is read back.
    if (counts) WriteCounts(w, *counts);
    else w.Null();
  }
  w.Close('}');
  w.Member(kTotal), WriteCounts(w, stats.total);
  w.Close('}');
}

// Room for the whole text at once: the statistics dominate, at well under
// 64 bytes a count.
std::size_t EstimatedSize(const SettingsToWrite& file) {
  // A custom item counts as 16 entries for its texts and colours. Ten states and two custom items
  // without statistics make 42 entries, or 1024 + 64 * 42 = 3712 bytes. This is a reservation and
  // no limit: the string still grows if the text is longer.
  std::size_t entries = file.itemStates.size() + 16 * file.customItems.size();
  if (file.stats) {
    entries += file.stats->total.size() + file.stats->daily.size();
    for (const auto& [date, counts] : file.stats->daily) entries += counts ? counts->size() : 0;
  }
  return 1024 + 64 * entries;
}

}  // namespace

Result<SettingsFile> ReadSettingsFile(std::string_view text) {
  JsonReader in(text);
  SettingsFile file;
  // The field functions refer to file, so it is moved out only after ReadRecord has returned. The
  // two presence members drop the path because they do not report a wrong kind of value.
  Status status = ReadRecord(
      in, Where{},
      {{kItemStates, [&](JsonReader& r, const Where& w) { return ReadTable(r, w, file.itemStates, ReadEnabledState); }},
       {kCustomItems, [&](JsonReader& r, const Where& w) { return ReadItems(r, w, file.customItems, kMaxCustomItems); }},
       {kIntervalMinutes, Integer(file.intervalMinutes)},
       {kLanguage, Text(file.language)},
       {kStatsData, [&](JsonReader& r, const Where& w) { return ReadStats(r, w, file.stats); }},
       {kAwayMinutes, [&](JsonReader& r, const Where&) { return ReadAwayMinutes(r, file.presence.awayMinutes); }},
       {kHoldWhenBusy, [&](JsonReader& r, const Where&) { return ReadHoldWhenBusy(r, file.presence.holdWhenBusy); }}});
  return Finished(in, std::move(status), std::move(file));
}

Result<std::vector<NotifyItem>> ReadCatalogue(std::string_view text) {
  JsonReader in(text);
  std::vector<NotifyItem> items;
  // The catalogue is a bare array at the top level, so errors name places such as [3].title. It is
  // held to the same limit as custom items.
  Status status = ReadItems(in, Where{}, items, kMaxCustomItems);
  return Finished(in, std::move(status), std::move(items));
}

std::string WriteSettingsFile(const SettingsToWrite& file) {
  std::string out;
  out.reserve(EstimatedSize(file));
  IndentedWriter w(out);
  w.Open('{');
  // Written even when empty, as is custom_items, unlike the members after them.
  w.Member(kItemStates);
  w.Open('{');
  for (const auto& [key, enabled] : file.itemStates) w.Member(key), w.Bool(enabled);
  w.Close('}');
  w.Member(kCustomItems);
  w.Open('[');
  for (const NotifyItem& item : file.customItems) w.Element(), WriteItem(w, item);
  w.Close(']');
  // A 0 is left out and an absent member reads as 0, so the value survives a round trip.
  if (file.intervalMinutes != 0) w.Member(kIntervalMinutes), w.Integer(file.intervalMinutes);
  if (!file.language.empty()) w.Member(kLanguage), w.Text(file.language);
  if (file.stats) w.Member(kStatsData), WriteStats(w, *file.stats);
  if (file.presence.awayMinutes != kDefaultAwayMinutes) w.Member(kAwayMinutes), w.Integer(file.presence.awayMinutes);
  if (!file.presence.holdWhenBusy) w.Member(kHoldWhenBusy), w.Bool(false);
  w.Close('}');
  return out;
}

}  // namespace stillwend
