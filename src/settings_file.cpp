/*
 * Reads settings and catalogue text into records and writes settings back as indented JSON. For
 * reading, ParseJson builds a tree; ReadRecord then takes a list of fields, each pairing a
 * member's name with a reader bound to its destination, and nested readers call back into
 * ReadRecord or ReadTable. The first wrong value stops the walk, and the error names its path from
 * the chain of Where links. For writing, one IndentedWriter is passed down through the records and
 * places commas, line breaks and indents.
 */
#include "src/settings_file.hpp"

#include <charconv>
#include <functional>
#include <initializer_list>
#include <utility>

#include "src/store_json.hpp"

namespace stillwend {
namespace {

using Kind = JsonNode::Kind;

// Member names shared by the reader and the writer.
constexpr std::string_view kItemStates = "item_states";
constexpr std::string_view kCustomItems = "custom_items";
constexpr std::string_view kIntervalMinutes = "interval_minutes";
constexpr std::string_view kLanguage = "language";
constexpr std::string_view kStatsData = "stats_data";
constexpr std::string_view kDaily = "daily";
constexpr std::string_view kTotal = "total";
constexpr std::string_view kEnabled = "enabled";
constexpr std::string_view kKey = "key";
constexpr std::string_view kTitle = "title";
constexpr std::string_view kSubtitle = "subtitle";
constexpr std::string_view kBackgroundColor = "backgroundColor";
constexpr std::string_view kFontColor = "fontColor";
constexpr std::string_view kIsCustom = "isCustom";
constexpr std::string_view kZh = "zh";
constexpr std::string_view kEn = "en";

// ---- Reading ----

// The way from the top of the text to a value, rendered only for errors.
struct Where {
  // Links live on the stack of the readers above and hold views into the tree, so a Where must not
  // be kept past the call it is passed to. The top has no parent.
  const Where* parent = nullptr;
  std::string_view name;
  std::size_t index = 0;
  bool isIndex = false;
};

// Builds the path from the top down by recursing first. For the English title of the third custom
// item it grows from "custom_items" to "custom_items[2]", "custom_items[2].title" and
// "custom_items[2].title.en"; the top adds nothing, so no path starts with a point.
std::string Render(const Where& where) {
  if (where.parent == nullptr) return {};
  std::string path = Render(*where.parent);
  if (where.isIndex) return path + "[" + std::to_string(where.index) + "]";
  if (!path.empty()) path += '.';
  return path.append(where.name);
}

std::string Describe(const JsonNode& node) {
  switch (node.kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "a boolean";
    case Kind::Integer: return "the number " + std::to_string(node.integer);
    case Kind::Number: return "the number " + node.text;
    case Kind::Text: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return {};
}

Status WrongKind(const Where& where, std::string_view expected, const JsonNode& found) {
  std::string at = Render(where);
  if (at.empty()) at = "the top level";
  return Fail("wrong kind of value at " + at + ": expected " + std::string(expected) + ", found " + Describe(found));
}

// A null leaves a scalar as it was, like an absent member.
Status ReadBool(const JsonNode& node, const Where& where, bool& out) {
  if (node.kind == Kind::Boolean) out = node.boolean;
  else if (node.kind != Kind::Null) return WrongKind(where, "a boolean", node);
  return Ok();
}

Status ReadInteger(const JsonNode& node, const Where& where, std::int64_t& out) {
  if (node.kind == Kind::Integer) out = node.integer;
  else if (node.kind != Kind::Null) return WrongKind(where, "a 64-bit integer", node);
  return Ok();
}

Status ReadText(const JsonNode& node, const Where& where, std::string& out) {
  if (node.kind == Kind::Text) out = node.text;
  else if (node.kind != Kind::Null) return WrongKind(where, "a string", node);
  return Ok();
}

using ReadMember = std::function<Status(const JsonNode&, const Where&)>;

struct Field {
  std::string_view name;
  ReadMember read;
};

// The returned reader keeps a reference to out, so it must not outlive the record it fills; the
// lists passed to ReadRecord last only for that call.
ReadMember Bool(bool& out) {
  return [&out](const JsonNode& node, const Where& where) { return ReadBool(node, where, out); };
}
ReadMember Integer(std::int64_t& out) {
  return [&out](const JsonNode& node, const Where& where) { return ReadInteger(node, where, out); };
}
ReadMember Text(std::string& out) {
  return [&out](const JsonNode& node, const Where& where) { return ReadText(node, where, out); };
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An exact name wins over one that differs in ASCII case, whatever the order of the fields, hence
// the two passes: "Language" fails the first and finds "language" in the second. The pointer
// refers into the caller's list.
const Field* Match(std::initializer_list<Field> fields, std::string_view name) {
  for (const Field& field : fields) {
    if (field.name == name) return &field;
  }
  for (const Field& field : fields) {
    if (SameIgnoringCase(field.name, name)) return &field;
  }
  return nullptr;
}

// Members are read in written order into the record as it stands, so a
// repeated member is read over the earlier one.
Status ReadRecord(const JsonNode& node, const Where& where, std::initializer_list<Field> fields) {
  if (node.kind == Kind::Null) return Ok();
  if (node.kind != Kind::Object) return WrongKind(where, "an object", node);
  for (const JsonMember& member : node.members) {
    // Spellings that differ only in case reach the same field, so {"key":"a","KEY":"b"} ends with
    // "b". An unknown name is passed over without error.
    const Field* field = Match(fields, member.name);
    if (field == nullptr) continue;
    if (Status status = field->read(member.value, Where{&where, member.name})) return status;
  }
  return Ok();
}

// Each entry is read afresh and replaces an earlier one with the same key;
// a null table has no entries.
template <class Table, class ReadValue>
Status ReadTable(const JsonNode& node, const Where& where, Table& out, ReadValue readValue) {
  if (node.kind == Kind::Null) {
    out.clear();
    return Ok();
  }
  if (node.kind != Kind::Object) return WrongKind(where, "an object", node);
  for (const JsonMember& member : node.members) {
    // A fresh value per entry means a null count becomes 0 and a null state false, with nothing
    // carried over from an earlier entry of the same name. After an error, out keeps the entries
    // read so far.
    typename Table::mapped_type value{};
    if (Status status = readValue(member.value, Where{&where, member.name}, value)) return status;
    out.insert_or_assign(member.name, std::move(value));
  }
  return Ok();
}

// The current form is a bare boolean; older versions wrote {"enabled": bool}.
Status ReadEnabledState(const JsonNode& node, const Where& where, bool& out) {
  if (node.kind == Kind::Object) {
    bool enabled = false;
    if (Status status = ReadRecord(node, where, {{kEnabled, Bool(enabled)}})) return status;
    out = enabled;
    return Ok();
  }
  // Checked here so that the message names both accepted forms; ReadBool would speak only of a
  // boolean.
  if (node.kind != Kind::Boolean && node.kind != Kind::Null) return WrongKind(where, "a boolean or an object", node);
  return ReadBool(node, where, out);
}

// A repeated text merges instead of replacing: {"zh":"x"} followed by {"en":"y"} for the same
// title leaves both set.
Status ReadLocalizedText(const JsonNode& node, const Where& where, LocalizedText& out) {
  return ReadRecord(node, where, {{kZh, Text(out.zh)}, {kEn, Text(out.en)}});
}

Status ReadItem(const JsonNode& node, const Where& where, NotifyItem& item) {
  return ReadRecord(node, where,
                    {{kKey, Text(item.key)},
                     {kTitle, [&](const JsonNode& n, const Where& w) { return ReadLocalizedText(n, w, item.title); }},
                     {kSubtitle, [&](const JsonNode& n, const Where& w) { return ReadLocalizedText(n, w, item.subtitle); }},
                     {kEnabled, Bool(item.enabled)},
                     {kBackgroundColor, Text(item.backgroundColor)},
                     {kFontColor, Text(item.fontColor)},
                     {kIsCustom, Bool(item.isCustom)}});
}

Status ReadItems(const JsonNode& node, const Where& where, std::vector<NotifyItem>& out) {
  if (node.kind == Kind::Null) {
    out.clear();
    return Ok();
  }
  if (node.kind != Kind::Array) return WrongKind(where, "an array", node);
  // Items are read into a new list, so an error leaves out untouched and a repeated member
  // replaces the whole earlier list. A null element stays a NotifyItem with its starting values.
  std::vector<NotifyItem> items(node.elements.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (Status status = ReadItem(node.elements[i], Where{&where, {}, i, true}, items[i])) return status;
  }
  out = std::move(items);
  return Ok();
}

Status ReadCounts(const JsonNode& node, const Where& where, CountTable& out) {
  return ReadTable(node, where, out, ReadInteger);
}

Status ReadDay(const JsonNode& node, const Where& where, std::optional<CountTable>& out) {
  if (node.kind == Kind::Null) {
    out.reset();
    return Ok();
  }
  // Emptied before reading, so {} gives a day with an empty table, while null gives a day with
  // none; the writer keeps the two apart.
  out.emplace();
  return ReadCounts(node, where, *out);
}

Status ReadStats(const JsonNode& node, const Where& where, std::optional<StatsData>& out) {
  if (node.kind == Kind::Null) {
    out.reset();
    return Ok();
  }
  if (!out) out.emplace();
  StatsData& stats = *out;
  return ReadRecord(node, where,
                    {{kDaily, [&](const JsonNode& n, const Where& w) { return ReadTable(n, w, stats.daily, ReadDay); }},
                     {kTotal, [&](const JsonNode& n, const Where& w) { return ReadCounts(n, w, stats.total); }}});
}

// ---- Writing ----

class IndentedWriter {
 public:
  // A value in an object must follow a Member call, and one in an array an Element call, since the
  // value methods and Open write no separator themselves. Each Open needs its Close; brackets are
  // not checked.
  explicit IndentedWriter(std::string& out) : out_(out) {}

  void Open(char bracket) {
    out_ += bracket;
    empty_.push_back(true);
  }
  void Close(char bracket) {
    const bool empty = empty_.back();
    // Popped before the line break, so the closing bracket lines up with the line that opened it.
    // With nothing written inside, no break is made, which gives "{}" or "[]".
    empty_.pop_back();
    if (!empty) NewLine();
    out_ += bracket;
  }
  void Member(std::string_view name) {
    Next();
    AppendJsonString(out_, name);
    out_ += ": ";
  }
  void Element() { Next(); }

  void Text(std::string_view text) { AppendJsonString(out_, text); }
  void Bool(bool value) { out_ += value ? "true" : "false"; }
  void Integer(std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
  }
  void Null() { out_ += "null"; }

 private:
  void Next() {
    // Needs an open bracket, as back() on an empty vector is undefined. The first entry turns the
    // flag off, and each later one therefore gets its comma.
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
  // Written only when true; on reading, absence leaves the field at its starting value. The comma
  // operator keeps both calls under the if.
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
  // A custom item counts as 16 entries, or 1024 bytes. With 10 item states, 2 custom items and no
  // statistics this gives 10 + 32 = 42 entries and 1024 + 2688 = 3712 bytes; a longer text merely
  // grows the string.
  std::size_t entries = file.itemStates.size() + 16 * file.customItems.size();
  if (file.stats) {
    entries += file.stats->total.size() + file.stats->daily.size();
    for (const auto& [date, counts] : file.stats->daily) entries += counts ? counts->size() : 0;
  }
  return 1024 + 64 * entries;
}

}  // namespace

Result<SettingsFile> ReadSettingsFile(std::string_view text) {
  Result<JsonNode> tree = ParseJson(text);
  if (!tree) return tree.error();
  SettingsFile file;
  const Where top;
  Status status = ReadRecord(
      *tree, top,
      {{kItemStates, [&](const JsonNode& n, const Where& w) { return ReadTable(n, w, file.itemStates, ReadEnabledState); }},
       {kCustomItems, [&](const JsonNode& n, const Where& w) { return ReadItems(n, w, file.customItems); }},
       {kIntervalMinutes, Integer(file.intervalMinutes)},
       {kLanguage, Text(file.language)},
       {kStatsData, [&](const JsonNode& n, const Where& w) { return ReadStats(n, w, file.stats); }}});
  if (status) return *status;
  return file;
}

Result<std::vector<NotifyItem>> ReadCatalogue(std::string_view text) {
  Result<JsonNode> tree = ParseJson(text);
  if (!tree) return tree.error();
  std::vector<NotifyItem> items;
  // The top level must be an array; a null there gives an empty catalogue.
  if (Status status = ReadItems(*tree, Where{}, items)) return *status;
  return items;
}

std::string WriteSettingsFile(const SettingsToWrite& file) {
  std::string out;
  out.reserve(EstimatedSize(file));
  IndentedWriter w(out);
  w.Open('{');
  w.Member(kItemStates);
  w.Open('{');
  // States go out as bare booleans, so a file read in the object form comes back in the current
  // one.
  for (const auto& [key, enabled] : file.itemStates) w.Member(key), w.Bool(enabled);
  w.Close('}');
  w.Member(kCustomItems);
  w.Open('[');
  for (const NotifyItem& item : file.customItems) w.Element(), WriteItem(w, item);
  w.Close(']');
  // A zero interval, an empty language and absent statistics are left out, so reading the text
  // back leaves those fields as SettingsFile starts them; item states and custom items are written
  // even when empty.
  if (file.intervalMinutes != 0) w.Member(kIntervalMinutes), w.Integer(file.intervalMinutes);
  if (!file.language.empty()) w.Member(kLanguage), w.Text(file.language);
  if (file.stats) w.Member(kStatsData), WriteStats(w, *file.stats);
  w.Close('}');
  return out;
}

}  // namespace stillwend
